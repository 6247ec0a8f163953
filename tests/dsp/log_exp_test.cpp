// The vectorisable base-2 logarithm and power against the closed forms.
#include "log_exp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dsp_test::log_exp {

// log2 of a log-uniform sweep over 2^-120..2^120 stays within 1.2e-7 of the
// double result plus half an ulp of the float answer; exact at powers of two.
TEST(LogExp, Log2ApproxMatchesLog2)
{
    double worst = 0.0;
    for (double l = -120.0; l <= 120.0; l += 1.7e-4) {
        const float x = float(std::exp2(l));
        const double exact = std::log2(double(x));
        const double error = std::fabs(double(zdpdsp::log2Approx(x)) - exact);
        ASSERT_LE(error, 1.2e-7 + 6e-8 * std::fabs(exact)) << "x " << x;
        if (std::fabs(exact) < 1.0)
            worst = std::max(worst, error);
    }
    EXPECT_LE(worst, 1.2e-7);
    for (int k = -126; k <= 127; ++k)
        EXPECT_EQ(zdpdsp::log2Approx(std::ldexp(1.0f, k)), float(k)) << "2^" << k;
}

// 2^x over -125..125 stays within 2e-7 relative of the double result, is
// exact at whole x, and holds the range outside it.
TEST(LogExp, Exp2ApproxMatchesExp2)
{
    for (double x = -125.0; x <= 125.0; x += 1.3e-4) {
        const float xf = float(x);
        const double exact = std::exp2(double(xf));
        ASSERT_LE(std::fabs(double(zdpdsp::exp2Approx(xf)) / exact - 1.0), 2e-7) << "x " << xf;
    }
    for (int k = -125; k <= 125; ++k)
        EXPECT_EQ(zdpdsp::exp2Approx(float(k)), std::ldexp(1.0f, k)) << "2^" << k;
    EXPECT_EQ(zdpdsp::exp2Approx(1000.0f), std::ldexp(1.0f, 125));
    EXPECT_EQ(zdpdsp::exp2Approx(-1000.0f), std::ldexp(1.0f, -125));
}

} // namespace dsp_test::log_exp
