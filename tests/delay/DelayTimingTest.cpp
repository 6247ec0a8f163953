// The delay's timing on a unit impulse at 48 kHz (Feedback 0, Mix 100,
// Width 100): one echo of exactly 1.0 at the offset the host tempo and the
// division give, or the free time; the clamps of the time law; the stereo
// fallbacks; the line's size at unusual rates.
#include "DelayRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zddl::test {
namespace {

TEST(DelayTiming, OneEchoLandsWhereTheTimeLawPutsIt)
{
    struct Case {
        double tempo;
        float sync, division, timeMs;
        size_t offset;
        bool whole; // a whole number of samples: the echo is exact
    };
    const Case cases[] = {
        {120, 1, 8, 400, 12000, true},     // "1/8" at 120 BPM: 250 ms
        {40, 1, 0, 400, 288000, true},     // "1/1" at 40 BPM: 6000 ms
        {30, 1, 0, 400, 292800, true},     // 8000 ms held at 6100 ms
        {120, 0, 8, 400, 19200, true},     // free 400 ms
        {120, 1, 7.4f, 400, 16000, false}, // row 7, "1/4 T": 333.33 ms
        {120, 1, -3, 400, 96000, true},    // row 0, "1/1": 2000 ms
        {120, 1, 20, 400, 3000, true},     // row 13, "1/32": 62.5 ms
        {1.0, 1, 8, 400, 19200, true},     // no usable tempo: the free time
    };
    for (const Case& c : cases) {
        DelayRig rig(
            {{kFeedback, 0}, {kMix, 100}, {kWidth, 100}, {kSync, c.sync}, {kDivision, c.division}, {kTime, c.timeMs}},
            c.tempo);
        const Stereo out = rig.run(impulse(c.offset + 2000));
        for (const std::vector<float>* side : {&out.left, &out.right}) {
            double rest = 0.0;
            for (size_t i = 0; i < side->size(); ++i) {
                if (i == c.offset)
                    continue;
                rest += double((*side)[i]) * (*side)[i];
                if (c.whole) {
                    ASSERT_EQ((*side)[i], 0.0f) << "offset " << c.offset << " at " << i;
                }
            }
            // A float time a hair off a whole sample spreads the echo by the
            // interpolation's width, not more.
            EXPECT_NEAR((*side)[c.offset], 1.0f, c.whole ? 0.0 : 1e-3) << c.offset;
            EXPECT_LT(rest, 1e-5) << c.offset;
        }
    }
}

TEST(DelayTiming, TheTimeLawClampsAndFallsBack)
{
    EXPECT_FLOAT_EQ(effectiveDelayMs(true, 400, 8, 120), 250.0f);
    EXPECT_FLOAT_EQ(effectiveDelayMs(true, 400, 0, 40), 6000.0f);
    EXPECT_FLOAT_EQ(effectiveDelayMs(true, 400, 0, 30), 6100.0f);
    EXPECT_FLOAT_EQ(effectiveDelayMs(true, 400, 8, std::numeric_limits<double>::infinity()), 400.0f);
    EXPECT_FLOAT_EQ(effectiveDelayMs(true, 400, 8, std::nan("")), 400.0f);
    EXPECT_FLOAT_EQ(effectiveDelayMs(false, 0.2f, 8, 120), 1.0f);
    EXPECT_FLOAT_EQ(feedbackGain(100), 0.98f);
    EXPECT_FLOAT_EQ(feedbackGain(150), 0.98f);
    EXPECT_FLOAT_EQ(feedbackGain(-5), 0.0f);
}

TEST(DelayTiming, MixZeroIsTheDryTimesTheGainWhileTheLinesRun)
{
    DelayRig rig({{kFeedback, 50}, {kMix, 0}, {kOutput, -6}, {kSync, 0}, {kTime, 10}});
    std::vector<float> x(4800);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(std::sin(0.01 * double(i)));
    const Stereo out = rig.run(x);
    const float gain = std::pow(10.0f, -6.0f / 20.0f);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(out.left[i], x[i] * gain, 1e-6) << i;
    // The echoes went on meanwhile: turning Mix up hears them at once.
    rig.dsp.setParameter(kMix, 100);
    const Stereo later = rig.run(std::vector<float>(48000, 0.0f));
    EXPECT_GT(std::fabs(later.left[24000 + 100]), 0.0f);
}

TEST(DelayTiming, MissingChannelsFallBackToTheLeft)
{
    DelayDsp dsp;
    dsp.setParameter(kFeedback, 0);
    dsp.setParameter(kMix, 100);
    dsp.setParameter(kSync, 0);
    dsp.setParameter(kTime, 1);
    dsp.prepare(48000, 256);
    std::vector<float> in(256, 0.0f), left(256, 7.0f), right(256, 7.0f);
    in[0] = 1.0f;
    // No right input: the right line runs from the left input and the right
    // output is written.
    dsp.process(in.data(), nullptr, left.data(), right.data(), 256);
    EXPECT_NE(right[47], 7.0f);
    EXPECT_EQ(left, right);
    // No right output: only the left is written.
    std::vector<float> untouched(256, 7.0f);
    dsp.process(in.data(), in.data(), left.data(), nullptr, 256);
    dsp.process(in.data(), in.data(), left.data(), untouched.data(), 0);
    EXPECT_EQ(untouched, std::vector<float>(256, 7.0f));
}

TEST(DelayTiming, SettersIgnoreNonFiniteValuesAndClampTheRest)
{
    DelayDsp dsp;
    dsp.setParameter(kTime, 250);
    dsp.setParameter(kTime, std::nanf(""));
    dsp.setParameter(kTime, std::numeric_limits<float>::infinity());
    EXPECT_EQ(dsp.getParameter(kTime), 250.0f);
    dsp.setParameter(kMix, 150);
    EXPECT_EQ(dsp.getParameter(kMix), 100.0f);
    dsp.setParameter(99, 1);
    EXPECT_EQ(dsp.getParameter(99), 0.0f);
}

TEST(DelayTiming, TheLinesHold6Point2SecondsAtSaneRates)
{
    struct Case {
        double rate;
        int length;
    };
    const Case cases[] = {{48000, 297608},  {0, 297608},     {std::nan(""), 297608},
                          {-44100, 297608}, {44100, 273428}, {1e9, 4761608}};
    for (const Case& c : cases) {
        DelayDsp dsp;
        dsp.prepare(c.rate, 64);
        EXPECT_EQ(dsp.lineLength(), c.length) << c.rate;
    }
}

} // namespace
} // namespace zddl::test
