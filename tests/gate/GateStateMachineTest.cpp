// The gate's decisions: open and close thresholds with hysteresis, the hold
// time, the floor (Range, the Soft expander, Duck) it settles on, and the
// ducker's timing. Detector levels come from keys of known filtered level
// on the sidechain; the gain is read off a constant 1 on the main input.
#include "GateRig.h"

#include <gtest/gtest.h>

namespace zdg::test {

constexpr int kStep = 4800;

struct ThresholdCase {
    const char* name;
    float thresholdDb, hysteresisDb;
    std::vector<double> levelsDb; // each held for kStep frames
    std::vector<bool> open;       // the state at the end of each step
};

class Thresholds : public ::testing::TestWithParam<ThresholdCase> {};

// A closed gate opens above Threshold; an open one closes below Threshold -
// Hysteresis; a level between the two keeps either state. A hold of 1 ms
// rides over the detector filters' few frames of undershoot where the key
// steps down.
TEST_P(Thresholds, OpenAboveThresholdCloseBelowHysteresis)
{
    const ThresholdCase& c = GetParam();
    Rig rig(hard({{kThreshold, c.thresholdDb},
                  {kHysteresis, c.hysteresisDb},
                  {kRange, -60.0f},
                  {kAttack, 0.01f},
                  {kRelease, 1.0f},
                  {kHold, 1.0f}}));
    const std::vector<double> gain = rig.gainDb(keySteps(c.levelsDb, kStep));
    for (size_t i = 0; i < c.open.size(); ++i) {
        const double end = gain[(i + 1) * kStep - 1];
        EXPECT_NEAR(end, c.open[i] ? 0.0 : -60.0, 1e-3) << "step " << i << " at " << c.levelsDb[i] << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gate, Thresholds,
    ::testing::Values(ThresholdCase{"just below stays closed", -30, 6, {-31}, {false}},
                      ThresholdCase{"just above opens", -30, 6, {-29}, {true}},
                      ThresholdCase{"between keeps open", -30, 6, {-29, -33}, {true, true}},
                      ThresholdCase{"below close closes", -30, 6, {-29, -37, -33}, {true, false, false}},
                      ThresholdCase{"no hysteresis", -30, 0, {-30.5, -29.5, -30.5}, {false, true, false}},
                      ThresholdCase{"wide hysteresis", -6, 24, {-5, -29, -31, -18}, {true, true, false, false}},
                      ThresholdCase{"silence keeps closed", -60, 3, {-120}, {false}}));

struct HoldCase {
    const char* name;
    float holdMs;
    double rate;
    int holdFrames; // trunc(ms x rate / 1000 + 0.5)
};

class Hold : public ::testing::TestWithParam<HoldCase> {};

// After the first frame whose level is below the close threshold the gate
// stays fully open for exactly the hold length and starts closing on the
// frame after. Frames are run one per block so the detector meter gives
// each frame's level.
TEST_P(Hold, StaysOpenForHoldFramesAfterLevelFalls)
{
    const HoldCase& c = GetParam();
    Rig rig(hard({{kHold, c.holdMs}, {kAttack, 0.01f}, {kRelease, 1.0f}}), c.rate);
    const int loud = 4800, frames = loud + c.holdFrames + 200;
    std::vector<float> keyed = key(-10.0, loud, c.rate);
    append(keyed, std::vector<float>(size_t(frames - loud), 0.0f));

    const Stereo ones = constant(1.0f, frames);
    std::vector<float> levels, gains;
    for (int n = 0; n < frames; ++n) {
        const float* in[2] = {&ones.l[size_t(n)], &ones.r[size_t(n)]};
        const float* sc[2] = {&keyed[size_t(n)], &keyed[size_t(n)]};
        float l = 0.0f, r = 0.0f;
        float* out[2] = {&l, &r};
        rig.dsp.process(in, out, sc, 1);
        levels.push_back(rig.dsp.meters().detectorDb);
        gains.push_back(l);
    }
    const auto below = std::find_if(levels.begin() + loud, levels.end(), [](float v) { return v < -43.0f; });
    ASSERT_NE(below, levels.end());
    const int fell = int(below - levels.begin());
    ASSERT_LT(fell, loud + 4) << "the key's filtered tail should pass the close threshold at once";
    for (int n = loud - 100; n < fell + c.holdFrames; ++n)
        ASSERT_EQ(gains[size_t(n)], 1.0f) << "frame " << n - fell << " after the level fell";
    EXPECT_LT(gains[size_t(fell + c.holdFrames)], 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Gate, Hold,
                         ::testing::Values(HoldCase{"none", 0, 48000, 0}, HoldCase{"default 10 ms", 10, 48000, 480},
                                           HoldCase{"60 ms at 44.1k", 60, 44100, 2646},
                                           HoldCase{"0.7 ms at 48k", 0.7f, 48000, 34}));

struct FloorCase {
    const char* name;
    float rangeDb, soft, duck;
    double levelDb;
    double settledDb; // worked out by hand from the floor rule
};

class Floor : public ::testing::TestWithParam<FloorCase> {};

// Threshold -40 dB, Hysteresis 3 dB (close at -43). A steady key settles the
// gain on 0 dB when the gate passes, else on its floor: Range, or with Soft
// 2 x (V + 43) dB (gate) or -2 x (V + 40) dB (ducker), between Range and 0.
// The gate starts closed; the ducker starts ducking and passes only below
// the close threshold.
TEST_P(Floor, SettlesOnTheFloorRule)
{
    const FloorCase& c = GetParam();
    Rig rig({{kThreshold, -40.0f},
             {kHysteresis, 3.0f},
             {kRange, c.rangeDb},
             {kSoft, c.soft},
             {kDuck, c.duck},
             {kAttack, 0.01f},
             {kRelease, 1.0f},
             {kHold, 0.0f}});
    const std::vector<double> gain = rig.gainDb(key(c.levelDb, 9600));
    EXPECT_NEAR(gain.back(), c.settledDb, 2e-3);
    EXPECT_NEAR(rig.dsp.meters().gainReductionDb, -c.settledDb, 2e-3);
}

INSTANTIATE_TEST_SUITE_P(Gate, Floor,
                         ::testing::Values(FloorCase{"hard closed at Range", -60, 0, 0, -48, -60},
                                           FloorCase{"hard shallow Range", -20, 0, 0, -120, -20},
                                           FloorCase{"hard deepest Range", -80, 0, 0, -50, -80},
                                           FloorCase{"hard open", -60, 0, 0, -39, 0},
                                           FloorCase{"soft 5 dB below close", -60, 1, 0, -48, -10},
                                           FloorCase{"soft 17 dB below close", -60, 1, 0, -60, -34},
                                           FloorCase{"soft stops at Range", -60, 1, 0, -80, -60},
                                           FloorCase{"soft silence at Range", -30, 1, 0, -120, -30},
                                           FloorCase{"soft between thresholds", -60, 1, 0, -41, 0},
                                           FloorCase{"Range 0 never attenuates", 0, 0, 0, -120, 0},
                                           FloorCase{"duck hard", -10, 0, 1, -20, -10},
                                           FloorCase{"duck soft 5 dB over", -60, 1, 1, -35, -10},
                                           FloorCase{"duck soft 20 dB over", -60, 1, 1, -20, -40},
                                           FloorCase{"duck soft stops at Range", -24, 1, 1, -10, -24},
                                           FloorCase{"duck quiet key passes", -60, 0, 1, -50, 0}));

// Duck, Soft off, Hold 60 ms: a loud key pulls the gain to Range at the
// release rate; once the key has stayed below the close threshold for the
// hold time the gain recovers to 0 dB at the attack rate.
TEST(GateDuck, DucksAtReleaseRateAndRecoversAfterHoldAtAttackRate)
{
    Rig rig(hard({{kDuck, 1.0f},
                  {kThreshold, -30.0f},
                  {kHysteresis, 6.0f},
                  {kRange, -20.0f},
                  {kHold, 60.0f},
                  {kAttack, 5.0f},
                  {kRelease, 50.0f}}));
    const int quiet = 9600, loud = 48000, after = 24000, hold = 2880;
    std::vector<float> keyed = key(-60.0, quiet);
    append(keyed, key(-10.0, loud));
    append(keyed, key(-60.0, after));

    std::vector<double> gain;
    std::vector<float> levels;
    const Stereo ones = constant(1.0f, int(keyed.size()));
    for (size_t n = 0; n < keyed.size(); ++n) {
        const float* in[2] = {&ones.l[n], &ones.r[n]};
        const float* sc[2] = {&keyed[n], &keyed[n]};
        float l = 0.0f, r = 0.0f;
        float* out[2] = {&l, &r};
        rig.dsp.process(in, out, sc, 1);
        gain.push_back(gainToDb(l));
        levels.push_back(rig.dsp.meters().detectorDb);
    }

    // A float one-pole stalls a little short of a target far from 0 dB: the
    // step (G - T)(1 - a) falls below half a float step of G (about 2e-3 dB
    // here, at Release 50 ms).
    constexpr double kStall = 5e-3;
    EXPECT_NEAR(gain[quiet - 1], 0.0, 1e-3);
    EXPECT_NEAR(framesToCover(gain, quiet, -20.0), 2400, 2);
    EXPECT_NEAR(gain[quiet + loud - 1], -20.0, kStall);

    const auto below = std::find_if(levels.begin() + quiet + loud, levels.end(), [](float v) { return v < -36.0f; });
    const int fell = int(below - levels.begin());
    ASSERT_LT(fell, quiet + loud + 4);
    EXPECT_EQ(gain[size_t(fell + hold - 1)], gain[size_t(quiet + loud - 1)]) << "still ducking at the end of the hold";
    EXPECT_GT(gain[size_t(fell + hold)], gain[size_t(fell + hold - 1)]) << "recovering on the frame after it";
    EXPECT_NEAR(framesToCover(gain, fell + hold, 0.0), 240, 2);
}

} // namespace zdg::test
