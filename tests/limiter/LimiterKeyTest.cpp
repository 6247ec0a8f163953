// The detector's key: the sidechain in place of the input, its high-pass
// filter's response measured through the gain it causes, and what a partial
// sidechain or the input gain do to it.
#include "LimiterRig.h"

#include <gtest/gtest.h>

namespace zdl::test {
namespace {

constexpr float kProbe = 0.01f;   // the main input: far below every target
constexpr double kKeyLevel = 4.0; // the sidechain tone's amplitude

// Magnitude at `hz` of the one-pole high-pass y = x - s, s[n] = a s[n-1] +
// (1 - a) x[n], a = exp(-2 pi fc / rate): H(z) = a (1 - z^-1) / (1 - a z^-1).
double highPassMagnitude(double fc, double hz, double rate = kRate)
{
    const double a = std::exp(-2.0 * std::numbers::pi * fc / rate);
    const double w = 2.0 * std::numbers::pi * hz / rate;
    return a * 2.0 * std::sin(w / 2.0) / std::sqrt(1.0 - 2.0 * a * std::cos(w) + a * a);
}

// Keys the limiter with a tone of `hz` and answers the settled gain, read
// off the probe on the main input. Lookahead 5 ms holds at least one crest
// of every tone from 200 Hz up, so the window minimum stays put between
// crests; a 50 ms Release without Auto lets the gain settle well within the
// run after the filter's start-up transient.
double keyedGain(double hz, float keyHpf, float inputDb = 0.0f, bool keyRight = true)
{
    auto dsp = limiter({{kThreshold, -6},
                        {kCeiling, 0},
                        {kLookahead, 5},
                        {kRelease, 50},
                        {kAutoRelease, 0},
                        {kKeyHpf, keyHpf},
                        {kInput, inputDb}});
    const int frames = 72000;
    const Stereo in = both(std::vector<float>(size_t(frames), kProbe));
    const Stereo key = both(sine(kKeyLevel, hz, frames));
    const Stereo out = run(*dsp, in, 512, &key, keyRight);
    return peakOf(out.l, frames - 4800) / (kProbe * gainOf(inputDb));
}

struct KeyCase {
    double hz;
    float keyHpf;
};

class KeyFilter : public ::testing::TestWithParam<KeyCase> {};

// The settled gain is T / (A |H(f)|) while the filtered key passes T.
TEST_P(KeyFilter, GainFollowsTheHighPassResponse)
{
    const KeyCase& c = GetParam();
    const double t = gainOf(-6);
    const double h = c.keyHpf > 21 ? highPassMagnitude(c.keyHpf, c.hz) : 1.0;
    const double expected = std::min(1.0, t / (kKeyLevel * h));
    // A sampled crest falls short of the true one by at most cos(pi f / rate).
    const double tolerance = expected * (1.0 / std::cos(std::numbers::pi * c.hz / kRate) - 1.0 + 1e-3);
    EXPECT_NEAR(keyedGain(c.hz, c.keyHpf), expected, tolerance) << c.hz << " Hz, HPF " << c.keyHpf;
}

INSTANTIATE_TEST_SUITE_P(Limiter, KeyFilter,
                         ::testing::Values(KeyCase{200, 20}, KeyCase{1000, 20}, KeyCase{200, 100}, KeyCase{200, 300},
                                           KeyCase{400, 300}, KeyCase{1000, 300}, KeyCase{200, 500}, KeyCase{400, 500},
                                           KeyCase{1000, 500}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.hz)) + "Hz_hpf" +
                                    std::to_string(int(info.param.keyHpf));
                         });

// Key HPF at 20 and 21 Hz leaves the key alone; at 22 Hz it filters.
TEST(LimiterKey, HighPassStartsAbove21Hz)
{
    const double plain = keyedGain(200, 20);
    EXPECT_EQ(keyedGain(200, 21), plain);
    // Filtering weakens the key a little: slightly less reduction.
    EXPECT_GT(keyedGain(200, 22), plain);
    EXPECT_LT(keyedGain(200, 22), plain * (1 + 1e-2));
}

// The sidechain is not scaled by Input, and a null right sidechain channel
// lets the left key both.
TEST(LimiterKey, SidechainIgnoresInputGainAndKeysFromItsLeftChannel)
{
    const double expected = gainOf(-6) / kKeyLevel;
    EXPECT_NEAR(keyedGain(1000, 20, 12.0f), expected, 3e-3 * expected);
    EXPECT_NEAR(keyedGain(1000, 20, 0.0f, false), expected, 3e-3 * expected);
}

// Without a sidechain the scaled input keys: the same tone on the main input
// settles where the sidechain put it.
TEST(LimiterKey, WithoutSidechainTheInputKeys)
{
    auto dsp = limiter({{kThreshold, -6}, {kCeiling, 0}, {kLookahead, 5}});
    const int frames = 48000;
    const float* noKey[2] = {nullptr, nullptr};
    const Stereo in = both(sine(kKeyLevel, 1000, frames));
    Stereo out{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
    for (int at = 0; at < frames; at += 480) {
        const float* src[2] = {in.l.data() + at, in.r.data() + at};
        float* dst[2] = {out.l.data() + at, out.r.data() + at};
        dsp->process(src, dst, noKey, 480);
    }
    EXPECT_NEAR(peakOf(out.l, frames - 4800), gainOf(-6), 2e-3);
}

} // namespace
} // namespace zdl::test
