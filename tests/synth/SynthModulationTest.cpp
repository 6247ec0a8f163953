// Parameters, modulation and envelopes against their documented values and
// closed forms: applyParam's conversions, the drive make-up, LFO rates and
// random sequences, the wheel and AT destinations, envelope stage times.
#include "SynthEngine.h"
#include "SynthParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace synthtest::modulation {
namespace {

using namespace ysynth;

// Writes parameters straight through applyParam, with no plug-in and no prepare, so a test can
// read the converted values from engine.vp, engine.mp or shell right after set().
struct Rig {
    WavetableSynthEngine engine;
    PatchShell shell;
    void set(uint32_t id, float v) { applyParam(engine, shell, id, v); }
};

TEST(Params, TableHas84RowsInIdOrder)
{
    // Code that indexes kParamTable by id relies on each id equalling its row.
    for (int i = 0; i < kParamCount; ++i)
        EXPECT_EQ(kParamTable[i].id, uint32_t(i));
    // If a row were inserted and the later ids renumbered, the loop above would still pass; these
    // fixed positions would not.
    EXPECT_STREQ(kParamTable[57].name, "Polyphony");
    EXPECT_EQ(kParamTable[62].defaultValue, -5.0f);
    EXPECT_EQ(kParamTable[81].defaultValue, 12000.0f);
}

TEST(Params, SteppedValuesRoundHalfAwayFromZero)
{
    Rig r;
    r.set(1, 3.5f);
    EXPECT_EQ(r.shell.osc1Wave, 4);
    r.set(1, 7.3f); // beyond the row: heard at its end
    EXPECT_EQ(r.shell.osc1Wave, 5);
    // Here the rounding rules part: half to even would give 2 and -2, and floor(x + 0.5) would
    // give -2 for the second. 3.5 becomes 4 under all of them.
    r.set(3, 2.5f);
    EXPECT_EQ(r.engine.vp.pitch[0], 3.0f);
    r.set(3, -2.5f);
    EXPECT_EQ(r.engine.vp.pitch[0], -3.0f);
    // wholeOf cuts toward zero, so -0.7 gives 0, not -1. NaN and values outside int32_t need fixed
    // results because a plain cast of them is undefined behaviour in C++.
    EXPECT_EQ(wholeOf(std::nanf("")), 0);
    EXPECT_EQ(wholeOf(1e30f), INT32_MAX);
    EXPECT_EQ(wholeOf(-1e30f), INT32_MIN);
    EXPECT_EQ(wholeOf(-0.7f), 0);
}

TEST(Params, DepthFollowsTheDestinationInForce)
{
    Rig r;
    r.set(53, 1.0f);
    r.set(54, 50.0f);
    // Full depth is 24 on destination 1, 8 on 3 and 1 on 5, so a depth of 50 gives 12, 4 and 0.5.
    EXPECT_FLOAT_EQ(r.engine.mp.wheelAmount, 12.0f);
    // A new destination rescales the stored depth: the amount follows both values.
    r.set(53, 3.0f);
    EXPECT_FLOAT_EQ(r.engine.mp.wheelAmount, 4.0f);
    r.set(53, 5.0f);
    EXPECT_FLOAT_EQ(r.engine.mp.wheelAmount, 0.5f);
    r.set(55, 1.0f);
    r.set(56, -100.0f);
    EXPECT_FLOAT_EQ(r.engine.mp.atAmount, -24.0f);
    r.set(55, 3.0f);
    EXPECT_FLOAT_EQ(r.engine.mp.atAmount, -8.0f);
}

TEST(Params, DriveAndOutput)
{
    Rig r;
    // Clamped to 100 percent before the 0.08 scaling: 100 x 0.08 = 8, where 150 unclamped would
    // give 12.
    r.set(64, 150.0f);
    EXPECT_FLOAT_EQ(r.engine.vp.drive1, 8.0f);
    r.set(64, -5.0f);
    EXPECT_EQ(r.engine.vp.drive1, 0.0f);
    // The make-up's bound of 8 / k has no finite value at zero drive, so a gain of exactly 1 is
    // required there.
    EXPECT_EQ(r.engine.vp.makeup1, 1.0f);
    r.set(62, 0.0f);
    EXPECT_EQ(r.shell.outputGain, 1.0f);
    r.set(62, -20.0f);
    // Decibels of amplitude: 10^(-20 / 20) = 0.1.
    EXPECT_NEAR(r.shell.outputGain, 0.1f, 1e-7f);
}

TEST(Params, IdsWithoutEngineFieldsChangeNothing)
{
    Rig r;
    const float before = r.engine.vp.cutoff1;
    // The plug-in tests see 57, 58, 82 and 83 act outside applyParam. 84 and 1000 lie past the
    // last row and must be ignored, not used as an index.
    for (const uint32_t id : {57u, 58u, 59u, 60u, 82u, 83u, 84u, 1000u})
        r.set(id, 3.0f);
    EXPECT_EQ(r.engine.vp.cutoff1, before);
    EXPECT_EQ(r.shell.outputGain, 1.0f);
}

// A 0.72 sine through tanh(k x) * makeup leaves with the RMS it entered with,
// measured on a finely sampled sine rather than the make-up's own 64 points.
TEST(Params, DriveKeepsTheRmsOfA072Sine)
{
    for (const float percent : {1.0f, 10.0f, 50.0f, 100.0f}) {
        const float k = percent * 0.08f;
        const float m = driveMakeupFor(k);
        double in = 0.0, out = 0.0;
        for (int n = 0; n < 4096; ++n) {
            const double s = 0.72 * std::sin(2.0 * std::numbers::pi * n / 4096.0);
            in += s * s;
            const double y = std::tanh(k * s) * m;
            out += y * y;
        }
        // Both sums cover the same 4096 points of one whole cycle, so their ratio is the power
        // ratio and takes 10 log10, not 20.
        EXPECT_NEAR(10.0 * std::log10(out / in), 0.0, 0.001) << percent;
        // For small signals tanh(k x) is about k x, so this bound holds the quiet-level gain k * m
        // to 8.
        EXPECT_LE(m, 8.0f / k + 1e-6f);
    }
}

TEST(Lfo, RatesFromTheDivisionTableAndTempo)
{
    LfoSettings s;
    s.sync = true;
    s.division = 9;
    // Division 9 is one cycle per beat: 120 / 60 = 2 Hz.
    EXPECT_FLOAT_EQ(effectiveLfoRateHz(s, 120.0), 2.0f);
    EXPECT_FLOAT_EQ(effectiveLfoRateHz(s, 0.0), 2.0f); // no host tempo: 120
    s.division = 0;
    // Division 0 spans 16 beats, or 960 / tempo seconds: 8 s at 120, hence 0.125 Hz.
    EXPECT_NEAR(effectiveLfoRateHz(s, 140.0), 140.0 / 960.0, 1e-6);
    EXPECT_NEAR(effectiveLfoRateHz(s, 140.0), 0.1458, 1e-4);
    EXPECT_FLOAT_EQ(effectiveLfoRateHz(s, 120.0), 0.125f);
    s.division = 17;
    EXPECT_FLOAT_EQ(effectiveLfoRateHz(s, 120.0), 16.0f);
    s.division = 0;
    EXPECT_FLOAT_EQ(effectiveLfoRateHz(s, 20.0), 20.0f / 960.0f);
    EXPECT_FLOAT_EQ(effectiveLfoRateHz(s, 5.0), 0.01f);  // 192 s: the floor
    // 5 BPM still counts as a tempo and meets the rate floor, while 0.5 is treated like a missing
    // one.
    EXPECT_FLOAT_EQ(effectiveLfoRateHz(s, 0.5), 0.125f); // no tempo: 120
    s.sync = false;
    s.rate = 100.0f;
    EXPECT_EQ(effectiveLfoRateHz(s, 120.0), 30.0f);
    s.rate = 0.0f;
    EXPECT_EQ(effectiveLfoRateHz(s, 120.0), 0.01f);
}

// xorshift32 with shifts 13, 17, 5; value (x >> 8) 2^-23 - 1.
struct Xorshift {
    // Must not be 0: the shifts and xors would keep it there and each draw would return -1.
    uint32_t x;
    float next()
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The top 24 bits map to -1 up to just under 1 and fit a float without rounding, so the
        // tests can compare draws with EXPECT_EQ.
        return float(double(x >> 8) / 8388608.0 - 1.0);
    }
};

