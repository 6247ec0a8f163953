// The hit capture: what arms it, what a completed capture holds, and the
// hand-over to another thread through the generation count while the audio
// thread keeps capturing.
#include "TransientRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace zdtr::test {
namespace {

// Single-sample clicks of the given amplitudes at the given times (s).
Signal clicks(double sr, double seconds, const std::vector<std::pair<double, float>>& at)
{
    Signal s(size_t(seconds * sr), 0.0f);
    for (const auto& [t, a] : at)
        s[size_t(t * sr)] = a;
    return s;
}

TEST(TransientCapture, NothingIsReadyBeforeTheFirstHit)
{
    TransientDsp dsp;
    dsp.prepare(48000.0, kBlock);
    HitFrame frames[kCaptureFrames];
    EXPECT_EQ(dsp.generation(), 0);
    EXPECT_FALSE(dsp.readCapture(frames, kCaptureFrames));
    run(dsp, Signal(48000, 0.0f));
    EXPECT_FALSE(dsp.readCapture(frames, kCaptureFrames));
}

// A click of amplitude a holds peak a in exactly one frame; the frames cover
// 256 x 0.625 ms after the trigger, and the rise is positive at the start.
TEST(TransientCapture, AClickLeavesOneCompletedCaptureHoldingItsPeak)
{
    TransientDsp dsp;
    dsp.prepare(48000.0, kBlock);
    run(dsp, clicks(48000.0, 0.5, {{0.1, 0.6f}}));
    ASSERT_EQ(dsp.generation(), 1);
    HitFrame frames[kCaptureFrames];
    int32_t copied = -1;
    ASSERT_TRUE(dsp.readCapture(frames, kCaptureFrames, &copied));
    EXPECT_EQ(copied, 1);
    int holding = 0;
    for (const HitFrame& f : frames)
        holding += f.peak == 0.6f;
    EXPECT_EQ(holding, 1);
    EXPECT_EQ(std::max_element(frames, frames + kCaptureFrames,
                               [](const HitFrame& a, const HitFrame& b) { return a.peak < b.peak; })
                  ->peak,
              0.6f);
    EXPECT_GT(frames[0].ratio, 0.3f);

    // Fewer frames copy only those; no buffer or no room copies nothing.
    HitFrame few[4];
    EXPECT_TRUE(dsp.readCapture(few, 4));
    EXPECT_EQ(few[0].ratio, frames[0].ratio);
    EXPECT_FALSE(dsp.readCapture(nullptr, 4));
    EXPECT_FALSE(dsp.readCapture(few, 0));
}

TEST(TransientCapture, AQuietSignalNeverArmsHoweverSharp)
{
    TransientDsp dsp;
    dsp.prepare(48000.0, kBlock);
    // The fast envelope of this burst stays below 1e-4.
    run(dsp, hit(48000.0, 1.0, 0.1, 3000.0, 5e-5, 0.2));
    EXPECT_EQ(dsp.generation(), 0);
}

// 100 ms lies inside the 160 ms of the first capture; 500 ms later a third
// click starts a capture of its own.
TEST(TransientCapture, AHitInsideACaptureIsNotCapturedSeparately)
{
    TransientDsp dsp;
    dsp.prepare(48000.0, kBlock);
    run(dsp, clicks(48000.0, 1.0, {{0.1, 0.5f}, {0.2, 0.5f}}));
    EXPECT_EQ(dsp.generation(), 1);
    run(dsp, clicks(48000.0, 0.5, {{0.1, 0.5f}}));
    EXPECT_EQ(dsp.generation(), 2);
}

// reset() drops a capture in progress but keeps the completed one.
TEST(TransientCapture, ResetKeepsTheCompletedCapture)
{
    TransientDsp dsp;
    dsp.prepare(48000.0, kBlock);
    run(dsp, clicks(48000.0, 0.5, {{0.1, 0.4f}}));
    run(dsp, clicks(48000.0, 0.15, {{0.1, 0.8f}}));
    dsp.reset();
    run(dsp, Signal(24000, 0.0f));
    EXPECT_EQ(dsp.generation(), 1);
    HitFrame frames[kCaptureFrames];
    ASSERT_TRUE(dsp.readCapture(frames, kCaptureFrames));
    float peak = 0.0f;
    for (const HitFrame& f : frames)
        peak = std::max(peak, f.peak);
    EXPECT_EQ(peak, 0.4f);
}

// The audio thread captures hit after hit, each click of an amplitude of its
// own, as fast as it can, while another thread copies captures. Every copy
// that succeeds must hold exactly the click of the generation it names: a
// copy torn between two hits would hold another amplitude or two clicks.
TEST(TransientCapture, ConcurrentReaderOnlyEverGetsWholeCaptures)
{
    constexpr int kHits = 300;
    const auto amplitude = [](int32_t generation) { return 0.05f + float(generation % 97) * 0.009f; };
    TransientDsp dsp;
    dsp.prepare(48000.0, kBlock);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        // One click every 200 ms: each capture completes before the next.
        Signal block(9600, 0.0f);
        for (int k = 1; k <= kHits; ++k) {
            block[100] = amplitude(k);
            run(dsp, block);
        }
        done.store(true);
    });

    int whole = 0;
    int32_t last = 0;
    std::vector<HitFrame> frames(kCaptureFrames);
    while (!done.load() || last < dsp.generation()) {
        int32_t copied = 0;
        if (!dsp.readCapture(frames.data(), kCaptureFrames, &copied)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_GE(copied, last);
        last = copied;
        int holding = 0, other = 0;
        for (const HitFrame& f : frames) {
            holding += f.peak == amplitude(copied);
            other += f.peak != 0.0f && f.peak != amplitude(copied);
        }
        ASSERT_EQ(holding, 1) << "generation " << copied;
        ASSERT_EQ(other, 0) << "generation " << copied;
        ++whole;
    }
    audio.join();
    EXPECT_EQ(dsp.generation(), kHits);
    EXPECT_EQ(last, kHits);
    EXPECT_GT(whole, 0);
}

} // namespace
} // namespace zdtr::test
