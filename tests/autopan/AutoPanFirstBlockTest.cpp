// Values a host sets between prepare (or reset) and the first block are heard
// from its first sample: Depth 0 % and Output -6 dB (at Depth 0 the wave
// leaves the channels alone) give the input times 10^(-6/20).
#include "AutoPanDsp.h"

#include "EngineChecks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zdap::test {
namespace {

TEST(AutoPanFirstBlock, ValuesSetBeforeTheFirstBlockHoldFromItsFirstSample)
{
    const auto run = [](AutoPanDsp& d, const float* in, float* l, float* r, int n) { d.process(in, in, l, r, n); };
    ondrel::testfix::expectValuesHoldFromTheFirstSample<AutoPanDsp>(run, {{kDepth, 0.0f}, {kOutput, -6.0f}},
                                                                    std::pow(10.0, -6.0 / 20.0));
}

} // namespace
} // namespace zdap::test