TEST(Lfo, RandomSequencesAndSeeds)
{
    ModParams mp;
    mp.lfo[0].shape = 4;
    mp.lfo[0].rate = 30.0f;
    mp.lfo[1].shape = 5;
    for (const uint32_t seed : {0u, 1u, 7u}) {
        LfoPair pair;
        pair.prepare(48000.0, seed);
        Xorshift a{seed * 0x9E3779B9u + 1u};
        Xorshift b{seed * 0x9E3779B9u + 0x85EBCA6Cu};
        if (a.x == 0)
            a.x = 0x9E3779B9u;
        // Declarators are evaluated left to right, so the draws keep their order: first previous,
        // then current.
        const float a0 = a.next(), a1 = a.next();
        const float b0 = b.next(), b1 = b.next();
        EXPECT_EQ(pair.lfo[0].previous, a0);
        EXPECT_EQ(pair.lfo[0].current, a1);
        EXPECT_EQ(pair.lfo[1].previous, b0);
        EXPECT_EQ(pair.lfo[1].current, b1);
        // Seeds spread the start phases: seed 7 gives 4.326, so phase 0.326.
        const double phase = seed * 0.6180339887498949;
        EXPECT_NEAR(pair.lfo[0].phase, phase - std::floor(phase), 1e-6);
        // A block spanning three whole cycles of the 30 Hz S&H draws three
        // values and shows the last.
        const float start = pair.lfo[0].phase;
        const float inc = float(30.0 / 48000.0);
        // For seed 1: (3 - 0.618) / 0.000625 = 3811.1, so 3812 frames end just past phase 3.
        const int frames = int(std::ceil((3.0 - start) / inc));
        // Seed 0 starts at 0 and ends almost on the boundary, where float rounding could leave
        // only two wraps and spoil the count of draws below.
        ASSERT_EQ(int(std::floor(start + inc * float(frames))), 3);
        pair.advance(mp, frames);
        a.next();
        a.next();
        const float expect = a.next();
        EXPECT_EQ(pair.endValue[0], expect) << "seed " << seed;
    }
}

