// Long files past a load's whole-decode budget stream on the engine's own
// thread (the rigs here mostly set the budget to 0, so that files of a few
// seconds stream): a voice plays a generated file past its preload exactly
// as the whole-decoded image plays, with the audio side under the real-time
// guard; a slow feed leaves gaps faded in and out, never a click, a skipped
// frame or a read of undecoded frames (the undecoded part is poisoned for
// the address sanitizer). A tail no voice reads is freed after a while and
// decoded again when a note asks for it.
#include "RealtimeChecks.h"
#include "RtGuard.h"
#include "SfzRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <unistd.h>

namespace sfzengine_test::stream {

constexpr int kFrames = 96000; // 2 s, well past the 8192 preloaded frames
// The engine's default volume controller (100 / 127), squared.
const float kVolume = float((100.0 / 127.0) * (100.0 / 127.0));

// An engine whose long files stream, however small the load.
struct StreamRig : SfzRig {
    StreamRig() { synth.setWholeDecodeBudget(0); }
};

struct LongFile {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("sfzstream_" + std::to_string(::getpid()));
    std::vector<float> samples;

    explicit LongFile(std::vector<float> s) : samples(std::move(s))
    {
        std::filesystem::create_directories(dir);
        const std::vector<char> wav = floatWav(samples, 1, 48000);
        std::ofstream(dir / "long.wav", std::ios::binary).write(wav.data(), std::streamsize(wav.size()));
    }
    ~LongFile() { std::filesystem::remove_all(dir); }
    std::string sfzPath() const { return (dir / "long.sfz").string(); }
};

std::vector<float> chirp()
{
    std::vector<float> v(static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const double t = i / 48000.0;
        v[size_t(i)] = float(0.8 * std::sin(2.0 * M_PI * (200.0 * t + 150.0 * t * t)));
    }
    return v;
}

constexpr const char* kRegion = "<region> sample=long.wav pitch_keycenter=60 ampeg_release=0.001\n";

// Renders `frames` in host blocks, each under the guard; `between` runs off
// the audio thread after every block.
template <typename Between> Rendered renderGuarded(SfzSynth& synth, int key, int frames, Between between)
{
    Rendered out{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
    rtguard::Counts total;
    bool trapped = true;
    for (int done = 0; done < frames; done += kBlock) {
        const rtguard::AudioThreadReport report = rtguard::runOnAudioThread([&] {
            rtguard::RtScope scope;
            if (done == 0 && key >= 0)
                synth.noteOn(0, key, 127);
            synth.renderBlock(out.left.data() + done, out.right.data() + done, std::min(kBlock, frames - done));
            const rtguard::Counts c = scope.counts();
            total.allocations += c.allocations;
            total.frees += c.frees;
            total.locks += c.locks;
            total.syscalls += c.syscalls;
        });
        trapped = trapped && report.syscallsTrapped;
        between();
    }
    ondrel::testfix::expectRealtimeSafe(total, trapped);
    return out;
}

TEST(SfzStreaming, LongFilePlaysAsTheWholeDecodedImage)
{
    const LongFile file(chirp());
    // The same samples as a memory image are decoded whole.
    SfzRig whole;
    whole.add("long.wav", file.samples);
    ASSERT_TRUE(whole.load(kRegion, file.sfzPath()).parsed);
    StreamRig streamed;
    ASSERT_TRUE(streamed.load(kRegion, file.sfzPath()).parsed);

    struct Case {
        int key;
        int frames; // rendered
    };
    for (const Case c : {Case{60, kFrames + 2048}, Case{67, 66000}, Case{48, 100000}}) {
        SCOPED_TRACE(c.key);
        whole.synth.noteOn(0, c.key, 127);
        const Rendered reference = whole.render(c.frames);
        // A feed that keeps up: the stream is complete before the voice leaves the preload.
        const Rendered out = renderGuarded(streamed.synth, c.key, c.frames, [&] {
            for (int wait = 0; wait < 2000 && streamed.synth.pendingStreams() > 0; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        ASSERT_EQ(out.left, reference.left);
        ASSERT_EQ(out.right, reference.right);
        if (c.key == 60) { // at the key centre the file itself plays, at unity gain and pan
            for (int i = 0; i < kFrames; i += 97)
                ASSERT_NEAR(out.left[size_t(i)], kVolume * file.samples[size_t(i)], 2e-6) << i;
        }
        whole.synth.allSoundOff();
        streamed.synth.allSoundOff();
    }
}

// An instrument whose long files decode within the budget together holds
// them whole from its load: it plays at once however fast the blocks come,
// where a streamed file waits for its thread. A byte less, and both stream.
TEST(SfzStreaming, LongFilesWithinTheBudgetPlayWholeFromTheLoad)
{
    const LongFile file(chirp());
    const std::vector<char> wav = floatWav(chirp(), 1, 48000);
    std::ofstream(file.dir / "second.wav", std::ios::binary).write(wav.data(), std::streamsize(wav.size()));
    SfzRig whole;
    whole.add("long.wav", file.samples);
    ASSERT_TRUE(whole.load(kRegion, file.sfzPath()).parsed);
    whole.synth.noteOn(0, 60, 127);
    const Rendered reference = whole.render(kFrames + 2048);
    const int64_t both = 2 * int64_t(kFrames) * int64_t(sizeof(float));
    for (const int64_t budget : {both, both - 1}) {
        SCOPED_TRACE(budget);
        SfzRig rig;
        rig.synth.setWholeDecodeBudget(budget);
        // 128 frames every 10 ms: a streamed file falls far behind the blocks.
        rig.synth.setStreamPacing(128, 10);
        ASSERT_TRUE(rig.load(std::string(kRegion) + "<region> sample=second.wav key=62\n", file.sfzPath()).parsed);
        const Rendered out = renderGuarded(rig.synth, 60, kFrames + 2048, [] {});
        if (budget == both) {
            ASSERT_EQ(out.left, reference.left);
            ASSERT_EQ(out.right, reference.right);
            EXPECT_EQ(rig.synth.pendingStreams(), 0);
        } else {
            EXPECT_NE(out.left, reference.left) << "the stream kept up with the blocks";
            EXPECT_EQ(rig.synth.pendingStreams(), 1);
        }
    }
}

TEST(SfzStreaming, SlowFeedLeavesFadedGapsWithoutClicksOrSkippedFrames)
{
    // A ramp: every frame's value says which frame of the file it is.
    std::vector<float> ramp(static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        ramp[size_t(i)] = float(i + 1) / float(kFrames);
    const LongFile file(ramp);
    StreamRig rig;
    // 128 frames every 10 ms: far slower than the blocks come.
    rig.synth.setStreamPacing(128, 10);
    ASSERT_TRUE(rig.load(kRegion, file.sfzPath()).parsed);
    Rendered out;
    // Until the voice ends: the feed takes 7.5 s however fast the blocks render.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; (round == 0 || rig.synth.activeVoices() > 0) && std::chrono::steady_clock::now() < deadline;
         ++round) {
        const Rendered part = renderGuarded(rig.synth, round == 0 ? 60 : -1, 24576, [] {});
        out.left.insert(out.left.end(), part.left.begin(), part.left.end());
        out.right.insert(out.right.end(), part.right.begin(), part.right.end());
    }
    const int frames = int(out.left.size());

    // Gaps: silent runs between sounding frames.
    int gaps = 0, sounding = 0, lastSounding = -1;
    for (int i = 0; i < frames; ++i) {
        const float y = out.left[size_t(i)];
        ASSERT_TRUE(std::isfinite(y)) << i;
        ASSERT_EQ(y, out.right[size_t(i)]) << i;
        if (y != 0.0f) {
            gaps += lastSounding >= 0 && lastSounding < i - 1 ? 1 : 0;
            ++sounding;
            lastSounding = i;
        }
    }
    float largestStep = 0.0f;
    for (int i = 1; i <= lastSounding; ++i)
        largestStep = std::max(largestStep, std::abs(out.left[size_t(i)] - out.left[size_t(i) - 1]));
    EXPECT_GT(gaps, 0) << "the feed never fell behind";
    ASSERT_LT(lastSounding, frames - 1) << "the voice never reached the end";
    // A fade spans one sub-block: the ramp (about 0.6 high) moves by at most
    // 0.6 / 32 a frame into or out of a gap, where a cut would jump by up to
    // 0.6 (the drop at the file's end is not counted).
    EXPECT_LT(largestStep, kVolume / 32.0f + 1e-3f);
    // Every frame of the file sounds once (a fade-in's first frame is at gain 0).
    EXPECT_LE(sounding, kFrames);
    EXPECT_GE(sounding, kFrames - gaps);
    // The voice reached the file's end at full level.
    EXPECT_NEAR(out.left[size_t(lastSounding)], kVolume, 1e-5);
}

TEST(SfzStreaming, FileAskedForGoesAheadOfOneDecodedInAdvance)
{
    // Decoded in advance at 4096 frames every 10 ms, 40 s take over 4.6 s.
    const LongFile file(std::vector<float>(size_t(48000 * 40), 0.25f));
    const std::vector<char> wav = floatWav(chirp(), 1, 48000);
    std::ofstream(file.dir / "asked.wav", std::ios::binary).write(wav.data(), std::streamsize(wav.size()));
    StreamRig rig;
    rig.synth.setStreamPacing(4096, 10);
    ASSERT_TRUE(rig.load("<region> sample=long.wav lokey=60 hikey=60\n<region> sample=asked.wav lokey=62 hikey=62\n",
                         file.sfzPath())
                    .parsed);
    // The thread is into the first file when the second is asked for.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    renderGuarded(rig.synth, 62, kBlock, [] {});
    ASSERT_EQ(rig.synth.pendingStreams(), 1);
    // Its 24 stretches take about 0.25 s.
    const auto start = std::chrono::steady_clock::now();
    while (rig.synth.pendingStreams() > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.synth.pendingStreams(), 0) << "the file asked for waited for the whole of the other";
}

TEST(SfzStreaming, FileCutShortWhileStreamingPlaysSilenceFromTheCut)
{
    std::vector<float> ramp(static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        ramp[size_t(i)] = float(i + 1) / float(kFrames);
    const LongFile file(ramp);
    StreamRig rig;
    rig.synth.setStreamPacing(4096, 10);
    ASSERT_TRUE(rig.load(kRegion, file.sfzPath()).parsed);
    // 44 header bytes, then 40000 of the 96000 frames the header declares.
    constexpr int kCut = 40000;
    std::filesystem::resize_file(file.dir / "long.wav", 44 + 4 * kCut);
    const Rendered out = renderGuarded(rig.synth, 60, kFrames + 2048, [&] {
        for (int wait = 0; wait < 2000 && rig.synth.pendingStreams() > 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int i = 0; i < kFrames + 2048; ++i) {
        ASSERT_TRUE(std::isfinite(out.left[size_t(i)])) << i;
        if (i < kCut - 2) {
            ASSERT_NEAR(out.left[size_t(i)], kVolume * ramp[size_t(i)], 1e-6) << i;
        } else if (i >= kCut + 2) {
            ASSERT_EQ(out.left[size_t(i)], 0.0f) << i;
        }
    }
    EXPECT_EQ(rig.synth.activeVoices(), 0);
}

std::vector<std::string> threadIds()
{
    std::vector<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.push_back(entry.path().filename().string());
    return ids;
}

long voluntarySwitches(const std::string& tid)
{
    std::ifstream status("/proc/self/task/" + tid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(24));
    return -1;
}

// Waits up to 10 s for the count of whole decoded tails to become `count`.
bool awaitHeld(SfzSynth& synth, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (synth.heldStreams() != count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return synth.heldStreams() == count;
}

TEST(SfzStreaming, ThreadRestsOnceEveryFileIsWholeAndTheFilePlaysOn)
{
    const LongFile file(chirp());
    const std::vector<std::string> before = threadIds();
    StreamRig rig;
    ASSERT_TRUE(rig.load(kRegion, file.sfzPath()).parsed);
    std::string streamer;
    for (const std::string& id : threadIds())
        if (std::find(before.begin(), before.end(), id) == before.end())
            streamer = id;
    ASSERT_FALSE(streamer.empty());
    ASSERT_TRUE(awaitHeld(rig.synth, 1));
    // Watching for idle tails, not spinning: a few wake-ups a second where a
    // millisecond poll would make a thousand.
    const long switches = voluntarySwitches(streamer);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(voluntarySwitches(streamer) - switches, 20);
    const Rendered out = renderGuarded(rig.synth, 60, kFrames, [] {});
    for (int i = 0; i < kFrames; i += 97)
        ASSERT_NEAR(out.left[size_t(i)], kVolume * file.samples[size_t(i)], 2e-6) << i;
}

TEST(SfzStreaming, TailIsKeptWhileReadAndReleasedWhenIdleThenPlaysIdentically)
{
    const LongFile file(chirp());
    SfzRig whole;
    whole.add("long.wav", file.samples);
    ASSERT_TRUE(whole.load(kRegion, file.sfzPath()).parsed);
    StreamRig streamed;
    constexpr int kReleaseMs = 150;
    streamed.synth.setStreamReleaseAfter(kReleaseMs);
    ASSERT_TRUE(streamed.load(kRegion, file.sfzPath()).parsed);
    // Never played: decoded in advance, then released.
    ASSERT_TRUE(awaitHeld(streamed.synth, 1));
    ASSERT_TRUE(awaitHeld(streamed.synth, 0)) << "an unused tail was kept";

    for (const int key : {60, 67, 60}) {
        SCOPED_TRACE(key);
        whole.synth.noteOn(0, key, 127);
        const Rendered reference = whole.render(kFrames + 2048);
        // Blocks paced so that the note outlasts the release time several
        // times over: a tail a voice reads stays.
        int blocks = 0;
        const Rendered out = renderGuarded(streamed.synth, key, kFrames + 2048, [&] {
            for (int wait = 0; wait < 2000 && streamed.synth.pendingStreams() > 0; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (++blocks % 8 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(kReleaseMs / 6));
        });
        ASSERT_EQ(out.left, reference.left);
        ASSERT_EQ(out.right, reference.right);
        EXPECT_EQ(streamed.synth.activeVoices(), 0);
        ASSERT_TRUE(awaitHeld(streamed.synth, 0)) << "the tail outlived its last voice";
    }
}

TEST(SfzStreaming, VoicePausedPastTheReleaseWaitsForItsTailAgain)
{
    std::vector<float> ramp(static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        ramp[size_t(i)] = float(i + 1) / float(kFrames);
    const LongFile file(ramp);
    StreamRig rig;
    rig.synth.setStreamReleaseAfter(300);
    ASSERT_TRUE(rig.load(kRegion, file.sfzPath()).parsed);
    const auto keepUp = [&] {
        for (int wait = 0; wait < 2000 && rig.synth.pendingStreams() > 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Well past the preload, then the host stops rendering.
    constexpr int kBefore = 24576;
    const Rendered before = renderGuarded(rig.synth, 60, kBefore, keepUp);
    for (int i = 0; i < kBefore; ++i)
        ASSERT_NEAR(before.left[size_t(i)], kVolume * ramp[size_t(i)], 1e-6) << i;
    ASSERT_TRUE(awaitHeld(rig.synth, 0)) << "a tail nobody read for the release time was kept";
    // The voice finds its tail gone: it waits (silent) until it is decoded again, then plays to the end.
    float last = 0.0f;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (rig.synth.activeVoices() > 0 && std::chrono::steady_clock::now() < deadline) {
        const Rendered part = renderGuarded(rig.synth, -1, 8192, keepUp);
        for (size_t i = 0; i < part.left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(part.left[i]) && std::abs(part.left[i]) <= kVolume + 1e-6f) << i;
            last = part.left[i] != 0.0f ? part.left[i] : last;
        }
    }
    EXPECT_EQ(rig.synth.activeVoices(), 0);
    EXPECT_NEAR(last, kVolume, 1e-5) << "the voice did not reach the file's end";
}

TEST(SfzStreaming, NotesStartingWhileTailsAreReleasedReadNoFreedFrames)
{
    // Released as soon as one look of the thread finds no reader: notes start
    // and stop around the releases. A read of a freed tail would trap under
    // the address sanitizer; what plays stays finite and bounded.
    const LongFile file(chirp());
    StreamRig rig;
    rig.synth.setStreamReleaseAfter(0);
    ASSERT_TRUE(rig.load(kRegion, file.sfzPath()).parsed);
    int releasedSeen = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // An octave up, the voice leaves the 8192-frame preload after 8 blocks.
        const Rendered out = renderGuarded(rig.synth, 72, kBlock * (4 + round % 16), [] {});
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::abs(out.left[i]) <= 1.0f) << i;
        rig.synth.allSoundOff();
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 3));
        releasedSeen += rig.synth.heldStreams() == 0 ? 1 : 0;
    }
    EXPECT_GT(releasedSeen, 0) << "no round met a released tail";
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
    const LongFile file(tone);
    const char* text = "<region> sample=long.wav pitch_keycenter=60 cutoff=8000 fil_type=lpf_2p\n";
    struct Case {
        const char* name;
        bool image; // decoded whole from memory, else streamed from the file
    };
    for (const Case c : {Case{"whole", true}, Case{"streamed", false}}) {
        SCOPED_TRACE(c.name);
        StreamRig rig;
        if (c.image)
            rig.add("long.wav", tone);
        ASSERT_TRUE(rig.load(text, file.sfzPath()).parsed);
        const Rendered out = renderGuarded(rig.synth, 60, kFrames, [&] {
            for (int wait = 0; wait < 2000 && rig.synth.pendingStreams() > 0; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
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

TEST(SfzStreaming, FilesAreDecodedInAdvanceOnlyWithinTheBudgetAndTheRestWhenAsked)
{
    // Four long files, each a constant saying which it is; decoded, one takes
    // kFrames floats, and the budget holds two and a half of them.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sfzbudget_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Remove {
        std::filesystem::path dir;
        ~Remove() { std::filesystem::remove_all(dir); }
    } remove{dir};
    std::string text;
    for (int f = 0; f < 4; ++f) {
        const std::vector<char> wav = floatWav(std::vector<float>(size_t(kFrames), 0.1f * float(f + 1)), 1, 48000);
        const std::string name = "long" + std::to_string(f) + ".wav";
        std::ofstream(dir / name, std::ios::binary).write(wav.data(), std::streamsize(wav.size()));
        text += "<region> sample=" + name + " key=" + std::to_string(60 + f) + " ampeg_release=0.001\n";
    }
    StreamRig rig;
    rig.synth.setStreamPrefetchBudget(int64_t(kFrames) * int64_t(sizeof(float)) * 5 / 2);
    ASSERT_TRUE(rig.load(text, (dir / "budget.sfz").string()).parsed);
    ASSERT_TRUE(awaitHeld(rig.synth, 2));
    // The thread has stopped there: the third file would pass the budget.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(rig.synth.heldStreams(), 2) << "files were decoded in advance past the budget";

    // A voice on the last file asks for it and plays it whole, past the budget.
    const Rendered out = renderGuarded(rig.synth, 63, kFrames, [&] {
        for (int wait = 0; wait < 2000 && rig.synth.pendingStreams() > 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int i = 0; i < kFrames; i += 97)
        ASSERT_NEAR(out.left[size_t(i)], kVolume * 0.4f, 2e-6) << i;
    EXPECT_EQ(rig.synth.heldStreams(), 3);
}

} // namespace sfzengine_test::stream
