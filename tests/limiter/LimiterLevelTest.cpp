// Levels out of the limiter: nothing passes the ceiling whatever the signal
// and the block size, a steady tone settles at the target the settings give,
// an isolated spike is absorbed along the look-ahead attack, the output
// does not depend on how the host cuts the blocks, and a lone left output
// carries the left channel.
#include "LimiterRig.h"

#include <gtest/gtest.h>

namespace zdl::test {
namespace {

constexpr int kBlockSizes[] = {1, 7, 64, 512, 4096};

struct SignalCase {
    const char* name;
    std::vector<float> (*make)(int frames);
};

const SignalCase kSignals[] = {
    {"noise +12 dB", [](int n) { return noise(4.0, n, 7); }},
    {"sine 3 kHz x3", [](int n) { return sine(3.0, 3000.0, n); }},
    {"sine 40 Hz x2", [](int n) { return sine(2.0, 40.0, n); }},
    {"spikes x8", [](int n) { return spikes(8.0, 4800, n); }},
    // Silence, then a burst of loud noise: the transient lands on a gain of 1.
    {"burst after silence",
     [](int n) {
         std::vector<float> x(size_t(n), 0.0f);
         const std::vector<float> burst = noise(6.0, n / 2, 3);
         std::copy(burst.begin(), burst.end(), x.begin() + n / 2);
         return x;
     }},
};

struct StyleCase {
    const char* name;
    float style, ceilingDb, outputDb;
};

const StyleCase kStyles[] = {
    {"Brickwall", 0.0f, -1.0f, 0.0f},
    {"Brickwall, output -3 dB", 0.0f, -0.3f, -3.0f},
    {"Clip", 1.0f, -1.0f, 0.0f},
    {"Clip, ceiling -12 dB", 1.0f, -12.0f, 0.0f},
};

// Every output sample stays at or below Ceiling x Output for every signal,
// style and block size, and the output is the same sample for sample at
// every block size.
TEST(LimiterLevels, NoSampleAboveTheCeilingAtAnyBlockSize)
{
    const int frames = 24000;
    for (const StyleCase& style : kStyles) {
        const double bound = gainOf(style.ceilingDb) * gainOf(style.outputDb);
        for (const SignalCase& signal : kSignals) {
            const Stereo in{signal.make(frames), signal.make(frames)};
            Stereo first;
            for (int block : kBlockSizes) {
                auto dsp = limiter(
                    {{kStyle, style.style}, {kCeiling, style.ceilingDb}, {kOutput, style.outputDb}, {kThreshold, 0}});
                const Stereo out = run(*dsp, in, block);
                EXPECT_LE(peakOf(out.l), bound * (1 + 1e-6)) << style.name << ", " << signal.name << ", " << block;
                EXPECT_LE(peakOf(out.r), bound * (1 + 1e-6)) << style.name << ", " << signal.name << ", " << block;
                if (first.l.empty())
                    first = out;
                else
                    EXPECT_TRUE(out.l == first.l && out.r == first.r)
                        << style.name << ", " << signal.name << ": block " << block << " differs from block 1";
            }
        }
    }
}

struct SteadyCase {
    const char* name;
    float thresholdDb, ceilingDb, outputDb, inputDb;
    double amplitude;
    double expectedPeak; // min(Threshold, Ceiling) x Output, linear
};

class SteadyTone : public ::testing::TestWithParam<SteadyCase> {};

// A 1 kHz tone (48 samples a period, so a sample lands on each crest) held
// for a second: the output peak settles at the target, the block meters read
// the scaled input and the gain target / peak.
TEST_P(SteadyTone, SettlesAtTheTarget)
{
    const SteadyCase& c = GetParam();
    auto dsp =
        limiter({{kThreshold, c.thresholdDb}, {kCeiling, c.ceilingDb}, {kOutput, c.outputDb}, {kInput, c.inputDb}});
    const int frames = 48000;
    const Stereo out = run(*dsp, both(sine(c.amplitude, 1000.0, frames)), 480);
    EXPECT_NEAR(peakOf(out.l, frames - 4800), c.expectedPeak, 2e-3 * c.expectedPeak);
    EXPECT_NEAR(peakOf(out.r, frames - 4800), c.expectedPeak, 2e-3 * c.expectedPeak);

    const double scaled = c.amplitude * gainOf(c.inputDb);
    const LimiterDsp::Meters m = dsp->meters();
    EXPECT_NEAR(m.inL, scaled, 1e-4 * scaled);
    EXPECT_NEAR(m.outL, c.expectedPeak, 2e-3 * c.expectedPeak);
    const double target = std::min(gainOf(c.thresholdDb), gainOf(c.ceilingDb));
    EXPECT_NEAR(m.minGain, target / scaled, 2e-3 * target / scaled);
}

INSTANTIATE_TEST_SUITE_P(Limiter, SteadyTone,
                         ::testing::Values(SteadyCase{"threshold_minus6", -6, -0.3f, 0, 0, 1.0, 0.501187},
                                           SteadyCase{"threshold_0_settles_at_ceiling", 0, -0.3f, 0, 0, 1.0, 0.966051},
                                           SteadyCase{"ceiling_below_threshold", -3, -6, 0, 0, 1.0, 0.501187},
                                           SteadyCase{"output_plus6", -12, -0.3f, 6, 0, 2.0, 0.251189 * 1.995262},
                                           SteadyCase{"input_plus12_on_a_quiet_tone", -10, -0.3f, 0, 12, 0.25,
                                                      0.316228}),
                         [](const auto& info) { return std::string(info.param.name); });

// A full-scale constant settles at 10^(-6/20) with Threshold -6 dB and
// Ceiling -0.3 dB.
TEST(LimiterLevels, ConstantFullScaleSettlesAtThreshold)
{
    auto dsp = limiter({{kThreshold, -6}, {kCeiling, -0.3f}});
    const Stereo out = run(*dsp, both(std::vector<float>(48000, 1.0f)), 512);
    EXPECT_NEAR(out.l.back(), 0.501187, 1e-4);
}

struct SpikeCase {
    const char* name;
    double rate;
    float lookaheadMs;
    int d; // Lookahead x rate, rounded
    double amplitude;
};

class SpikeAttack : public ::testing::TestWithParam<SpikeCase> {};

// An isolated spike p in silence, Threshold -6 dB, Ceiling 0 dB: the window
// holds T / p for d + 1 samples and the gain approaches it from 1 with a
// factor e^(-5/d) per sample, so when the spike leaves the delay line it is
// p (m + (1 - m) e^(-5 (d + 1) / d)) with m = T / p: 99.3 % absorbed. Nothing
// before it leaks, and it leaves exactly d samples late.
TEST_P(SpikeAttack, AbsorbedAlongTheLookaheadAttack)
{
    const SpikeCase& c = GetParam();
    auto dsp = limiter({{kThreshold, -6}, {kCeiling, 0}, {kLookahead, c.lookaheadMs}}, c.rate);
    const int at = 1000;
    std::vector<float> x(size_t(at + 2 * c.d + 10), 0.0f);
    x[size_t(at)] = float(c.amplitude);
    const Stereo out = run(*dsp, both(x), 64);

    const double t = gainOf(-6);
    const double m = t / c.amplitude;
    const double expected = c.amplitude * (m + (1 - m) * std::exp(-5.0 * (c.d + 1) / c.d));
    EXPECT_NEAR(out.l[size_t(at + c.d)], expected, 1e-3 * expected);
    EXPECT_EQ(peakOf(out.l, 0, at + c.d), 0.0f);
    EXPECT_EQ(peakOf(out.l, at + c.d + 1), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Limiter, SpikeAttack,
                         ::testing::Values(SpikeCase{"defaults_48k", 48000, 2, 96, 1.0},
                                           SpikeCase{"deep_48k", 48000, 2, 96, 8.0},
                                           SpikeCase{"lookahead_1ms_44k1", 44100, 1, 44, 2.0},
                                           SpikeCase{"lookahead_5ms_96k", 96000, 5, 480, 4.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Release: after a loud tone stops, the gain climbs back toward 1 along
// exp(-1 / n) per sample with n = Release x rate (Auto Release off).
// With only a left output the engine writes the left channel's result
// there, the same as a stereo run gives it (the gain is linked, so the right
// channel still counts), in both styles.
TEST(LimiterLevels, ALoneLeftOutputCarriesTheLeftChannel)
{
    const Stereo in{noise(0.9, 2048, 5), sine(1.5, 440.0, 2048)};
    for (const float style : {0.0f, 1.0f}) {
        auto stereo = limiter({{kStyle, style}});
        auto lone = limiter({{kStyle, style}});
        const Stereo want = run(*stereo, in, 256);
        std::vector<float> left(2048, 7.0f);
        for (int at = 0; at < 2048; at += 256) {
            const float* src[2] = {in.l.data() + at, in.r.data() + at};
            float* dst[2] = {left.data() + at, nullptr};
            lone->process(src, dst, nullptr, 256);
        }
        EXPECT_EQ(left, want.l) << "style " << style;
    }
}

TEST(LimiterLevels, ReleaseFollowsTheReleaseTime)
{
    auto dsp = limiter({{kThreshold, -12}, {kCeiling, 0}, {kAutoRelease, 0}, {kRelease, 50}});
    const int loud = 24000, quiet = 24000;
    std::vector<float> x(size_t(loud), 1.0f);
    x.resize(size_t(loud + quiet), 0.01f);
    const Stereo out = run(*dsp, both(x), 256);
    // The last loud sample stays in the 97-slot window up to step loud + 95;
    // the k-th step after that has g = 1 - (1 - m) c^k, m = 10^(-12/20), and
    // outputs a quiet sample (0.01) from the delay line.
    const double m = gainOf(-12);
    const double c = std::exp(-1.0 / (0.05 * kRate));
    const int start = loud + 95;
    for (int k : {1, 100, 2400, 7200}) {
        const double g = 1 - (1 - m) * std::pow(c, k);
        EXPECT_NEAR(out.l[size_t(start + k)] / 0.01, g, 1e-3) << k;
    }
}

} // namespace
} // namespace zdl::test
