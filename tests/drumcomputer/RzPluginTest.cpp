// The drum computer plug-in: tables, notes and their labels, folder kits and
// their loudness, swing from the transport and the host's musical position,
// pad hits and the retirement of replaced folder kits.
#include "RzRig.h"

#include <QCoreApplication>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace rzplugin_test {
namespace {

using rztest::constant;
using rztest::firstSound;
using rztest::RzRig;
using rztest::TempDir;
using rztest::writeWav;

TEST(RzPlugin, ParameterTableAndStoreRule)
{
    RzRig rig;
    ondrel::zdp::ZdpParamInfo info{};
    EXPECT_FALSE(rig->paramInfo(68, info));
    EXPECT_FALSE(rig->paramInfo(-1, info));
    ASSERT_TRUE(rig->paramInfo(15, info));
    EXPECT_STREQ(info.name, "Hat Room Send");
    EXPECT_EQ(info.id, 27u);
    ASSERT_TRUE(rig->paramInfo(67, info));
    EXPECT_STREQ(info.name, "Revision");
    EXPECT_EQ(info.flags, 3u);
    EXPECT_EQ(rzcomp::paramInfoById(4), nullptr);
    EXPECT_EQ(rzcomp::paramInfoById(128), nullptr);
    EXPECT_EQ(rig->getParameter(0), -3.0f);
    EXPECT_EQ(rig->getParameter(11), 1.0f);
    struct Case {
        uint32_t id;
        float value;
        float stored;
    };
    for (const Case c : {Case{120, 2.6f, 3.0f}, Case{120, 2.4f, 2.0f}, Case{120, -1.0f, 0.0f}, Case{121, 90.0f, 75.0f},
                         Case{8, std::nanf(""), -5.0f}, Case{8, -INFINITY, -5.0f}, Case{127, 12.5f, 13.0f},
                         Case{5, 1.0f, 0.0f}, Case{200, 1.0f, 0.0f}}) {
        RzRig r;
        r->setParameter(c.id, c.value);
        EXPECT_EQ(r->getParameter(c.id), c.stored) << c.id << " " << c.value;
    }
}

TEST(RzPlugin, NoteLabelsOnlyOnPrimaryNotes)
{
    RzRig rig;
    struct Case {
        int note;
        bool labelled;
        const char* name;
        uint32_t colour;
    };
    for (const Case c : {Case{36, true, "Kick", 0xC8381E}, Case{35, false, "", 0}, Case{42, true, "Hat", 0xE09A3C},
                         Case{46, false, "", 0}, Case{69, true, "Cabasa", 0xA9ABAE}, Case{70, false, "", 0},
                         Case{63, true, "Hi Conga", 0x6FB3A0}, Case{60, false, "", 0}, Case{-1, false, "", 0},
                         Case{128, false, "", 0}}) {
        ondrel::zdp::ZdpNoteInfo info{};
        EXPECT_EQ(rig->noteInfo(c.note, info), c.labelled) << c.note;
        if (c.labelled) {
            EXPECT_STREQ(info.name, c.name);
            EXPECT_EQ(info.color, c.colour);
            EXPECT_EQ(info.hasColor, 1);
        }
    }
    for (int note = 0; note < 128; ++note) {
        const bool sounds = (note >= 35 && note <= 51) || note == 54 || note == 56 || note == 57 || note == 59 ||
                            (note >= 62 && note <= 64) || note == 69 || note == 70;
        EXPECT_EQ(rzcomp::voiceForNote(note) >= 0, sounds) << note;
    }
}

TEST(RzPlugin, FactoryKitsAreLoaded)
{
    RzRig rig;
    for (int kit = 0; kit < 3; ++kit) {
        rig->setParameter(rzcomp::kKitId, float(kit));
        for (int v = 0; v < rzcomp::kVoiceCount; ++v) {
            const rzcomp::Sound& s = rig->currentKit()[size_t(v)];
            ASSERT_NE(s.data, nullptr) << kit << " " << v;
            const double seconds = double(s.frames) / s.sampleRate;
            EXPECT_GE(seconds, 0.079) << kit << " " << v;
            EXPECT_LE(seconds, kit == 0 ? 1.3 : 4.0) << kit << " " << v;
        }
    }
    EXPECT_EQ(rig->currentKit()[7].tune, 3.0f);
    rig->setParameter(rzcomp::kKitId, 3.0f);
    EXPECT_EQ(rig->currentKit()[0].data, nullptr);
}

TEST(RzPlugin, FileStemsMatchVoices)
{
    struct Case {
        const char* stem;
        int voice;
    };
    for (const Case c : {Case{"kick", 0}, Case{"BD", 0}, Case{"Bass Drum", 0}, Case{"BD 01", -1}, Case{"sd", 1},
                         Case{"RimShot", 2}, Case{"HiHat", 3}, Case{"hi-hat", -1}, Case{"CHH", 3}, Case{"tom", 7},
                         Case{"TomH", 6}, Case{"toml", 8}, Case{"Conga Lo", 10}, Case{"cowb", 12}, Case{"tamb", 13},
                         Case{"Shaker", 14}, Case{"", -1}, Case{"kick ", -1}}) {
        EXPECT_EQ(rzcomp::voiceForFileStem(c.stem), c.voice) << c.stem;
    }
}

TEST(RzPlugin, FolderKitTakesTheBytewiseFirstRegularFileOfEachVoice)
{
    TempDir dir;
    writeWav(dir.file("kick.wav"), constant(0.5f, 3000), 48000);
    writeWav(dir.file("Kick.WAV"), constant(0.5f, 1000), 48000);
    writeWav(dir.file("BD 01.wav"), constant(0.5f, 500), 48000);
    writeWav(dir.file("Hat.aif.wav"), constant(0.5f, 500), 48000);
    writeWav(dir.file(".wav"), constant(0.5f, 500), 48000);
    writeWav(dir.file("clap.txt"), constant(0.5f, 500), 48000);
    // Not regular files: a directory and a fifo named after drums.
    std::filesystem::create_directory(dir.file("snare.wav"));
    ASSERT_EQ(mkfifo(dir.file("ride.wav").c_str(), 0600), 0);
    writeWav(dir.file("Tom.wav"), constant(0.5f, 700), 44100);

    RzRig rig;
    std::string error;
    ASSERT_TRUE(rig->setKitFolder(dir.path, &error)) << error;
    EXPECT_EQ(rig->loadedCount(), 2);
    rig->setParameter(rzcomp::kKitId, 3.0f);
    const rzcomp::Kit& kit = rig->currentKit();
    EXPECT_EQ(kit[0].frames, 1000);
    EXPECT_EQ(kit[7].frames, 700);
    EXPECT_EQ(kit[7].sampleRate, 44100.0);
    for (int v : {1, 3, 5, 11})
        EXPECT_EQ(kit[size_t(v)].data, nullptr) << v;

    TempDir none;
    writeWav(none.file("BD 01.wav"), constant(0.5f, 500), 48000);
    EXPECT_FALSE(rig->setKitFolder(none.path, &error));
    EXPECT_EQ(error, "No file in that folder is named after a drum (kick, snare, hat and so on).");
    EXPECT_EQ(rig->kitFolder(), none.path);
}

TEST(RzPlugin, FolderKickIsNormalisedToTheLoudest50ms)
{
    // A 100 Hz sine of peak 0.1: RMS 0.0707, so the loudest window reaches
    // -14 dB RMS before the peak limit (10x) does.
    std::vector<float> x(size_t(0.5 * 48000));
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = float(0.1 * std::sin(2.0 * std::numbers::pi * 100.0 * double(n) / 48000.0));
    TempDir dir;
    writeWav(dir.file("kick.wav"), x, 48000);
    RzRig rig;
    ASSERT_TRUE(rig->setKitFolder(dir.path, nullptr));
    rig->setParameter(rzcomp::kKitId, 3.0f);
    rig->noteOn(36, 1.0f, 0);
    const std::vector<float> y = rig.renderLeft(9600);
    double sum = 0.0;
    for (float v : y)
        sum += double(v) * v;
    const double rms = std::sqrt(sum / double(y.size()));
    EXPECT_NEAR(rms, 0.19952623 * std::pow(10.0, -3.0 / 20.0), 0.0005);
}

struct SwingCase {
    int64_t at;      // the note's frame from the start of playback
    int64_t heardAt; // its first sound
    double tempo;
    bool playing;
};

// Plays one kick at `at` in blocks of `blockSize`, the host's position
// advancing; returns the frame of the first sound.
int64_t swungStart(RzRig& rig, const SwingCase& c, int blockSize)
{
    rig.host.tempo = c.tempo;
    rig.host.playing = c.playing;
    rig.host.samplePosition = 0.0;
    int64_t done = 0;
    const int64_t total = 16000;
    while (done < total) {
        const int n = int(std::min<int64_t>(blockSize, total - done));
        if (c.at >= done && c.at < done + n)
            rig->noteOn(36, 1.0f, int(c.at - done));
        rig.block(n);
        const int first = firstSound(rig.left);
        if (first >= 0)
            return done + first;
        done += n;
    }
    return -1;
}

TEST(RzPlugin, ShuffleDelaysOddSixteenthsAtEveryBlockSize)
{
    TempDir dir;
    writeWav(dir.file("kick.wav"), constant(0.5f, 24000), 48000);
    // 120 BPM at 48 kHz: a sixteenth is 6000 frames, Shuffle 75 delays by half of it.
    for (const SwingCase c :
         {SwingCase{6000, 9000, 120.0, true}, SwingCase{12000, 12000, 120.0, true}, SwingCase{6000, 6000, 0.0, true},
          SwingCase{6000, 6000, 120.0, false}, SwingCase{5000, 5000, 120.0, true}}) {
        for (const int blockSize : {1, 64, 512, 1024}) {
            RzRig rig;
            ASSERT_TRUE(rig->setKitFolder(dir.path, nullptr));
            rig->setParameter(rzcomp::kKitId, 3.0f);
            rig->setParameter(rzcomp::kShuffleId, 75.0f);
            EXPECT_EQ(swungStart(rig, c, blockSize), c.heardAt) << c.at << " " << c.tempo << " " << blockSize;
        }
    }
}

// A transport that gives no usable position swings nothing: the note at
// offset 100 sounds at 100, where a swung one would sound at 3100.
TEST(RzPlugin, NoSwingWithoutAFinitePositionAndTempo)
{
    TempDir dir;
    writeWav(dir.file("kick.wav"), constant(0.5f, 24000), 48000);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double position;
        double tempo;
    };
    RzRig rig;
    ASSERT_TRUE(rig->setKitFolder(dir.path, nullptr));
    rig->setParameter(rzcomp::kKitId, 3.0f);
    rig->setParameter(rzcomp::kShuffleId, 75.0f);
    rig.host.playing = true;
    // The last: both finite, but the position in quarter notes overflows.
    for (const Case c :
         {Case{nan, 120.0}, Case{inf, 120.0}, Case{-inf, 120.0}, Case{0.0, inf}, Case{nan, nan}, Case{1e306, 1000.0}}) {
        rig->reset();
        rig.host.tempo = c.tempo;
        rig.host.samplePosition = c.position;
        rig->noteOn(36, 1.0f, 100);
        rig.block(1024);
        EXPECT_EQ(firstSound(rig.left), 100) << c.position << " " << c.tempo;
    }
}

