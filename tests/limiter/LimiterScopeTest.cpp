// The scope ring between the audio thread and the editor: frame length,
// draining in order, dropping the oldest when the reader falls behind, reset,
// and a reader on its own thread while blocks run.
#include "LimiterRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zdl::test {
namespace {

using Frame = LimiterDsp::ScopeFrame;

// 1.5 ms at 48 kHz.
constexpr int kFrameSamples = 72;

// The peak of frame k: distinct, rising, far below any threshold.
float frameValue(int k)
{
    return float(1e-4 + k * 1e-6);
}

// Frames 0..count-1, each kFrameSamples samples of its own value.
Stereo framed(int count)
{
    std::vector<float> x(size_t(count) * kFrameSamples);
    for (int k = 0; k < count; ++k)
        std::fill_n(x.begin() + ptrdiff_t(k) * kFrameSamples, kFrameSamples, frameValue(k));
    return both(x);
}

TEST(LimiterScope, DrainsInOrderAndKeepsTheRest)
{
    auto dsp = limiter({});
    run(*dsp, framed(300), 512);
    std::vector<Frame> buf(256);
    ASSERT_EQ(dsp->drainScope(buf.data(), 256), 256);
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(buf[size_t(k)].peak, frameValue(k));
        EXPECT_EQ(buf[size_t(k)].gain, 1.0f);
    }
    ASSERT_EQ(dsp->drainScope(buf.data(), 256), 44);
    EXPECT_EQ(buf[0].peak, frameValue(256));
    EXPECT_EQ(buf[43].peak, frameValue(299));
    EXPECT_EQ(dsp->drainScope(buf.data(), 256), 0);
    EXPECT_EQ(dsp->drainScope(nullptr, 256), 0);
    EXPECT_EQ(dsp->drainScope(buf.data(), 0), 0);
}

// 3000 frames unread: the newest 2048 come back in order, 952 were dropped.
TEST(LimiterScope, OverrunKeepsTheNewest2048)
{
    auto dsp = limiter({});
    run(*dsp, framed(3000), 4096);
    std::vector<Frame> buf(4096);
    ASSERT_EQ(dsp->drainScope(buf.data(), 4096), 2048);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(buf[size_t(i)].peak, frameValue(952 + i)) << i;
    EXPECT_EQ(dsp->drainScope(buf.data(), 4096), 0);
}

// The frame's gain is the smallest gain applied within it.
TEST(LimiterScope, FramesCarryTheSmallestGain)
{
    auto dsp = limiter({{kThreshold, -12}, {kCeiling, 0}});
    run(*dsp, both(std::vector<float>(48000, 1.0f)), 512);
    std::vector<Frame> buf(2048);
    const int n = dsp->drainScope(buf.data(), 2048);
    ASSERT_GT(n, 0);
    EXPECT_NEAR(buf[size_t(n - 1)].gain, gainOf(-12), 1e-5);
    EXPECT_EQ(buf[size_t(n - 1)].peak, 1.0f);
}

TEST(LimiterScope, ResetEmptiesTheRing)
{
    auto dsp = limiter({});
    run(*dsp, framed(100), 512);
    dsp->reset();
    std::vector<Frame> buf(256);
    EXPECT_EQ(dsp->drainScope(buf.data(), 256), 0);
    run(*dsp, framed(10), 512);
    ASSERT_EQ(dsp->drainScope(buf.data(), 256), 10);
    EXPECT_EQ(buf[0].peak, frameValue(0));
}

// Blocks run on one thread while another drains as the editor's timer does.
// The producer never gets more than 1024 frames ahead, so every frame must
// arrive, once, in order.
TEST(LimiterScope, ConcurrentReaderGetsEveryFrameInOrder)
{
    constexpr int kFrames = 20000;
    auto dsp = limiter({});
    const Stereo in = framed(kFrames);
    std::vector<float> received;
    received.reserve(kFrames);
    std::atomic<int> receivedCount{0};
    std::atomic<bool> done{false};

    std::thread reader([&] {
        Frame buf[256];
        for (;;) {
            // Read before draining: an empty drain after the producer had
            // finished means nothing is left.
            const bool finished = done.load();
            const int n = dsp->drainScope(buf, 256);
            for (int i = 0; i < n; ++i)
                received.push_back(buf[i].peak);
            receivedCount.store(int(received.size()));
            if (n == 0 && finished)
                break;
            std::this_thread::yield();
        }
    });

    Stereo out{std::vector<float>(in.l.size()), std::vector<float>(in.r.size())};
    const int block = 509;
    for (int at = 0; at < in.frames(); at += block) {
        // Bounded, so a reader that loses frames fails the test instead of
        // hanging it.
        for (int spins = 0; at / kFrameSamples - receivedCount.load() > 1024 && spins < 10000000; ++spins)
            std::this_thread::yield();
        const int n = std::min(block, in.frames() - at);
        const float* src[2] = {in.l.data() + at, in.r.data() + at};
        float* dst[2] = {out.l.data() + at, out.r.data() + at};
        dsp->process(src, dst, nullptr, n);
    }
    done.store(true);
    reader.join();

    ASSERT_EQ(received.size(), size_t(kFrames));
    for (int k = 0; k < kFrames; ++k)
        ASSERT_EQ(received[size_t(k)], frameValue(k)) << k;
}

// An unpaced producer overruns a slow reader: frames get lost, but those
// that arrive are never duplicated, torn or out of order.
TEST(LimiterScope, OverrunUnderAConcurrentReaderStaysInOrder)
{
    constexpr int kFrames = 30000;
    auto dsp = limiter({});
    const Stereo in = framed(kFrames);
    std::vector<float> received;
    received.reserve(kFrames);
    std::atomic<bool> done{false};

    std::thread reader([&] {
        Frame buf[64];
        int rounds = 0;
        for (;;) {
            const bool last = done.load();
            const int n = dsp->drainScope(buf, 64);
            for (int i = 0; i < n; ++i)
                received.push_back(buf[i].peak);
            if (last && n == 0)
                break;
            // Falls behind now and then.
            if (++rounds % 50 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    run(*dsp, in, 256);
    done.store(true);
    reader.join();

    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), frameValue(kFrames - 1));
    for (size_t i = 1; i < received.size(); ++i)
        ASSERT_LT(received[i - 1], received[i]) << i;
    for (float v : received) {
        const int k = int(std::lround((double(v) - 1e-4) / 1e-6));
        ASSERT_EQ(v, frameValue(k));
    }
}

} // namespace
} // namespace zdl::test
