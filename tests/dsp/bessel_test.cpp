// The Kaiser windows' Bessel function against the standard library's.
#include "bessel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dsp_test::bessel {

// From 0 through the largest beta any design in the suite uses (about 12 for
// a 120 dB stop band) and beyond, within 1e-14 relative.
TEST(Bessel, MatchesTheStandardLibraryAcrossKaiserBetas)
{
    for (const double x : {0.0, 1e-3, 0.5, 1.0, 4.0, 7.0, 8.6, 9.0, 12.26, 20.0, 30.0}) {
        const double want = std::cyl_bessel_i(0.0, x);
        EXPECT_NEAR(zdpdsp::besselI0(x), want, 1e-14 * want) << "x = " << x;
        EXPECT_EQ(zdpdsp::besselI0(-x), zdpdsp::besselI0(x)) << "even in x = " << x;
    }
}

} // namespace dsp_test::bessel