// A host's musical position a sixteenth ahead of the transport's.
int aheadBySixteenth(double out[3], double samplePosition, double sampleRate, double tempo)
{
    out[0] = samplePosition * tempo / (60.0 * sampleRate) + 0.25;
    return 1;
}

TEST(RzPlugin, ShuffleFollowsTheHostsMusicalPositionPublishedAsANumber)
{
    TempDir dir;
    writeWav(dir.file("kick.wav"), constant(0.5f, 24000), 48000);
    const auto address = quintptr(&aheadBySixteenth);
    struct Case {
        QVariant property;
        int64_t heardAt; // of a note at 12000, an even sixteenth by the transport
    };
    for (const Case& c : {Case{QVariant(qulonglong(address)), 15000}, Case{QVariant::fromValue(address), 15000},
                          Case{QVariant(QString::number(address)), 12000}, Case{QVariant(qulonglong(0)), 12000},
                          Case{QVariant(), 12000}}) {
        qApp->setProperty("zdpHostMusicalPosition", c.property);
        for (const int blockSize : {64, 1024}) {
            RzRig rig;
            ASSERT_TRUE(rig->setKitFolder(dir.path, nullptr));
            rig->setParameter(rzcomp::kKitId, 3.0f);
            rig->setParameter(rzcomp::kShuffleId, 75.0f);
            EXPECT_EQ(swungStart(rig, SwingCase{12000, 0, 120.0, true}, blockSize), c.heardAt)
                << c.property.typeName() << " " << blockSize;
        }
    }
    qApp->setProperty("zdpHostMusicalPosition", QVariant());
}

