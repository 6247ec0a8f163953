// The engine's tables, voice law, colour corner and parameter handling
// against their closed forms.
#include "ChorusDsp.h"
#include "ChorusPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace zdch;

TEST(ChorusTables, RowsAndVoicings)
{
    const ondrel::zdp::ZdpParamInfo* t = paramTable();
    struct Row {
        const char* name;
        const char* unit;
        float min, max, def;
        uint32_t flags;
    };
    // Rows stand in id order, so a row's index is the id it is checked against. The array is sized
    // by kParamCount: a parameter added without a row here leaves a null name at the end, which
    // the name comparison then reports.
    const Row rows[kParamCount] = {
        {"Mode", "", 0, 2, 0, 1},        {"Mix", "%", 0, 100, 50, 0},        {"Width", "%", 0, 200, 100, 0},
        {"Output", "dB", -24, 24, 0, 0}, {"Rate", "x", 0.25f, 4, 1, 0},      {"Depth", "x", 0.25f, 4, 1, 0},
        {"Voices", "", 2, 6, 2, 1},      {"Spread", "%", 0, 100, 100, 0},    {"BBD", "", 0, 1, 0.7f, 0},
        {"Noise", "", 0, 1, 0.15f, 0},   {"Low Cut", "Hz", 20, 400, 120, 0},
    };
    for (int i = 0; i < kParamCount; ++i) {
        SCOPED_TRACE(rows[i].name);
        // Index and id must agree because other code looks parameters up by position, as in
        // paramTable()[id], and preset values are listed in the same order.
        EXPECT_EQ(t[i].id, uint32_t(i));
        EXPECT_STREQ(t[i].name, rows[i].name);
        EXPECT_STREQ(t[i].unit, rows[i].unit);
        EXPECT_EQ(t[i].minValue, rows[i].min);
        EXPECT_EQ(t[i].maxValue, rows[i].max);
        EXPECT_EQ(t[i].defaultValue, rows[i].def);
        EXPECT_EQ(t[i].flags, rows[i].flags);
    }
    EXPECT_EQ(voicingTable()[0].rateHz, 0.513f);
    EXPECT_EQ(voicingTable()[0].depthMs, 1.4f);
    EXPECT_EQ(voicingTable()[1].rateHz, 0.863f);
    EXPECT_EQ(voicingTable()[1].depthMs, 2.6f);
    EXPECT_EQ(voicingTable()[2].rateHz, 9.75f);
    EXPECT_EQ(voicingTable()[2].depthMs, 0.85f);

    // The first preset is the defaults.
    ASSERT_EQ(presetTable().size(), 9u);
    EXPECT_STREQ(presetTable()[0].name, "Init");
    for (int i = 0; i < kParamCount; ++i)
        EXPECT_EQ(presetTable()[0].values[i], t[i].defaultValue) << i;
}

// Pans are spaced evenly as 2k / (n - 1) - 1, so voice 1 of 6 sits at 2 / 5 - 1 = -0.6. The
// requested count is held to 2 .. 6 first, which is why 1 gives two voices and 9 gives six.
TEST(ChorusVoiceLaw, PansRunHardLeftToHardRight)
{
    struct Case {
        int voices;
        int n;
        std::vector<float> pans;
    };
    const Case cases[] = {
        {2, 2, {-1, 1}},
        {3, 3, {-1, 0, 1}},
        {6, 6, {-1, -0.6f, -0.2f, 0.2f, 0.6f, 1}},
        {1, 2, {-1, 1}},
        {9, 6, {-1, -0.6f, -0.2f, 0.2f, 0.6f, 1}},
    };
    for (const Case& c : cases) {
        float delays[kMaxVoices], pans[kMaxVoices];
        // The count is asserted, not just expected, because the loop below reads that many entries
        // from both pans and c.pans.
        ASSERT_EQ(voiceLayout(c.voices, 1.0f, 1.4f, 0.0f, delays, pans), c.n) << c.voices;
        for (int k = 0; k < c.n; ++k)
            EXPECT_NEAR(pans[k], c.pans[size_t(k)], 1e-6f) << c.voices << " voice " << k;
    }
    // Without arrays only the count is answered.
    EXPECT_EQ(voiceLayout(4, 1.0f, 1.0f, 0.0f, nullptr, nullptr), 4);
}

