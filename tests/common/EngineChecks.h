// Checks every engine with a parameter array must pass, written once.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace ondrel::testfix {

// NaN and the infinities leave every stored value as it was.
template <class Dsp> void expectNonFiniteValuesIgnored(Dsp& dsp, uint32_t count)
{
    const float nonFinite[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
    for (uint32_t id = 0; id < count; ++id) {
        const float kept = dsp.getParameter(id);
        for (float v : nonFinite) {
            dsp.setParameter(id, v);
            EXPECT_EQ(dsp.getParameter(id), kept) << "id " << id << " value " << v;
        }
    }
}

// Values a host sets between prepare (or a reset after a block) and the next
// block, as one restoring a session does, are heard from that block's first
// sample: `values` leave only the input times `gain`, and it comes out so at
// once, with nothing gliding in from the values before. `run(dsp, in, outL,
// outR, frames)` processes one block of a fresh engine.
template <class Dsp, class Run>
void expectValuesHoldFromTheFirstSample(Run run, std::initializer_list<std::pair<uint32_t, float>> values, double gain)
{
    constexpr int kFrames = 64;
    std::vector<float> in(kFrames), outL(kFrames), outR(kFrames);
    for (int i = 0; i < kFrames; ++i)
        in[size_t(i)] = float(0.5 * std::cos(0.05 * i));
    for (const bool afterReset : {false, true}) {
        Dsp dsp;
        dsp.prepare(48000.0, kFrames);
        if (afterReset) {
            run(dsp, in.data(), outL.data(), outR.data(), kFrames);
            dsp.reset();
        }
        for (const auto& [id, value] : values)
            dsp.setParameter(id, value);
        run(dsp, in.data(), outL.data(), outR.data(), kFrames);
        for (int i = 0; i < kFrames; ++i) {
            const double want = double(in[size_t(i)]) * gain;
            ASSERT_NEAR(outL[size_t(i)], want, 1e-6)
                << (afterReset ? "after reset" : "after prepare") << ", left " << i;
            ASSERT_NEAR(outR[size_t(i)], want, 1e-6)
                << (afterReset ? "after reset" : "after prepare") << ", right " << i;
        }
    }
}

} // namespace ondrel::testfix
