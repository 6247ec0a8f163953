// Time behaviour of the gate: attack and release constants, the auto-release
// follower, the pre-open delay and its latency, and the wet, dry and output
// levels.
#include "GateRig.h"

#include <gtest/gtest.h>

namespace zdg::test {

struct BallisticsCase {
    const char* name;
    float attackMs, releaseMs, autoRelease;
    int releaseFrames; // Release x 48 kHz; with Auto the follower's 6 x Release
};

class Ballistics : public ::testing::TestWithParam<BallisticsCase> {};

// Range -60 dB, Hold 0. The key jumps from silence to 0 dB: the gain rises
// from -60 dB along the one-pole curve -60 a^(k+1), a = exp(-1 / max(1,
// Attack x rate)), from the key's first frame. The key stops: the gain falls
// back with the release (or the follower's) time constant.
TEST_P(Ballistics, OnePoleConstantsFollowSettings)
{
    const BallisticsCase& c = GetParam();
    const int up = 4800, down = up + 48000, frames = down + 4 * c.releaseFrames;
    std::vector<float> keyed(size_t(up), 0.0f);
    append(keyed, key(0.0, down - up));
    append(keyed, std::vector<float>(size_t(frames - down), 0.0f));
    Rig rig(hard(
        {{kRange, -60.0f}, {kHold, 0.0f}, {kAttack, c.attackMs}, {kRelease, c.releaseMs}, {kAuto, c.autoRelease}}));
    const std::vector<double> db = rig.gainDb(keyed);

    EXPECT_NEAR(db[size_t(up - 1)], -60.0, 1e-3);
    const double a = std::exp(-1.0 / std::max(1.0, c.attackMs * 0.001 * kRate));
    const int tau = int(std::max(1.0, c.attackMs * 0.001 * kRate));
    for (int k : {0, 1, tau, 3 * tau}) {
        const double expected = -60.0 * std::pow(a, k + 1);
        EXPECT_NEAR(db[size_t(up + k)], expected, 1e-3 + 1e-4 * std::fabs(expected)) << "frame " << k;
    }
    EXPECT_NEAR(db[size_t(down - 1)], 0.0, 1e-4);
    EXPECT_NEAR(framesToCover(db, down, -60.0), c.releaseFrames, 3);
}

INSTANTIATE_TEST_SUITE_P(Gate, Ballistics,
                         ::testing::Values(BallisticsCase{"attack 0.01 ms is e^-1 per frame", 0.01f, 1, 0, 48},
                                           BallisticsCase{"defaults", 1, 100, 0, 4800},
                                           BallisticsCase{"slow", 10, 500, 0, 24000},
                                           BallisticsCase{"auto release", 1, 10, 1, 2880}));

struct PreOpenCase {
    const char* name;
    float preOpenMs;
    double rate;
    int latency; // trunc(ms x rate / 1000 + 0.5)
};

class PreOpen : public ::testing::TestWithParam<PreOpenCase> {};

// A loud key opens the gate fully (Attack 0.01 ms, so within a hundred
// frames the gain is exactly 1). From then on the output is the input
// delayed by the reported latency, bit for bit.
TEST_P(PreOpen, FullyOpenOutputIsInputDelayedByLatency)
{
    const PreOpenCase& c = GetParam();
    Rig rig(hard({{kPreOpen, c.preOpenMs}, {kAttack, 0.01f}}), c.rate);
    EXPECT_EQ(rig.dsp.latencySamples(), c.latency);
    const int frames = 6000, open = 200;
    const Stereo in{noise(0.9, frames, 3), noise(0.9, frames, 4)};
    const Stereo out = rig.run(in, both(key(-6.0, frames, c.rate)), 100);
    for (int n = open; n < frames; ++n) {
        ASSERT_EQ(out.l[size_t(n)], n >= c.latency ? in.l[size_t(n - c.latency)] : 0.0f) << n;
        ASSERT_EQ(out.r[size_t(n)], n >= c.latency ? in.r[size_t(n - c.latency)] : 0.0f) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Gate, PreOpen,
                         ::testing::Values(PreOpenCase{"20 ms at 48k", 20, 48000, 960},
                                           PreOpenCase{"2 ms at 48k", 2, 48000, 96}, PreOpenCase{"none", 0, 48000, 0},
                                           PreOpenCase{"20 ms at 44.1k", 20, 44100, 882},
                                           PreOpenCase{"3 ms at 44.1k", 3, 44100, 132},
                                           PreOpenCase{"20 ms at 96k", 20, 96000, 1920}));

// The gate sees a transient Pre-open before it reaches the output: with a
// closed gate and a click on the main input that also keys it, the delayed
// click comes out at full level.
TEST(GatePreOpen, TransientPassesWhole)
{
    const int frames = 2000, click = 1000;
    std::vector<float> x(size_t(frames), 0.0f);
    x[size_t(click)] = 0.8f;
    Rig plain(hard({{kAttack, 0.01f}})), ahead(hard({{kAttack, 0.01f}, {kPreOpen, 1.0f}}));
    const Stereo late = plain.run(both(x));
    const Stereo early = ahead.run(both(x));
    EXPECT_LT(late.l[size_t(click)], 0.8f * 0.5f) << "without pre-open the click meets a gate still opening";
    EXPECT_NEAR(early.l[size_t(click + 48)], 0.8f, 1e-6);
    EXPECT_EQ(ahead.dsp.latencySamples(), 48);
}

// Latency follows Pre-open at once, before any block.
TEST(GatePreOpen, LatencyFollowsTheParameterAtOnce)
{
    GateDsp dsp;
    EXPECT_EQ(dsp.latencySamples(), 0);
    dsp.setParameter(kPreOpen, 20.0f);
    EXPECT_EQ(dsp.latencySamples(), 960);
    dsp.prepare(44100.0, 64);
    EXPECT_EQ(dsp.latencySamples(), 882);
    dsp.prepare(0.0, 64);
    EXPECT_EQ(dsp.latencySamples(), 960) << "a rate of 0 means 48 kHz";
}

struct LevelCase {
    const char* name;
    float wetDb, dryDb, outputDb, rangeDb;
    double gain; // settled output / input, gate closed
};

class Levels : public ::testing::TestWithParam<LevelCase> {};

// With the gate closed (no key), the output settles on output x (wet x
// gate + dry) x the delayed input, after the 12 ms glides.
TEST_P(Levels, OutputIsWetGatedPlusDryTimesOutput)
{
    const LevelCase& c = GetParam();
    Rig rig(hard({{kRange, c.rangeDb}, {kPreOpen, 1.0f}}));
    rig.run(constant(0.0f, 256));
    rig.dsp.setParameter(kWet, c.wetDb);
    rig.dsp.setParameter(kDry, c.dryDb);
    rig.dsp.setParameter(kOutput, c.outputDb);
    const int frames = 24000;
    const Stereo in{sine(0.25, 1000.0, frames), sine(0.25, 1000.0, frames)};
    const Stereo out = rig.run(in, both(std::vector<float>(size_t(frames), 0.0f)));
    for (int n = frames - 500; n < frames; ++n)
        ASSERT_NEAR(out.l[size_t(n)], c.gain * in.l[size_t(n - 48)], 1e-6) << n;
}

INSTANTIATE_TEST_SUITE_P(Gate, Levels,
                         ::testing::Values(LevelCase{"closed", 0, -60, 0, -60, 0.001},
                                           LevelCase{"wet off dry on with output", -60, 0, 6, -60, 1.9952623149688795},
                                           LevelCase{"wet and dry", -6, -12, 0, -20,
                                                     0.05011872336272722 + 0.2511886431509580},
                                           LevelCase{"output trim", 0, -60, -24, 0, 0.06309573444801933}));

// Preview filter only replaces what is heard: the levels glide on under it.
// After a first block, Dry steps from off to 0 dB with the preview on; 2560
// frames later the preview goes off and the first frame carries dry = 1 -
// a^2561, a = exp(-1 / (12 ms x rate)), times the undelayed input of 1.
TEST(GateLevels, GlidesRunOnUnderThePreview)
{
    Rig rig(hard({{kWet, -60.0f}, {kDry, -60.0f}, {kPreviewFilter, 1.0f}}));
    rig.run(constant(1.0f, 256));
    rig.dsp.setParameter(kDry, 0.0f);
    rig.run(constant(1.0f, 2560));
    rig.dsp.setParameter(kPreviewFilter, 0.0f);
    const Stereo out = rig.run(constant(1.0f, 256));
    const double expected = 1.0 - std::pow(std::exp(-1.0 / (0.012 * kRate)), 2561.0);
    EXPECT_NEAR(out.l[0], expected, 1e-5);
    EXPECT_NEAR(out.r[0], expected, 1e-5);
}

// Levels a host sets between prepare and the first block hold from its first
// frame: with the wet path off, Dry at 0 dB and Output at +6 dB the closed
// gate passes the input of 1 at 10^(6/20) at once, nothing gliding in.
TEST(GateLevels, LevelsSetAfterPrepareHoldFromTheFirstFrame)
{
    Rig rig(hard({{kWet, -60.0f}, {kDry, -60.0f}}));
    rig.dsp.setParameter(kDry, 0.0f);
    rig.dsp.setParameter(kOutput, 6.0f);
    const Stereo out = rig.run(constant(1.0f, 256));
    EXPECT_NEAR(out.l[0], 1.9952623149688795, 1e-6);
    EXPECT_NEAR(out.r[0], 1.9952623149688795, 1e-6);
}

} // namespace zdg::test
