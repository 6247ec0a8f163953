// The interpolated sine table against the exact sine: within the stated
// bound of linear interpolation, (2 pi / Steps)^2 / 8, plus float rounding,
// over a dense sweep of phases including both ends of the cycle.
#include "sine_cycle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dsp_test::sine_cycle {

template <int Steps> void expectWithinBound()
{
    const zdpdsp::SineCycle<Steps> sine;
    const double step = 2.0 * std::numbers::pi / Steps;
    const double bound = step * step / 8.0 + 2.5e-7;
    double worstDouble = 0.0, worstFloat = 0.0;
    constexpr int kPoints = 1 << 17;
    for (int k = 0; k <= kPoints; ++k) {
        const double phase = double(k) / kPoints;
        worstDouble = std::max(worstDouble, std::abs(sine.at(phase) - std::sin(2.0 * std::numbers::pi * phase)));
        const float single = float(phase);
        worstFloat =
            std::max(worstFloat, std::abs(sine.at(single) - std::sin(2.0 * std::numbers::pi * double(single))));
    }
    EXPECT_LE(worstDouble, bound) << Steps << " steps, double phase";
    EXPECT_LE(worstFloat, bound) << Steps << " steps, float phase";
    // The bound is not loose by orders of magnitude: the table is linear
    // interpolation, not an exact sine.
    EXPECT_GE(worstDouble, step * step / 8.0 * 0.5);
}

TEST(SineCycle, StaysWithinTheInterpolationBound)
{
    expectWithinBound<256>();
    expectWithinBound<2048>();
    expectWithinBound<4096>();
}

} // namespace dsp_test::sine_cycle
