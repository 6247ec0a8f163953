// The pitch shifter's onsets with the formant stage on, beside Rubber Band
// R3 on the same input (formants preserved where Keep Formants is on): the
// energy just before each onset, against the onset's, at most 3 dB above
// the library's (the median and the worst onset) and, at its worst, as low
// as with the formant stage off; no onset more than 1 ms early. Clicks are
// the sharpest onsets, words out of digital silence the ones users meet
// most; words over a noise floor start out of no silence, and the stage
// once raised the floor ahead of them (worst 13 dB above the stage off).
#include "PitchShifterDsp.h"
#include "ShiftMeasures.h"
#include "ShiftSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace zdps::formantonsettest {
namespace {

using namespace ondrel::shiftmeasure;
using namespace zdps::shifttest;

struct OnsetCase {
    const char* name;
    const char* voice; // espeak-ng's, or nullptr for the click track
    double semitones;
    float formant;
    bool keep;
    const char* words = nullptr; // laid out after 50 ms of zeros each, or espeak-ng's default
    double noiseDb = 0.0;        // white noise under them, dBFS RMS (0: none)
};

// Pre-echo this far under its onset counts as clean, whatever the stage
// off reaches: 30 dB below the library's on these inputs.
constexpr double kClean = -60.0;
// Enough clicks to fall at every phase of a 64-sample chunk's grid, for a
// short run.
constexpr int kClicks = 8;

std::vector<float> shifted(const std::vector<float>& x, double semitones, float formant, bool keep, long& latency)
{
    PitchShifterDsp dsp;
    dsp.prepare(kRate, 512);
    dsp.setParameter(kPitch, float(semitones));
    dsp.setParameter(kFormant, formant);
    dsp.setParameter(kKeepFormants, keep ? 1.0f : 0.0f);
    latency = dsp.latencySamples();
    return render(dsp, x);
}

// Where the input leaves at least 100 ms of exact zeros: each word's start.
std::vector<size_t> silenceEnds(const std::vector<float>& x)
{
    std::vector<size_t> ends;
    long zeros = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] != 0.0f && zeros >= 100 * kMs)
            ends.push_back(i);
        zeros = x[i] == 0.0f ? zeros + 1 : 0;
    }
    return ends;
}

void PrintTo(const OnsetCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormantOnsetsBesideRubberBand : public testing::TestWithParam<OnsetCase> {};

TEST_P(FormantOnsetsBesideRubberBand, OnsetsStayAsCleanAsTheLibrarys)
{
    const OnsetCase& c = GetParam();
    DrumProgramme p;
    if (c.voice) {
        p.x = spokenWords(c.voice, int(kRate), c.words ? std::string("--gap=0.05 ") + c.words : "");
        ASSERT_GT(p.x.size(), size_t(kRate / 2)) << "silent_gaps.py failed";
        p.onsets = c.words ? wordOnsets(p.x) : silenceEnds(p.x);
        std::mt19937 gen(5);
        std::normal_distribution<double> noise(0.0, std::pow(10.0, c.noiseDb / 20.0));
        for (float& v : p.x)
            v += c.noiseDb < 0.0 ? float(noise(gen)) : 0.0f;
    } else {
        p = clickTrack(kClicks);
    }
    long ourLag = 0;
    const std::vector<float> ours = shifted(p.x, c.semitones, c.formant, c.keep, ourLag);
    const std::vector<float> plain = shifted(p.x, c.semitones, 0.0f, false, ourLag);
    const std::vector<float> theirs = rubberBand(p.x, c.semitones, c.keep);
    ASSERT_GT(theirs.size(), p.onsets.back() + 10 * kMs);
    const long theirLag = hitLag(p.x, theirs);
    const OnsetFigures our = onsetFigures(ours, p.onsets, ourLag);
    const OnsetFigures their = onsetFigures(theirs, p.onsets, theirLag);
    const double ourWorst = worstPreAttackDb(ours, p.onsets, ourLag);
    const double plainWorst = worstPreAttackDb(plain, p.onsets, ourLag);
    const double theirWorst = worstPreAttackDb(theirs, p.onsets, theirLag);
    std::printf("[ formants ] %s: before each onset ours %.1f dB (worst %.1f; %.1f with the formant stage off), "
                "Rubber Band R3 %.1f dB (worst %.1f); earliest ours %.2f ms, R3 %.2f ms early\n",
                c.name, our.preAttackDb, ourWorst, plainWorst, their.preAttackDb, theirWorst, our.earliestMs,
                their.earliestMs);
    EXPECT_LE(our.preAttackDb, their.preAttackDb + 3.0) << c.name;
    EXPECT_LE(ourWorst, theirWorst + 3.0) << c.name;
    EXPECT_LE(ourWorst, std::max(plainWorst, kClean) + 3.0) << c.name;
    EXPECT_LE(our.earliestMs, 1.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Settings, FormantOnsetsBesideRubberBand,
                         testing::Values(OnsetCase{"clicks_up_an_octave_kept", nullptr, 12, 0, true},
                                         OnsetCase{"clicks_up_a_fifth_kept", nullptr, 7, 0, true},
                                         OnsetCase{"clicks_up_a_fifth_formant_plus_5", nullptr, 7, 5, false},
                                         OnsetCase{"male_speech_down_three_kept", "en+m3", -3, 0, true},
                                         OnsetCase{"female_speech_down_three_kept", "en+f1", -3, 0, true},
                                         OnsetCase{"male_speech_over_noise_down_three_kept", "en+m7", -3, 0, true,
                                                   "over apple I eel ooze", -75.0}),
                         [](const testing::TestParamInfo<OnsetCase>& info) { return info.param.name; });

} // namespace
} // namespace zdps::formantonsettest
