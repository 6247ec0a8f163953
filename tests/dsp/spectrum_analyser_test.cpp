#include "ref/ref_script.h"
#include "spectrum_analyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

namespace dsp_test::spectrum_analyser {
namespace {

using zdpdsp::SpectrumAnalyser;
constexpr int kSize = SpectrumAnalyser::kSize;

// Coherent gain of the symmetric Hann over N - 1 intervals: the sum of
// 0.5 (1 - cos(2 pi i / (N - 1))) over i = 0..N-1 is (N - 1) / 2, because the
// cosines over one full period cancel and the last one adds 1.
constexpr double kHannCoherentGain = (kSize - 1) / 2.0 / kSize;
// A full-scale sine at a bin centre: (N / 2) * gain, divided by N / 2.
constexpr double kBinCentredSine = 0.5 * kHannCoherentGain * kSize / (kSize / 2);

std::unique_ptr<SpectrumAnalyser> prepared(double rate = 48000.0)
{
    auto analyser = std::make_unique<SpectrumAnalyser>();
    analyser->prepare(rate);
    return analyser;
}

void pushSine(SpectrumAnalyser& analyser, int bin, double phase, int count)
{
    for (int i = 0; i < count; ++i)
        analyser.push(static_cast<float>(std::sin(2.0 * std::numbers::pi * bin * i / kSize + phase)));
}

struct SineCase {
    int bin;
    double phase;
    int extraSamples; // pushed before the last 4096, so the ring has wrapped
};

void PrintTo(const SineCase& c, std::ostream* os)
{
    *os << "bin " << c.bin << ", phase " << c.phase << ", " << c.extraSamples << " extra samples";
}

class BinCentredSine : public testing::TestWithParam<SineCase> {};

TEST_P(BinCentredSine, ReadsHalfTimesTheCoherentGain)
{
    const SineCase c = GetParam();
    auto analyser = prepared();
    pushSine(*analyser, c.bin, c.phase, kSize + c.extraSamples);
    analyser->analyse(0.0f);
    const auto& mag = analyser->spectrum();
    EXPECT_NEAR(mag[static_cast<std::size_t>(c.bin)], kBinCentredSine, 1e-6); // float rounding
    // A periodic Hann would leave nothing beyond the neighbouring bins; the
    // symmetric one is off by one sample in 4095, which leaks far below 1e-5.
    for (int k = 0; k < SpectrumAnalyser::kBins; ++k) {
        if (std::abs(k - c.bin) > 8) {
            ASSERT_LT(mag[static_cast<std::size_t>(k)], 1e-5) << "bin " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bins, BinCentredSine,
                         testing::Values(SineCase{64, 0.0, 0}, SineCase{341, 1.0, 1234}, SineCase{1000, 2.5, 4095},
                                         SineCase{1900, 0.3, 77}));

TEST(SpectrumAnalyser, SettlesThroughTheSmoothing)
{
    auto analyser = prepared();
    pushSine(*analyser, 300, 0.0, kSize);
    constexpr float smoothing = 0.7408182f; // e^-0.3 per frame
    for (int frame = 0; frame < 60; ++frame)
        analyser->analyse(smoothing);
    // After 60 frames the remainder is e^-18 of the target.
    EXPECT_NEAR(analyser->spectrum()[300], kBinCentredSine, 1e-6);
}

TEST(SpectrumAnalyser, SilenceHalvesEveryMagnitudeAtSmoothingOneHalf)
{
    auto analyser = prepared();
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int i = 0; i < kSize; ++i)
        analyser->push(uniform(rng));
    analyser->analyse(0.0f);
    const auto before = analyser->spectrum();
    for (int i = 0; i < kSize; ++i)
        analyser->push(0.0f);
    analyser->analyse(0.5f);
    for (std::size_t k = 0; k < before.size(); ++k)
        ASSERT_EQ(analyser->spectrum()[k], before[k] * 0.5f) << k;
}

TEST(SpectrumAnalyser, MatchesNumpyOnNoiseOldestSampleFirst)
{
    auto analyser = prepared();
    std::mt19937 rng(2);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    std::vector<float> pushed;
    for (int i = 0; i < kSize + 1500; ++i) {
        pushed.push_back(gauss(rng));
        analyser->push(pushed.back());
    }
    // A falling ramp makes the order matter: window times ramp is not symmetric.
    for (int i = 0; i < 500; ++i) {
        pushed.push_back(1.0f - static_cast<float>(i) / 500.0f);
        analyser->push(pushed.back());
    }
    analyser->analyse(0.0f);

    const std::vector<double> newest(pushed.end() - kSize, pushed.end());
    const ondrel::dsptest::TempFile file("spectrum");
    ASSERT_TRUE(file.write(newest));
    const std::vector<double> ref = ondrel::dsptest::runRefScript("spectrum_ref.py", file.path);
    ASSERT_EQ(ref.size(), static_cast<std::size_t>(SpectrumAnalyser::kBins));
    double peak = 0.0;
    for (const double v : ref)
        peak = std::max(peak, v);
    // Single precision through 12 radix-2 stages: errors of a few float ulps
    // of the largest bin.
    for (std::size_t k = 0; k < ref.size(); ++k)
        ASSERT_NEAR(analyser->spectrum()[k], ref[k], 2e-6 * peak) << "bin " << k;
}

TEST(SpectrumAnalyser, RateDefaultsTo48kAndPrepareClears)
{
    auto analyser = prepared(0.0);
    EXPECT_EQ(analyser->rate(), 48000.0);
    analyser->prepare(-1.0);
    EXPECT_EQ(analyser->rate(), 48000.0);
    analyser->prepare(44100.0);
    EXPECT_EQ(analyser->rate(), 44100.0);

    pushSine(*analyser, 100, 0.0, kSize);
    analyser->analyse(0.0f);
    analyser->prepare(44100.0);
    analyser->analyse(0.0f);
    for (const float m : analyser->spectrum())
        ASSERT_EQ(m, 0.0f);
}

TEST(SpectrumAnalyser, CopyAnalysesTheSameRing)
{
    auto analyser = prepared();
    pushSine(*analyser, 200, 0.4, kSize + 10);
    auto copy = std::make_unique<SpectrumAnalyser>(*analyser);
    analyser->analyse(0.0f);
    copy->analyse(0.0f);
    EXPECT_EQ(copy->spectrum(), analyser->spectrum());
}

} // namespace

} // namespace dsp_test::spectrum_analyser
