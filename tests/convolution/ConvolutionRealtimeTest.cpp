// The engine owner's audio side under the real-time guard while its builder
// thread rebuilds: adopting, cross-fading and retiring engines neither
// allocates, frees, locks nor calls the system.
#include "ConvolutionDsp.h"
#include "RealtimeChecks.h"
#include "RtGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace ondrel::convrttest {
namespace {

TEST(ConvolutionDspRealtime, ProcessStaysRealtimeSafeWhileTheBuilderWorks)
{
    zdcv::ConvolutionDsp dsp;
    dsp.setParameter(zdcv::kMix, 60.0f);
    dsp.setParameter(zdcv::kLowCut, 150.0f);
    dsp.setParameter(zdcv::kPreDelay, 20.0f);
    dsp.prepare(48000.0, 512);
    const int picturesBefore = dsp.pictureGeneration();

    std::vector<float> inL(700), inR(700), outL(700), outR(700);
    for (std::size_t i = 0; i < inL.size(); ++i) {
        inL[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        inR[i] = static_cast<float>(std::cos(0.07 * static_cast<double>(i)));
    }
    rtguard::Counts total;
    bool finite = true;
    const rtguard::AudioThreadReport report = rtguard::runOnAudioThread([&] {
        // At least 120 blocks, and 30 more after the builder has published
        // two engines, so adoption, fade and retirement all run in scope;
        // however long the builder takes, up to a minute (a hang).
        const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        int handedOverAt = -1;
        for (int block = 0; std::chrono::steady_clock::now() < hang; ++block) {
            {
                rtguard::RtScope scope;
                if (block % 20 == 0)
                    dsp.setParameter(zdcv::kSpace, static_cast<float>((block / 20) % 8));
                dsp.setParameter(zdcv::kSize, 60.0f + static_cast<float>(block % 7) * 20.0f);
                dsp.process(inL.data(), inR.data(), outL.data(), outR.data(), block % 3 == 0 ? 700 : 64);
                const rtguard::Counts c = scope.counts();
                total.allocations += c.allocations;
                total.frees += c.frees;
                total.locks += c.locks;
                total.syscalls += c.syscalls;
            }
            for (std::size_t i = 0; i < outL.size(); ++i)
                finite = finite && std::isfinite(outL[i]) && std::isfinite(outR[i]);
            if (handedOverAt < 0 && dsp.pictureGeneration() >= picturesBefore + 2)
                handedOverAt = block;
            if (block >= 120 && handedOverAt >= 0 && block >= handedOverAt + 30)
                break;
            // Outside the scope: give the builder its passes.
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });
    ondrel::testfix::expectRealtimeSafe(total, report.syscallsTrapped);
    EXPECT_TRUE(finite);
    EXPECT_GE(dsp.pictureGeneration(), picturesBefore + 2);
}

} // namespace
} // namespace ondrel::convrttest
