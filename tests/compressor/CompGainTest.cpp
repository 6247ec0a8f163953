// Static gain of the engine: the gain computer's curve, make-up and the
// wet/dry mix, measured on steady signals once the ballistics have settled.
#include "CompRig.h"

#include <gtest/gtest.h>

namespace zdc::test {

struct CurveCase {
    const char* name;
    float threshold, ratio, knee, soft;
    double levelDb;
};

class StaticCurve : public ::testing::TestWithParam<CurveCase> {};

// The main input is a constant 1, so each output sample is the gain; the
// sidechain carries a steady tone at exactly `levelDb` after the detector
// filters.
TEST_P(StaticCurve, GainFollowsTheGainComputer)
{
    const CurveCase c = GetParam();
    Rig rig(peakDb({{kThreshold, c.threshold},
                    {kRatio, c.ratio},
                    {kKnee, c.knee},
                    {kSoft, c.soft},
                    {kAttack, 0.1f},
                    {kRelease, 1.0f}}));
    const int frames = 12000;
    const double amplitude = dbToGain(c.levelDb) / cascadeMagnitude(kRate / 2, 20.0, 24000.0);
    const Stereo sidechain{nyquistTone(amplitude, frames), nyquistTone(amplitude, frames)};
    const Stereo out = rig.run(constant(1.0f, frames), sidechain);

    const double kneeWidth = c.soft >= 0.5f ? c.knee : 0.0;
    EXPECT_NEAR(gainToDb(out.l.back()), gainComputerDb(c.levelDb, c.threshold, c.ratio, kneeWidth), 2e-3);
    EXPECT_EQ(out.l.back(), out.r.back());
}

INSTANTIATE_TEST_SUITE_P(
    Comp, StaticCurve,
    ::testing::Values(
        CurveCase{"hard below", -20, 4, 6, 0, -30}, CurveCase{"hard at threshold", -20, 4, 6, 0, -20},
        CurveCase{"hard above", -20, 4, 6, 0, -15}, CurveCase{"hard far above", -20, 4, 6, 0, 0},
        CurveCase{"soft below knee", -20, 4, 12, 1, -30}, CurveCase{"soft knee start", -20, 4, 12, 1, -26},
        CurveCase{"soft in knee low", -20, 4, 12, 1, -23}, CurveCase{"soft at threshold", -20, 4, 12, 1, -20},
        CurveCase{"soft in knee high", -20, 4, 12, 1, -16}, CurveCase{"soft knee end", -20, 4, 12, 1, -14},
        CurveCase{"soft above knee", -20, 4, 12, 1, -5}, CurveCase{"soft zero knee below", -30, 10, 0, 1, -31},
        CurveCase{"soft zero knee above", -30, 10, 0, 1, -25}, CurveCase{"soft zero knee loud", -30, 10, 0, 1, -3},
        CurveCase{"steep ratio", -3, 20, 0, 0, 0}, CurveCase{"ratio 1 soft", -40, 1, 10, 1, -5},
        CurveCase{"ratio 1 hard", -60, 1, 0, 0, 0}));

struct MixCase {
    const char* name;
    float wetDb, dryDb, makeupDb, preCompMs;
    int delay;
    double gain; // delayed input x (wet x make-up + dry), from the dB values
};

class WetDryMix : public ::testing::TestWithParam<MixCase> {};

// Ratio 1 never reduces, whatever the level: the output is the delayed input
// times wet x make-up + dry, and the bottom of the Wet and Dry ranges is off.
TEST_P(WetDryMix, OutputIsDelayedInputTimesMix)
{
    const MixCase c = GetParam();
    Rig rig({{kRatio, 1.0f},
             {kThreshold, -60.0f},
             {kWet, c.wetDb},
             {kDry, c.dryDb},
             {kMakeup, c.makeupDb},
             {kPreComp, c.preCompMs}});
    const int frames = 4096;
    const Stereo in{noise(1.0, frames, 7), noise(1.0, frames, 8)};
    const Stereo out = rig.run(in);
    for (int n = 0; n < frames; ++n) {
        const double l = n >= c.delay ? in.l[size_t(n - c.delay)] : 0.0;
        const double r = n >= c.delay ? in.r[size_t(n - c.delay)] : 0.0;
        ASSERT_NEAR(out.l[size_t(n)], l * c.gain, 2e-6 * c.gain) << n;
        ASSERT_NEAR(out.r[size_t(n)], r * c.gain, 2e-6 * c.gain) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Comp, WetDryMix,
                         ::testing::Values(MixCase{"defaults", 0, -60, 0, 0, 0, 1.0},
                                           MixCase{"dry only", -60, 0, 0, 0, 0, 1.0},
                                           MixCase{"both off", -60, -60, 0, 0, 0, 0.0},
                                           MixCase{"both down", -6, -12, 0, 0, 0, 0.7523758767782303},
                                           MixCase{"both up", 12, 12, 0, 0, 0, 7.9621434110699445},
                                           MixCase{"wet just on", -59.9f, -60, 0, 0, 0, 0.0010115794542598982},
                                           MixCase{"delayed", -3, -6, 6, 5, 240, 1.9137247782500264}));

struct MakeupCase {
    const char* name;
    float threshold, ratio, autoMakeup, makeupDb;
    float autoDb; // -Threshold / 2 x (1 - 1 / Ratio) when on
    double totalDb;
};

class Makeup : public ::testing::TestWithParam<MakeupCase> {};

// With a silent detector there is no reduction, so the output of a constant
// 1 is the make-up gain alone.
TEST_P(Makeup, ManualPlusAutomaticGain)
{
    const MakeupCase c = GetParam();
    Rig rig({{kThreshold, c.threshold}, {kRatio, c.ratio}, {kAutoMakeup, c.autoMakeup}, {kMakeup, c.makeupDb}});
    EXPECT_FLOAT_EQ(rig.dsp.autoMakeupDb(), c.autoDb);
    const Stereo out = rig.run(constant(1.0f, 2048), constant(0.0f, 2048));
    EXPECT_NEAR(gainToDb(out.l.back()), c.totalDb, 1e-4);
    EXPECT_NEAR(gainToDb(out.r.back()), c.totalDb, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Comp, Makeup,
                         ::testing::Values(MakeupCase{"auto 4:1 at -20", -20, 4, 1, 0, 7.5f, 7.5},
                                           MakeupCase{"auto off", -20, 4, 0, 0, 0.0f, 0.0},
                                           MakeupCase{"auto plus manual", -40, 2, 1, 3, 10.0f, 13.0},
                                           MakeupCase{"auto at ratio 1", -20, 1, 1, 0, 0.0f, 0.0},
                                           MakeupCase{"auto deepest", -60, 20, 1, -24, 28.5f, 4.5},
                                           MakeupCase{"auto plus max", -10, 4, 1, 24, 3.75f, 27.75}));

} // namespace zdc::test
