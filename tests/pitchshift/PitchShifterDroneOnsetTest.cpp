// Soft onsets inside a sound, beside Rubber Band R3: words over a drone
// that never stops (so no word starts out of silence and a soft vowel lifts
// the energy slowly), shifted down with Keep Formants off. What comes ahead
// of each word, the drone filtered off (the 10 ms ending 2 ms before the
// word against the word's first 200 ms), in the median over the words and
// in the worst word, is at the library's level or lower. Words over a drone
// once carried -17 to -34 dB where the library left -23 to -45 dB: the
// energy jump found the vowels late, and a frame cut at a word stepped the
// drone there and spread the step. An octave down the worst word later
// still carried -16.0 / -15.5 dB (R3 -17.9 / -23.2): frames held one to one
// after an onset inside "over" laid its end late, into the pause before
// "apple".
#include "PitchShifterDsp.h"
#include "ShiftMeasures.h"
#include "ShiftSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace zdps::droneonsettest {
namespace {

using namespace ondrel::shiftmeasure;
using namespace zdps::shifttest;

// The high-pass that takes the drone off, against scipy's
// butter(4, 400, 'high', fs=48000) at 66.7 Hz and 1 kHz.
TEST(DroneHighPass, MatchesTheButterworthDesign)
{
    struct Point {
        double hz;
        double db;
    };
    for (const Point p : {Point{66.7, -62.24}, Point{1000.0, -0.0028}}) {
        const std::vector<float> y = highPassed(sine(p.hz, size_t(kRate), 0.5), 400.0);
        const double rms = std::sqrt(meanPower(y, long(kRate / 2), long(kRate)));
        EXPECT_NEAR(20.0 * std::log10(rms / (0.5 / std::numbers::sqrt2)), p.db, 0.05) << p.hz << " Hz";
    }
}

struct DroneCase {
    const char* name;
    const char* voice;
    double semitones;
};

class WordsOverADrone : public testing::TestWithParam<DroneCase> {};

TEST_P(WordsOverADrone, NothingArrivesBeforeTheWordBeyondTheLibrary)
{
    const DroneCase& c = GetParam();
    const std::vector<float> words = spokenWords(c.voice, int(kRate), "--gap=0.05 over apple I eel ooze all");
    const std::vector<size_t> onsets = wordOnsets(words);
    ASSERT_EQ(onsets.size(), 6u) << "silent_gaps.py failed";
    const std::vector<float> x = overDrone(words);
    long latency = 0;
    const std::vector<float> ours = shifted(x, c.semitones, latency);
    const std::vector<float> theirs = rubberBand(x, c.semitones);
    const WordFigures our = preOnsetFigures(highPassed(ours, 400.0), onsets, latency);
    const WordFigures their = preOnsetFigures(highPassed(theirs, 400.0), onsets, hitLag(x, theirs));
    std::printf("[ drone      ] %s: before each word ours %.1f dB (worst %.1f), Rubber Band R3 %.1f dB (worst %.1f)\n",
                c.name, our.medianDb, our.worstDb, their.medianDb, their.worstDb);
    EXPECT_LE(our.medianDb, their.medianDb) << c.name;
    EXPECT_LE(our.worstDb, their.worstDb) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Voices, WordsOverADrone,
                         testing::Values(DroneCase{"male_down_an_octave", "en+m3", -12},
                                         DroneCase{"female_down_an_octave", "en+f3", -12},
                                         DroneCase{"male_down_a_fifth", "en+m1", -7},
                                         DroneCase{"other_male_down_an_octave", "en+m1", -12},
                                         DroneCase{"female_down_a_fifth", "en+f2", -7}),
                         [](const testing::TestParamInfo<DroneCase>& info) { return info.param.name; });

// Onsets found in the bands do not depend on how the host cuts the input:
// words over the drone come out the same, sample for sample, in host blocks
// of 1, 37 and 4096 frames.
TEST(DroneOnsetsAtAnyHostBlock, WordsComeOutTheSame)
{
    const std::vector<float> x = overDrone(spokenWords("en+m3", int(kRate), "--gap=0.05 over apple"));
    ASSERT_GT(x.size(), size_t(kRate / 2)) << "silent_gaps.py failed";
    std::vector<float> first;
    for (const int block : {1, 37, 4096}) {
        PitchShifterDsp dsp;
        dsp.prepare(kRate, block);
        dsp.setParameter(kPitch, -12.0f);
        const std::vector<float> y = render(dsp, x, block);
        if (first.empty())
            first = y;
        else
            ASSERT_EQ(y, first) << "blocks of " << block;
    }
}

} // namespace
} // namespace zdps::droneonsettest
