// Levels out of the limiter: nothing passes the ceiling whatever the signal
// and the block size, a steady tone settles at the target the settings give,
// an isolated spike is absorbed along the look-ahead attack, the output
// does not depend on how the host cuts the blocks, a lone left output
// carries the left channel, and the output follows a double-precision model
// of the ballistics.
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

// The Brickwall path as written out in double precision, the plainest way:
// the detector target / peak per sample, its minimum over the last d + 1
// values by brute force, the d / 5 attack, a release of exp(-1 / n) per
// sample with n = Release x rate scaled by 2 - 1.667 (1 - gain) under Auto
// Release, the ceiling clamp and the d-sample delay.
Stereo brickwallModel(const Stereo& in, double rate, double releaseMs, bool autoRelease, double inputDb,
                      double thresholdDb, double ceilingDb, double lookaheadMs)
{
    const int d = int(std::lround(lookaheadMs * 0.001 * rate));
    const double gIn = gainOf(inputDb), c = gainOf(ceilingDb);
    const double t = std::min(c, gainOf(thresholdDb));
    const double attack = 1.0 - std::exp(-1.0 / std::max(1.0, d / 5.0));
    std::vector<double> detector(size_t(in.frames()));
    Stereo out{std::vector<float>(in.l.size()), std::vector<float>(in.r.size())};
    double g = 1.0;
    for (int n = 0; n < in.frames(); ++n) {
        const double p = std::max(std::fabs(in.l[size_t(n)] * gIn), std::fabs(in.r[size_t(n)] * gIn));
        detector[size_t(n)] = p > t && p > 1e-6 ? t / p : 1.0;
        double m = 1.0;
        for (int k = std::max(0, n - d); k <= n; ++k)
            m = std::min(m, detector[size_t(k)]);
        if (m < g) {
            g = std::max(g + (m - g) * attack, m);
        } else {
            const double f = autoRelease ? 2.0 - 1.667 * (1.0 - g) : 1.0;
            g = m + (g - m) * std::exp(-1.0 / (releaseMs * f * 0.001 * rate));
        }
        g = std::clamp(g, 1e-6, 1.0);
        const int from = n - d;
        const double yL = from < 0 ? 0.0 : in.l[size_t(from)] * gIn;
        const double yR = from < 0 ? 0.0 : in.r[size_t(from)] * gIn;
        out.l[size_t(n)] = float(std::clamp(g * yL, -c, c));
        out.r[size_t(n)] = float(std::clamp(g * yR, -c, c));
    }
    return out;
}

struct ModelCase {
    const char* name;
    double rate;
    float releaseMs;
    bool autoRelease;
    float inputDb, thresholdDb, lookaheadMs;
};

class ReferenceModel : public ::testing::TestWithParam<ModelCase> {};

