/*
 * Checks zdpdsp::RealFft against direct long double sums, then by a round trip through both
 * directions. Each parameterised test takes its size n from the suite's list, seeds its random
 * input from n and judges the whole result by one relative RMS figure. Forward and inverse are
 * compared with separate sums because a round trip alone would miss a scale or sign error that one
 * direction undoes for the other.
 */
#include "real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace dsp_test::real_fft {
namespace {

// The generator is seeded afresh on each call, so a failing case repeats with the same data.
std::vector<double> randomValues(int count, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(count));
    for (double& x : v)
        x = uniform(rng);
    return v;
}

// sqrt(sum |a - b|^2 / sum |b|^2).
double relativeRmsError(const std::vector<double>& a, const std::vector<double>& b)
{
    // The error is relative to the energy of b, so b has to be the reference, must not be all
    // zeros and sets how many entries are compared.
    long double err = 0.0L, ref = 0.0L;
    for (std::size_t i = 0; i < b.size(); ++i) {
        err += static_cast<long double>(a[i] - b[i]) * (a[i] - b[i]);
        ref += static_cast<long double>(b[i]) * b[i];
    }
    return static_cast<double>(std::sqrt(err / ref));
}

// cos and sin of 2 pi t / n in long double, t = 0 .. n - 1.
struct Turns {
    std::vector<long double> c, s;
    explicit Turns(int n) : c(static_cast<std::size_t>(n)), s(static_cast<std::size_t>(n))
    {
        for (int t = 0; t < n; ++t) {
            const long double phase = 2.0L * std::numbers::pi_v<long double> * t / n;
            c[static_cast<std::size_t>(t)] = std::cos(phase);
            s[static_cast<std::size_t>(t)] = std::sin(phase);
        }
    }
};

class RealFftSize : public testing::TestWithParam<int> {};

// Bins 0 .. n/2 against the textbook DFT in long double.
TEST_P(RealFftSize, ForwardMatchesLongDoubleDft)
{
    const int n = GetParam();
    zdpdsp::RealFft fft;
    fft.prepare(n);
    ASSERT_EQ(fft.size(), n);
    const std::vector<double> x = randomValues(n, 7u + static_cast<unsigned>(n));
    std::vector<double> re(static_cast<std::size_t>(n / 2 + 1)), im(re.size());
    fft.forward(x.data(), re.data(), im.data());
    const Turns turns(n);
    std::vector<double> got, want;
    for (int k = 0; k <= n / 2; ++k) {
        long double accRe = 0.0L, accIm = 0.0L;
        for (int m = 0; m < n; ++m) {
            // The angle depends only on k m mod n, so a table of one turn is enough: n = 8, k = 3,
            // m = 5 gives 15 mod 8 = 7. Reducing the integer also keeps large phases from costing
            // precision.
            const auto t = static_cast<std::size_t>((static_cast<long>(k) * m) % n);
            accRe += x[static_cast<std::size_t>(m)] * turns.c[t];
            accIm -= x[static_cast<std::size_t>(m)] * turns.s[t];
        }
        want.insert(want.end(), {static_cast<double>(accRe), static_cast<double>(accIm)});
        got.insert(got.end(), {re[static_cast<std::size_t>(k)], im[static_cast<std::size_t>(k)]});
    }
    EXPECT_LT(relativeRmsError(got, want), 1e-13);
}

// The real signal of a Hermitian spectrum given by its lower half, unscaled;
// bins 0 and n/2 carry imaginary parts that must not count.
TEST_P(RealFftSize, InverseMatchesLongDoubleDftOfTheHermitianSpectrum)
{
    const int n = GetParam();
    zdpdsp::RealFft fft;
    fft.prepare(n);
    std::vector<double> re = randomValues(n / 2 + 1, 11u + static_cast<unsigned>(n));
    std::vector<double> im = randomValues(n / 2 + 1, 13u + static_cast<unsigned>(n));
    const Turns turns(n);
    std::vector<double> want(static_cast<std::size_t>(n));
    for (int m = 0; m < n; ++m) {
        // Bins 0 and n/2 have no mirror partner and count once. The cosine of bin n/2 is cos(pi
        // m), hence the alternating sign.
        long double acc = re[0] + ((m % 2 == 0) ? 1.0L : -1.0L) * re[static_cast<std::size_t>(n / 2)];
        for (int k = 1; k < n / 2; ++k) {
            const auto t = static_cast<std::size_t>((static_cast<long>(k) * m) % n);
            // Bin n - k is the conjugate of bin k, so the pair adds up to twice the real part of
            // one product.
            acc += 2.0L * (re[static_cast<std::size_t>(k)] * turns.c[t] - im[static_cast<std::size_t>(k)] * turns.s[t]);
        }
        want[static_cast<std::size_t>(m)] = static_cast<double>(acc);
    }
    std::vector<double> x(static_cast<std::size_t>(n));
    fft.inverse(re.data(), im.data(), x.data());
    EXPECT_LT(relativeRmsError(x, want), 1e-13);
}

// In place, as the stretch engine runs it: the output over its own input.
TEST_P(RealFftSize, InPlaceRoundTripIsNTimesTheInput)
{
    const int n = GetParam();
    zdpdsp::RealFft fft;
    fft.prepare(n);
    const std::vector<double> x = randomValues(n, 17u + static_cast<unsigned>(n));
    // re holds n values although the spectrum needs n/2 + 1, because the inverse writes all n
    // samples back into it.
    std::vector<double> re = x, im(static_cast<std::size_t>(n / 2 + 1));
    fft.forward(re.data(), re.data(), im.data());
    fft.inverse(re.data(), im.data(), re.data());
    for (double& v : re)
        v /= n;
    EXPECT_LT(relativeRmsError(re, x), 1e-14);
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, RealFftSize, testing::Values(4, 8, 32, 256, 2048, 8192));

TEST(RealFft, BadSizesLeaveItUnprepared)
{
    for (const int n : {0, 2, 3, 1000, -8}) {
        zdpdsp::RealFft fft;
        // A valid size comes first, so the zero expected below shows that a refused size also
        // drops the earlier setup.
        fft.prepare(8);
        fft.prepare(n);
        EXPECT_EQ(fft.size(), 0) << n;
    }
}

} // namespace
} // namespace dsp_test::real_fft
