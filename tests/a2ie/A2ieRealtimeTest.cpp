// The sound-match instrument's audio-thread calls under the real-time guard:
// a full patch (sustain, noise and layer with pitch movement, so every voice
// prepares many tables), notes held past the 16-voice limit so voices are
// stolen and retriggered, every knob changed every block, the pedal, an
// audition request and all notes off.
#include "A2ieRig.h"
#include "RealtimeChecks.h"
#include "RtGuard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace a2ierealtime {
namespace {

TEST(A2ieRealtime, AudioThreadCallsNeitherAllocateNorLockNorCallTheSystem)
{
    a2ietest::Rig rig;
    constexpr int kBlock = 256;
    std::vector<float> left(kBlock), right(kBlock);
    float* out[2] = {left.data(), right.data()};
    float peak = 0.0f;
    bool finite = true;
    auto session = [&](int first, int blocks) {
        for (int block = first; block < first + blocks; ++block) {
            for (int slot = 0; slot < a2ie::kKnobCount; ++slot)
                rig->setParameter(a2ie::knobTable()[size_t(slot)].id, float((block * 7 + slot * 3) % 11) / 10.0f);
            // A full patch whatever the sweep: sustained partials, noise and layer.
            rig->setParameter(44, 1.0f);
            rig->setParameter(64, 0.6f);
            rig->setParameter(96, 0.8f);
            rig->noteOn(36 + (block * 5) % 48, 0.8f, block % kBlock);
            rig->noteOn(36 + (block * 5) % 48, 0.5f, (block * 3) % kBlock); // the same note again
            if (block % 9 == 0)
                rig->noteOff(36 + ((block - 4) * 5) % 48, 17);
            rig->controlChange(64, block % 20 < 10 ? 127 : 0, 3);
            if (block == 30)
                rig->auditionRequest.store(61);
            if (block == 50)
                rig->allNotesOff();
            rig->process(nullptr, out, kBlock);
            for (int i = 0; i < kBlock; ++i) {
                finite = finite && std::isfinite(left[size_t(i)]) && left[size_t(i)] == right[size_t(i)];
                peak = std::max(peak, std::fabs(left[size_t(i)]));
            }
        }
    };
    rtguard::Counts total;
    const rtguard::AudioThreadReport report = rtguard::runOnAudioThread([&] {
        // Unguarded first: the sanitizers' one-time checks of each dynamic
        // type make system calls of their own.
        session(0, 4);
        rtguard::RtScope scope;
        session(4, 80);
        total = scope.counts();
    });
    ondrel::testfix::expectRealtimeSafe(total, report.syscallsTrapped);
    EXPECT_TRUE(finite);
    EXPECT_GT(peak, 0.01f);
}

} // namespace
} // namespace a2ierealtime
