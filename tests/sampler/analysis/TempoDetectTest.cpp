// Tempo detection on drum loops synthesised at known tempi (drums.py), with
// aubio's tempo estimate of the same files as an independent cross-check, and
// the tempo read from file names.
#include "analysis/TempoDetect.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sampler_analysis_test::tempo {
namespace {

using ondrel::testhost::testing::quoted;
using ondrel::testhost::testing::readWithSndfile;
using ondrel::testhost::testing::run;
using ondrel::testhost::testing::ScratchDir;

std::filesystem::path script(const char* name)
{
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "tests/sampler/analysis" / name;
}

std::filesystem::path drumsScript()
{
    return script("drums.py");
}

struct Loop {
    std::vector<float> mono;
    int rate = 0;
    double aubioBpm = 0.0;
};

// BEATS beats at BPM, exactly round(BEATS x 60 / BPM x rate) frames long.
Loop drums(const ScratchDir& dir, int rate, double bpm, int beats, const char* pattern)
{
    const auto wav = dir.file("drums.wav");
    const auto aubio = dir.file("aubio.txt");
    Loop loop;
    EXPECT_TRUE(run("/usr/bin/python3 " + quoted(drumsScript()) + " " + quoted(wav) + " " + std::to_string(rate) + " " +
                    std::to_string(bpm) + " " + std::to_string(beats) + " " + pattern + " " + quoted(aubio)));
    int channels = 0;
    loop.mono = readWithSndfile(wav, channels, loop.rate);
    EXPECT_EQ(channels, 1);
    std::ifstream(aubio) >> loop.aubioBpm;
    return loop;
}

tempodetect::Options samplerOptions()
{
    tempodetect::Options o;
    o.minBpm = 50;
    o.maxBpm = 220;
    o.hintBpm = 0;
    o.nameBpm = 0;
    o.loopCheck = true;
    o.maxLoopSeconds = 64;
    return o;
}

TEST(TempoFromName, EveryExampleAndTheRulesAroundThem)
{
    struct Case {
        const char* path;
        double bpm;
    };
    const Case cases[] = {
        {"Funk Loop 92 BPM.wav", 92},
        {"funk_92bpm.wav", 92},
        {"track_1200bpm.wav", 0},
        {"kit-09-12 loop 95.wav", 95},
        {"beat 95 100.wav", 0},
        {"song 95.wav", 0},
        {"/samples/90 BPM/kick.wav", 90},
        {"/samples/90 BPM/snare 128bpm.wav", 128},
        {"C:\\packs\\90 BPM\\hat.wav", 90},
        {"/samples/90 BPM/loop 95.wav", 90},
        // The digits after "bpm", across joiners.
        {"bpm-140 groove.wav", 140},
        {"BPM_ 85 take.wav", 85},
        // Outside 40..300 by "bpm"; the next occurrence still counts.
        {"30bpm then 120bpm.wav", 120},
        {"301bpm.wav", 0},
        {"40bpm.wav", 40},
        {"300bpm.wav", 300},
        // "pl_" tags: two or three digits, then "_" or a space, not inside a word.
        {"pl_128_drums.wav", 128},
        {"x pl_99 kick.wav", 99},
        {"apl_128_kit.wav", 0},
        {"apl_128_drums.wav", 128}, // not a tag, but a bare number in a loop's name
        {"pl_1280_drums.wav", 0},
        {"pl_128drums.wav", 0},
        // Bare numbers: 60..200 only, one of them, and a loop word.
        {"drum 59.wav", 0},
        {"drum 201.wav", 0},
        {"drum 60.wav", 60},
        {"Break (174).wav", 174},
        {"groove 096.wav", 0},
        {"perc 95-3.wav", 0},
        {"perc 1-95.wav", 0},
        {"perc a-95.wav", 95},
        {"perc 95 7.wav", 95},
        {"/loops/95/song.wav", 0},
        {"", 0},
        {"///", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tempodetect::bpmFromName(c.path), c.bpm);
    }
}

TEST(OnsetStrength, HopOf5MsAndOnePeakPerClick)
{
    struct Case {
        int rate;
        double frameRate; // rate / round(rate / 200)
    };
    for (const Case c : {Case{48000, 200.0}, Case{44100, 44100.0 / 221}, Case{8000, 200.0}, Case{100, 100.0}}) {
        SCOPED_TRACE(c.rate);
        double frameRate = -1;
        // Eight hops make an envelope; seven do not, yet report the frame rate.
        const int hop = static_cast<int>(std::lround(c.rate / c.frameRate));
        std::vector<float> x(8 * hop, 0.0f);
        EXPECT_EQ(tempodetect::onsetStrength(x.data(), 8 * hop - 1, c.rate, frameRate).size(), 0u);
        EXPECT_NEAR(frameRate, c.frameRate, 1e-9);
        EXPECT_EQ(tempodetect::onsetStrength(x.data(), 8 * hop, c.rate, frameRate).size(), 8u);
    }
    double frameRate = -1;
    EXPECT_TRUE(tempodetect::onsetStrength(nullptr, 1000, 48000, frameRate).empty());
    EXPECT_EQ(frameRate, 0.0);
    std::vector<float> one(1000, 0.1f);
    frameRate = -1;
    EXPECT_TRUE(tempodetect::onsetStrength(one.data(), 1000, 0, frameRate).empty());
    EXPECT_EQ(frameRate, 0.0);

    // Clicks at 0.5, 1.25 and 2.0 s: the envelope peaks in the hop each starts in.
    const int rate = 48000;
    std::vector<float> clicks(3 * rate, 0.0f);
    const double at[] = {0.5, 1.25, 2.0};
    for (double t : at)
        for (int i = 0; i < 48; ++i)
            clicks[static_cast<int>(t * rate) + i] = (i % 2 ? -0.8f : 0.8f) * std::exp(-i / 12.0f);
    const std::vector<double> e = tempodetect::onsetStrength(clicks.data(), clicks.size(), rate, frameRate);
    ASSERT_EQ(e.size(), 600u);
    for (double t : at) {
        const int frame = static_cast<int>(t * 200);
        double around = 0;
        for (int j = frame - 10; j <= frame + 10; ++j)
            around = std::max(around, e[j]);
        EXPECT_EQ(e[frame], around) << t;
        EXPECT_GT(e[frame], 0.0) << t;
    }
    EXPECT_EQ(e[static_cast<int>(0.9 * 200)], 0.0);
}

TEST(TempoDetect, LoopsAtKnownTempi)
{
    struct Case {
        const char* name;
        double bpm;
        int beats;
        const char* file; // read by bpmFromName for the name tempo
        bool loopCheck;
        double hint;
        double expectBpm; // by construction
        double tolerance;
        bool isLoop;
        int loopBeats;
        bool fromName;
        const char* pattern = "groove";
    };
    const Case cases[] = {
        // Whole-beats loops; 16 and 32 beats weigh 1.0, 24 weighs 0.85, 6 weighs 0.6.
        {"16 beats at 100", 100, 16, "a.wav", true, 0, 100, 1e-3, true, 16, false},
        {"24 beats at 120", 120, 24, "a.wav", true, 0, 120, 1e-3, true, 24, false},
        // Kick and snare on alternate beats read as half time at 70 (16 beats)
        // unless the host's tempo leans towards 140.
        {"32 beats at 140 half time", 140, 32, "a.wav", true, 0, 70, 1e-3, true, 16, false},
        {"32 beats at 140, host at 140", 140, 32, "a.wav", true, 140, 140, 1e-3, true, 32, false},
        {"6 beats at 90", 90, 6, "a.wav", true, 0, 90, 1e-3, true, 6, false},
        // The name's tempo, confirmed by the signal, nudged to whole beats.
        {"16 beats at 92 named", 92, 16, "Funk Loop 92 BPM.wav", true, 0, 92, 1e-3, true, 16, true},
        {"named 93 on a 92 loop", 92, 16, "drum 93bpm.wav", true, 0, 92, 1e-3, true, 16, true},
        {"named, no loop test", 92, 16, "funk_92bpm.wav", false, 0, 92, 0, false, 0, true},
        // No loop test: the refined tempo, rounded when within 0.05 of a whole
        // one that scores nearly as well (a loosely played groove).
        {"127.97 rounds to 128", 127.97, 32, "a.wav", false, 0, 128, 0, false, 0, false, "loose"},
        {"127.5 stays", 127.5, 64, "a.wav", false, 0, 127.5, 0.03, false, 0, false},
        {"100 without the loop test", 100, 32, "a.wav", false, 0, 100, 0, false, 0, false},
        {"host hint agrees", 100, 32, "a.wav", false, 100, 100, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const Loop loop = drums(dir, 44100, c.bpm, c.beats, c.pattern);
        ASSERT_FALSE(loop.mono.empty());
        tempodetect::Options o = samplerOptions();
        o.loopCheck = c.loopCheck;
        o.hintBpm = c.hint;
        o.nameBpm = tempodetect::bpmFromName(c.file);
        const tempodetect::Result r = tempodetect::detect(loop.mono.data(), loop.mono.size(), loop.rate, o);
        ASSERT_TRUE(r.valid);
        EXPECT_NEAR(r.bpm, c.expectBpm, c.tolerance);
        EXPECT_EQ(r.isLoop, c.isLoop);
        EXPECT_EQ(r.loopBeats, c.loopBeats);
        EXPECT_EQ(r.fromName, c.fromName);
        // The strongest periodicity is the tempo or an octave of it.
        const double rawOctaves = std::log2(r.rawBpm / c.bpm);
        EXPECT_NEAR(rawOctaves, std::round(rawOctaves), 0.01);
        EXPECT_GT(r.confidence, 0.2);
        EXPECT_LE(r.confidence, 1.0);
        // aubio hears the same tempo or an octave of it, to its coarser resolution.
        const double octaves = std::log2(loop.aubioBpm / r.bpm);
        EXPECT_NEAR(octaves, std::round(octaves), 0.043) << "aubio " << loop.aubioBpm;
        EXPECT_LE(std::fabs(std::round(octaves)), 1.0) << "aubio " << loop.aubioBpm;
    }
}

// An even pulse at 160 BPM is as much 80 BPM in halves: the host's tempo picks.
TEST(TempoDetect, HostTempoPicksAmongOctaves)
{
    ScratchDir dir;
    const Loop loop = drums(dir, 48000, 160, 64, "pulse");
    ASSERT_FALSE(loop.mono.empty());
    for (double hint : {80.0, 160.0}) {
        SCOPED_TRACE(hint);
        tempodetect::Options o = samplerOptions();
        o.loopCheck = false;
        o.hintBpm = hint;
        const tempodetect::Result r = tempodetect::detect(loop.mono.data(), loop.mono.size(), loop.rate, o);
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.bpm, hint);
        EXPECT_FALSE(r.isLoop);
    }
}

// Material without rhythm has no tempo, material with one keeps it: aubio's
// beat tracker on the same file is the judge (its confidence is about 0 on
// the first four and above 1 on the drum loops).
TEST(TempoDetect, RhythmAsAubioHearsIt)
{
    struct Case {
        const char* name;
        const char* script;
        const char* args; // after the output file
    };
    const Case cases[] = {
        {"steady sine", "tones.py", "44100 10 sine 447.69"},
        {"white noise", "tones.py", "44100 10 noise"},
        {"chord pad", "tones.py", "44100 10 pad"},
        {"speech", "tones.py", "44100 0 speech"},
        {"drum loop, 16 beats at 100", "drums.py", "44100 100 16 groove"},
        {"loose groove, 32 beats at 128", "drums.py", "44100 128 32 loose"},
    };
    ScratchDir dir;
    std::string files;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto wav = dir.file(std::to_string(i) + ".wav");
        ASSERT_TRUE(
            run("/usr/bin/python3 " + quoted(script(cases[i].script)) + " " + quoted(wav) + " " + cases[i].args));
        files += " " + quoted(wav);
    }
    ASSERT_TRUE(
        run("/usr/bin/python3 " + quoted(script("aubio_tempo.py")) + " " + quoted(dir.file("aubio.txt")) + files));
    std::ifstream aubio(dir.file("aubio.txt"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        double aubioBpm = 0, aubioConfidence = 0;
        ASSERT_TRUE(aubio >> aubioBpm >> aubioConfidence);
        int channels = 0, rate = 0;
        const std::vector<float> mono = readWithSndfile(dir.file(std::to_string(i) + ".wav"), channels, rate);
        ASSERT_EQ(channels, 1);
        const bool rhythmic = aubioConfidence > 0.5;
        const tempodetect::Result r = tempodetect::detect(mono.data(), mono.size(), rate, samplerOptions());
        EXPECT_EQ(r.valid, rhythmic) << "aubio " << aubioBpm << " at confidence " << aubioConfidence;
        if (!rhythmic) {
            EXPECT_EQ(r.bpm, 0.0);
            continue;
        }
        const double octaves = std::log2(aubioBpm / r.bpm);
        EXPECT_NEAR(octaves, std::round(octaves), 0.043) << "aubio " << aubioBpm;
    }
}

TEST(TempoDetect, TooLittleSignalIsNotATempo)
{
    const int rate = 48000;
    std::vector<float> silence(10 * rate, 0.0f);
    std::vector<float> click(rate, 0.0f);
    click[100] = 1.0f;
    struct Case {
        const char* name;
        const float* x;
        int64_t n;
        int rate;
    };
    const Case cases[] = {
        {"silence", silence.data(), static_cast<int64_t>(silence.size()), rate},
        {"15 frames", click.data(), 15 * 240 + 239, rate},
        {"no samples", nullptr, 48000, rate},
        {"rate 0", click.data(), static_cast<int64_t>(click.size()), 0},
        {"one sample", click.data(), 1, rate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tempodetect::Result r = tempodetect::detect(c.x, c.n, c.rate, samplerOptions());
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(r.bpm, 0.0);
    }
    // A range above 30 x the frame rate holds no tempo whose beat spans two frames.
    tempodetect::Options high = samplerOptions();
    high.minBpm = 7000;
    high.maxBpm = 8000;
    ScratchDir dir;
    const Loop loop = drums(dir, 48000, 120, 8, "groove");
    EXPECT_FALSE(tempodetect::detect(loop.mono.data(), loop.mono.size(), loop.rate, high).valid);
}

} // namespace
} // namespace sampler_analysis_test::tempo
