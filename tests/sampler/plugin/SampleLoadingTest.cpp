// Loading a file as the instrument, root and tempo detection on synthesised
// tones, noise, speech (espeak-ng, against aubio's YIN) and drum loops, and
// the lone zone that regains its root and tempo through the bundle.
#include "AddressSpaceCap.h"
#include "PluginRig.h"
#include "SamplerPlugin.h"
#include "WavImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace sampler_loading_test {
namespace {

using namespace ysampler;
using ondrel::testhost::testing::quoted;
using ondrel::testhost::testing::run;
using ondrel::testhost::testing::ScratchDir;
using sampler_plugin_test::sourcePath;

std::string tone(const ScratchDir& dir, const std::string& name, int rate, double seconds, const std::string& kind,
                 double hz = 0)
{
    const std::string path = dir.file(name).string();
    EXPECT_TRUE(run("/usr/bin/python3 " + quoted(sourcePath("tests/sampler/analysis/tones.py")) + " " +
                    quoted(std::filesystem::path(path)) + " " + std::to_string(rate) + " " + std::to_string(seconds) +
                    " " + kind + " " + std::to_string(hz)));
    return path;
}

std::string loop(const ScratchDir& dir, const std::string& name, double bpm, int beats)
{
    const std::string path = dir.file(name).string();
    EXPECT_TRUE(run("/usr/bin/python3 " + quoted(sourcePath("tests/sampler/analysis/drums.py")) + " " +
                    quoted(std::filesystem::path(path)) + " 44100 " + std::to_string(bpm) + " " +
                    std::to_string(beats) + " groove"));
    return path;
}

struct Owned {
    ~Owned() { plugin->destroy(); }
    SamplerPlugin* operator->() const { return plugin; }
    ondrel::testhost::TestHost host;
    SamplerPlugin* plugin = new SamplerPlugin(&host);
};

TEST(LoadSample, RootOfTonesNoiseAndShortSamples)
{
    struct Case {
        const char* name;
        const char* kind;
        double hz, seconds;
        bool found;
        int key;
        double cents;
        double shareLow, shareHigh;
    };
    const Case cases[] = {
        {"A4 30 cents sharp", "sine", 440.0 * std::pow(2.0, 30.0 / 1200.0), 1, true, 69, 30, 0.9, 1.0},
        {"middle C", "sine", 261.6256, 1, true, 60, 0, 0.9, 1.0},
        {"A2 20 cents flat", "sine", 110.0 * std::pow(2.0, -20.0 / 1200.0), 1, true, 45, -20, 0.9, 1.0},
        {"noise", "noise", 0, 1, false, 60, 0, 0.0, 0.3},
        {"a tenth pitched, the rest noise", "part", 330, 2, false, 60, 0, 0.05, 0.3},
        {"2047 frames", "sine", 440, 2047.0 / 44100, false, 60, 0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Owned p;
        const std::string path = tone(dir, "t.wav", 44100, c.seconds, c.kind, c.hz);
        std::string error;
        ASSERT_TRUE(p->loadSample(path, &error)) << error;
        EXPECT_EQ(p->lastRoot.found, c.found);
        EXPECT_EQ(p->lastRoot.key, c.key);
        EXPECT_NEAR(p->lastRoot.cents, c.cents, 2.0);
        EXPECT_GE(p->lastRoot.voicedShare, c.shareLow);
        EXPECT_LE(p->lastRoot.voicedShare, c.shareHigh);
        EXPECT_EQ(p->rootDetected, c.found);
        ASSERT_EQ(p->state.zones.size(), 1u);
        const Zone& z = p->state.zones[0];
        EXPECT_EQ(z.root, c.key);
        EXPECT_NEAR(z.fineCents, -c.cents, 2.0);
        EXPECT_EQ(z.tuneSemitones, 0.0f);
        EXPECT_EQ(z.path, path);
        EXPECT_EQ(z.sampleRate, 44100.0);
        EXPECT_EQ(z.sampleFrames, int64_t(std::llround(c.seconds * 44100)));
        EXPECT_EQ(p->getParameter(kRevision), 1.0f);
    }
}

TEST(LoadSample, TheDetectedRootPlaysInTune)
{
    // 30 cents sharp of A4: root 69 and fine -30 make key 69 sound at 440 Hz.
    ScratchDir dir;
    Owned p;
    ASSERT_TRUE(p->loadSample(tone(dir, "a.wav", 44100, 1, "sine", 440.0 * std::pow(2.0, 30.0 / 1200.0)), nullptr));
    const auto out = sampler_plugin_test::renderBlocks(*p.plugin, 80, 512, [&](int b) {
        if (b == 0)
            p->noteOn(69, 0.8f, 0);
    });
    // Rising zero crossings from 0.1 s to 0.8 s.
    int first = -1, last = -1, rises = 0;
    for (int i = 4800; i < 38400; ++i) {
        if (out.left[i - 1] < 0.0f && out.left[i] >= 0.0f) {
            if (first < 0)
                first = i;
            last = i;
            ++rises;
        }
    }
    ASSERT_GT(rises, 100);
    EXPECT_NEAR(double(rises - 1) * 48000.0 / double(last - first), 440.0, 0.5);
}

// Dropped in Chop mode, a sample's chops play at its recorded pitch and
// speed on their own keys, whatever root detection found for the whole file.
TEST(LoadSample, ChopsPlayAtTheRecordedPitchAndSpeed)
{
    struct Case {
        const char* name;
        const char* kind;
        double hz;
        double bpm; // by construction; 0: none, 16 equal chops
    };
    const Case cases[] = {
        {"sine 447.69 Hz", "sine", 447.69, 0},
        {"groove at 120 over a tone 44 cents sharp of A4", "groove", 440.0 * std::pow(2.0, 44.0 / 1200.0), 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Owned p;
        p->setParameter(kMode, 2);
        ASSERT_TRUE(p->loadSample(tone(dir, "t.wav", 44100, 4, c.kind, c.hz), nullptr));
        EXPECT_TRUE(p->lastRoot.found);
        EXPECT_NEAR(p->state.chop.bpm, c.bpm, 1e-3);
        // Four seconds: 16 equal chops, or a half beat each at 120.
        EXPECT_EQ(p->state.zones.size(), 16u);
        ASSERT_FALSE(p->state.zones.empty());
        const auto untuned = std::count_if(p->state.zones.begin(), p->state.zones.end(), [](const Zone& z) {
            return z.tuneSemitones == 0.0f && z.fineCents == 0.0f && z.root == z.keyLow;
        });
        EXPECT_EQ(size_t(untuned), p->state.zones.size());
        const auto out = sampler_plugin_test::renderBlocks(*p.plugin, 60, 400, [&](int b) {
            if (b == 0)
                p->noteOn(36, 0.8f, 0);
        });
        // Held, chop 1 plays its frames once at the recorded speed and ends.
        const Zone& one = p->state.zones[0];
        const double seconds = double(one.end - one.start) / 44100.0;
        int lastSound = 0;
        for (int i = 0; i < int(out.left.size()); ++i)
            if (std::fabs(out.left[i]) > 1e-4f)
                lastSound = i;
        EXPECT_NEAR(lastSound, seconds * 48000.0, 48);
        if (std::string(c.kind) != "sine")
            continue;
        int first = -1, last = -1, rises = 0;
        for (int i = 480; i < int(seconds * 48000.0) - 480; ++i) {
            if (out.left[i - 1] < 0.0f && out.left[i] >= 0.0f) {
                if (first < 0)
                    first = i;
                last = i;
                ++rises;
            }
        }
        ASSERT_GT(rises, 50);
        EXPECT_NEAR(double(rises - 1) * 48000.0 / double(last - first), c.hz, 0.5);
    }
}

TEST(LoadSample, SpeechRootAgreesWithAubioYin)
{
    ScratchDir dir;
    Owned p;
    const std::string path = tone(dir, "speech.wav", 44100, 0, "speech");
    double yinHz = 0;
    std::ifstream(path + ".yin") >> yinHz;
    ASSERT_GT(yinHz, 0.0);
    ASSERT_TRUE(p->loadSample(path, nullptr));
    ASSERT_TRUE(p->lastRoot.found) << p->lastRoot.voicedShare;
    // Speech glides: ours is the level-weighted median, aubio's the plain
    // median of its confident frames; they agree within a semitone and a half.
    const double yinNote = 69 + 12 * std::log2(yinHz / 440);
    EXPECT_NEAR(p->lastRoot.key + p->lastRoot.cents / 100.0, yinNote, 1.5);
}

TEST(LoadSample, AFileClaimingAnAbsurdRateIsRefusedWithinACappedAddressSpace)
{
    // 96 KB of 16-bit mono whose header claims about 2 GHz: refused with the
    // decoder's message, the model and the last root as they were, neither
    // analysis sizes anything from such a rate, and a project naming the file
    // loads without it. In a child process
    // whose address space is capped a gigabyte above what it maps, so that an
    // attempt ends it instead of the machine's memory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchDir dir;
    const std::string a4 = tone(dir, "a4.wav", 44100, 1, "sine", 440.0);
    const std::string crafted = dir.file("crafted.wav").string();
    std::ofstream(crafted, std::ios::binary) << ondrel::testfix::wavImage(2000000000u, 1, 48000);
    EXPECT_EXIT(
        {
            int code = ondrel::testfix::capAddressSpace(1ull << 30) ? 0 : 2;
            {
                Owned p;
                const bool loaded = p->loadSample(a4, nullptr);
                std::string error;
                const bool refused = !p->loadSample(crafted, &error) && error == "the file could not be decoded";
                const bool kept = p->state.zones.size() == 1 && p->state.zones[0].path == a4 && p->lastRoot.found &&
                                  p->lastRoot.key == 69 && p->getParameter(kRevision) == 1.0f;
                const std::vector<float> ramp(48000, 0.25f);
                const auto fast = SampleBuffer::build(ramp.data(), 1, 48000, 2e9, 6);
                const bool bounded = !detectRoot(*fast).found && detectBpm(*fast, crafted, 120.0) == 0.0;
                if (code == 0 && !(loaded && refused && kept && bounded))
                    code = 1;
            }
            {
                // A project naming the file loads, the file reported as undecodable.
                Owned p;
                State project;
                project.zones.push_back(Zone{});
                project.zones[0].path = crafted;
                const std::vector<uint8_t> blob = encode(project);
                if (code == 0 && !(p->loadState(blob.data(), int(blob.size())) &&
                                   p->missingReason(crafted) == "the file could not be decoded"))
                    code = 4;
            }
            std::error_code ec;
            std::filesystem::remove_all(dir.file(""), ec); // the child's own directory
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LoadSample, ReplacesTheZonesAndFitsTheChopsInChopMode)
{
    ScratchDir dir;
    Owned p;
    const std::string path = loop(dir, "groove 4.wav", 120, 4);
    State s;
    for (int i = 0; i < 3; ++i) {
        Zone z;
        z.path = "/elsewhere.wav";
        z.name = "old";
        z.keyLow = z.keyHigh = 40 + i;
        z.gainDb = -4;
        z.start = 100;
        z.end = 200;
        s.zones.push_back(z);
    }
    s.chop.by = ChopBy::Beat;
    s.chop.beatsPerChop = 0.125;
    s.chop.cuts = {5, 6};
    p->state = s;
    p->setParameter(kMode, 2);
    ASSERT_TRUE(p->loadSample(path, nullptr));
    // 4 beats at 120: Beat every half beat, 8 chops over the file.
    EXPECT_NEAR(p->state.chop.bpm, 120, 1e-3);
    EXPECT_EQ(p->state.chop.by, ChopBy::Beat);
    EXPECT_EQ(p->state.chop.beatsPerChop, 0.5);
    EXPECT_TRUE(p->state.chop.cuts.empty());
    ASSERT_EQ(p->state.zones.size(), 8u);
    EXPECT_EQ(p->state.zones[0].path, path);
    EXPECT_EQ(p->state.zones[0].gainDb, -4.0f);
    EXPECT_EQ(p->state.zones[0].start, 0);
    EXPECT_EQ(p->state.zones[7].end, 88200);

    // Classic mode: one zone over the keyboard, chop settings kept but the tempo.
    Owned q;
    q->state = s;
    ASSERT_TRUE(q->loadSample(path, nullptr));
    ASSERT_EQ(q->state.zones.size(), 1u);
    const Zone& z = q->state.zones[0];
    EXPECT_EQ(z.keyLow, 0);
    EXPECT_EQ(z.keyHigh, 127);
    EXPECT_EQ(z.velocityLow, 1);
    EXPECT_EQ(z.velocityHigh, 127);
    EXPECT_EQ(z.start, 0);
    EXPECT_EQ(z.end, -1);
    EXPECT_EQ(z.loopEnd, -1);
    EXPECT_TRUE(z.name.empty());
    EXPECT_EQ(z.gainDb, -4.0f);
    EXPECT_EQ(q->state.chop.beatsPerChop, 0.125);
    EXPECT_NEAR(q->state.chop.bpm, 120, 1e-3);

    // A file that cannot be decoded changes nothing.
    const State before = q->state;
    std::string error;
    EXPECT_FALSE(q->loadSample(dir.file("missing.wav").string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(q->state, before);
}

TEST(DetectNow, RootRetunesSpanningZonesAndTempoSetsTheChops)
{
    ScratchDir dir;
    Owned p;
    // Under a second: a root but no tempo.
    const std::string path = tone(dir, "a.wav", 44100, 0.9, "sine", 440.0 * std::pow(2.0, -10.0 / 1200.0));
    EXPECT_FALSE(p->detectRootNow().found);
    EXPECT_EQ(p->detectBpmNow(), 0.0);
    ASSERT_TRUE(p->loadSample(path, nullptr));
    State s = p->state;
    s.zones.push_back(s.zones[0]);
    s.zones[1].keyLow = s.zones[1].keyHigh = 30;
    s.zones[1].root = 30;
    s.zones[0].root = 50;
    s.zones[0].fineCents = 0;
    p->setState(s, false);
    const RootResult r = p->detectRootNow();
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.key, 69);
    EXPECT_NEAR(r.cents, -10, 2);
    EXPECT_EQ(p->state.zones[0].root, 69);
    EXPECT_NEAR(p->state.zones[0].fineCents, 10, 2);
    EXPECT_EQ(p->state.zones[1].root, 30);
    // No tempo: nothing changes, Revision stays.
    const float revision = p->getParameter(kRevision);
    EXPECT_EQ(p->detectBpmNow(), 0.0);
    EXPECT_EQ(p->getParameter(kRevision), revision);

    Owned q;
    const std::string drums = loop(dir, "d.wav", 100, 16);
    ASSERT_TRUE(q->loadSample(drums, nullptr));
    State t = q->state;
    t.chop.bpm = 0;
    q->setState(t, false);
    EXPECT_NEAR(q->detectBpmNow(), 100, 1e-3);
    EXPECT_NEAR(q->state.chop.bpm, 100, 1e-3);
    EXPECT_EQ(q->getParameter(kRevision), 2.0f);
    // Shorter than a second: no tempo.
    Owned shortOne;
    ASSERT_TRUE(shortOne->loadSample(loop(dir, "s.wav", 300, 4), nullptr));
    EXPECT_EQ(shortOne->state.chop.bpm, 0.0);
}

class FreshZones : public sampler_plugin_test::SamplerBundle {};

// A project whose zones lack their sample's rate regains rate and length;
// a lone zone over several keys also regains root and tempo.
TEST_F(FreshZones, LoneZoneRegainsRootAndTempoThroughTheBundle)
{
    ScratchDir dir;
    // Under a second: no tempo to regain.
    const std::string a = tone(dir, "a.wav", 44100, 0.9, "sine", 440.0 * std::pow(2.0, 30.0 / 1200.0));
    const std::string d = loop(dir, "d.wav", 100, 16);
    struct Case {
        const char* name;
        int zones;
        int keyLow, keyHigh;
        double storedBpm;
        int wantRoot;
        double wantFine, wantBpm;
    };
    const Case cases[] = {
        {"lone zone over the keyboard", 1, 0, 127, 0, 69, -30, 0},
        {"lone zone on one key", 1, 64, 64, 0, 60, 0, 0},
        {"two zones", 2, 0, 127, 0, 60, 0, 0},
        {"a stored tempo stays", 1, 0, 127, 90, 69, -30, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State s;
        for (int i = 0; i < c.zones; ++i) {
            Zone z;
            z.path = a;
            z.keyLow = c.keyLow;
            z.keyHigh = c.keyHigh;
            s.zones.push_back(z);
        }
        s.chop.bpm = c.storedBpm;
        auto p = create();
        ASSERT_TRUE(load(*p, s));
        State back;
        const sampler_plugin_test::Bytes b = ondrel::testfix::saved(*p);
        ASSERT_TRUE(decode(b.data(), b.size(), back));
        ASSERT_EQ(back.zones.size(), size_t(c.zones));
        EXPECT_EQ(back.zones[0].sampleRate, 44100.0);
        EXPECT_EQ(back.zones[0].sampleFrames, 39690);
        EXPECT_EQ(back.zones[0].root, c.wantRoot);
        EXPECT_NEAR(back.zones[0].fineCents, c.wantFine, 2.0);
        EXPECT_EQ(back.chop.bpm, c.wantBpm);
    }
    // The drum loop regains its tempo.
    State s;
    Zone z;
    z.path = d;
    s.zones.push_back(z);
    auto p = create();
    ASSERT_TRUE(load(*p, s));
    State back;
    const sampler_plugin_test::Bytes b = ondrel::testfix::saved(*p);
    ASSERT_TRUE(decode(b.data(), b.size(), back));
    EXPECT_NEAR(back.chop.bpm, 100, 1e-3);
}

} // namespace
} // namespace sampler_loading_test