TEST(Lfo, RetriggerRestartsPerVoiceLfosAtTheirShapeValue)
{
    ModParams mp;
    mp.lfo[0].shape = 1;
    mp.lfo[1].shape = 0;
    mp.lfo[1].mode = 1;
    LfoPair pair;
    // Seed 3 starts at phase 0.854, so the zero phase checked below comes from retrigger.
    pair.prepare(48000.0, 3);
    pair.advance(mp, 100);
    const float globalEnd = pair.endValue[1];
    pair.retrigger(mp);
    EXPECT_EQ(pair.lfo[0].phase, 0.0f);
    EXPECT_EQ(pair.startValue[0], 1.0f);
    EXPECT_EQ(pair.endValue[0], 1.0f);
    // Mode 1 exempts the second LFO from the retrigger.
    EXPECT_EQ(pair.endValue[1], globalEnd);
}

struct ResolveCase {
    const char* name;
    int wheelDest;
    float wheelDepth;
    float wheel;
    int atDest;
    float atDepth;
    float at;
    float lfo1ToPitch;
    float lfo1;
    ModTargets want;
};

// pitch_capped sums 24 from the wheel, 24 from AT and 24 from the LFO, and 72 is held to 48. In
// vibrato_opens_with_wheel the half-raised wheel scales the LFO: 2 x 1 x 0.5 = 1. Amp is a factor,
// so it rests at 1 when nothing is routed to it.
const ResolveCase kResolveCases[] = {
    {"wheel_amp_closed", 4, 100.0f, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f, {0, 0, 0, 0.0f, 0, 0}},
    {"wheel_amp_open", 4, 100.0f, 1.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f, {0, 0, 0, 1.0f, 0, 0}},
    {"pitch_capped", 1, 100.0f, 1.0f, 1, 100.0f, 1.0f, 24.0f, 1.0f, {48.0f, 0, 0, 1.0f, 0, 0}},
    {"wheel_pitch_24", 1, 100.0f, 1.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f, {24.0f, 0, 0, 1.0f, 0, 0}},
    {"vibrato_opens_with_wheel", 7, 100.0f, 0.5f, 0, 0.0f, 0.0f, 2.0f, 1.0f, {1.0f, 0, 0, 1.0f, 0, 0}},
    {"cutoff_octaves", 3, -50.0f, 1.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f, {0, 0, -4.0f, 1.0f, 0, 0}},
    {"pan_clamped", 5, 100.0f, 1.0f, 5, 100.0f, 1.0f, 0.0f, 0.0f, {0, 0, 0, 1.0f, 1.0f, 0}},
};

