// The pump engine driven headless: the cycle it applies against the curve
// written out from its definition, the period rules, the glides, channel
// routing and what it ignores.
#include "PumpCurve.h"
#include "PumpDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zdpump::test::engine {
namespace {

constexpr double kSampleRate = 48000.0;

// Runs `frames` of DC 1 through the engine in blocks of `block`; the output
// is the gain curve itself.
std::vector<float> gains(PumpDsp& dsp, int frames, int block = 480)
{
    std::vector<float> in(static_cast<size_t>(block), 1.0f);
    std::vector<float> out(static_cast<size_t>(frames));
    for (int at = 0; at < frames; at += block) {
        const int n = std::min(block, frames - at);
        dsp.process(in.data(), in.data(), out.data() + at, nullptr, n);
    }
    return out;
}

void expectCurve(const std::vector<float>& out, const Curve& c, double cycleFrames, double startPhase,
                 double tolerance = 2e-4)
{
    for (size_t i = 0; i < out.size(); ++i) {
        const double want = c.gain(startPhase + double(i) / cycleFrames);
        ASSERT_NEAR(out[i], want, tolerance) << "frame " << i;
    }
}

TEST(PumpEngine, DivisionsHoldTheirLabelsAndLengths)
{
    const char* labels[] = {"2 Bar", "1 Bar", "1/2 D", "1/2",    "1/4 D", "1/2 T", "1/4",
                            "1/8 D", "1/4 T", "1/8",   "1/16 D", "1/8 T", "1/16"};
    const double beats[] = {8, 4, 3, 2, 1.5, 4.0 / 3, 1, 0.75, 2.0 / 3, 0.5, 0.375, 1.0 / 3, 0.25};
    const auto table = divisionTable();
    ASSERT_EQ(table.size(), 13u);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_STREQ(table[i].label, labels[i]);
        EXPECT_EQ(table[i].beats, float(beats[i])) << i;
    }
}

TEST(PumpEngine, PeriodFollowsSyncDivisionTempoAndRate)
{
    struct Case {
        float rate, sync, division;
        double tempo, seconds;
    };
    const Case cases[] = {
        {2, 1, 6, 120, 0.5},            // "1/4" at 120
        {2, 1, 9, 120, 0.25},           // "1/8"
        {2, 1, 8.5f, 120, 0.25},        // rounds half away from zero to "1/8"
        {2, 1, 0, 140, 8 * 60.0 / 140}, // "2 Bar"
        {2, 1, 5, 120, 2.0 / 3},        // "1/2 T"
        {2, 1, -3, 120, 4.0},           // below the table: "2 Bar"
        {2, 1, 40, 120, 0.125},         // above it: "1/16"
        {2, 1, 6, 1.0, 0.5},            // 1 BPM or less: half a second a beat
        {2, 0.5f, 6, 90, 60.0 / 90},    // a switch counts as on from 0.5
        {2, 0.49f, 6, 90, 0.5},         // below that the rate rules
        {0.7f, 0, 6, 120, 1 / 0.7},
        {0, 0, 6, 120, 1e4}, // rate floored at 0.0001 Hz
    };
    for (const Case& c : cases)
        EXPECT_NEAR(cyclePeriodSeconds(c.rate, c.sync, c.division, c.tempo), c.seconds, c.seconds * 1e-6)
            << c.rate << " " << c.sync << " " << c.division << " " << c.tempo;
}

TEST(PumpEngine, DerivedValuesAtTheDefaults)
{
    PumpDsp dsp;
    EXPECT_DOUBLE_EQ(dsp.effectivePeriodSeconds(), 0.5);
    EXPECT_FLOAT_EQ(dsp.effectiveRateHz(), 2.0f);
    EXPECT_FLOAT_EQ(dsp.effectiveDepth01(), 0.75f);
    const PumpShape s = dsp.currentShape();
    EXPECT_NEAR(s.attackFraction, 0.006, 1e-7);
    EXPECT_NEAR(s.releaseSpan, 0.994 * 0.55, 1e-6);
    EXPECT_NEAR(s.curvePower, std::pow(2.0, -0.6), 1e-6);
    EXPECT_EQ(dsp.displayPhase(), 1.0f);
    EXPECT_EQ(dsp.tempo(), 120.0);
}

// Stopped, from phase 0, at the defaults: the first cycle is the curve from
// its start, and the dip is 1 - 0.75 deep at the attack's end.
TEST(PumpEngine, StoppedCycleIsTheCurveFromPhaseZero)
{
    PumpDsp dsp;
    dsp.prepare(kSampleRate, 480);
    const auto out = gains(dsp, 30000);
    const Curve c;
    expectCurve(out, c, 24000, 0.0);
    EXPECT_NEAR(out[144], 0.25f, 1e-5); // attack: 3 ms = 144 frames
    EXPECT_LT(out[13263], 1.0f);        // recovering until 0.006 + 0.994 x 0.55 of 24000 frames
    EXPECT_FLOAT_EQ(out[13265], 1.0f);
    EXPECT_FLOAT_EQ(out[24000], 1.0f); // the next cycle starts at unity
    EXPECT_NEAR(out[24144], 0.25f, 1e-5);
}

