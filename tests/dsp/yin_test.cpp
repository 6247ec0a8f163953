// The shared YIN steps: the normalised difference against its definition in
// numpy, and the lag pickers on tones whose period is known by construction.
#include "ref/ref_script.h"
#include "yin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace dsp_test::yin {

// Synthesises tones of a chosen period, runs them through the difference step and checks the array
// it fills, which both lag pickers then read. The whole-lag picker comes before the parabolic one,
// since its result is the lag that gets refined. A second harmonic with its own phase shapes the
// wave without changing its period.
std::vector<float> tone(double period, int n)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double phase = 2.0 * std::numbers::pi * i / period;
        x[size_t(i)] = float(0.6 * std::sin(phase) + 0.25 * std::sin(2.0 * phase + 0.4));
    }
    return x;
}

TEST(Yin, NormalisedDifferenceMatchesNumpy)
{
    constexpr int kWindow = 300, kMaxLag = 200;
    // The last window sample at the largest lag has index 299 + 200 = 499, so 500 samples are just
    // enough.
    std::vector<float> x = tone(41.7, kWindow + kMaxLag);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (float& v : x)
        v += noise(rng);
    const ondrel::dsptest::TempFile file("yin");
    ASSERT_TRUE(file.write(std::vector<double>(x.begin(), x.end())));
    const std::vector<double> ref = ondrel::dsptest::runRefScript(
        "yin_ref.py", "cmnd '" + file.path + "' " + std::to_string(kWindow) + " " + std::to_string(kMaxLag));
    // Lags 0 to 200 give 201 values; stopping here keeps the loop below from indexing past a short
    // result.
    ASSERT_EQ(ref.size(), size_t(kMaxLag + 1));

    std::vector<double> diff(kMaxLag + 1), cmnd(kMaxLag + 1);
    std::vector<float> diffF(kMaxLag + 1), cmndF(kMaxLag + 1);
    zdpdsp::yinDifference(x.data(), kWindow, kMaxLag, diff.data(), cmnd.data());
    zdpdsp::yinDifference(x.data(), kWindow, kMaxLag, diffF.data(), cmndF.data());
    for (int t = 0; t <= kMaxLag; ++t) {
        // The tolerance is absolute up to a reference of 1 and relative above it, so a value of
        // 2.5 may be off by 2.5e-9.
        ASSERT_NEAR(cmnd[size_t(t)], ref[size_t(t)], 1e-9 * std::max(1.0, ref[size_t(t)])) << t;
        ASSERT_NEAR(cmndF[size_t(t)], ref[size_t(t)], 1e-6 * std::max(1.0, ref[size_t(t)])) << t;
    }
}

TEST(Yin, LagPickersFindTheConstructedPeriod)
{
    struct Case {
        double period;
        int maxLag;
    };
    // Integer periods make d(period) exactly zero; fractional ones sit
    // between lags and need the parabola: within a tenth of the half-sample
    // error the integer lag alone can make.
    const Case cases[] = {{40.0, 120}, {37.3, 120}, {12.55, 60}, {90.8, 200}};
    constexpr int kWindow = 400;
    for (const Case& c : cases) {
        const std::vector<float> x = tone(c.period, kWindow + c.maxLag);
        std::vector<double> diff(size_t(c.maxLag) + 1), cmnd(diff.size());
        zdpdsp::yinDifference(x.data(), kWindow, c.maxLag, diff.data(), cmnd.data());
        // The expected lag is the nearest whole one: 37.3 gives 37, 12.55 gives 13 and 90.8 gives
        // 91.
        const int tau = zdpdsp::yinThresholdLag(cmnd.data(), 2, c.maxLag, 0.2);
        ASSERT_EQ(tau, int(std::lround(c.period))) << c.period;
        EXPECT_NEAR(zdpdsp::yinParabolicLag(cmnd.data(), tau, c.maxLag), c.period, 0.05) << c.period;
    }
}

TEST(Yin, SilenceHasNoPeriod)
{
    const std::vector<float> x(300, 0.0f);
    std::vector<float> diff(101), cmnd(101);
    // In silence each difference is zero and so is the mean it is divided by. The expected value
    // is 1 rather than 0 / 0, which keeps each lag above the 0.2 threshold.
    zdpdsp::yinDifference(x.data(), 200, 100, diff.data(), cmnd.data());
    for (float v : cmnd)
        ASSERT_EQ(v, 1.0f);
    EXPECT_EQ(zdpdsp::yinThresholdLag(cmnd.data(), 2, 100, 0.2), -1);
    // Three equal neighbours give a parabola with no curvature, so the lag must come back
    // unshifted.
    EXPECT_EQ(zdpdsp::yinParabolicLag(cmnd.data(), 1, 100), 1.0);
}

} // namespace dsp_test::yin
