// The instrument checks' measures against closed forms: a sine whose crests
// fall between samples, a tone's frequency, where a sound stops.
#include "Measures.h"
#include "SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace conformance::measures {
namespace {

// A sine faded in and out over 10 ms, so that no edge rings.
Stereo sine(double frequency, double amplitude, double phase, int frames, double rate = 48000.0)
{
    Stereo s(frames);
    const int fade = int(rate / 100.0);
    for (int i = 0; i < frames; ++i) {
        const int edge = std::min(i, frames - 1 - i);
        const double gain = edge < fade ? 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade) : 1.0;
        s.left[size_t(i)] = float(gain * amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate + phase));
        s.right[size_t(i)] = s.left[size_t(i)];
    }
    return s;
}

TEST(Measures, TruePeakFindsCrestsBetweenSamples)
{
    // At a quarter of the rate with a 45 degree phase every sample sits at
    // 1/sqrt(2) of the crest, which falls halfway between two samples.
    const Stereo quarter = sine(12000.0, 1.0, std::numbers::pi / 4, 4800);
    EXPECT_NEAR(samplePeak(quarter), std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(dbfs(truePeak(quarter)), 0.0, 0.01);
    // A low tone's crests are on its samples to within a thousandth of a dB.
    EXPECT_NEAR(dbfs(truePeak(sine(100.0, 0.5, 0.0, 4800))), dbfs(0.5), 0.001);
}

TEST(Measures, PartialFrequencyToAHundredthOfACent)
{
    struct Case {
        double rate, frequency;
    };
    for (const Case c : {Case{48000.0, 440.37}, Case{44100.0, 438.0}, Case{192000.0, 441.9}}) {
        Stereo s = sine(c.frequency, 0.3, 0.4, int(c.rate), c.rate);
        const Stereo octave = sine(2.0 * c.frequency, 0.2, 0.0, int(c.rate), c.rate);
        for (size_t i = 0; i < s.left.size(); ++i)
            s.left[i] += octave.left[i];
        const double f = partialFrequency(s, c.rate, int64_t(0.3 * c.rate), int64_t(0.9 * c.rate), 415.0, 466.0);
        EXPECT_NEAR(cents(f, c.frequency), 0.0, 0.01) << c.frequency << " Hz at " << c.rate;
    }
}

TEST(Measures, SilenceStartsWhereTheToneStops)
{
    Stereo s = sine(440.0, 0.5, 0.0, 9600);
    for (size_t i = 4800; i < s.left.size(); ++i)
        s.left[i] = s.right[i] = 1e-6f;
    EXPECT_EQ(silentFrom(s, 3.16e-5, 2400), 4800);
    EXPECT_EQ(silentFrom(s, 3.16e-5, 4801), -1);
}

// A digital Butterworth filter from the prewarped bilinear transform has
// |H|^2 = r^8 / (1 + r^8) (high-pass), r = tan(pi f / fs) / tan(pi fc / fs).
TEST(Measures, FiltersFollowTheButterworthResponse)
{
    constexpr double rate = 48000.0;
    for (const double f : {1000.0, 5000.0, 7000.0, 12000.0}) {
        const Stereo tone = sine(f, 0.5, 0.0, 48000);
        const std::vector<double> high = highPassed(tone.left, rate, 5000.0);
        const double r = std::tan(std::numbers::pi * f / rate) / std::tan(std::numbers::pi * 5000.0 / rate);
        const double expected = std::sqrt(std::pow(r, 8) / (1.0 + std::pow(r, 8)));
        const double measured = rmsOf(high, 12000, 36000) / (0.5 / std::sqrt(2.0));
        EXPECT_NEAR(dbfs(measured), dbfs(expected), 0.05) << f << " Hz";
    }
}

TEST(Measures, DecayTimeOfAnExponentialNoiseTail)
{
    for (const double t60 : {0.3, 1.2, 2.4}) {
        const int frames = int(48000.0 * t60);
        std::vector<double> x(static_cast<size_t>(frames));
        uint32_t seed = 7;
        for (int i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(seed >> 8) / double(1u << 24) - 0.5;
            x[size_t(i)] = noise * std::pow(10.0, -3.0 * i / (48000.0 * t60));
        }
        EXPECT_NEAR(decayTime(x, 48000.0, 0) / t60, 1.0, 0.03) << t60 << " s";
    }
}

TEST(Measures, ModulationPeriodAndLag)
{
    Stereo s = sine(1000.0, 0.5, 0.0, 96000);
    for (size_t i = 0; i < s.left.size(); ++i)
        s.left[i] *= float(1.0 + 0.5 * std::sin(2.0 * std::numbers::pi * 3.0 * double(i) / 48000.0));
    EXPECT_NEAR(modulationPeriod(s.left, 48000.0, 0), 1.0 / 3.0, 0.005);
    EXPECT_EQ(modulationPeriod(sine(1000.0, 0.5, 0.0, 96000).left, 48000.0, 4800), 0.0);

    std::vector<float> in(24000), out(24000, 0.0f);
    uint32_t seed = 3;
    for (float& v : in) {
        seed = seed * 1664525u + 1013904223u;
        v = float(double(seed >> 8) / double(1u << 24) - 0.5);
    }
    std::copy(in.begin(), in.end() - 123, out.begin() + 123);
    const Lag lag = bestLag(in, out, 4800);
    EXPECT_EQ(lag.frames, 123);
    EXPECT_NEAR(lag.strength, 1.0, 0.01);
}

} // namespace
} // namespace conformance::measures
