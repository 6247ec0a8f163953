// Whether the plug-ins' own threads (a loader decoding samples, a builder
// making an impulse response) have finished the work in hand, read off the
// states the kernel keeps for each thread of the process.
#pragma once

namespace conformance {

// Waits until every other thread of the process is blocked with nothing in
// hand, for at most a minute: false when they never settle.
bool awaitLoadersQuiet();

} // namespace conformance
