// The engine's blocks under the real-time guard while the room, the source
// and listener, decay, damping, diffusion and the switches move: the lazy
// rebuilds of the taps and the late network allocate nothing, take no lock
// and make no system call.
#include "RealtimeChecks.h"
#include "ReverbDsp.h"
#include "RtGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zdr::realtimetest {

TEST(ReverbRealtime, BlocksThatMoveTheRoomNeitherAllocateNorLockNorCallTheSystem)
{
    ReverbDsp dsp;
    dsp.prepare(48000.0, 512);
    std::vector<float> in(512), left(512), right(512);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.05f * float(i)) * 0.5f;
    rtguard::Counts total;
    const rtguard::AudioThreadReport report = rtguard::runOnAudioThread([&] {
        rtguard::RtScope scope;
        for (int block = 0; block < 60; ++block) {
            const float t = float(block) / 60.0f;
            dsp.setParameter(kRoomWidth, 2.0f + 28.0f * t);
            dsp.setParameter(kRoomDepth, 40.0f - 38.0f * t);
            dsp.setParameter(kRoomHeight, 2.0f + 13.0f * t);
            dsp.setParameter(kSourceX, -1.0f + 2.0f * t);
            dsp.setParameter(kListenerZ, 1.0f - 2.0f * t);
            dsp.setParameter(kDecay, 0.2f + 11.8f * t);
            dsp.setParameter(kDamping, t);
            dsp.setParameter(kDiffusion, block % 3 == 0 ? 0.0f : t);
            dsp.setParameter(kHighQuality, float(block % 2));
            dsp.setParameter(kTailOnly, float((block / 4) % 2));
            dsp.setParameter(kPreDelay, 200.0f * t);
            dsp.process(in.data(), in.data(), left.data(), right.data(), block % 2 == 0 ? 512 : 77);
        }
        total = scope.counts();
    });
    ondrel::testfix::expectRealtimeSafe(total, report.syscallsTrapped);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(left[i]));
        ASSERT_TRUE(std::isfinite(right[i]));
    }
}

} // namespace zdr::realtimetest
