// What shaping a response costs the convolution reverb's builder: the
// longest built-in space (eight seconds) resampled to 44.1 kHz at full size
// and decay, the work behind every change of space, size, decay or rate.
// Run by `ondrel-host bench --convolution-shaping`; meant for release builds.
#pragma once

#include <ostream>

namespace ondrel::host {

// Prints the figure; answers a process exit code.
int runConvolutionShapingBench(std::ostream& out);

} // namespace ondrel::host