TEST(RzPlugin, LateNotesAreCarriedAndPadsHitAtBlockStart)
{
    TempDir dir;
    writeWav(dir.file("kick.wav"), constant(0.5f, 4800), 48000);
    writeWav(dir.file("hat.wav"), constant(0.5f, 4800), 48000);
    RzRig rig;
    ASSERT_TRUE(rig->setKitFolder(dir.path, nullptr));
    rig->setParameter(rzcomp::kKitId, 3.0f);
    rig->noteOn(36, 1.0f, 100);
    rig.block(64);
    EXPECT_EQ(firstSound(rig.left), -1);
    rig.block(64);
    EXPECT_EQ(firstSound(rig.left), 36);
    EXPECT_EQ(rig->hitCount(0), 1);

    RzRig pads;
    ASSERT_TRUE(pads->setKitFolder(dir.path, nullptr));
    pads->setParameter(rzcomp::kKitId, 3.0f);
    pads->padHit(3);
    pads.block(64);
    EXPECT_EQ(firstSound(pads.left), 0);
    EXPECT_EQ(pads->hitCount(3), 1);
    EXPECT_EQ(pads->hitCount(0), 0);
}

// All notes off ends every sounding hit with the 3 ms fade of a retrigger
// (144 samples at 48 kHz); a swung note still waiting is dropped and a note
// queued for the next block still plays.
TEST(RzPlugin, AllNotesOffFadesEverySoundingHitOverThreeMilliseconds)
{
    for (int kit = 0; kit < rzcomp::kFolderKit; ++kit) {
        RzRig rig;
        rig->setParameter(rzcomp::kKitId, float(kit));
        for (int note : {49, 51, 42, 36}) // crash, ride, hat, kick
            rig->noteOn(note, 1.0f, 0);
        rig.block(4800);
        EXPECT_GT(std::fabs(rig.left.back()) + std::fabs(rig.right.back()), 1e-4f) << "kit " << kit << " rings";
        rig->allNotesOff();
        rig.block(480);
        for (int i = 144; i < 480; ++i)
            ASSERT_EQ(rig.left[size_t(i)], 0.0f) << "kit " << kit << " sample " << i;
        EXPECT_EQ(rig.left, rig.right) << "both sides end together";
    }

    RzRig queued;
    queued->noteOn(38, 1.0f, 10);
    queued->allNotesOff();
    queued.block(480);
    EXPECT_EQ(firstSound(queued.left), 10);
}

