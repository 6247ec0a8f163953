// The sampler's analyses (root, tempo, slicer, melodic onsets) timed on
// audio files beside aubio's pitch, tempo, onset and notes on the same files.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ondrel::host {

// Prints one line per analysis in milliseconds per minute of audio and the
// ratio ours / aubio; answers a process exit code.
int runAnalysisBench(const std::vector<std::string>& paths, std::ostream& out);

} // namespace ondrel::host
