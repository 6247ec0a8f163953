// What moves the cut-off, against closed forms: the LFO (depth, inversion,
// synced rates, the random shapes on both channels, the restart after
// prepare) and the envelope follower (decibel and linear modes, the level
// cap), each read from the engine's live cut-offs.
#include "FilterRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zdfl::test {
namespace {

// The live left and right cut-offs after each 32-sample block of silence.
struct Track {
    std::vector<float> left, right;
};

Track track(FilterDsp& dsp, int blocks)
{
    Track t;
    float in[32] = {}, outL[32], outR[32];
    for (int b = 0; b < blocks; ++b) {
        dsp.process(in, in, outL, outR, nullptr, 32);
        t.left.push_back(dsp.liveCutoff(0));
        t.right.push_back(dsp.liveCutoff(1));
    }
    return t;
}

TEST(FilterLfo, FullAmountSwingsFourOctavesEitherWay)
{
    for (float amount : {100.0f, -100.0f}) {
        FilterDsp dsp;
        configure(dsp, {{kCutoff, 1000.0f}, {kLfoAmount, amount}, {kLfoRate, 4.0f}});
        const Track t = track(dsp, 800); // over two cycles at 4 Hz
        const auto [lo, hi] = std::minmax_element(t.left.begin(), t.left.end());
        EXPECT_NEAR(*lo, 1000.0f / 16.0f, 0.5f) << amount;
        EXPECT_NEAR(*hi, 1000.0f * 16.0f, 40.0f) << amount;
        // The sine starts rising, so the first ticks sit above the base for
        // +100 % and below it for -100 %.
        EXPECT_EQ(t.left[20] > 1000.0f, amount > 0.0f);
    }
}

TEST(FilterLfo, SyncedRatesFollowTheTempoAndItsLimits)
{
    struct Case {
        int division;
        double tempo;
        float hz;
    };
    const Case cases[] = {
        {5, 120.0, 2.0f},                        // "1/4" at 120 BPM
        {5, 1000.0, 2.0f},                       // out-of-range tempi count as 120
        {5, 1.0, 2.0f},      {0, 120.0, 0.125f}, // "4 bar"
        {11, 999.0, 40.0f},                      // "1/32" at 999: 133.2 Hz, held at 40
        {8, 150.0, 5.0f},                        // "1/8" at 150
        {-3, 120.0, 0.125f},                     // divisions are clamped to the table
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(effectiveRateHz(true, 0.5f, c.division, c.tempo), c.hz) << c.division << " @ " << c.tempo;
    EXPECT_FLOAT_EQ(effectiveRateHz(false, 35.0f, 5, 120.0), 20.0f);
    EXPECT_FLOAT_EQ(effectiveRateHz(false, 0.001f, 5, 120.0), 0.02f);

    FilterDsp dsp;
    dsp.setParameter(kLfoSync, 1.0f);
    dsp.setParameter(kLfoDivision, 10.0f); // "1/16"
    dsp.setHostTempo(90.0);
    EXPECT_FLOAT_EQ(dsp.resolvedRateHz(), 6.0f);
}

TEST(FilterLfo, RandomShapesGiveBothChannelsOneValueAndRestartAfterPrepare)
{
    for (float shape : {0.0f, 4.0f, 5.0f}) {
        FilterDsp a, b;
        for (FilterDsp* dsp : {&a, &b})
            configure(*dsp, {{kLfoShape, shape}, {kLfoAmount, 80.0f}, {kLfoStereo, 180.0f}, {kLfoRate, 20.0f}});
        const Track first = track(a, 400);
        const bool sine = shape == 0.0f;
        EXPECT_EQ(first.left == first.right, !sine) << "shape " << shape;
        // A second prepare starts the same sequence again.
        track(b, 123);
        b.prepare(48000.0, 512);
        EXPECT_EQ(track(b, 400).left, first.left) << "shape " << shape;
    }
}

TEST(FilterLfo, StatelessShapesMatchTheirClosedForms)
{
    EXPECT_NEAR(lfoShapeValue(0, 0.25f), 1.0f, 1e-6f);
    EXPECT_NEAR(lfoShapeValue(1, 0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(lfoShapeValue(1, 0.5f), -1.0f, 1e-6f);
    EXPECT_NEAR(lfoShapeValue(2, 0.25f), 0.5f, 1e-6f);
    EXPECT_EQ(lfoShapeValue(3, 0.49f), 1.0f);
    EXPECT_EQ(lfoShapeValue(3, 1.51f), -1.0f);
    EXPECT_EQ(lfoShapeValue(4, 0.3f), 0.0f);
    EXPECT_EQ(lfoShapeValue(-1, 0.3f), 0.0f);
}

// A constant sidechain level drives the follower to that level; the cut-off
// then sits at base x 2^(amount x span x position).
TEST(FilterEnvelope, SidechainLevelMovesTheCutoffByTheClosedForm)
{
    struct Case {
        const char* what;
        bool linear;
        float amount;
        float level;
        float base;
        float expected;
    };
    const Case cases[] = {
        {"dB, 0 dBFS", false, 40.0f, 1.0f, 500.0f, 500.0f * 4.0f}, // 0.4 x 5 oct
        {"dB, -36 dBFS", false, 100.0f, 0.01584893f, 500.0f, 500.0f},
        {"dB, -18 dBFS", false, -100.0f, 0.12589254f, 8000.0f, 8000.0f / std::exp2(2.5f)},
        {"linear, full scale", true, 100.0f, 1.0f, 50.0f, 50.0f * 256.0f}, // 8 octaves
        {"linear, level 2", true, 10.0f, 2.0f, 100.0f, 100.0f * std::exp2(1.6f)},
        {"linear, level 8 counts as 4", true, 10.0f, 8.0f, 100.0f, 100.0f * std::exp2(3.2f)},
    };
    for (const Case& c : cases) {
        FilterDsp dsp;
        configure(
            dsp, {{kCutoff, c.base}, {kEnvAmount, c.amount}, {kEnvLinear, c.linear ? 1.0f : 0.0f}, {kEnvAttack, 0.5f}});
        const std::vector<float> level(48000, c.level);
        const float* sidechain[2] = {level.data(), level.data()};
        run(
            dsp, 48000, [](int) { return 0.0f; }, sidechain);
        EXPECT_NEAR(dsp.liveCutoff(0), c.expected, c.expected * 2e-3f) << c.what;
    }
    EXPECT_FLOAT_EQ(envelope01(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(envelope01(0.01f), 0.0f);
    EXPECT_NEAR(envelope01(0.12589254f), 0.5f, 1e-6f);
}

TEST(FilterEnvelope, AMissingSidechainChannelLeavesTheFollowerOnTheInput)
{
    FilterDsp withHalf, without;
    for (FilterDsp* dsp : {&withHalf, &without})
        configure(*dsp, {{kCutoff, 200.0f}, {kEnvAmount, 100.0f}});
    const std::vector<float> loud(9600, 1.0f);
    const float* half[2] = {loud.data(), nullptr};
    const auto quiet = [](int i) { return 0.001f * float(i % 7); };
    run(withHalf, 9600, quiet, half);
    run(without, 9600, quiet);
    EXPECT_EQ(withHalf.liveCutoff(0), without.liveCutoff(0));
    EXPECT_LT(withHalf.liveCutoff(0), 300.0f);
}

TEST(FilterEngine, AMonoCallLeavesTheRightOutputAlone)
{
    FilterDsp dsp;
    configure(dsp, {});
    float in[64], outL[64], outR[64];
    std::fill(std::begin(in), std::end(in), 0.5f);
    std::fill(std::begin(outR), std::end(outR), 7.0f);
    dsp.process(in, nullptr, outL, outR, nullptr, 64);
    EXPECT_TRUE(std::all_of(std::begin(outR), std::end(outR), [](float v) { return v == 7.0f; }));
    EXPECT_NE(outL[63], 0.0f);
    const uint32_t blocks = dsp.blockCounter();
    dsp.process(in, in, nullptr, outR, nullptr, 64);
    dsp.process(in, in, outL, outR, nullptr, 0);
    EXPECT_EQ(dsp.blockCounter(), blocks) << "skipped blocks count nothing";
}

TEST(FilterEngine, UnknownIdsAndNonFiniteValuesAreIgnored)
{
    FilterDsp dsp;
    dsp.setParameter(kCutoff, 900.0f);
    dsp.setParameter(kCutoff, std::nanf(""));
    dsp.setParameter(kCutoff, -INFINITY);
    dsp.setParameter(19, 5.0f);
    EXPECT_EQ(dsp.getParameter(kCutoff), 900.0f);
    EXPECT_EQ(dsp.getParameter(19), 0.0f);
    dsp.setParameter(kResonance, 140.0f);
    EXPECT_EQ(dsp.getParameter(kResonance), 100.0f);
    dsp.setParameter(kEnvSource, 126.6f);
    EXPECT_EQ(dsp.envSource(), 127);
    dsp.setParameter(kEnvSource, -0.6f);
    EXPECT_EQ(dsp.envSource(), -1);
}

} // namespace
} // namespace zdfl::test