// Shapes at the edges of their ranges, as (attack, release, curve, depth,
// mix, free rate) against the curve written out.
TEST(PumpEngine, ShapesAcrossTheirRanges)
{
    struct Case {
        float attack, release, curve, depth, mix, rate;
    };
    const Case cases[] = {
        {80, 55, 65, 75, 100, 20}, // attack capped at half the cycle
        {3, 2, 65, 75, 100, 2},    // shortest release
        {3, 100, 0, 75, 100, 2},   // slowest curve, whole rest recovering
        {3, 55, 100, 100, 100, 2}, // fastest curve, full depth
        {0.1f, 55, 50, 75, 50, 2}, // Mix 50 halves the dip; linear recovery
        {20, 92, 85, 60, 100, 0.7f},
    };
    for (const Case& k : cases) {
        PumpDsp dsp;
        dsp.setParameter(kSync, 0);
        dsp.setParameter(kRate, k.rate);
        dsp.setParameter(kAttack, k.attack);
        dsp.setParameter(kRelease, k.release);
        dsp.setParameter(kCurve, k.curve);
        dsp.setParameter(kDepth, k.depth);
        dsp.setParameter(kMix, k.mix);
        // Unprepared, the glides reach their targets in one frame.
        const double cycle = kSampleRate / double(k.rate);
        const auto out = gains(dsp, int(std::min(cycle * 1.5, 120000.0)));
        const Curve c{k.attack, k.release, k.curve, k.depth / 100.0 * k.mix / 100.0, 1.0 / k.rate};
        SCOPED_TRACE(testing::Message() << "attack " << k.attack << " release " << k.release << " curve " << k.curve
                                        << " rate " << k.rate);
        expectCurve(out, c, cycle, 0.0);
    }
}

TEST(PumpEngine, AttackFractionIsCappedAtHalfTheCycle)
{
    PumpDsp dsp;
    dsp.setParameter(kSync, 0);
    dsp.setParameter(kRate, 20);
    dsp.setParameter(kAttack, 80);
    EXPECT_FLOAT_EQ(dsp.currentShape().attackFraction, 0.5f);
    EXPECT_FLOAT_EQ(dsp.currentShape().releaseSpan, 0.5f * 0.55f);
    const auto out = gains(dsp, 2400);
    EXPECT_NEAR(out[1200], 0.25f, 1e-5); // the bottom half way through the 2400-frame cycle
}

TEST(PumpEngine, DepthOrMixZeroLeavesOnlyTheOutputGain)
{
    for (ParamId zeroed : {kDepth, kMix}) {
        PumpDsp dsp;
        dsp.setParameter(zeroed, 0);
        dsp.setParameter(kOutput, 6);
        const auto out = gains(dsp, 24000);
        const float want = float(std::pow(10.0, 6.0 / 20.0));
        for (size_t i = 0; i < out.size(); i += 97)
            ASSERT_FLOAT_EQ(out[i], want) << i;
    }
}

// After prepare both glides start from the default depth and unity and move
// as a one-pole with a 20 ms time constant.
TEST(PumpEngine, OutputGainGlidesWithTwentyMillisecondTimeConstant)
{
    PumpDsp dsp;
    dsp.setParameter(kDepth, 0);
    dsp.prepare(kSampleRate, 480);
    gains(dsp, 48000); // the depth glide to 0 settles
    dsp.setParameter(kOutput, 12);
    const auto out = gains(dsp, 4800);
    const double target = std::pow(10.0, 12.0 / 20.0);
    const double coef = std::exp(-1.0 / (0.02 * kSampleRate));
    for (int n : {0, 1, 10, 100, 960, 2880, 4799})
        EXPECT_NEAR(out[size_t(n)], target + (1.0 - target) * std::pow(coef, n + 1), 2e-5) << n;
}

TEST(PumpEngine, DepthChangeGlidesInsteadOfJumping)
{
    PumpDsp dsp;
    dsp.prepare(kSampleRate, 480);
    dsp.setParameter(kDepth, 0);
    // Frame 144 is the bottom of the dip (w = 0): the gain there is 1 - depth.
    const auto out = gains(dsp, 200);
    const double coef = std::exp(-1.0 / (0.02 * kSampleRate));
    EXPECT_NEAR(out[144], 1.0 - 0.75 * std::pow(coef, 145), 1e-5);
}

