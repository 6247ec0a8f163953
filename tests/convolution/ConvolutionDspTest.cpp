// The convolution reverb's engine owner: a one-tap response through the
// whole chain, pre-delay, the cuts against scipy's Butterworth design, the
// dry path, the 30 ms cross-fade between engines, the builder's polling and
// the right output without a right input.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "../dsp/ref/ref_script.h"
#include "ConvolutionDsp.h"

namespace ondrel::convdsptest {
namespace {

// 1/sqrt(2): a one-tap response normalised to unit energy over two channels.
constexpr double kOneTap = 0.70710678118654752;

struct Out {
    std::vector<float> left, right;
};

Out run(zdcv::ConvolutionDsp& dsp, const std::vector<float>& in, int block = 256)
{
    Out out{std::vector<float>(in.size()), std::vector<float>(in.size())};
    for (std::size_t at = 0; at < in.size(); at += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), in.size() - at));
        dsp.process(in.data() + at, in.data() + at, out.left.data() + at, out.right.data() + at, n);
    }
    return out;
}

std::vector<float> impulse(std::size_t n, std::size_t at = 0)
{
    std::vector<float> x(n, 0.0f);
    x[at] = 1.0f;
    return x;
}

// A fully wet owner at 48 kHz playing a one-tap response.
void prepareOneTap(zdcv::ConvolutionDsp& dsp, float tap = 1.0f)
{
    dsp.setParameter(zdcv::kMix, 100.0f);
    dsp.prepare(48000.0, 512);
    ASSERT_TRUE(dsp.setUserIr({tap}, {}, 48000.0, "/tmp/one-tap.wav"));
}

TEST(ConvolutionDspChain, OneTapResponseGivesItsNormalisedTapAtOnce)
{
    zdcv::ConvolutionDsp dsp;
    prepareOneTap(dsp);
    EXPECT_EQ(dsp.getParameter(zdcv::kSpace), 8.0f);
    EXPECT_TRUE(dsp.hasUserIr());
    EXPECT_EQ(dsp.userIrPath(), "/tmp/one-tap.wav");
    const Out out = run(dsp, impulse(1024));
    EXPECT_NEAR(out.left[0], kOneTap, 1e-6);
    EXPECT_NEAR(out.right[0], kOneTap, 1e-6);
    for (std::size_t i = 1; i < out.left.size(); ++i)
        ASSERT_NEAR(out.left[i], 0.0f, 1e-6) << i;
}

TEST(ConvolutionDspChain, PreDelayMovesTheResponse)
{
    struct Case {
        float ms;
        double rate;
        std::size_t samples;
        double tolerance;
    };
    // At 96 kHz a one-tap response is flat to 48 kHz; its level is set over
    // 0-24 kHz, which the resampler reads through its 23 kHz band: within
    // half a decibel of the same tap at 48 kHz.
    const double halfDecibel = kOneTap * (std::pow(10.0, 0.5 / 20.0) - 1.0);
    const Case cases[] = {{0.0f, 48000.0, 0, 1e-5},
                          {250.0f, 48000.0, 12000, 1e-5},
                          {100.0f, 44100.0, 4410, 1e-5},
                          {250.0f, 96000.0, 24000, halfDecibel}};
    for (const Case& c : cases) {
        zdcv::ConvolutionDsp dsp;
        dsp.setParameter(zdcv::kMix, 100.0f);
        dsp.setParameter(zdcv::kPreDelay, c.ms);
        dsp.prepare(c.rate, 512);
        ASSERT_TRUE(dsp.setUserIr({1.0f}, {}, c.rate, "p"));
        const Out out = run(dsp, impulse(c.samples + 600, 3), 333);
        EXPECT_NEAR(out.left[c.samples + 3], kOneTap, c.tolerance) << c.ms << " ms at " << c.rate;
        EXPECT_NEAR(out.right[c.samples + 3], kOneTap, c.tolerance) << c.ms << " ms at " << c.rate;
        EXPECT_NEAR(out.left[c.samples + 2], 0.0, 1e-6) << "nothing before the delayed tap";
    }
}

TEST(ConvolutionDspChain, CutsAreSecondOrderButterworth)
{
    struct Case {
        zdcv::ParamId param;
        float hz;
        const char* kind;
        double rate;
    };
    const Case cases[] = {{zdcv::kLowCut, 200.0f, "high", 48000.0},
                          {zdcv::kLowCut, 1000.0f, "high", 44100.0},
                          {zdcv::kHighCut, 3000.0f, "low", 48000.0},
                          {zdcv::kHighCut, 19000.0f, "low", 44100.0}};
    for (const Case& c : cases) {
        zdcv::ConvolutionDsp dsp;
        dsp.setParameter(zdcv::kMix, 100.0f);
        dsp.setParameter(c.param, c.hz);
        dsp.prepare(c.rate, 512);
        ASSERT_TRUE(dsp.setUserIr({1.0f}, {}, c.rate, "b"));
        const Out out = run(dsp, impulse(400));
        std::ostringstream args;
        args << c.kind << ' ' << c.rate << ' ' << c.hz << " 400";
        const std::vector<double> want =
            ondrel::dsptest::runRefScript("../../convolution/ref/butter_ref.py", args.str());
        ASSERT_EQ(want.size(), 400u);
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR(out.left[i], kOneTap * want[i], 2e-6) << c.kind << " " << c.hz << " Hz, sample " << i;
    }
}

