// WAV reading and writing, and the generated test signals.
#include "AudioFile.h"
#include "Signals.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace ondrel::testhost;
using namespace ondrel::testhost::testing;

namespace {

TEST(AudioFileTest, ReadsPlanarAndDuplicatesMono)
{
    ScratchDir dir;
    // One channel covers duplication, two the plain case, and three shows that channels beyond
    // stereo are kept.
    for (int channels : {1, 2, 3}) {
        SCOPED_TRACE(channels);
        const auto path = dir.file("in" + std::to_string(channels) + ".wav");
        const std::vector<float> expected = makeReferenceWav(path, 32000, channels, 400);
        ASSERT_FALSE(expected.empty());
        Audio audio;
        std::string error;
        ASSERT_TRUE(AudioFile::read(path, audio, error)) << error;
        EXPECT_EQ(audio.sampleRate, 32000.0);
        // Mono is widened to two channels; three channels stay three.
        ASSERT_EQ(audio.channels.size(), size_t(std::max(2, channels)));
        ASSERT_EQ(audio.frames(), 400);
        // The reference is interleaved and Audio is planar. With three channels, frame 5 of
        // channel 2 is expected[5 * 3 + 2], or 17. With mono, c % 1 is 0, so both channels are
        // compared with the same sample.
        for (size_t c = 0; c < audio.channels.size(); ++c)
            for (size_t i = 0; i < 400; ++i)
                ASSERT_EQ(audio.channels[c][i], expected[i * size_t(channels) + c % size_t(channels)]) << c << " " << i;
    }
}

TEST(AudioFileTest, WritesFloatExactlyAndPcm24Clipped)
{
    ScratchDir dir;
    Audio audio = Audio::silence(5, 44100.0);
    // 1.5 and -2 lie beyond full scale: float must keep them, while 24-bit must clip them to 1 and
    // -1.
    audio.channels[0] = {0.0f, 0.25f, -0.5f, 1.5f, -2.0f};
    audio.channels[1] = {1e-3f, -1e-3f, 0.75f, 0.999f, -1.0f};
    std::string error;
    for (SampleFormat format : {SampleFormat::Float32, SampleFormat::Pcm24}) {
        const auto path = dir.file(format == SampleFormat::Float32 ? "f.wav" : "p.wav");
        ASSERT_TRUE(AudioFile::write(path, audio, format, error)) << error;
        int channels = 0, rate = 0;
        // Reads back through a separate helper rather than AudioFile::read, so a mistake shared by
        // reader and writer cannot cancel out.
        const std::vector<float> back = readWithSndfile(path, channels, rate);
        ASSERT_EQ(channels, 2);
        ASSERT_EQ(rate, 44100);
        ASSERT_EQ(back.size(), 10u);
        for (size_t i = 0; i < 5; ++i) {
            for (size_t c = 0; c < 2; ++c) {
                const float in = audio.channels[c][i];
                const float got = back[i * 2 + c];
                // The tolerance is two steps, about 2.4e-7. It also covers positive full scale,
                // where the highest 24-bit code is one step below 1.
                if (format == SampleFormat::Float32)
                    EXPECT_EQ(got, in);
                else // 24-bit: one step is 2^-23; full scale clips
                    EXPECT_NEAR(got, std::clamp(in, -1.0f, 1.0f), 2.0 / 8388608.0) << c << " " << i;
            }
        }
    }
}

TEST(AudioFileTest, RefusesWhatItCannotUse)
{
    ScratchDir dir;
    Audio audio;
    std::string error;
    EXPECT_FALSE(AudioFile::read(dir.file("missing.wav"), audio, error));
    EXPECT_FALSE(error.empty());
    // Cleared so that the next check proves write() set a message of its own.
    error.clear();
    EXPECT_FALSE(AudioFile::write(dir.file("none.wav"), Audio{}, SampleFormat::Float32, error));
    EXPECT_FALSE(error.empty());
    Audio ragged = Audio::silence(4, 48000.0);
    // Leaves channels of 4 and 3 samples, which share no single frame count.
    ragged.channels[1].pop_back();
    EXPECT_FALSE(AudioFile::write(dir.file("ragged.wav"), ragged, SampleFormat::Float32, error));
    // The parent folder does not exist, and write() is expected to fail rather than create it.
    EXPECT_FALSE(
        AudioFile::write(dir.file("no/such/dir.wav"), Audio::silence(4, 48000.0), SampleFormat::Float32, error));
}

TEST(SignalsTest, ClosedForms)
{
    const Audio sine = Signals::sine(1000.0, 0.01, 48000.0);
    ASSERT_EQ(sine.frames(), 480);
    // A period is 48 samples, and 7 shares no factor with 48. The 69 checked points therefore
    // visit every phase of the wave.
    for (int i = 0; i < 480; i += 7)
        EXPECT_NEAR(sine.channels[0][size_t(i)], 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0), 1e-6);
    EXPECT_EQ(sine.channels[0], sine.channels[1]);