// The gated room is an ambience, not a note: all notes off leaves it to
// close as the Gate says. At Gate 0.45 it holds 0.12 x 12.5^0.45 = 0.374 s
// after the onset, falls 60 dB in twice that and then decays 60 dB in 0.1 s,
// so from 1.25 s after the hits it is below -90 dBFS.
TEST(RzPlugin, AllNotesOffLeavesTheRoomToCloseAsTheGateSays)
{
    RzRig rig;
    rig->setParameter(rzcomp::kRoomId, 0.5f);
    rig->setParameter(rzcomp::kGateId, 0.45f);
    for (int note : {49, 38, 36})
        rig->noteOn(note, 1.0f, 0);
    rig.block(4800);
    rig->allNotesOff();
    rig.block(57600);
    for (int i = 55200; i < 57600; ++i)
        ASSERT_LT(std::max(std::fabs(rig.left[size_t(i)]), std::fabs(rig.right[size_t(i)])), 3.2e-5f)
            << 0.1 + i / 48000.0 << " s after the hits";
}

TEST(RzPlugin, ReplacedFolderKitsAreFreedOnceNothingPlaysThem)
{
    TempDir a, b;
    writeWav(a.file("kick.wav"), constant(0.5f, 4800), 48000);
    writeWav(b.file("kick.wav"), constant(0.5f, 4800), 48000);
    RzRig rig;
    ASSERT_TRUE(rig->setKitFolder(a.path, nullptr));
    rig->setParameter(rzcomp::kKitId, 3.0f);
    rig->noteOn(36, 1.0f, 0);
    rig.block(256);
    ASSERT_TRUE(rig->setKitFolder(b.path, nullptr));
    EXPECT_EQ(rig->retiredKits(), 1u);
    for (int i = 0; i < 4; ++i)
        rig.block(256);
    rig->reclaim();
    EXPECT_EQ(rig->retiredKits(), 1u) << "the first kit's kick still plays";
    for (int i = 0; i < 20; ++i)
        rig.block(256);
    rig->reclaim();
    EXPECT_EQ(rig->retiredKits(), 0u);
    // Ten replacements in a row keep only what blocks may still read.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(rig->setKitFolder(i % 2 ? a.path : b.path, nullptr));
        rig.block(64);
        rig.block(64);
    }
    rig->reclaim();
    EXPECT_LE(rig->retiredKits(), 1u);
}

} // namespace
} // namespace rzplugin_test
