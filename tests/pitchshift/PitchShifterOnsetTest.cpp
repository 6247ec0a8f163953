// The pitch shifter beside Rubber Band R3 on what a phase vocoder smears in
// time. A lone click shifted up must come out once, at full level (its
// first 3 ms within 1 dB of the closed form), and ring on no longer than
// the library lets it (the energy 3-20 ms after it, against its first 3 ms,
// at most 3 dB above the library's and above the library's figure in the
// issue that found the fault). Words spoken out of digital silence, shifted
// down, must carry no more energy ahead of them than the library leaves
// there (the 10 ms ending 2 ms before each word, against the word, median
// over the words), and none that a listener would hear as the word coming
// early: silence in, at least 45 dB under the word out; the same over a
// noise floor 60 dB under the words.
#include "PitchShifterDsp.h"
#include "ShiftMeasures.h"
#include "ShiftSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

namespace zdps::onsettest {
namespace {

using namespace ondrel::shiftmeasure;
using namespace zdps::shifttest;

// The click a, b read r times faster and band-limited to the output's
// Nyquist: (1 / r) of the click's energy below pi / r, in dB.
double idealClickDb(double a, double b, double r)
{
    const double pi = std::numbers::pi;
    return 10.0 * std::log10(((a * a + b * b) / r + 2.0 * a * b * std::sin(pi / r) / pi) / r);
}

struct ClickCase {
    const char* name;
    double semitones;
    double libraryTailDb; // Rubber Band R3's figure in the issue
};

class ClicksBesideRubberBand : public testing::TestWithParam<ClickCase> {};

TEST_P(ClicksBesideRubberBand, EachClickComesOnceAtFullLevel)
{
    const ClickCase& c = GetParam();
    const DrumProgramme p = clickTrain();
    long latency = 0;
    const std::vector<float> ours = shifted(p.x, c.semitones, latency);
    const std::vector<float> theirs = rubberBand(p.x, c.semitones);
    ASSERT_GT(theirs.size(), p.onsets.back() + kSpacing / 2);
    const double our = hitTailDb(ours, p.onsets, latency);
    const double their = hitTailDb(theirs, p.onsets, hitLag(p.x, theirs));
    std::printf("[ click tail ] %s: 3-20 ms after each click ours %.1f dB, Rubber Band R3 %.1f dB\n", c.name, our,
                their);
    EXPECT_LE(our, std::min(their, c.libraryTailDb) + 3.0) << c.name;

    const double ideal = idealClickDb(0.9, -0.5, std::exp2(c.semitones / 12.0));
    for (const size_t onset : p.onsets) {
        const long at = long(onset) + latency;
        const double head = 10.0 * std::log10(meanPower(ours, at - kMs, at + 3 * kMs) * 4.0 * double(kMs));
        EXPECT_NEAR(head, ideal, 1.0) << c.name << ", the click at " << onset;
    }
}

INSTANTIATE_TEST_SUITE_P(Shifts, ClicksBesideRubberBand,
                         testing::Values(ClickCase{"up_a_fifth", 7, -23.1}, ClickCase{"up_an_octave", 12, -18.8}),
                         [](const testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

struct WordCase {
    const char* name;
    const char* voice;
    double semitones;
    double noiseDb = 0.0; // white noise under the words, dBFS RMS (0: none)
};

class WordsBesideRubberBand : public testing::TestWithParam<WordCase> {};

TEST_P(WordsBesideRubberBand, NothingArrivesBeforeTheWord)
{
    const WordCase& c = GetParam();
    // Soft vowel onsets, each after 50 ms of exact zeros: the last word's
    // end is still within a frame's reach.
    std::vector<float> x = spokenWords(c.voice, int(kRate), "--gap=0.05 over apple I eel ooze all");
    const std::vector<size_t> onsets = wordOnsets(x);
    ASSERT_EQ(onsets.size(), 6u) << "silent_gaps.py failed";
    if (c.noiseDb < 0.0) {
        std::mt19937 gen(5);
        std::normal_distribution<double> noise(0.0, std::pow(10.0, c.noiseDb / 20.0));
        for (float& v : x)
            v += float(noise(gen));
    }
    long latency = 0;
    const std::vector<float> ours = shifted(x, c.semitones, latency);
    const std::vector<float> theirs = rubberBand(x, c.semitones);
    const WordFigures our = preOnsetFigures(ours, onsets, latency);
    const WordFigures their = preOnsetFigures(theirs, onsets, hitLag(x, theirs));
    std::printf("[ words      ] %s: before each word ours %.1f dB (worst %.1f), Rubber Band R3 %.1f dB (worst %.1f)\n",
                c.name, our.medianDb, our.worstDb, their.medianDb, their.worstDb);
    EXPECT_LE(our.medianDb, their.medianDb + 3.0) << c.name;
    EXPECT_LE(our.worstDb, -45.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Voices, WordsBesideRubberBand,
                         testing::Values(WordCase{"male_down_an_octave", "en+m3", -12},
                                         WordCase{"female_down_a_fifth", "en+f3", -7},
                                         WordCase{"male_down_a_fifth", "en+m1", -7},
                                         WordCase{"female_down_an_octave", "en+f2", -12},
                                         WordCase{"male_down_an_octave_over_noise", "en+m3", -12, -75.0}),
                         [](const testing::TestParamInfo<WordCase>& info) { return info.param.name; });

// Where sounds end and start out of silence must not depend on how the
// host cuts the input: words and clicks come out the same, sample for
// sample, in host blocks of 1, 37 and 4096 frames.
TEST(OnsetsAtAnyHostBlock, WordsAndClicksComeOutTheSame)
{
    std::vector<float> x = spokenWords("en+f3", int(kRate), "--gap=0.05 apple I eel");
    ASSERT_GT(x.size(), size_t(kRate / 2)) << "silent_gaps.py failed";
    const DrumProgramme clicks = clickTrain();
    x.insert(x.end(), clicks.x.begin(), clicks.x.begin() + long(kFirstHit + 4 * kSpacing));
    for (const double semitones : {-7.0, 12.0}) {
        std::vector<float> first;
        for (const int block : {1, 37, 4096}) {
            PitchShifterDsp dsp;
            dsp.prepare(kRate, block);
            dsp.setParameter(kPitch, float(semitones));
            const std::vector<float> y = render(dsp, x, block);
            if (first.empty())
                first = y;
            else
                ASSERT_EQ(y, first) << semitones << " st in blocks of " << block;
        }
    }
}

} // namespace
} // namespace zdps::onsettest
