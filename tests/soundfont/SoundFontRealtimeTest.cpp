// The player's audio-thread calls under the real-time guard with an SFZ file
// loaded and notes sounding through its reverb bus: blocks, notes, the wheel,
// controllers and automation of every parameter.
#include "RealtimeChecks.h"
#include "RtGuard.h"
#include "SoundFontRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace soundfont_test::realtime {

namespace {

TEST(SoundFontRealtime, AudioThreadCallsNeitherAllocateNorLockNorCallTheSystem)
{
    Scratch s("realtime");
    s.wav("sine.wav", sineFrames(440.0, 48000.0, 9600));
    PluginRig rig;
    ASSERT_TRUE(rig->openSfzFile(s.write("rt.sfz", "<region> sample=sine.wav loop_mode=loop_continuous effect1=50\n"
                                                   "<effect> bus=fx1 fx1tomain=100 type=fverb reverb_wet=30\n")
                                     .c_str()));
    float peak = 0.0f;
    rtguard::Counts total;
    auto session = [&](int blocks) {
        for (int block = 0; block < blocks; ++block) {
            for (uint32_t id = 0; id < 11; ++id) {
                ondrel::zdp::ZdpParamInfo row;
                rig->paramInfo(int(id), row);
                rig->setParameter(id, row.minValue + (row.maxValue - row.minValue) * float((block + id) % 7) / 6.0f);
            }
            rig->setParameter(6, 0.0f);
            rig->setParameter(8, 0.0f);
            rig->noteOn(40 + block % 40, 0.8f, block % 512);
            if (block > 3)
                rig->noteOff(40 + (block - 3) % 40, 100);
            rig->pitchBend(float(block % 5) - 2.0f, 7);
            rig->controlChange(1 + block % 3, block % 128, 9);
            if (block == 40)
                rig->allNotesOff();
            for (float v : rig.block())
                peak = std::max(peak, std::fabs(v));
        }
    };
    const rtguard::AudioThreadReport report = rtguard::runOnAudioThread([&] {
        // Unguarded first: the sanitizers' one-time checks of each dynamic
        // type make system calls of their own.
        session(10);
        rtguard::RtScope scope;
        session(60);
        total = scope.counts();
    });
    ondrel::testfix::expectRealtimeSafe(total, report.syscallsTrapped);
    EXPECT_GT(peak, 0.01f);
    EXPECT_TRUE(std::isfinite(peak));
}

} // namespace

} // namespace soundfont_test::realtime
