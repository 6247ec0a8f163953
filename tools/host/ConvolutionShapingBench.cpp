#include "ConvolutionShapingBench.h"

#include "BenchClock.h"
#include "Commands.h"
#include "ImpulseResponses.h"

#include <algorithm>
#include <vector>

namespace ondrel::host {

int runConvolutionShapingBench(std::ostream& out)
{
    constexpr int kRuns = 7;
    constexpr int kCathedral = 6; // the longest built-in space
    const zdcv::IrData source = zdcv::builtInIr(kCathedral);
    std::vector<double> times;
    size_t frames = 0;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = BenchClock::now();
        frames = zdcv::shapeIr(source, 44100.0, 100, 100, false).left.size();
        times.push_back(msSince(start));
    }
    std::sort(times.begin(), times.end());
    out << "  shaping the eight-second space at 44.1 kHz (" << frames << " frames): " << times[times.size() / 2]
        << " ms (median of " << kRuns << ")\n";
    return frames > 0 ? kExitOk : kExitFailure;
}

} // namespace ondrel::host
