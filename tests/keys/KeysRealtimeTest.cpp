// The keys instrument's audio-thread calls under the real-time guard with
// its own content loaded: blocks through all four effect stages, notes from
// the host and from the editor's ring, the wheel, controllers, automation of
// every parameter, all notes off and a program change under sounding notes.
#include "KeysRig.h"
#include "RealtimeChecks.h"
#include "RtGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace keystest::realtime {
namespace {

using keys_test::kBlock;
using keys_test::Rig;

TEST(KeysRealtime, AudioThreadCallsNeitherAllocateNorLockNorCallTheSystem)
{
    ASSERT_FALSE(keys_test::contentDir().empty()) << "ONDREL_QM1_CONTENT is not set";
    Rig rig;
    ASSERT_TRUE(rig.plugin->selectPreset(9)); // Tine Wash: chorus, pan tremolo and ping-pong delay
    rig.plugin->setParameter(qm1::kDrive, 0.3f);
    rig.plugin->setParameter(qm1::kTone, 0.4f);
    std::vector<float> left(kBlock), right(kBlock);
    float* out[2] = {left.data(), right.data()};
    float peak = 0.0f;
    auto session = [&](int blocks) {
        for (int block = 0; block < blocks; ++block) {
            for (uint32_t id = 0; id < 30; ++id) {
                if (id == qm1::kPolyphony || id == qm1::kOutput)
                    continue;
                ondrel::zdp::ZdpParamInfo row;
                rig.plugin->paramInfo(int(id), row);
                rig.plugin->setParameter(id,
                                         row.minValue + (row.maxValue - row.minValue) * float((block + id) % 7) / 6.0f);
            }
            rig.plugin->setParameter(qm1::kDelayMix, 0.4f);
            rig.plugin->setParameter(qm1::kTremDepth, 0.6f);
            rig.plugin->noteOn(40 + block % 40, 0.8f, block % kBlock);
            if (block > 3)
                rig.plugin->noteOff(40 + (block - 3) % 40, 100);
            rig.plugin->pitchBend(float(block % 5) - 2.0f, 7);
            rig.plugin->controlChange(1 + block % 3, block % 128, 9);
            if (block == 40)
                rig.plugin->allNotesOff();
            rig.plugin->process(nullptr, out, kBlock);
            for (int i = 0; i < kBlock; ++i)
                peak = std::max({peak, std::fabs(left[size_t(i)]), std::fabs(right[size_t(i)])});
        }
    };
    // The editor's side: keyboard notes through the ring and a program change
    // (the wrapper loads its idle slot while these blocks run).
    for (int i = 0; i < 8; ++i)
        rig.plugin->postUiEvent(qm1::QM1Plugin::kUiNoteOn, 60 + i, 0.6f);
    std::atomic<bool> guarded{false}, changed{false}, done{false};
    std::thread ui([&] {
        while (!guarded.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        changed = rig.plugin->selectPreset(21);
        rig.plugin->postUiEvent(qm1::QM1Plugin::kUiResendBend, 0, 0.0f);
        done = true;
    });
    rtguard::Counts total;
    const rtguard::AudioThreadReport report = rtguard::runOnAudioThread([&] {
        // Unguarded first: the sanitizers' one-time checks of each dynamic
        // type make system calls of their own.
        session(10);
        rtguard::RtScope scope;
        guarded = true;
        // Blocks keep coming until the load has swapped, and a few after.
        for (int k = 0; k < 5000 && !done.load(); ++k)
            session(1);
        session(20);
        total = scope.counts();
    });
    ui.join();
    ondrel::testfix::expectRealtimeSafe(total, report.syscallsTrapped);
    EXPECT_TRUE(changed.load());
    EXPECT_GT(peak, 0.01f);
    EXPECT_TRUE(std::isfinite(peak));
}

} // namespace
} // namespace keystest::realtime