// Noise under a swelling envelope drives the gain through attacks and
// releases at every depth; the output follows the double-precision model
// within 1e-5 of the ceiling at every block size, through window lengths
// from 23 to 241 samples and the shortest and longest releases.
TEST_P(ReferenceModel, OutputFollowsTheDoublePrecisionModel)
{
    const ModelCase& c = GetParam();
    const int frames = int(c.rate);
    Stereo in{noise(1.0, frames, 11), noise(1.0, frames, 12)};
    for (int n = 0; n < frames; ++n) {
        const double swell = std::pow(std::sin(std::numbers::pi * 3.0 * n / frames), 4.0);
        in.l[size_t(n)] = float(in.l[size_t(n)] * (0.05 + 2.0 * swell));
        in.r[size_t(n)] = float(in.r[size_t(n)] * (0.05 + 1.0 * swell));
    }
    const float ceilingDb = -0.3f;
    const Stereo want =
        brickwallModel(in, c.rate, c.releaseMs, c.autoRelease, c.inputDb, c.thresholdDb, ceilingDb, c.lookaheadMs);
    const double tolerance = 1e-5 * gainOf(ceilingDb);
    for (int block : {1, 64, 4096}) {
        auto dsp = limiter({{kRelease, c.releaseMs},
                            {kAutoRelease, c.autoRelease ? 1.0f : 0.0f},
                            {kInput, c.inputDb},
                            {kThreshold, c.thresholdDb},
                            {kCeiling, ceilingDb},
                            {kLookahead, c.lookaheadMs}},
                           c.rate);
        const Stereo out = run(*dsp, in, block);
        double worst = 0.0;
        int at = 0;
        for (int n = 0; n < frames; ++n) {
            const double e = std::max(std::fabs(out.l[size_t(n)] - want.l[size_t(n)]),
                                      std::fabs(out.r[size_t(n)] - want.r[size_t(n)]));
            if (e > worst) {
                worst = e;
                at = n;
            }
        }
        EXPECT_LE(worst, tolerance) << "block " << block << ", sample " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Limiter, ReferenceModel,
                         ::testing::Values(ModelCase{"defaults_48k", 48000, 120, true, 0, -6, 2},
                                           ModelCase{"deep_long_release", 48000, 1000, true, 12, -12, 2},
                                           ModelCase{"release_1ms_44k1", 44100, 1, true, 6, -6, 5},
                                           ModelCase{"release_1ms_22k05", 22050, 1, true, 6, -6, 1},
                                           ModelCase{"fixed_release_50ms", 48000, 50, false, 6, -10, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReleaseCase {
    const char* name;
    double rate;
    float releaseMs;
};

class AutoReleaseCurve : public ::testing::TestWithParam<ReleaseCase> {};

// Auto Release from 40 dB of reduction: once the last loud sample leaves the
// window the gain climbs as g' = 1 + (g - 1) exp(-1 / n), n = Release x rate
// x (2 - 1.667 (1 - g)), in double precision here. The distance left, 1 - g,
// stays within 1e-4 of it relative, plus what float rounding allows near
// unity, all the way up. The 1 ms cases are the fastest releases the
// engine meets at 44.1 kHz and at a rate below it (22.05 kHz).
TEST_P(AutoReleaseCurve, DistanceLeftFollowsTheGainDependentTime)
{
    const ReleaseCase& c = GetParam();
    auto dsp = limiter({{kThreshold, -40}, {kCeiling, 0}, {kRelease, c.releaseMs}, {kLookahead, 1}}, c.rate);
    const int d = int(std::lround(0.001 * c.rate));
    const int loud = int(c.rate) / 2;
    const int steps = int(8.0 * c.releaseMs * 0.001 * c.rate) + 50;
    std::vector<float> x(size_t(loud), 1.0f);
    x.resize(size_t(loud + d + steps), 0.01f);
    const Stereo out = run(*dsp, both(x), 128);

    // The last step whose window holds a loud sample leaves the gain at the
    // settled target; the quiet samples read it from the delay line.
    const int start = loud + d - 1;
    // A float gain near unity moves in steps of 2^-24: each step rounds by
    // up to half of one, and the error decays over n steps, so it settles
    // within n 2^-25, n at most twice Release x rate near unity.
    const double quantum = std::ldexp(2.0 * c.releaseMs * 0.001 * c.rate, -25);
    double g = gainOf(-40);
    for (int k = 1; k < steps; ++k) {
        g = 1.0 + (g - 1.0) * std::exp(-1.0 / (c.releaseMs * 0.001 * c.rate * (2.0 - 1.667 * (1.0 - g))));
        const double left = 1.0 - out.l[size_t(start + k)] / 0.01;
        ASSERT_NEAR(left, 1.0 - g, 1e-4 * (1.0 - g) + quantum) << "step " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Limiter, AutoReleaseCurve,
                         ::testing::Values(ReleaseCase{"default_120ms_48k", 48000, 120},
                                           ReleaseCase{"longest_1s_48k", 48000, 1000},
                                           ReleaseCase{"shortest_1ms_44k1", 44100, 1},
                                           ReleaseCase{"shortest_1ms_22k05", 22050, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zdl::test
