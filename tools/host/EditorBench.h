// The sampler editor's waveform costs: the first paint of a long sample (the
// block summary, the column peaks and the still picture) and one playhead
// frame with many sounding notes (smoothing and the heads' rectangles).
#pragma once

#include <ostream>

namespace ondrel::host {

// Prints both figures; answers a process exit code.
int runEditorBench(std::ostream& out);

} // namespace ondrel::host
