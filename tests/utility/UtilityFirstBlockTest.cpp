// Values a host sets between prepare (or reset) and the first block, as one
// restoring a session does, are heard from that block's first sample: Output -6
// dB (the other values are the defaults, which pass the input unchanged) give
// the input times 10^(-6/20) at once, with nothing gliding in from the values
// before.
#include "UtilityDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace zdu::test {
namespace {

constexpr int kFrames = 64;

struct Start {
    const char* name;
    bool afterReset; // a block at the defaults, then reset
};

class UtilityFirstBlock : public ::testing::TestWithParam<Start> {};

TEST_P(UtilityFirstBlock, ValuesSetBeforeTheFirstBlockHoldFromItsFirstSample)
{
    UtilityDsp dsp;
    dsp.prepare(48000.0, kFrames);
    std::vector<float> in(kFrames), outL(kFrames), outR(kFrames);
    const auto run = [&] {
        const float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {outL.data(), outR.data()};
        dsp.process(ins, outs, kFrames);
    };
    for (int i = 0; i < kFrames; ++i)
        in[size_t(i)] = float(0.5 * std::cos(0.05 * i));
    if (GetParam().afterReset) {
        run();
        dsp.reset();
    }
    for (const auto& [id, value] : std::initializer_list<std::pair<uint32_t, float>>{{kOutput, -6.0f}})
        dsp.setParameter(id, value);
    run();
    const double gain = std::pow(10.0, -6.0 / 20.0);
    for (int i = 0; i < kFrames; ++i) {
        const double want = double(in[size_t(i)]) * gain;
        ASSERT_NEAR(outL[size_t(i)], want, 1e-6) << "left, sample " << i;
        ASSERT_NEAR(outR[size_t(i)], want, 1e-6) << "right, sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, UtilityFirstBlock,
                         ::testing::Values(Start{"AfterPrepare", false}, Start{"AfterReset", true}),
                         [](const ::testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zdu::test
