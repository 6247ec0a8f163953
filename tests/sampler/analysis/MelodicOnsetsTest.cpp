// Melodic onsets on note and chord sequences synthesised with their changes
// at known times (notes.py), with aubio's note onsets as a cross-check, and
// the Notes chopping through the plug-in.
#include "analysis/MelodicOnsets.h"

#include "SamplerPlugin.h"
#include "TestFiles.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sampler_analysis_test::notes {
namespace {

using ondrel::testhost::testing::quoted;
using ondrel::testhost::testing::readWithSndfile;
using ondrel::testhost::testing::run;
using ondrel::testhost::testing::ScratchDir;
using ysampler::melodic::Onset;

// Renders note sequences with a Python script, runs the onset detector over the samples and
// compares the positions and scores with times known from the sequence text. The notes helper
// yields the samples, their rate and aubio's onset times in seconds; the onsets helper feeds those
// samples to the detector at a chosen sensitivity. The last two tests go further, to the picking
// of the strongest onsets and to a plug-in that cuts a sample into zones.
struct Notes {
    std::vector<float> mono;
    int rate = 0;
    std::vector<double> aubio;
};

// A failed step is recorded but does not stop the helper: the fatal ASSERT macros need a function
// returning void, so callers may get empty or partial data after a failure.
Notes notes(int rate, const std::string& segments)
{
    ScratchDir dir;
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    const auto script = std::filesystem::path(source ? source : ".") / "tests/sampler/analysis/notes.py";
    Notes n;
    // The segments go in unquoted, so that each space-separated note reaches the script as an
    // argument of its own.
    EXPECT_TRUE(run("/usr/bin/python3 " + quoted(script) + " " + quoted(dir.file("n.wav")) + " " +
                    std::to_string(rate) + " " + segments + " --aubio " + quoted(dir.file("a.txt"))));
    int channels = 0;
    n.mono = readWithSndfile(dir.file("n.wav"), channels, n.rate);
    std::ifstream in(dir.file("a.txt"));
    // Reading ends at the first token that is not a number; a file that cannot be opened leaves
    // the list empty.
    for (double t; in >> t;)
        n.aubio.push_back(t);
    return n;
}

std::vector<Onset> onsets(const Notes& n, double sensitivity = 0.5)
{
    ysampler::melodic::Options o;
    o.sensitivity = sensitivity;
    return ysampler::melodic::noteOnsetsScored(n.mono.data(), 0, int64_t(n.mono.size()), n.rate, o);
}

TEST(MelodicOnsets, ChangesOfPitchChordAndLevelAtTheirTimes)
{
    struct Case {
        const char* name;
        int rate;
        const char* segments;
        std::vector<double> times;
        double tolerance; // seconds
        bool aubio;
    };
    // Times are running sums of the segment lengths, without the start of the sequence. With rests
    // of 0.3 s and notes of 0.4 s the second note begins at 0.3 + 0.4 + 0.3 = 1.0; the note's end
    // at 0.7 is not an onset.
    const Case cases[] = {
        {"a melody at 44.1 kHz", 44100, "60:0.5 64:0.5 67:0.5 62:0.5", {0.5, 1.0, 1.5}, 0.012, true},
        {"a melody at 48 kHz", 48000, "57:0.4 59:0.4 55:0.4 60:0.4", {0.4, 0.8, 1.2}, 0.012, true},
        {"a melody at 22.05 kHz", 22050, "48:0.5 50:0.5 53:0.5", {0.5, 1.0}, 0.012, false},
        {"a melody at 8 kHz", 8000, "72:0.5 69:0.5 74:0.5", {0.5, 1.0}, 0.012, false},
        {"notes out of silence", 44100, "rest:0.3 60:0.4 rest:0.3 60:0.4", {0.3, 1.0}, 0.01, false},
        {"a louder note of the same pitch", 44100, "60:0.6:0.02 60:0.6:0.3", {0.6}, 0.01, false},
        {"chords at one level", 44100, "60+64+67:0.8 65+69+72:0.8 67+71+74:0.8", {0.8, 1.6}, 0.03, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Notes n = notes(c.rate, c.segments);
        const std::vector<Onset> found = onsets(n);
        // Fatal, because the loop below indexes both lists with one counter.
        ASSERT_EQ(found.size(), c.times.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(double(found[i].position) / n.rate, c.times[i], c.tolerance) << i;
            EXPECT_GE(found[i].score, 1.0) << i;
        }
        if (c.aubio) {
            // aubio's note onsets (1024-point window) come about 50 ms late at
            // these rates.
            ASSERT_GE(n.aubio.size(), c.times.size() + 1);
            // aubio's first entry is taken as the opening note, which the detector does not
            // report, hence i + 1. For a change at 0.5 s aubio should say about 0.55.
            for (size_t i = 0; i < found.size(); ++i)
                EXPECT_NEAR(n.aubio[i + 1] - 0.05, double(found[i].position) / n.rate, 0.03) << i;
        }
    }
}

TEST(MelodicOnsets, SteadyDriftingShortAndSilentGiveNone)
{
    EXPECT_TRUE(onsets(notes(44100, "69:6")).empty());
    EXPECT_TRUE(onsets(notes(44100, "60+64+67:4")).empty());
    // 0.3 semitones is below half the pitch unit (0.725 at sensitivity 0.5).
    EXPECT_TRUE(onsets(notes(44100, "69:0.6 69.3:0.6")).empty());
    EXPECT_TRUE(onsets(notes(44100, "rest:2")).empty());
    // An octave jump, but only 480 samples in all: too short to analyse.
    const Notes shortOne = notes(8000, "60:0.03 72:0.03");
    EXPECT_TRUE(onsets(shortOne).empty());
    ysampler::melodic::Options o;
    EXPECT_TRUE(ysampler::melodic::noteOnsetsScored(nullptr, 0, 100, 44100, o).empty());
    const std::vector<float> one(10, 0.5f);
    EXPECT_TRUE(ysampler::melodic::noteOnsetsScored(one.data(), 3, 4, 44100, o).empty());
    // A rate of zero must give an empty result, as null data does.
    EXPECT_TRUE(ysampler::melodic::noteOnsetsScored(one.data(), 0, 10, 0, o).empty());
}

TEST(MelodicOnsets, ScoresFollowThePitchAndHarmonyUnits)
{
    // An octave leaves the chroma of harmonics 1..4 as it was: the score is
    // the pitch jump over the unit, 12 / (1 - 0.55 g).
    const Notes octave = notes(44100, "60:0.5 72:0.5");
    // The unit shrinks as sensitivity rises, so the same jump scores 12, about 16.6 and about
    // 26.7.
    for (double s : {0.0, 0.5, 1.0}) {
        const std::vector<Onset> found = onsets(octave, s);
        ASSERT_EQ(found.size(), 1u) << s;
        EXPECT_NEAR(found[0].score, 12.0 / (1.0 - 0.55 * s), 0.1) << s;
        EXPECT_NEAR(double(found[0].position) / octave.rate, 0.5, 0.012) << s;
    }
    // Later, C and D share no pitch class: the harmony score 1 / (0.3 - 0.2 g)
    // is the higher.
    const Notes later = notes(44100, "60:0.5 62:0.5");
    // At 0.5 harmony gives 1 / 0.2 = 5, against 2 / 0.725 = 2.8 for the two semitones of pitch.
    for (double s : {0.0, 0.5, 1.0}) {
        const std::vector<Onset> found = onsets(later, s);
        ASSERT_EQ(found.size(), 1u) << s;
        EXPECT_NEAR(found[0].score, 1.0 / (0.3 - 0.2 * s), 0.05) << s;
    }
}

TEST(MelodicOnsets, StrongestKeepsTheHighestScoresInTimeOrder)
{
    const std::vector<Onset> in = {{100, 1.0}, {200, 3.0}, {300, 2.0}, {400, 3.0}, {500, 1.5}};
    struct Case {
        int count;
        std::vector<int64_t> want;
    };
    // A count above the input size keeps everything. Equal scores go to the earlier onset: 200 and
    // 400 both have 3.0, and a count of 1 keeps 200.
    const Case cases[] = {
        {5, {100, 200, 300, 400, 500}}, {9, {100, 200, 300, 400, 500}}, {3, {200, 300, 400}}, {1, {200}}, {0, {}}};
    for (const Case& c : cases)
        EXPECT_EQ(ysampler::melodic::strongestOnsets(in, c.count), c.want) << c.count;
    // When nothing has to be dropped the input order stays, even if it is not by time.
    const std::vector<Onset> unordered = {{300, 1.0}, {100, 2.0}};
    EXPECT_EQ(ysampler::melodic::strongestOnsets(unordered, 2), (std::vector<int64_t>{300, 100}));
}

TEST(MelodicOnsets, NotesChopBetween15And63CutsBySensitivity)
{
    // 80 notes of 200 ms, alternating a fifth apart at 11025 Hz.
    std::string segments;
    for (int i = 0; i < 80; ++i)
        segments += (i % 2 ? " 67:0.2" : " 60:0.2");
    const Notes n = notes(11025, segments);
    struct Case {
        double sensitivity;
        size_t chops;
    };
    // The 79 note changes exceed the limit in each case, so the limit decides: 15, 39 and 63 cuts,
    // each making one chop more than cuts.
    for (const Case c : {Case{0.0, 16}, Case{0.5, 40}, Case{1.0, 64}}) {
        SCOPED_TRACE(c.sensitivity);
        ondrel::testhost::TestHost host;
        auto* p = new ysampler::SamplerPlugin(&host);
        // Filed under the same path as the zone below, so the samples come from memory and no such
        // file is written.
        p->sampleCache["/notes.wav"] =
            ysampler::SampleBuffer::build(n.mono.data(), 1, int64_t(n.mono.size()), n.rate, 1);
        ysampler::State s;
        s.zones.emplace_back();
        s.zones[0].path = "/notes.wav";
        s.chop.by = ysampler::ChopBy::Notes;
        s.chop.firstKey = 0;
        s.chop.sensitivity = c.sensitivity;
        p->setState(s, false);
        // Chopping works from the zone and chop settings, so the state has to be set first.
        p->enterChopMode(-1, -1);
        ASSERT_EQ(p->state.zones.size(), c.chops);
        // Each cut at a note change, snapped to a zero crossing within 2 ms.
        for (size_t i = 1; i < p->state.zones.size(); ++i) {
            const double t = double(p->state.zones[i].start) / n.rate;
            // Compares with the nearest multiple of 0.2 s: a cut at 1.005 is measured against 1.0.
            // The allowance adds the detector's 12 ms to the snap's 2 ms.
            EXPECT_NEAR(t, std::round(t / 0.2) * 0.2, 0.012 + 0.002) << i;
        }
        // The plug-in was given the host's address, so it goes before the host leaves scope at the
        // end of this pass.
        p->destroy();
    }
}

} // namespace
} // namespace sampler_analysis_test::notes
