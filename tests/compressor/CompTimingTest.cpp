// Time behaviour of the engine: attack and release time constants, the
// linear (Classic) ballistics, the auto-release follower, the 12 ms glides
// and the look-ahead delay.
#include "CompRig.h"

#include <gtest/gtest.h>

namespace zdc::test {

// Frames after `step` (the step's own frame counts as 1) until y has covered
// 1 - 1/e of its way from y[step - 1] to `after`.
static int framesToCover(const std::vector<double>& y, int step, double after)
{
    const double before = y[size_t(step - 1)];
    const double mark = before + (1.0 - std::exp(-1.0)) * (after - before);
    for (size_t n = size_t(step); n < y.size(); ++n)
        if ((after < before) ? y[n] <= mark : y[n] >= mark)
            return int(n) - step + 1;
    return -1;
}

struct BallisticsCase {
    const char* name;
    float attackMs, releaseMs, classic, autoRelease;
    int attackFrames, releaseFrames; // time x 48 kHz; auto release at 8 x Release
};

class Ballistics : public ::testing::TestWithParam<BallisticsCase> {};

// The detector level steps from -40 dB (no reduction) to 0 dB (15 dB of
// reduction at -20 dB, 4:1, hard knee) and back. The gain is read off a
// constant 1 on the main input, in dB or, for Classic, linear.
TEST_P(Ballistics, TimeConstantsMatchSettings)
{
    const BallisticsCase c = GetParam();
    Rig rig({{kThreshold, -20.0f},
             {kRatio, 4.0f},
             {kSoft, 0.0f},
             {kRmsSize, 0.0f},
             {kAttack, c.attackMs},
             {kRelease, c.releaseMs},
             {kClassic, c.classic},
             {kAuto, c.autoRelease}});
    const double unity = 1.0 / cascadeMagnitude(kRate / 2, 20.0, 24000.0);
    const int up = 4800, down = up + 48000, frames = down + 3 * c.releaseFrames + 100;
    std::vector<float> tone(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n)
        tone[size_t(n)] = float((n >= up && n < down ? unity : 0.01 * unity) * (n % 2 ? -1.0 : 1.0));
    const Stereo out = rig.run(constant(1.0f, frames), {tone, tone});

    const bool linear = c.classic >= 0.5f;
    std::vector<double> gain(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n)
        gain[size_t(n)] = linear ? out.l[size_t(n)] : gainToDb(out.l[size_t(n)]);
    const double reduced = linear ? dbToGain(-15.0) : -15.0;
    const double open = linear ? 1.0 : 0.0;

    EXPECT_NEAR(gain[size_t(down - 1)], reduced, linear ? 1e-4 : 1e-3);
    EXPECT_NEAR(framesToCover(gain, up, reduced), c.attackFrames, 2);
    EXPECT_NEAR(framesToCover(gain, down, open), c.releaseFrames, 2);
}

INSTANTIATE_TEST_SUITE_P(Comp, Ballistics,
                         ::testing::Values(BallisticsCase{"fast", 0.5f, 5, 0, 0, 24, 240},
                                           BallisticsCase{"medium", 3, 50, 0, 0, 144, 2400},
                                           BallisticsCase{"slow", 10, 200, 0, 0, 480, 9600},
                                           BallisticsCase{"classic linear", 3, 50, 1, 0, 144, 2400},
                                           BallisticsCase{"auto release", 2, 10, 0, 1, 96, 3840}));

struct BlockCase {
    const char* name;
    Settings settings;
};

class BlockSize : public ::testing::TestWithParam<BlockCase> {};

// The host's block size is not heard: blocks of any length, shorter and
// longer than the engine's own passes, give the same output bit for bit,
// make-up gliding from the first frame.
TEST_P(BlockSize, OutputDoesNotDependOnIt)
{
    const BlockCase c = GetParam();
    const int frames = 6000;
    Stereo in{sine(0.9, 220.0, frames), noise(0.5, frames, 7)};
    for (int n = 0; n < frames; ++n)
        in.l[size_t(n)] *= float(n / 1500 % 2 ? 0.05 : 1.0);
    Stereo want;
    for (int block : {512, 1, 63, 64, 65, 1000}) {
        Rig rig(c.settings);
        rig.dsp.setParameter(kMakeup, 4.0f);
        const Stereo out = rig.run(in, {}, block);
        if (want.l.empty()) {
            want = out;
            continue;
        }
        for (int n = 0; n < frames; ++n) {
            ASSERT_EQ(out.l[size_t(n)], want.l[size_t(n)]) << "block " << block << " frame " << n;
            ASSERT_EQ(out.r[size_t(n)], want.r[size_t(n)]) << "block " << block << " frame " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Comp, BlockSize,
                         ::testing::Values(BlockCase{"defaults", {}}, BlockCase{"dB ballistics", {{kClassic, 0.0f}}},
                                           BlockCase{"no auto release", {{kAuto, 0.0f}, {kRelease, 30.0f}}},
                                           BlockCase{"peak louder side",
                                                     {{kRmsSize, 0.0f}, {kLouderSide, 1.0f}, {kSoft, 0.0f}}},
                                           BlockCase{"look-ahead and limit",
                                                     {{kPreComp, 5.0f}, {kLimitOutput, 1.0f}, {kThreshold, -40.0f}}}));

// Switching Classic mid-stream carries the gain state across the change: on
// a steady tone the reduction holds at the static curve, with no step.
TEST(CompClassic, SwitchingTheDomainKeepsTheGain)
{
    for (const float from : {0.0f, 1.0f}) {
        Rig rig(peakDb({{kThreshold, -20.0f}, {kRatio, 4.0f}, {kSoft, 0.0f}, {kClassic, from}}));
        const double unity = 1.0 / cascadeMagnitude(kRate / 2, 20.0, 24000.0);
        const std::vector<float> tone = nyquistTone(unity, 24000);
        rig.run(constant(1.0f, 24000), {tone, tone});
        rig.dsp.setParameter(kClassic, 1.0f - from);
        const Stereo out = rig.run(constant(1.0f, 2000), {tone, tone});
        for (int n = 0; n < 2000; ++n)
            ASSERT_NEAR(gainToDb(out.l[size_t(n)]), -15.0, 1e-3) << "from Classic " << from << " frame " << n;
    }
}

struct GlideCase {
    const char* name;
    uint32_t id;
    float value;
    double gain; // the new wet x make-up + dry at unity detector gain
};

class Glides : public ::testing::TestWithParam<GlideCase> {};

// A change of make-up, wet or dry reaches the output over a 12 ms one-pole
// glide (576 frames at 48 kHz to 1 - 1/e) and then lands exactly on target.
TEST_P(Glides, SettleToTargetOver12Ms)
{
    const GlideCase c = GetParam();
    Rig rig({{kRatio, 1.0f}});
    const int before = 1024, after = 48000;
    rig.run(constant(1.0f, before));
    rig.dsp.setParameter(c.id, c.value);
    const Stereo out = rig.run(constant(1.0f, after));

    std::vector<double> gain(out.l.begin(), out.l.end());
    gain.insert(gain.begin(), 1.0);
    EXPECT_NEAR(framesToCover(gain, 1, c.gain), 576, 2);
    EXPECT_NEAR(out.l.back(), c.gain, 1e-6);
    EXPECT_EQ(out.l[size_t(after - 1000)], out.l.back());
}

INSTANTIATE_TEST_SUITE_P(Comp, Glides,
                         ::testing::Values(GlideCase{"make-up up", kMakeup, 6.0f, 1.9952623149688795},
                                           GlideCase{"wet down", kWet, -6.0f, 0.5011872336272722},
                                           GlideCase{"wet off", kWet, -60.0f, 0.0},
                                           GlideCase{"dry on", kDry, 0.0f, 2.0}));

struct LookAheadCase {
    const char* name;
    float preCompMs;
    double rate;
    int latency; // trunc(ms x rate / 1000 + 0.5)
};

class LookAhead : public ::testing::TestWithParam<LookAheadCase> {};

// With ratio 1 the gain is exactly 1, so the output is the input delayed by
// the reported latency, bit for bit.
TEST_P(LookAhead, OutputIsInputDelayedByLatency)
{
    const LookAheadCase c = GetParam();
    Rig rig({{kRatio, 1.0f}, {kPreComp, c.preCompMs}}, c.rate);
    EXPECT_EQ(rig.dsp.latencySamples(), c.latency);
    const int frames = 3000;
    const Stereo in{noise(0.9, frames, 3), noise(0.9, frames, 4)};
    const Stereo out = rig.run(in, {}, 100);
    for (int n = 0; n < frames; ++n) {
        const float l = n >= c.latency ? in.l[size_t(n - c.latency)] : 0.0f;
        const float r = n >= c.latency ? in.r[size_t(n - c.latency)] : 0.0f;
        ASSERT_EQ(out.l[size_t(n)], l) << n;
        ASSERT_EQ(out.r[size_t(n)], r) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Comp, LookAhead,
    ::testing::Values(LookAheadCase{"20 ms at 48k", 20, 48000, 960}, LookAheadCase{"2 ms at 48k", 2, 48000, 96},
                      LookAheadCase{"none", 0, 48000, 0}, LookAheadCase{"20 ms at 44.1k", 20, 44100, 882},
                      LookAheadCase{"3 ms at 44.1k", 3, 44100, 132}, LookAheadCase{"20 ms at 96k", 20, 96000, 1920}));

} // namespace zdc::test