TEST(ConvolutionDspChain, CutsAtTheirEndStopsAreBypassed)
{
    for (auto [lowCut, highCut] : {std::pair{20.0f, 20000.0f}, std::pair{21.0f, 19900.0f}}) {
        zdcv::ConvolutionDsp dsp;
        dsp.setParameter(zdcv::kMix, 100.0f);
        dsp.setParameter(zdcv::kLowCut, lowCut);
        dsp.setParameter(zdcv::kHighCut, highCut);
        prepareOneTap(dsp);
        const Out out = run(dsp, impulse(64));
        EXPECT_NEAR(out.left[0], kOneTap, 1e-6);
        EXPECT_NEAR(out.left[1], 0.0, 1e-7);
    }
}

TEST(ConvolutionDspChain, MixZeroIsTheDryInputTimesTheGain)
{
    for (float db : {0.0f, 6.0f, -24.0f}) {
        zdcv::ConvolutionDsp dsp;
        dsp.setParameter(zdcv::kMix, 0.0f);
        dsp.setParameter(zdcv::kOutput, db);
        dsp.prepare(48000.0, 512);
        std::vector<float> in(3000);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i * i)));
        const Out out = run(dsp, in, 97);
        const auto g = static_cast<float>(std::pow(10.0, db / 20.0));
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_FLOAT_EQ(out.left[i], in[i] * g) << db << " dB, sample " << i;
            ASSERT_FLOAT_EQ(out.right[i], in[i] * g) << db << " dB, sample " << i;
        }
    }
}

TEST(ConvolutionDspFade, NewResponseCrossFadesLinearlyOverThirtyMilliseconds)
{
    zdcv::ConvolutionDsp dsp;
    prepareOneTap(dsp, 1.0f);
    ASSERT_EQ(dsp.fadeLength(), 1440);
    const std::vector<float> dc(3000, 1.0f);
    run(dsp, dc);
    // The same tap inverted: the fade runs from +1/sqrt(2) to -1/sqrt(2).
    ASSERT_TRUE(dsp.setUserIr({-1.0f}, {}, 48000.0, "inverted"));
    const Out out = run(dsp, dc, 100);
    for (std::size_t k = 0; k < 2000; ++k) {
        const double w = std::min(1.0, static_cast<double>(k) / 1440.0);
        ASSERT_NEAR(out.left[k], kOneTap * (1.0 - 2.0 * w), 1e-5) << k;
        ASSERT_NEAR(out.right[k], kOneTap * (1.0 - 2.0 * w), 1e-5) << k;
    }
}

TEST(ConvolutionDspFade, BuilderPicksUpASpaceChangeWithinAPass)
{
    zdcv::ConvolutionDsp dsp;
    dsp.setParameter(zdcv::kMix, 100.0f);
    dsp.prepare(48000.0, 512);
    run(dsp, std::vector<float>(4096, 0.0f));
    const int before = dsp.pictureGeneration();
    const float seconds = dsp.picture().seconds;
    dsp.setParameter(zdcv::kSpace, 0.0f);
    // Ambience is far shorter than Hall; the builder polls every 30 ms. The
    // minute only turns a builder that never comes into a failure.
    const auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dsp.pictureGeneration() == before && std::chrono::steady_clock::now() < hang)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(dsp.pictureGeneration(), before + 1);
    EXPECT_LT(dsp.picture().seconds, seconds);
    // Sizes that round to the same whole percent build nothing new, whether
    // the builder's pass or a build on this thread looks at them.
    for (float size : {100.4f, 99.6f, 100.0f}) {
        dsp.setParameter(zdcv::kSize, size);
        EXPECT_TRUE(dsp.buildNow()) << size;
        EXPECT_EQ(dsp.pictureGeneration(), before + 1) << size;
    }
}

TEST(ConvolutionDspChannels, RightOutputWithoutRightInputCarriesTheLeft)
{
    zdcv::ConvolutionDsp dsp;
    dsp.setParameter(zdcv::kMix, 50.0f);
    dsp.prepare(48000.0, 512);
    ASSERT_TRUE(dsp.setUserIr({1.0f}, {}, 48000.0, "r"));
    std::vector<float> in = impulse(256, 10);
    std::vector<float> outL(256, 9.0f), outR(256, 9.0f);
    dsp.process(in.data(), nullptr, outL.data(), outR.data(), 256);
    // Dry half plus the wet one-tap half, on both sides.
    EXPECT_NEAR(outL[10], 0.5 + 0.5 * kOneTap, 1e-6);
    EXPECT_NEAR(outR[10], 0.5 + 0.5 * kOneTap, 1e-6);
    EXPECT_EQ(outR[11], 0.0f);
}

TEST(ConvolutionDspChannels, NonFiniteParametersAreIgnored)
{
    zdcv::ConvolutionDsp dsp;
    dsp.setParameter(zdcv::kMix, 40.0f);
    for (float bad : {NAN, INFINITY, -INFINITY})
        dsp.setParameter(zdcv::kMix, bad);
    EXPECT_EQ(dsp.getParameter(zdcv::kMix), 40.0f);
    dsp.setParameter(zdcv::kSize, 1000.0f);
    EXPECT_EQ(dsp.getParameter(zdcv::kSize), 200.0f);
    EXPECT_EQ(dsp.getParameter(99), 0.0f);
}

} // namespace
} // namespace ondrel::convdsptest
