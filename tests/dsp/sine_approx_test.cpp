// The polynomial sine against the long double closed form over whole cycles,
// its symmetry and its zeros.
#include "sine_approx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dsp_test::sine_approx {

long double exactSine(float t)
{
    return std::sin(2.0L * std::numbers::pi_v<long double> * static_cast<long double>(t));
}

// A dense sweep of [-2, 2] cycles and a sparse one out to 2^21: within
// 2.5e-7 of sin(2 pi t) evaluated in long double at the same float phase, and
// exactly odd.
TEST(SineApprox, MatchesTheSineOverWholeCycles)
{
    double worst = 0.0;
    constexpr int kPoints = 1 << 20;
    for (int k = -2 * kPoints; k <= 2 * kPoints; ++k) {
        const float t = float(k) / float(kPoints);
        const float y = zdpdsp::sineCycleApprox(t);
        worst = std::max(worst, double(std::fabs(static_cast<long double>(y) - exactSine(t))));
        ASSERT_EQ(zdpdsp::sineCycleApprox(-t), -y) << "t " << t;
    }
    for (float t = 2.0f; t < 2097152.0f; t = t * 1.0009765625f + 0.3183f)
        worst = std::max(worst, double(std::fabs(static_cast<long double>(zdpdsp::sineCycleApprox(t)) - exactSine(t))));
    EXPECT_LE(worst, 2.5e-7);
    // The polynomial is an approximation, not a disguised libm call.
    EXPECT_GT(worst, 1e-9);
}

TEST(SineApprox, HitsZerosAndPeaks)
{
    for (const float t : {0.0f, 0.5f, 1.0f, -0.5f, 3.0f, 1000.5f})
        EXPECT_EQ(zdpdsp::sineCycleApprox(t), 0.0f) << t;
    EXPECT_NEAR(zdpdsp::sineCycleApprox(0.25f), 1.0f, 1e-7);
    EXPECT_NEAR(zdpdsp::sineCycleApprox(-0.25f), -1.0f, 1e-7);
    const zdpdsp::Float4 lanes = zdpdsp::sineCycleApprox(zdpdsp::Float4{0.125f, 0.375f, 0.625f, 0.875f});
    const double half = std::numbers::sqrt2 / 2.0;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(lanes[i], i < 2 ? half : -half, 2.5e-7) << i;
}

} // namespace dsp_test::sine_approx
