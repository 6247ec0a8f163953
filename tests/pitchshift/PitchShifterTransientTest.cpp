// The pitch shifter beside Rubber Band R3 on what a phase vocoder smears: a
// drum programme, whose hits must each arrive once, in place (the energy
// just before each hit, against the hit's, at most 3 dB above the library's;
// no hit more than 1 ms early), and a pure sine shifted down, which must come
// back without modulation sidebands (60 dB harmonic-to-residual over its
// first ten harmonics), while a tone held under clicks stays as steady as
// the library keeps it.
#include "PitchShifterDsp.h"
#include "ShiftMeasures.h"
#include "ShiftSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace zdps::transienttest {
namespace {

using namespace ondrel::shiftmeasure;
using namespace zdps::shifttest;

struct DrumCase {
    const char* name;
    double semitones;
};

class DrumsBesideRubberBand : public testing::TestWithParam<DrumCase> {};

TEST_P(DrumsBesideRubberBand, EachHitArrivesOnceAndInPlace)
{
    const DrumCase& c = GetParam();
    const DrumProgramme p = drumProgramme();
    long latency = 0;
    const std::vector<float> ours = shifted(p.x, c.semitones, latency);
    const std::vector<float> theirs = rubberBand(p.x, c.semitones);
    ASSERT_GT(theirs.size(), p.onsets.back() + kSpacing / 2);
    const OnsetFigures our = onsetFigures(ours, p.onsets, latency);
    const long theirLag = hitLag(p.x, theirs);
    const OnsetFigures their = onsetFigures(theirs, p.onsets, theirLag);
    std::printf("[ drums    ] %s: before each hit ours %.1f dB, Rubber Band R3 %.1f dB; earliest hit ours %.2f ms, "
                "R3 %.2f ms early (its hits %ld samples after its start delay)\n",
                c.name, our.preAttackDb, their.preAttackDb, our.earliestMs, their.earliestMs, theirLag);
    EXPECT_LE(our.preAttackDb, their.preAttackDb + 3.0) << c.name;
    EXPECT_LE(our.earliestMs, 1.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Shifts, DrumsBesideRubberBand,
                         testing::Values(DrumCase{"up_a_fifth", 7}, DrumCase{"up_an_octave", 12},
                                         DrumCase{"down_an_octave", -12}),
                         [](const testing::TestParamInfo<DrumCase>& info) { return info.param.name; });

class PureSineBesideRubberBand : public testing::TestWithParam<DrumCase> {};

TEST_P(PureSineBesideRubberBand, ComesBackWithoutSidebands)
{
    const DrumCase& c = GetParam();
    const std::vector<float> x = sine(220.0, 3 * size_t(kRate));
    long latency = 0;
    const std::vector<float> ours = shifted(x, c.semitones, latency);
    const std::vector<float> theirs = rubberBand(x, c.semitones);
    ASSERT_GT(theirs.size(), size_t(kRate));
    const double f0 = 220.0 * std::exp2(c.semitones / 12.0);
    const double ourRatio = harmonicToResidual(ours, f0, 10.5 * f0);
    const double theirRatio = harmonicToResidual(theirs, f0, 10.5 * f0);
    std::printf("[ sine     ] %s: ours %.1f dB, Rubber Band R3 %.1f dB\n", c.name, ourRatio, theirRatio);
    EXPECT_GE(ourRatio, 60.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Shifts, PureSineBesideRubberBand,
                         testing::Values(DrumCase{"down_a_fifth", -7}, DrumCase{"down_an_octave", -12}),
                         [](const testing::TestParamInfo<DrumCase>& info) { return info.param.name; });

// A held harmonic tone (220 Hz, eight harmonics) with a click every 250 ms:
// the frames around each click must leave the tone's partials as steady as
// the library does (its harmonics against the rest, clicks included, at
// most 3 dB below the library's).
class HeldToneUnderClicks : public testing::TestWithParam<DrumCase> {};

TEST_P(HeldToneUnderClicks, KeepsTheToneSteady)
{
    const DrumCase& c = GetParam();
    const size_t n = 3 * size_t(kRate);
    std::vector<float> x(n, 0.0f);
    for (int h = 1; h <= 8; ++h) {
        const std::vector<float> partial = sine(220.0 * h, n, 0.25 / h);
        for (size_t i = 0; i < n; ++i)
            x[i] += partial[i];
    }
    for (size_t at = 6011; at + 1 < n; at += kSpacing) {
        x[at] += 0.6f;
        x[at + 1] -= 0.3f;
    }
    long latency = 0;
    const std::vector<float> ours = shifted(x, c.semitones, latency);
    const std::vector<float> theirs = rubberBand(x, c.semitones);
    ASSERT_GT(theirs.size(), size_t(kRate));
    const double f0 = 220.0 * std::exp2(c.semitones / 12.0);
    const double ourRatio = harmonicToResidual(ours, f0, 8000.0);
    const double theirRatio = harmonicToResidual(theirs, f0, 8000.0);
    std::printf("[ clicks   ] %s: ours %.1f dB, Rubber Band R3 %.1f dB\n", c.name, ourRatio, theirRatio);
    EXPECT_GE(ourRatio, theirRatio - 3.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Shifts, HeldToneUnderClicks,
                         testing::Values(DrumCase{"up_a_fifth", 7}, DrumCase{"up_an_octave", 12},
                                         DrumCase{"down_a_fifth", -7}, DrumCase{"down_an_octave", -12}),
                         [](const testing::TestParamInfo<DrumCase>& info) { return info.param.name; });

} // namespace
} // namespace zdps::transienttest