TEST(ChorusVoiceLaw, DelaysFollowTheSweep)
{
    struct Case {
        int voices;
        float spread, depth, phase;
    };
    // Spread is a fraction here, not the parameter's percentage. The values 2.0 and -1.0 lie
    // outside 0 .. 1 on purpose and must act as 1 and 0.
    const Case cases[] = {
        {2, 1.0f, 1.4f, 0.1f},  {6, 1.0f, 2.6f, 0.3f},  {4, 0.0f, 5.6f, 0.7f},
        {3, 0.5f, 0.85f, 0.9f}, {5, 2.0f, 10.4f, 0.2f}, {2, -1.0f, 1.4f, 0.25f},
    };
    for (const Case& c : cases) {
        float delays[kMaxVoices], pans[kMaxVoices];
        const int n = voiceLayout(c.voices, c.spread, c.depth, c.phase, delays, pans);
        const double s = std::clamp(double(c.spread), 0.0, 1.0);
        // The centre rests at 5 ms until depth passes 4.4 ms, then rises with it so the shortest
        // delay stays at 0.6 ms. Depth 1.4 sweeps 3.6 .. 6.4 ms; depth 10.4 has its centre at 11
        // and sweeps 0.6 .. 21.4 ms.
        const double centre = std::max(double(c.depth) + 0.6, 5.0);
        for (int k = 0; k < n; ++k) {
            // Voices are offset by k / n of a cycle, not k / (n - 1), so at full spread the last
            // does not land on the first: two voices run half a cycle apart. The phase may pass 1
            // here without wrapping, since the sine repeats.
            const double expected = centre + c.depth * std::sin(2.0 * std::numbers::pi * (c.phase + k * s / n));
            EXPECT_NEAR(delays[k], expected, 2e-5 * centre) << c.voices << " voice " << k;
        }
    }
}

TEST(ChorusColour, CornerFallsFromEighteenToFiveAndAHalfKilohertz)
{
    EXPECT_FLOAT_EQ(bbdCutoffHz(0.0f), 18000.0f);
    EXPECT_NEAR(bbdCutoffHz(1.0f), 5500.0f, 0.01f);
    // The corner moves geometrically between its ends, so halfway is their geometric mean, about
    // 9950 Hz, not the 11750 Hz of a straight line.
    EXPECT_NEAR(bbdCutoffHz(0.5f), std::sqrt(18000.0 * 5500.0), 0.05);
    EXPECT_NEAR(bbdCutoffHz(3.0f), 5500.0f, 0.01f);
    EXPECT_FLOAT_EQ(bbdCutoffHz(-0.5f), 18000.0f);
    EXPECT_FLOAT_EQ(bbdCutoffHz(std::numeric_limits<float>::quiet_NaN()), 18000.0f);
}

TEST(ChorusParameters, ClampedStoredAndReadBack)
{
    ChorusDsp dsp;
    struct Case {
        uint32_t id;
        float set, stored;
    };
    // Values are clamped but not rounded: Voices keeps 2.5 as set. One engine serves all the
    // cases, so Mix is left at 100 for the check at the end.
    const Case cases[] = {
        {kMode, 5.0f, 2.0f},       {kMode, -1.0f, 0.0f}, {kMix, 150.0f, 100.0f}, {kWidth, 250.0f, 200.0f},
        {kOutput, -40.0f, -24.0f}, {kRate, 0.1f, 0.25f}, {kDepth, 9.0f, 4.0f},   {kVoices, 2.5f, 2.5f},
        {kSpread, -3.0f, 0.0f},    {kBbd, 0.3f, 0.3f},   {kNoise, 2.0f, 1.0f},   {kLowCut, 10.0f, 20.0f},
    };
    for (const Case& c : cases) {
        dsp.setParameter(c.id, c.set);
        EXPECT_EQ(dsp.getParameter(c.id), c.stored) << c.id << " set " << c.set;
    }
    // Unknown ids are ignored and read as 0; non-finite values change nothing.
    dsp.setParameter(11, 1.0f);
    // Ids run 0 .. 10, so 11 is the first one past the table.
    EXPECT_EQ(dsp.getParameter(11), 0.0f);
    EXPECT_EQ(dsp.getParameter(0xFFFFFFFFu), 0.0f);
    dsp.setParameter(kMix, std::numeric_limits<float>::quiet_NaN());
    dsp.setParameter(kMix, std::numeric_limits<float>::infinity());
    EXPECT_EQ(dsp.getParameter(kMix), 100.0f);
}

TEST(ChorusParameters, EffectiveRateAndDepthFollowTheMode)
{
    struct Case {
        float mode, rate, depth;
        float hz, ms;
    };
    // A fractional mode picks the nearest voicing: 1.5 uses mode 2, while 0.49 uses mode 0 and
    // gives 0.513 * 2 = 1.026 Hz and 1.4 * 3 = 4.2 ms.
    const Case cases[] = {
        {0, 1, 1, 0.513f, 1.4f},
        {1, 1, 1, 0.863f, 2.6f},
        {2, 1, 1, 9.75f, 0.85f},
        {2, 4, 4, 39.0f, 3.4f},
        {1, 0.25f, 0.25f, 0.21575f, 0.65f},
        {1.5f, 1, 1, 9.75f, 0.85f},
        {0.49f, 2, 3, 1.026f, 4.2f},
    };
    for (const Case& c : cases) {
        ChorusDsp dsp;
        dsp.setParameter(kMode, c.mode);
        dsp.setParameter(kRate, c.rate);
        dsp.setParameter(kDepth, c.depth);
        // Nothing is prepared or processed beforehand, so both answers must follow from the stored
        // parameters alone. The tolerance is relative, to suit rates from 0.2 to 39 Hz.
        EXPECT_NEAR(dsp.effectiveRateHz(), c.hz, 1e-5f * c.hz) << c.mode;
        EXPECT_NEAR(dsp.effectiveDepthMs(), c.ms, 1e-5f * c.ms) << c.mode;
    }
}

} // namespace