TEST(PumpEngine, ChannelRouting)
{
    PumpDsp dsp;
    std::vector<float> left(256, 0.5f), right(256, -0.25f), outL(256, 9.0f), outR(256, 9.0f);
    dsp.process(left.data(), right.data(), outL.data(), outR.data(), 256);
    const Curve c;
    for (size_t i = 0; i < 256; i += 17) {
        const double g = c.gain(double(i) / 24000);
        EXPECT_NEAR(outL[i], 0.5 * g, 1e-5);
        EXPECT_NEAR(outR[i], -0.25 * g, 1e-5);
    }
    // Right input missing: the right output takes the left input.
    dsp.reset();
    dsp.process(left.data(), nullptr, outL.data(), outR.data(), 256);
    EXPECT_EQ(outR, outL);
    // Right output missing: only the left is written.
    std::fill(outR.begin(), outR.end(), 9.0f);
    dsp.process(left.data(), right.data(), outL.data(), nullptr, 256);
    EXPECT_EQ(outR, std::vector<float>(256, 9.0f));
}

TEST(PumpEngine, EmptyCallsWriteNothingAndKeepThePhase)
{
    PumpDsp dsp;
    std::vector<float> in(64, 1.0f), out(64, 9.0f);
    dsp.process(nullptr, in.data(), out.data(), out.data(), 64);
    dsp.process(in.data(), in.data(), nullptr, out.data(), 64);
    dsp.process(in.data(), in.data(), out.data(), out.data(), 0);
    dsp.process(in.data(), in.data(), out.data(), out.data(), -5);
    EXPECT_EQ(out, std::vector<float>(64, 9.0f));
    EXPECT_EQ(dsp.displayPhase(), 1.0f);
}

TEST(PumpEngine, ParametersAreClampedAndForeignValuesIgnored)
{
    PumpDsp dsp;
    dsp.setParameter(kAttack, 500);
    EXPECT_EQ(dsp.getParameter(kAttack), 80.0f);
    dsp.setParameter(kRelease, 0);
    EXPECT_EQ(dsp.getParameter(kRelease), 2.0f);
    dsp.setParameter(kDepth, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(dsp.getParameter(kDepth), 75.0f);
    dsp.setParameter(kOutput, std::numeric_limits<float>::infinity());
    EXPECT_EQ(dsp.getParameter(kOutput), 0.0f);
    dsp.setParameter(9, 1);
    EXPECT_EQ(dsp.getParameter(9), 0.0f);
}

TEST(PumpEngine, TempoIsTakenOnlyWhenAboveZero)
{
    PumpDsp dsp;
    const struct {
        double reported, kept;
    } steps[] = {{0, 120}, {-10, 120}, {90, 90}, {std::numeric_limits<double>::quiet_NaN(), 90}, {0.5, 0.5}};
    for (const auto& s : steps) {
        dsp.setTransport(s.reported, 0, false);
        EXPECT_EQ(dsp.tempo(), s.kept) << s.reported;
    }
    // 0.5 BPM is at or below 1 BPM: a beat lasts half a second.
    EXPECT_DOUBLE_EQ(dsp.effectivePeriodSeconds(), 0.5);
}

// Playing: the first frame of a block sits at the host position's place in
// the cycle; displayPhase is the phase of the frame after the block.
TEST(PumpEngine, PlayingPhaseComesFromThePosition)
{
    PumpDsp dsp;
    dsp.prepare(kSampleRate, 1024);
    const double positions[] = {30000, 0, 23999, -1000, 1e9};
    for (double p : positions) {
        dsp.setTransport(120, p, true);
        std::vector<float> in(512, 1.0f), out(512);
        dsp.process(in.data(), nullptr, out.data(), nullptr, 512);
        const double start = std::fmod(std::fmod(p, 24000) + 24000, 24000) / 24000;
        expectCurve(out, Curve{}, 24000, start);
        const double next = std::fmod(start + 512.0 / 24000, 1.0);
        EXPECT_NEAR(dsp.displayPhase(), next, 1e-6) << p;
    }
}

TEST(PumpEngine, ResetRestartsTheCycle)
{
    PumpDsp dsp;
    dsp.prepare(kSampleRate, 480);
    gains(dsp, 5000);
    EXPECT_NE(dsp.displayPhase(), 1.0f);
    dsp.reset();
    EXPECT_EQ(dsp.displayPhase(), 1.0f);
    expectCurve(gains(dsp, 2000), Curve{}, 24000, 0.0);
}

TEST(PumpEngine, WildRatesRunAtSafeRates)
{
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()}) {
        PumpDsp dsp;
        dsp.prepare(rate, 480);
        // 48 kHz: the attack of 3 ms ends at frame 144.
        EXPECT_NEAR(gains(dsp, 200)[144], 0.25f, 1e-5) << rate;
    }
}

} // namespace
} // namespace zdpump::test::engine
