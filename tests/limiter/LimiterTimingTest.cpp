// The look-ahead delay and the latency reported for it, the style switch,
// and the Clip style: instant clipping at the ceiling and the leveller's
// 150 ms rise and Release recovery.
#include "LimiterRig.h"

#include <gtest/gtest.h>

namespace zdl::test {
namespace {

struct LatencyCase {
    const char* name;
    double rate;
    float lookaheadMs;
    float style;
    int latency; // Lookahead x rate / 1000, halves away from zero; 0 in Clip
};

class Latency : public ::testing::TestWithParam<LatencyCase> {};

// The latency is known right after prepare, before any block, and a quiet
// impulse (no gain reduction) comes out exactly that many samples late and
// unchanged.
TEST_P(Latency, ImpulseLeavesExactlyTheReportedDelayLate)
{
    const LatencyCase& c = GetParam();
    auto dsp = limiter({{kLookahead, c.lookaheadMs}, {kStyle, c.style}}, c.rate);
    EXPECT_EQ(dsp->latencySamples(), c.latency);

    const int at = 37;
    std::vector<float> x(size_t(at + c.latency + 64), 0.0f);
    x[size_t(at)] = 0.25f;
    const Stereo out = run(*dsp, both(x), 100);
    EXPECT_EQ(dsp->latencySamples(), c.latency);
    for (int n = 0; n < int(x.size()); ++n)
        ASSERT_EQ(out.l[size_t(n)], n == at + c.latency ? 0.25f : 0.0f) << "sample " << n;
}

INSTANTIATE_TEST_SUITE_P(Limiter, Latency,
                         ::testing::Values(LatencyCase{"default_2ms_48k", 48000, 2, 0, 96},
                                           LatencyCase{"1ms_44k1", 44100, 1, 0, 44},
                                           LatencyCase{"5ms_44k1_rounds_220_5_up", 44100, 5, 0, 221},
                                           LatencyCase{"3_3ms_96k", 96000, 3.3f, 0, 317},
                                           LatencyCase{"5ms_192k", 192000, 5, 0, 960},
                                           LatencyCase{"clip_has_none", 48000, 5, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reported latency follows Lookahead and Style at once, ahead of the
// block that applies them, so the host never compensates a stale delay.
TEST(LimiterLatency, FollowsSettingsBeforeTheNextBlock)
{
    auto dsp = limiter({});
    EXPECT_EQ(dsp->latencySamples(), 96);
    dsp->setParameter(kLookahead, 4);
    EXPECT_EQ(dsp->latencySamples(), 192);
    dsp->setParameter(kStyle, 1);
    EXPECT_EQ(dsp->latencySamples(), 0);
    dsp->prepare(44100, 512);
    dsp->setParameter(kStyle, 0);
    EXPECT_EQ(dsp->latencySamples(), 176); // 176.4
}

// Switching Brickwall to Clip drops the delay at once; back to Brickwall the
// delay line starts empty, so the next d samples are silent.
TEST(LimiterLatency, StyleSwitchRebuildsTheDelay)
{
    auto dsp = limiter({{kThreshold, 0}, {kCeiling, 0}});
    const Stereo steady = both(std::vector<float>(1000, 0.5f));
    run(*dsp, steady, 500);
    dsp->setParameter(kStyle, 1);
    Stereo out = run(*dsp, steady, 500);
    EXPECT_EQ(out.l.front(), 0.5f);
    dsp->setParameter(kStyle, 0);
    out = run(*dsp, steady, 500);
    EXPECT_EQ(peakOf(out.l, 0, 96), 0.0f);
    EXPECT_EQ(out.l[96], 0.5f);
}

// A single spike far above the ceiling in Clip style leaves at the ceiling
// exactly: the leveller has not risen yet, the clip does it all.
TEST(LimiterClip, SpikeIsClippedToTheCeilingAtOnce)
{
    for (float ceilingDb : {-0.3f, -6.0f}) {
        auto dsp = limiter({{kStyle, 1}, {kCeiling, ceilingDb}});
        std::vector<float> x(2000, 0.0f);
        x[1000] = 2.0f;
        x[1500] = -3.0f;
        const Stereo out = run(*dsp, both(x), 128);
        EXPECT_NEAR(out.l[1000], gainOf(ceilingDb), 1e-6);
        EXPECT_NEAR(out.l[1500], -gainOf(ceilingDb), 1e-6);
        EXPECT_EQ(peakOf(out.l, 0, 1000), 0.0f);
    }
}

// A constant 1.0 from silence, Threshold -20 dB, Ceiling 0 dB: the 30 ms peak
// is 1 from the first sample, the leveller rises as 1 - c^(n+1) with c =
// exp(-1 / (0.15 rate)), and the gain is L / level once the level passes L =
// 0.1. The constant then drops to 0.01: 30 ms later (the window's 1441
// samples at 48 kHz) the peak falls and the level decays toward 0.01 with
// exp(-1 / (Release x rate)) per sample (Auto Release off), until the gain
// is 1 again.
TEST(LimiterClip, LevellerRisesOver150msAndRecoversWithRelease)
{
    const double L = 0.1;
    auto dsp = limiter({{kStyle, 1}, {kThreshold, -20}, {kCeiling, 0}, {kAutoRelease, 0}, {kRelease, 120}});
    const int loud = 96000, quiet = 48000;
    std::vector<float> x(size_t(loud), 1.0f);
    x.resize(size_t(loud + quiet), 0.01f);
    const Stereo out = run(*dsp, both(x), 333);

    const double rise = std::exp(-1.0 / (0.15 * kRate));
    for (int n : {0, 10, 100, 1000, 7200, 20000, 95999}) {
        const double level = 1 - std::pow(rise, n + 1);
        const double g = level > L ? L / level : 1.0;
        EXPECT_NEAR(out.l[size_t(n)], g, 1e-3 * g) << n;
    }

    const double fall = std::exp(-1.0 / (0.12 * kRate));
    const double start = 1 - std::pow(rise, loud + 1440);
    const int first = loud + 1440; // first step whose window holds no loud sample
    for (int k : {0, 1000, 5000, 20000}) {
        const double level = 0.01 + (start - 0.01) * std::pow(fall, k + 1);
        const double g = level > L ? L / level : 1.0;
        EXPECT_NEAR(out.l[size_t(first + k)], 0.01 * g, 1e-3 * 0.01 * g) << k;
    }
    // Before that the window still holds the loud peak and the level stays up.
    EXPECT_NEAR(out.l[size_t(first - 1)], 0.01 * L / start, 1e-5);
}

// After a loud passage the gain comes all the way back: many release time
// constants later a quiet tone leaves exactly as from a twin that never
// limited. A float gain stepped by a share too small to move it would stall
// short of unity (by 1e-3 with a 1 s release) and keep a quiet signal down.
TEST(LimiterRelease, GainReturnsFullyToUnity)
{
    struct Case {
        const char* name;
        std::vector<std::pair<ParamId, float>> settings;
        double quietSeconds;
    };
    const Case cases[] = {
        {"Brickwall, release 1 s", {{kAutoRelease, 0}, {kRelease, 1000}, {kCeiling, 0}}, 20.0},
        {"Brickwall, auto release", {{kCeiling, 0}}, 5.0},
        {"Clip, release 1 s",
         {{kStyle, 1}, {kAutoRelease, 0}, {kRelease, 1000}, {kThreshold, -40}, {kCeiling, 0}},
         20.0},
    };
    for (const Case& c : cases) {
        const int loud = 4800, quiet = int(c.quietSeconds * kRate);
        std::vector<float> limited(size_t(loud), 1.0f);
        const std::vector<float> tone = sine(0.02, 1000.0, quiet);
        limited.insert(limited.end(), tone.begin(), tone.end());
        std::vector<float> untouched(size_t(loud), 0.0f);
        untouched.insert(untouched.end(), tone.begin(), tone.end());

        auto dsp = limiter({});
        auto twin = limiter({});
        for (const auto& [id, value] : c.settings) {
            dsp->setParameter(id, value);
            twin->setParameter(id, value);
        }
        const Stereo a = run(*dsp, both(limited), 512);
        const Stereo b = run(*twin, both(untouched), 512);
        const size_t end = a.l.size();
        double worst = 0.0;
        for (size_t i = end - 4800; i < end; ++i)
            worst = std::max(worst, double(std::fabs(a.l[i] - b.l[i])));
        EXPECT_LE(worst, 1e-6 * 0.02) << c.name;
    }
}

} // namespace
} // namespace zdl::test