    // 0.001 s at 48 kHz is 48 frames: a single 1 at frame 0 of both channels, then zeros.
    const Audio impulse = Signals::impulse(0.001, 48000.0);
    ASSERT_EQ(impulse.frames(), 48);
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(impulse.channels[c][0], 1.0f);
        for (size_t i = 1; i < 48; ++i)
            ASSERT_EQ(impulse.channels[c][i], 0.0f);
    }
    const Audio silence = Signals::silence(0.01, 44100.0);
    EXPECT_EQ(silence.frames(), 441);
    for (float s : silence.channels[1])
        ASSERT_EQ(s, 0.0f);
}

TEST(SignalsTest, NoiseIsSeededAndDrumsHitOnTheBeat)
{
    const Audio a = Signals::noise(0.1, 48000.0, 3);
    // The last argument is the seed: the same seed repeats the samples exactly, and another
    // changes them. Left and right also differ from each other.
    EXPECT_EQ(a.channels, Signals::noise(0.1, 48000.0, 3).channels);
    EXPECT_NE(a.channels, Signals::noise(0.1, 48000.0, 4).channels);
    EXPECT_NE(a.channels[0], a.channels[1]);
    for (float s : a.channels[0])
        ASSERT_LE(std::fabs(s), 0.5f);

    // 120 BPM: each half second opens with a hit and has decayed by its last 50 ms.
    const Audio d = Signals::drums(2.0, 48000.0);
    // Largest absolute left sample in the half-open range from, to.
    const auto peak = [&](int from, int to) {
        float p = 0.0f;
        for (int i = from; i < to; ++i)
            p = std::max(p, std::fabs(d.channels[0][size_t(i)]));
        return p;
    };
    for (int beat = 0; beat < 4; ++beat) {
        // At 48 kHz a beat is 24000 frames and 50 ms is 2400. Beat 1 must be loud in 24000 to
        // 26400 and quiet in 45600 to 48000.
        EXPECT_GT(peak(beat * 24000, beat * 24000 + 2400), 0.5f) << beat;
        EXPECT_LT(peak(beat * 24000 + 21600, beat * 24000 + 24000), 0.1f) << beat;
    }
}

// The sung line: both channels alike, its peak scaled to 0.4, each 0.5 s note
// sounding and its breath (from 0.44 s, 20 ms on, when the 90 Hz-wide
// formants have rung down by exp(-pi * 90 * 0.02), about 0.0035) quiet.
TEST(SignalsTest, VoiceSingsNotesWithBreaths)
{
    const Audio v = Signals::voice(2.0, 48000.0);
    ASSERT_EQ(v.channels.size(), 2u);
    EXPECT_EQ(v.channels[0], v.channels[1]);
    const auto peak = [&](int from, int to) {
        float p = 0.0f;
        for (int i = from; i < to; ++i)
            p = std::max(p, std::fabs(v.channels[0][size_t(i)]));
        return p;
    };
    // Covers all 2 s, 96000 frames. The comparison allows for rounding, since the peak comes from
    // scaling.
    EXPECT_FLOAT_EQ(peak(0, 96000), 0.4f);
    for (int note = 0; note < 4; ++note) {
        // Looks from 50 ms to 400 ms into the note, clear of its onset and of the breath.
        EXPECT_GT(peak(note * 24000 + 2400, note * 24000 + 19200), 0.1f) << note;
        // 22080 frames are 0.46 s, which is the breath's start plus 20 ms. A peak of 0.4 rung down
        // by 0.0035 is about 0.0014, well under the limit of 0.01.
        EXPECT_LT(peak(note * 24000 + 22080, note * 24000 + 24000), 0.01f) << note;
    }
}

TEST(SignalsTest, ByNameAcceptsTheCommandLineForms)
{
    EXPECT_TRUE(Signals::byName("sine:440", 0.01, 48000.0));
    // The frequency may be left out, but a colon with nothing after it is refused below.
    EXPECT_TRUE(Signals::byName("sine", 0.01, 48000.0));
    for (const char* name : {"noise", "drums", "voice", "impulse", "silence"})
        EXPECT_TRUE(Signals::byName(name, 0.01, 48000.0)) << name;
    // 30000 Hz lies above half the 48 kHz rate, which is 24000. "noise:3" fails because the name
    // takes no argument here, even though Signals::noise has a seed.
    for (const char* bad : {"sine:", "sine:abc", "sine:30000", "sine:-5", "noise:3", "pink", ""})
        EXPECT_FALSE(Signals::byName(bad, 0.01, 48000.0)) << bad;
}

} // namespace
