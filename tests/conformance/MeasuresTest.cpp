// The instrument checks' measures against closed forms: a sine whose crests
// fall between samples, a tone's frequency, where a sound stops.
#include "Measures.h"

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

} // namespace
} // namespace conformance::measures
