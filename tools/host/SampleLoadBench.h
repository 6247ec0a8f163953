// Loading a long sample into the sampler: the bundle's own decoding with the
// band-limited levels, then the root and tempo analyses, timed on one thread
// with the peak memory they take, beside sox reading the same file.
#pragma once

#include <ostream>

namespace ondrel::host {

// Writes `seconds` of 48 kHz stereo as a 24-bit WAV file, loads it and prints
// the figures; answers a process exit code.
int runSampleLoadBench(double seconds, std::ostream& out);

} // namespace ondrel::host