class Resolve : public testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, GivesTheTargets)
{
    const ResolveCase& c = GetParam();
    Rig r;
    // Depths go in as percentages through applyParam, so its scaling is tested along with
    // resolveMod.
    r.set(53, float(c.wheelDest));
    r.set(54, c.wheelDepth);
    r.set(55, float(c.atDest));
    r.set(56, c.atDepth);
    r.set(45, c.lfo1ToPitch);
    ModSources s;
    s.wheel = c.wheel;
    s.at = c.at;
    s.lfo1 = c.lfo1;
    ModTargets t;
    resolveMod(r.engine.mp, s, t);
    EXPECT_NEAR(t.pitch, c.want.pitch, 1e-5f);
    EXPECT_NEAR(t.wave, c.want.wave, 1e-6f);
    EXPECT_NEAR(t.cutoff, c.want.cutoff, 1e-5f);
    EXPECT_NEAR(t.amp, c.want.amp, 1e-6f);
    EXPECT_NEAR(t.pan, c.want.pan, 1e-6f);
    EXPECT_NEAR(t.mix, c.want.mix, 1e-6f);
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Resolve, testing::ValuesIn(kResolveCases),
                         [](const testing::TestParamInfo<ResolveCase>& info) { return std::string(info.param.name); });

TEST(Modulation, DestinationNames)
{
    EXPECT_STREQ(modDestName(0), "Off");
    EXPECT_STREQ(modDestName(9), "Off");
    EXPECT_STREQ(modDestName(1), "Pitch");
    EXPECT_STREQ(modDestName(8), "LFO 2 Amount");
}

struct StageCase {
    const char* name;
    float ms;
    double rate;
};

class EnvelopeStage : public testing::TestWithParam<StageCase> {};

// Attack from 0 reaches 1, decay from 1 reaches sustain and release from 1
// reaches 0 after their times: within a sample, plus what the 32-bit
// coefficient's rounding (about 3e-8 relative) adds up to over a long stage.
TEST_P(EnvelopeStage, ReachesItsTargetAfterItsTime)
{
    const StageCase& c = GetParam();
    const int n = int(std::lround(c.ms * 0.001 * c.rate));
    // 250 ms at 44.1 kHz is 11025 samples, allowing about 3.2 steps of error; 10 ms at 48 kHz is
    // 480, allowing 1.1.
    const double slack = 1.0 + n * 2e-4;
    auto stepsUntil = [](Envelope& e, int stage) {
        int steps = 0;
        // The step limit turns a stage that fails to end into a failed check instead of a hang.
        while (e.stage == stage && steps < 10000000) {
            e.step();
            ++steps;
        }
        return steps;
    };
    Envelope e;
    e.prepare(c.rate);
    e.setTimes(c.ms, c.ms, 0.4f, c.ms);
    e.noteOn();
    EXPECT_NEAR(stepsUntil(e, Envelope::kAttack), n, slack) << "attack";
    EXPECT_EQ(e.level, 1.0f);
    EXPECT_NEAR(stepsUntil(e, Envelope::kDecay), n, slack) << "decay";
    EXPECT_EQ(e.level, 0.4f);
    // The decay left the level at 0.4, but the release time is defined from 1.
    e.level = 1.0f;
    e.noteOff();
    EXPECT_NEAR(stepsUntil(e, Envelope::kRelease), n, slack) << "release";
    EXPECT_EQ(e.level, 0.0f);
    EXPECT_EQ(e.stage, Envelope::kIdle);
}

const StageCase kStages[] = {{"ms10_48k", 10.0f, 48000.0}, {"ms250_44k", 250.0f, 44100.0}, {"ms3_96k", 3.0f, 96000.0}};

INSTANTIATE_TEST_SUITE_P(Times, EnvelopeStage, testing::ValuesIn(kStages),
                         [](const testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

TEST(Envelope, ZeroSustainEndsInTheDecayAndZeroAttackIsImmediate)
{
    Envelope e;
    e.prepare(48000.0);
    e.setTimes(0.0f, 10.0f, 0.0f, 10.0f);
    e.noteOn();
    e.step();
    e.step();
    e.step();
    EXPECT_EQ(e.stage, Envelope::kDecay); // 0.05 ms is 2.4 samples
    // The decay lasts 480 samples, so 600 steps outrun it. With no sustain level to hold, the
    // envelope goes idle without a note-off.
    for (int i = 0; i < 600; ++i)
        e.step();
    EXPECT_EQ(e.stage, Envelope::kIdle);
    EXPECT_EQ(e.level, 0.0f);
}

} // namespace
} // namespace synthtest::modulation
