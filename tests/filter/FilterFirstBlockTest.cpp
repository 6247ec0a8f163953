// Values a host sets between prepare (or reset) and the first block are heard
// from its first sample: Mix 0 % and Output -6 dB give the input times
// 10^(-6/20).
#include "FilterDsp.h"

#include "EngineChecks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zdfl::test {
namespace {

TEST(FilterFirstBlock, ValuesSetBeforeTheFirstBlockHoldFromItsFirstSample)
{
    const auto run = [](FilterDsp& d, const float* in, float* l, float* r, int n) {
        d.process(in, in, l, r, nullptr, n);
    };
    ondrel::testfix::expectValuesHoldFromTheFirstSample<FilterDsp>(run, {{kMix, 0.0f}, {kOutput, -6.0f}},
                                                                   std::pow(10.0, -6.0 / 20.0));
}

} // namespace
} // namespace zdfl::test
