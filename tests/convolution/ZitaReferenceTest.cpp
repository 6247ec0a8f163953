// The engine beside zita-convolver, the outside reference for output and
// cost: the same 2 s stereo response and the same noise, block by block at
// 64 samples, where zita's smallest partition equals the block and neither
// adds latency. Both must agree within float rounding (1e-5 of the peak).
#include "ConvEngine.h"

#include <zita-convolver.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include <sched.h>

namespace ondrel::convzita {
namespace {

constexpr int kBlock = 64;
constexpr std::size_t kTaps = 96000; // 2 s at 48 kHz

std::vector<float> decayingNoise(std::size_t n, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> taps(n);
    for (std::size_t i = 0; i < n; ++i)
        taps[i] = noise(gen) * static_cast<float>(std::exp(-6.9 * static_cast<double>(i) / static_cast<double>(n)));
    return taps;
}

TEST(ZitaReference, TwoSecondStereoResponseAgreesAtBlock64)
{
    zdcv::IrData ir;
    ir.left = decayingNoise(kTaps, 11);
    ir.right = decayingNoise(kTaps, 12);
    const std::size_t frames = 48000;
    std::vector<float> inL = decayingNoise(frames, 21), inR = decayingNoise(frames, 22);

    zdcv::ConvEngine ours(ir);
    std::vector<float> oursL(frames), oursR(frames);

    Convproc zita;
    // One partition size, the block's: zita then runs its only level inside
    // process() and starts no thread. A level thread that is not yet waiting
    // when the first blocks come loses that level's share, however long a
    // test sleeps for it on a loaded machine.
    ASSERT_EQ(zita.configure(2, 2, kTaps, kBlock, kBlock, kBlock, 0.0f), 0);
    ASSERT_EQ(zita.impdata_create(0, 0, 1, ir.left.data(), 0, static_cast<int32_t>(kTaps)), 0);
    ASSERT_EQ(zita.impdata_create(1, 1, 1, ir.right.data(), 0, static_cast<int32_t>(kTaps)), 0);
    ASSERT_EQ(zita.start_process(0, SCHED_OTHER), 0);
    std::vector<float> zitaL(frames), zitaR(frames);

    for (std::size_t at = 0; at < frames; at += kBlock) {
        ours.process(inL.data() + at, inR.data() + at, oursL.data() + at, oursR.data() + at, kBlock);
        std::copy_n(inL.data() + at, kBlock, zita.inpdata(0));
        std::copy_n(inR.data() + at, kBlock, zita.inpdata(1));
        ASSERT_EQ(zita.process(true), 0) << "zita ran late at " << at;
        std::copy_n(zita.outdata(0), kBlock, zitaL.data() + at);
        std::copy_n(zita.outdata(1), kBlock, zitaR.data() + at);
    }
    zita.stop_process();
    while (!zita.check_stop())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    zita.cleanup();

    for (const auto& [got, want] : {std::pair{&oursL, &zitaL}, std::pair{&oursR, &zitaR}}) {
        double peak = 0.0, worst = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            peak = std::max(peak, static_cast<double>(std::abs((*want)[i])));
            worst = std::max(worst, static_cast<double>(std::abs((*got)[i] - (*want)[i])));
        }
        ASSERT_GT(peak, 0.0);
        EXPECT_LE(worst / peak, 1e-5);
    }
}

} // namespace
} // namespace ondrel::convzita
