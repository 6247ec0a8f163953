#include "DftReference.h"
#include "fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace dsp_test::fft {
namespace {

struct Signal {
    std::vector<double> re, im;
};

Signal randomSignal(int n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Signal s{std::vector<double>(static_cast<std::size_t>(n)), std::vector<double>(static_cast<std::size_t>(n))};
    for (int i = 0; i < n; ++i) {
        s.re[static_cast<std::size_t>(i)] = uniform(rng);
        s.im[static_cast<std::size_t>(i)] = uniform(rng);
    }
    return s;
}

// The textbook O(n^2) DFT in long double, sign -1 forward and +1 inverse.
Signal naiveDft(const Signal& x, bool inverse)
{
    Signal out;
    ondrel::dspreference::naiveDft(x.re, x.im, inverse, out.re, out.im);
    return out;
}

// ||a - b|| / ||b|| over all real and imaginary parts.
double relativeRmsError(const Signal& a, const Signal& b)
{
    long double err = 0.0L, ref = 0.0L;
    for (std::size_t i = 0; i < b.re.size(); ++i) {
        const long double dr = a.re[i] - b.re[i], di = a.im[i] - b.im[i];
        err += dr * dr + di * di;
        ref += static_cast<long double>(b.re[i]) * b.re[i] + static_cast<long double>(b.im[i]) * b.im[i];
    }
    return static_cast<double>(std::sqrt(err / ref));
}

class FftSize : public testing::TestWithParam<int> {};

TEST_P(FftSize, MatchesLongDoubleDftBothWays)
{
    const int n = GetParam();
    zdpdsp::Fft fft;
    fft.prepare(n);
    ASSERT_EQ(fft.size(), n);
    ASSERT_EQ(1 << fft.log2Size(), n);
    for (const bool inverse : {false, true}) {
        const Signal x = randomSignal(n, static_cast<unsigned>(n) * 2u + inverse);
        Signal y = x;
        fft.transform(y.re.data(), y.im.data(), inverse);
        EXPECT_LT(relativeRmsError(y, naiveDft(x, inverse)), 1e-9) << (inverse ? "inverse" : "forward");
    }
}

TEST_P(FftSize, ForwardThenInverseIsNTimesTheInput)
{
    const int n = GetParam();
    zdpdsp::Fft fft;
    fft.prepare(n);
    const Signal x = randomSignal(n, 99u + static_cast<unsigned>(n));
    Signal y = x;
    fft.transform(y.re.data(), y.im.data(), false);
    fft.transform(y.re.data(), y.im.data(), true);
    for (std::size_t i = 0; i < y.re.size(); ++i) {
        y.re[i] /= n;
        y.im[i] /= n;
    }
    EXPECT_LT(relativeRmsError(y, x), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftSize,
                         testing::Values(2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192));

TEST(Fft, ImpulseGivesAFlatSpectrum)
{
    constexpr int n = 64;
    zdpdsp::Fft fft;
    fft.prepare(n);
    std::vector<double> re(n, 0.0), im(n, 0.0);
    re[0] = 1.0;
    fft.transform(re.data(), im.data(), false);
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(re[static_cast<std::size_t>(k)], 1.0, 1e-15) << k;
        EXPECT_NEAR(im[static_cast<std::size_t>(k)], 0.0, 1e-15) << k;
    }
}

TEST(Fft, CosineAtBinThreeLandsInBinsThreeAndNMinusThree)
{
    for (const int n : {8, 128, 2048}) {
        zdpdsp::Fft fft;
        fft.prepare(n);
        std::vector<double> re(static_cast<std::size_t>(n)), im(static_cast<std::size_t>(n), 0.0);
        for (int i = 0; i < n; ++i)
            re[static_cast<std::size_t>(i)] = std::cos(2.0 * std::numbers::pi * 3.0 * i / n);
        fft.transform(re.data(), im.data(), false);
        for (int k = 0; k < n; ++k) {
            const double expected = (k == 3 || k == n - 3) ? n / 2.0 : 0.0;
            EXPECT_NEAR(re[static_cast<std::size_t>(k)], expected, 1e-12 * n) << "n " << n << " bin " << k;
            EXPECT_NEAR(im[static_cast<std::size_t>(k)], 0.0, 1e-12 * n) << "n " << n << " bin " << k;
        }
    }
}

TEST(Fft, BadSizesLeaveItUnpreparedAndDataUntouched)
{
    for (const int n : {0, 1, 1000, -8, 3}) {
        zdpdsp::Fft fft;
        fft.prepare(8);
        fft.prepare(n);
        EXPECT_EQ(fft.size(), 0) << n;
        EXPECT_EQ(fft.log2Size(), 0) << n;
        const Signal x = randomSignal(8, 5u);
        Signal y = x;
        fft.transform(y.re.data(), y.im.data(), false);
        EXPECT_EQ(y.re, x.re) << n;
        EXPECT_EQ(y.im, x.im) << n;
    }
}

TEST(Fft, NullArraysAreIgnored)
{
    zdpdsp::Fft fft;
    fft.prepare(8);
    std::vector<double> re(8, 1.0);
    fft.transform(re.data(), nullptr, false);
    fft.transform(nullptr, re.data(), true);
    EXPECT_EQ(re, std::vector<double>(8, 1.0));
}

TEST(Fft, PreparingAgainResizesEveryTable)
{
    zdpdsp::Fft fft;
    fft.prepare(4096);
    fft.prepare(32);
    const Signal x = randomSignal(32, 11u);
    Signal y = x;
    fft.transform(y.re.data(), y.im.data(), false);
    EXPECT_LT(relativeRmsError(y, naiveDft(x, false)), 1e-9);
}

TEST(Fft, MoveCarriesTheTablesAndLeavesTheSourceUnprepared)
{
    zdpdsp::Fft source;
    source.prepare(16);
    zdpdsp::Fft moved(std::move(source));
    EXPECT_EQ(source.size(), 0); // NOLINT(bugprone-use-after-move): the moved-from state is specified
    EXPECT_EQ(moved.size(), 16);

    zdpdsp::Fft assigned;
    assigned = std::move(moved);
    EXPECT_EQ(moved.size(), 0); // NOLINT(bugprone-use-after-move)
    const Signal x = randomSignal(16, 3u);
    Signal y = x;
    assigned.transform(y.re.data(), y.im.data(), false);
    EXPECT_LT(relativeRmsError(y, naiveDft(x, false)), 1e-9);

    Signal untouched = x;
    source.transform(untouched.re.data(), untouched.im.data(), false);
    EXPECT_EQ(untouched.re, x.re);
}

} // namespace

} // namespace dsp_test::fft
