// Values a host sets between prepare (or reset) and the first block are heard
// from its first sample: Output -6 dB (the other defaults pass the input
// unchanged) give the input times 10^(-6/20).
#include "UtilityDsp.h"

#include "EngineChecks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zdu::test {
namespace {

TEST(UtilityFirstBlock, ValuesSetBeforeTheFirstBlockHoldFromItsFirstSample)
{
    const auto run = [](UtilityDsp& d, const float* in, float* l, float* r, int n) {
        const float* ins[2] = {in, in};
        float* outs[2] = {l, r};
        d.process(ins, outs, n);
    };
    ondrel::testfix::expectValuesHoldFromTheFirstSample<UtilityDsp>(run, {{kOutput, -6.0f}},
                                                                    std::pow(10.0, -6.0 / 20.0));
}

} // namespace
} // namespace zdu::test
