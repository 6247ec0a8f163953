// Long files stream per voice: the preload from memory, the rest through the
// voice's ring, filled by the engine's reader threads. Each test drives the
// readers deterministically: after every block it waits until they have
// filled what the voices let them (awaitStreams), or holds them to play a
// disk that falls behind. A streamed note plays exactly as the same file
// decoded whole from memory, with the audio side under the real-time guard.
#include "RealtimeChecks.h"
#include "RtGuard.h"
#include "SfzRig.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <unistd.h>

namespace sfzengine_test::stream {

constexpr int kFrames = 96000; // 2 s: the preload, then several rings' worth
// The engine's default volume controller (100 / 127), squared.
const float kVolume = float((100.0 / 127.0) * (100.0 / 127.0));

enum class Format { Float, Pcm16, Pcm24, Flac16, Flac24 };

struct FormatCase {
    Format format;
    const char* name;
    int sf;
    double quantum; // the step of the format's values
};

constexpr FormatCase kFormats[] = {
    {Format::Float, "float WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1e-7},
    {Format::Pcm16, "16-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768.0},
    {Format::Pcm24, "24-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608.0},
    {Format::Flac16, "16-bit FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768.0},
    {Format::Flac24, "24-bit FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608.0},
};

const FormatCase& formatOf(Format f)
{
    return *std::find_if(std::begin(kFormats), std::end(kFormats), [f](const FormatCase& c) { return c.format == f; });
}

// A folder of sample files written through libsndfile, removed afterwards.
struct Files {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sfzstream_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Files() { std::filesystem::create_directories(dir); }
    ~Files() { std::filesystem::remove_all(dir); }
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    // `interleaved` frames of `channels` at 48 kHz.
    void write(const std::string& name, const std::vector<float>& interleaved, int channels, Format format,
               int rate = 48000) const
    {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = formatOf(format).sf;
        SNDFILE* f = sf_open((dir / name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        sf_writef_float(f, interleaved.data(), sf_count_t(interleaved.size()) / channels);
        sf_close(f);
    }
    std::vector<char> bytes(const std::string& name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string sfz() const { return (dir / "test.sfz").string(); }
};

// A rising tone per channel (the right a fifth above), different at every frame.
std::vector<float> chirp(int frames, int channels, double from = 200.0)
{
    std::vector<float> v(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double t = i / 48000.0, f0 = from * (c == 0 ? 1.0 : 1.5);
            v[size_t(i) * size_t(channels) + size_t(c)] = float(0.8 * std::sin(2.0 * M_PI * (f0 * t + 150.0 * t * t)));
        }
    return v;
}

// Every frame's value says which frame of the file it is.
std::vector<float> ramp(int frames)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[size_t(i)] = float(i + 1) / float(frames);
    return v;
}

// An engine whose long files stream however few, with the real-time guard
// around every block; `between` runs after each one, outside the guard.
struct StreamRig : SfzRig {
    rtguard::Counts total;
    bool trapped = true;

    explicit StreamRig(int64_t extraPreload = kExtraPreloadBytes) { synth.setPreloadBudgets(0, extraPreload); }

    template <typename Between> Rendered play(int frames, Between between, int block = kBlock)
    {
        Rendered out{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
        // One audio thread for the take; only the blocks are under the guard.
        const rtguard::AudioThreadReport report = rtguard::runOnAudioThread([&] {
            for (int done = 0; done < frames; done += block) {
                {
                    rtguard::RtScope scope;
                    synth.renderBlock(out.left.data() + done, out.right.data() + done, std::min(block, frames - done));
                    const rtguard::Counts c = scope.counts();
                    total.allocations += c.allocations;
                    total.frees += c.frees;
                    total.locks += c.locks;
                    total.syscalls += c.syscalls;
                }
                between(done + block);
            }
        });
        trapped = trapped && report.syscallsTrapped;
        return out;
    }
    // The readers keep up: everything the voices can take is filled after each block.
    Rendered play(int frames, int block = kBlock)
    {
        return play(
            frames, [this](int) { synth.awaitStreams(); }, block);
    }
    ~StreamRig() { ondrel::testfix::expectRealtimeSafe(total, trapped); }
};

TEST(SfzStreaming, LongFilePlaysAsTheWholeDecodedFile)
{
    struct Case {
        Format format;
        int channels;
        int key;            // pitch_keycenter 60: 96 and 108 read 8 and 16 frames a frame
        const char* extra;  // opcodes
        int releaseAt;      // frame of the note-off; -1: held
        int block = kBlock; // the streamed take's host blocks (the reference's are kBlock)
    };
    const Case cases[] = {
        {Format::Float, 1, 60, "", -1},
        {Format::Pcm16, 2, 60, "", -1},
        {Format::Pcm24, 1, 60, "", -1},
        {Format::Flac16, 2, 60, "", -1},
        {Format::Flac24, 1, 60, "", -1},
        {Format::Pcm16, 1, 67, "", -1},
        {Format::Flac16, 1, 48, "", -1},
        {Format::Float, 2, 96, "", -1},
        {Format::Flac24, 1, 108, "", -1},
        // Host blocks of one frame and ones that split sub-blocks, and blocks
        // that read a quarter of a ring an octave up.
        {Format::Flac16, 2, 60, "", -1, 1},
        {Format::Float, 1, 60, "", -1, 37},
        {Format::Pcm16, 2, 72, "", -1, 4096},
        // A voice that starts far into the file, and a sustain loop whose release plays the tail.
        {Format::Pcm24, 2, 60, "offset=50000 offset_random=1000", -1},
        {Format::Flac16, 1, 60, "loop_mode=loop_sustain loop_start=20000 loop_end=30000 ampeg_release=1", 48000},
    };
    for (const Case& c : cases) {
        const FormatCase& format = formatOf(c.format);
        SCOPED_TRACE(std::string(format.name) + " key " + std::to_string(c.key) + " blocks of " +
                     std::to_string(c.block) + " " + c.extra);
        const Files files;
        const std::vector<float> source = chirp(kFrames, c.channels);
        files.write("long.wav", source, c.channels, c.format);
        const std::string text =
            std::string("<region> sample=long.wav pitch_keycenter=60 ampeg_release=0.001 ") + c.extra + "\n";
        // The reference: the same bytes as a memory image, decoded whole.
        SfzRig whole;
        whole.images.emplace_back("long.wav", files.bytes("long.wav"));
        ASSERT_TRUE(whole.load(text, files.sfz()).parsed);
        StreamRig streamed;
        ASSERT_TRUE(streamed.load(text, files.sfz()).parsed);
        ASSERT_GT(streamed.synth.streamBytes(), 0) << "the file did not stream";

        // An octave down takes twice as long.
        const int frames = (c.key < 60 ? 2 * kFrames : kFrames) + 2048;
        const int releaseBlock = c.releaseAt / kBlock * kBlock;
        for (SfzSynth* s : {&whole.synth, &streamed.synth})
            s->noteOn(0, c.key, 127);
        Rendered reference{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
        for (int done = 0; done < frames; done += kBlock) {
            if (done == releaseBlock && c.releaseAt >= 0)
                whole.synth.noteOff(c.releaseAt - done, c.key, 0);
            whole.synth.renderBlock(reference.left.data() + done, reference.right.data() + done,
                                    std::min(kBlock, frames - done));
        }
        const Rendered out = streamed.play(
            frames,
            [&](int next) {
                streamed.synth.awaitStreams();
                if (next == releaseBlock && c.releaseAt >= 0)
                    streamed.synth.noteOff(c.releaseAt - next, c.key, 0);
            },
            c.block);
        ASSERT_EQ(out.left, reference.left);
        ASSERT_EQ(out.right, reference.right);
        if (c.key == 60 && c.extra[0] == '\0') // at the key centre the file itself plays, at unity gain and pan
            for (int i = 0; i < kFrames; i += 89)
                for (int ch = 0; ch < c.channels; ++ch)
                    ASSERT_NEAR((ch == 0 ? out.left : out.right)[size_t(i)],
                                kVolume * source[size_t(i) * size_t(c.channels) + size_t(ch)], 2.0 * format.quantum)
                        << i;
        EXPECT_EQ(streamed.synth.activeVoices(), 0);
    }
}

// A load whose long files decode within the whole-preload budget together
// holds them whole: it plays at once however fast the blocks come. A byte
// less, and both stream.
TEST(SfzStreaming, FewLongFilesArePreloadedWholeAndPlayAtAnyPace)
{
    const Files files;
    const std::vector<float> file = chirp(kFrames, 1);
    files.write("long.wav", file, 1, Format::Float);
    files.write("second.wav", file, 1, Format::Float);
    const std::string text = "<region> sample=long.wav key=60\n<region> sample=second.wav key=62\n";
    const int64_t both = 2 * int64_t(kFrames) * int64_t(sizeof(float));
    for (const int64_t budget : {both, both - 1}) {
        SCOPED_TRACE(budget);
        StreamRig rig;
        rig.synth.setPreloadBudgets(budget, kExtraPreloadBytes);
        ASSERT_TRUE(rig.load(text, files.sfz()).parsed);
        EXPECT_EQ(rig.synth.streamBytes() == 0, budget == both);
        // The disk gives nothing: only what the load read plays.
        rig.synth.holdStreams(true);
        rig.synth.noteOn(0, 60, 127);
        const Rendered out = rig.play(kFrames, [](int) {});
        const int heard = int(std::count_if(out.left.begin(), out.left.end(), [](float y) { return y != 0.0f; }));
        if (budget == both)
            EXPECT_GE(heard, kFrames - 2);
        else
            EXPECT_LE(heard, int(kPreloadFrames));
    }
}

TEST(SfzStreaming, VoiceStartingPastThePreloadWaitsForItsFirstChunkThenPlaysEveryFrameInOrder)
{
    const Files files;
    const std::vector<float> file = ramp(kFrames);
    files.write("long.wav", file, 1, Format::Float);
    StreamRig rig(0); // the offset is not preloaded
    ASSERT_TRUE(rig.load("<region> sample=long.wav pitch_keycenter=60 offset=60000\n", files.sfz()).parsed);
    rig.synth.noteOn(0, 60, 127);
    const Rendered out = rig.play(kFrames);
    // The first block waits for the chunk (asked for by the note), then the
    // voice fades in over one 32-frame sub-block from frame 60000 on.
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ(out.left[size_t(i)], 0.0f) << i;
    for (int k = 0; k < kFrames - 60000; ++k) {
        const double gain = std::min(1.0, k / 32.0);
        ASSERT_NEAR(out.left[size_t(kBlock + k)], kVolume * gain * file[size_t(60000 + k)], 1e-6) << k;
    }
    EXPECT_EQ(rig.synth.activeVoices(), 0);
}

TEST(SfzStreaming, DiskFallingBehindLeavesAFadedGapWithoutClicksOrSkippedFrames)
{
    const Files files;
    const std::vector<float> file = ramp(kFrames);
    files.write("long.wav", file, 1, Format::Float);
    StreamRig rig;
    ASSERT_TRUE(rig.load("<region> sample=long.wav pitch_keycenter=60 ampeg_release=0.001\n", files.sfz()).parsed);
    // The disk gives nothing until frame 30000 has been rendered, then keeps up.
    rig.synth.holdStreams(true);
    rig.synth.noteOn(0, 60, 127);
    const Rendered out = rig.play(kFrames + 16384, [&](int next) {
        if (next >= 30000)
            rig.synth.holdStreams(false);
        rig.synth.awaitStreams();
    });
    int gaps = 0, sounding = 0, lastSounding = -1;
    float largestStep = 0.0f;
    for (int i = 0; i < int(out.left.size()); ++i) {
        const float y = out.left[size_t(i)];
        ASSERT_TRUE(std::isfinite(y)) << i;
        if (y != 0.0f) {
            gaps += lastSounding >= 0 && lastSounding < i - 1 ? 1 : 0;
            ++sounding;
            lastSounding = i;
        }
        if (i > 0 && i <= lastSounding)
            largestStep = std::max(largestStep, std::abs(y - out.left[size_t(i) - 1]));
    }
    EXPECT_EQ(gaps, 1);
    // The preload (16384 frames) played at once, and the gap lasted until the disk came back.
    EXPECT_NEAR(out.left[16000], kVolume * file[16000], 1e-6);
    EXPECT_EQ(out.left[20000], 0.0f);
    // A fade spans one sub-block: the ramp (about 0.07 there) moves by at
    // most its height over 32 frames, where a cut would jump by all of it.
    EXPECT_LT(largestStep, kVolume * 0.25f / 32.0f);
    // Every frame of the file sounds once (a fade-in's first frame is at gain 0).
    EXPECT_LE(sounding, kFrames);
    EXPECT_GE(sounding, kFrames - gaps);
    // The voice reached the file's end at full level.
    EXPECT_NEAR(out.left[size_t(lastSounding)], kVolume, 1e-5);
    EXPECT_EQ(rig.synth.activeVoices(), 0);
}

TEST(SfzStreaming, SixtyFourVoicesStartTogetherAndStealingMidStreamPlaysAsWholeFiles)
{
    constexpr int kLength = 72000;
    const Files files;
    std::string text;
    for (int f = 0; f < 8; ++f) {
        const std::string name = "v" + std::to_string(f) + ".flac";
        files.write(name, chirp(kLength, 1, 100.0 + 37.0 * f), 1, Format::Flac16);
        text += "<region> sample=" + name + " lokey=" + std::to_string(24 + 8 * f) +
                " hikey=" + std::to_string(31 + 8 * f) + " pitch_keycenter=" + std::to_string(28 + 8 * f) +
                " ampeg_release=0.001\n";
    }
    struct Case {
        const char* name;
        int voices;
    };
    for (const Case c : {Case{"64 at once", 64}, Case{"16 voices, stolen mid-stream", 16}}) {
        SCOPED_TRACE(c.name);
        SfzRig whole;
        for (int f = 0; f < 8; ++f) {
            const std::string name = "v" + std::to_string(f) + ".flac";
            whole.images.emplace_back(name, files.bytes(name));
        }
        StreamRig streamed;
        for (SfzRig* rig : {static_cast<SfzRig*>(&whole), static_cast<SfzRig*>(&streamed)}) {
            rig->synth.setNumVoices(c.voices);
            ASSERT_TRUE(rig->load(text, files.sfz()).parsed);
        }
        const int64_t bytesAfterLoad = streamed.synth.streamBytes();
        // 64 keys in the first block; with 16 voices the later ones take
        // over voices playing past their preload.
        const auto notes = [&](SfzSynth& s, int block) {
            for (int k = 0; k < 64; ++k)
                if (c.voices == 64 ? block == 0 : block == k / 16 * 48)
                    s.noteOn(k % 16 * 16, 24 + k, 100);
        };
        const int frames = kLength + 48 * 3 * kBlock;
        Rendered reference{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
        for (int done = 0, block = 0; done < frames; done += kBlock, ++block) {
            notes(whole.synth, block);
            whole.synth.renderBlock(reference.left.data() + done, reference.right.data() + done,
                                    std::min(kBlock, frames - done));
        }
        notes(streamed.synth, 0);
        const Rendered out = streamed.play(frames, [&](int next) {
            streamed.synth.awaitStreams();
            notes(streamed.synth, next / kBlock);
        });
        ASSERT_EQ(out.left, reference.left);
        ASSERT_EQ(out.right, reference.right);
        // Nothing grows with what is played: the rings were there from the load.
        EXPECT_EQ(streamed.synth.streamBytes(), bytesAfterLoad);
        const int64_t preloads = 8 * (int64_t(kPreloadFrames) + 2 * SampleData::kPad) * int64_t(sizeof(float));
        EXPECT_LE(bytesAfterLoad, preloads + int64_t(c.voices) * (int64_t{512} << 10));
    }
}

TEST(SfzStreaming, FileChangedAfterTheLoadPlaysSilencePastWhatIsLeft)
{
    struct Case {
        const char* name;
        int keeps; // frames of the file that still play
        void (*change)(const Files&);
    };
    const Case cases[] = {
        {"cut short", 40000,
         [](const Files& f) {
             // The frames start after the "data" chunk's header.
             const std::vector<char> bytes = f.bytes("long.wav");
             const auto data = std::search(bytes.begin(), bytes.end(), std::begin("data"), std::end("data") - 1);
             std::filesystem::resize_file(f.dir / "long.wav", uintmax_t(data - bytes.begin()) + 8 + 4 * 40000);
         }},
        {"removed", int(kPreloadFrames), [](const Files& f) { std::filesystem::remove(f.dir / "long.wav"); }},
        {"now stereo", int(kPreloadFrames),
         [](const Files& f) { f.write("long.wav", std::vector<float>(size_t(kFrames) * 2, 0.5f), 2, Format::Float); }},
        {"now at another rate", int(kPreloadFrames),
         [](const Files& f) {
             f.write("long.wav", std::vector<float>(size_t(kFrames), 0.5f), 1, Format::Float, 44100);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Files files;
        const std::vector<float> file = ramp(kFrames);
        files.write("long.wav", file, 1, Format::Float);
        StreamRig rig;
        ASSERT_TRUE(rig.load("<region> sample=long.wav pitch_keycenter=60\n", files.sfz()).parsed);
        c.change(files);
        rig.synth.noteOn(0, 60, 127);
        const Rendered out = rig.play(kFrames + 2048);
        for (int i = 0; i < kFrames + 2048; ++i) {
            ASSERT_TRUE(std::isfinite(out.left[size_t(i)])) << i;
            if (i < c.keeps - 2)
                ASSERT_NEAR(out.left[size_t(i)], kVolume * file[size_t(i)], 1e-6) << i;
            else if (i >= c.keeps + 2)
                ASSERT_EQ(out.left[size_t(i)], 0.0f) << i;
        }
        EXPECT_EQ(rig.synth.activeVoices(), 0);
    }
}

TEST(SfzStreaming, LoopBeyondThePreloadBudgetIsPlayedThroughWithANote)
{
    const Files files;
    const std::vector<float> file = ramp(kFrames);
    files.write("long.wav", file, 1, Format::Float);
    const char* text = "<region> sample=long.wav pitch_keycenter=60 loop_mode=loop_continuous loop_start=20000 "
                       "loop_end=30000\n";
    StreamRig rig(0);
    const SfzSynth::LoadResult result = rig.load(text, files.sfz());
    ASSERT_TRUE(result.parsed);
    ASSERT_TRUE(std::any_of(result.diagnostics.begin(), result.diagnostics.end(), [](const Diagnostic& d) {
        return d.message.find("loop") != std::string::npos && d.message.find("long.wav") != std::string::npos;
    }));
    rig.synth.noteOn(0, 60, 127);
    const Rendered out = rig.play(kFrames + 2048);
    for (int i = 0; i < kFrames; i += 7)
        ASSERT_NEAR(out.left[size_t(i)], kVolume * file[size_t(i)], 1e-6) << i;
    EXPECT_EQ(rig.synth.activeVoices(), 0);
}

TEST(SfzStreaming, NonFiniteFramesPlayAsSilenceWholeOrStreamed)
{
    // A 1 kHz tone with NaN and infinities, through a low-pass that a single
    // non-finite frame would poison for good.
    std::vector<float> tone = sineFrames(1000.0, 48000.0, kFrames);
    for (const int at : {100, 20000, 50000})
        tone[size_t(at)] = std::numeric_limits<float>::quiet_NaN();
    tone[20001] = std::numeric_limits<float>::infinity();
    tone[50001] = -std::numeric_limits<float>::infinity();
    const Files files;
    files.write("long.wav", tone, 1, Format::Float);
    const char* text = "<region> sample=long.wav pitch_keycenter=60 cutoff=8000 fil_type=lpf_2p\n";
    for (const bool image : {true, false}) {
        SCOPED_TRACE(image ? "whole" : "streamed");
        StreamRig rig;
        if (image)
            rig.images.emplace_back("long.wav", files.bytes("long.wav"));
        ASSERT_TRUE(rig.load(text, files.sfz()).parsed);
        rig.synth.noteOn(0, 60, 127);
        const Rendered out = rig.play(kFrames);
        float tail = 0.0f;
        for (int i = 0; i < kFrames; ++i) {
            ASSERT_TRUE(std::isfinite(out.left[size_t(i)]) && std::isfinite(out.right[size_t(i)])) << i;
            if (i >= kFrames - 4800)
                tail = std::max(tail, std::abs(out.left[size_t(i)]));
        }
        // The tone still sounds at the end (about 0.62 high).
        EXPECT_GT(tail, 0.3f);
    }
}

} // namespace sfzengine_test::stream
