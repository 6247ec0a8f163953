// What the synthesizer's user wavetables cost on the UI thread: building a
// 64-frame user table (what every import and every committed edit pays) and
// analysing a minute of a pitched recording (the longest import). Run by
// `ondrel-host bench --wavetable`; meant for release builds.
#pragma once

#include <ostream>

namespace ondrel::host {

// Prints both figures; answers a process exit code.
int runWavetableBench(std::ostream& out);

} // namespace ondrel::host
