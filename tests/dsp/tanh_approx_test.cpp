// The vectorisable hyperbolic tangent against the closed form.
#include "TanhSweep.h"
#include "tanh_approx.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace dsp_test::tanh_approx {

// Every 97th positive float (tiny to infinite): within 1.4e-7 absolute and
// 2.5e-7 relative of the long double result, and exactly odd.
TEST(TanhApprox, MatchesTanhOverTheFloats)
{
    const ondrel::dspreference::TanhSweep sweep = ondrel::dspreference::sweepTanhApprox();
    ASSERT_TRUE(sweep.symmetric) << "x " << sweep.firstAsymmetric;
    EXPECT_LE(sweep.worstAbs, 1.4e-7);
    EXPECT_LE(sweep.worstRel, 2.5e-7);
}

TEST(TanhApprox, HoldsItsEnds)
{
    EXPECT_EQ(zdpdsp::tanhApprox(0.0f), 0.0f);
    EXPECT_TRUE(std::signbit(zdpdsp::tanhApprox(-0.0f)));
    for (const float big : {9.0f, 20.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
        EXPECT_NEAR(zdpdsp::tanhApprox(big), 1.0f, 6e-8) << big;
        EXPECT_NEAR(zdpdsp::tanhApprox(-big), -1.0f, 6e-8) << big;
    }
    const zdpdsp::Float4 lanes = zdpdsp::tanhApprox(zdpdsp::Float4{-2.0f, -0.25f, 0.25f, 2.0f});
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(lanes[i], std::tanh(double(std::array{-2.0f, -0.25f, 0.25f, 2.0f}[size_t(i)])), 1.4e-7);
}

// The loop gain tanh(x) / x as a fraction: every 97th positive float against
// the long double closed form, within 4e-7 relative, even, and at its ends.
TEST(TanhApprox, RatioMatchesTanhOverX)
{
    const ondrel::dspreference::TanhSweep sweep = ondrel::dspreference::sweepTanhRatio();
    ASSERT_TRUE(sweep.symmetric) << "x " << sweep.firstAsymmetric;
    EXPECT_LE(sweep.worstRel, 4e-7);
    const zdpdsp::TanhRatio zero = zdpdsp::tanhRatioParts(0.0f);
    EXPECT_NEAR(zero.num / zero.den, 1.0f, 6e-8);
    const zdpdsp::TanhRatio infinite = zdpdsp::tanhRatioParts(std::numeric_limits<float>::infinity());
    EXPECT_EQ(infinite.num / infinite.den, 0.0f);
}

} // namespace dsp_test::tanh_approx
