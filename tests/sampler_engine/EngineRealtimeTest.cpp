// The engine's audio-thread operations under the real-time guard: no heap
// allocation or free, no lock and no system call while notes, controllers,
// auditions and program swaps are handled and blocks rendered.
#include "RealtimeChecks.h"
#include "RtGuard.h"
#include "SamplerRig.h"

#include <gtest/gtest.h>

namespace sampler_engine_test::realtime {

TEST(SamplerEngineRealtime, AudioThreadOperationsNeitherAllocateNorLockNorCallTheSystem)
{
    // One buffer serves every zone and every later program, so publishing a program between blocks
    // does not decode anything.
    auto buffer = monoBuffer(sine(220, 48000, 48000), 48000);
    std::vector<Zone> zones;
    // Neighbouring zones share six keys (zone 0 takes 0 to 25, zone 1 takes 20 to 45), so one note
    // can match two zones, and keys 126 and 127 match none.
    for (int i = 0; i < 6; ++i) {
        Zone z = wholeZone();
        z.keyLow = i * 20;
        z.keyHigh = i * 20 + 25;
        z.loopMode = i % 2 ? LoopMode::Forward : LoopMode::PingPong;
        z.loopStart = 1000;
        // Zone 5 loops 16 frames, far fewer than its 5 ms crossfade of 240 frames at 48 kHz.
        z.loopEnd = i == 5 ? 1016 : 30000;
        z.crossfadeMs = 5;
        z.chokeGroup = i == 3 ? 2 : 0;
        z.roundRobinGroup = i == 1 ? 4 : 0;
        z.layerCentre = i == 2 ? 0.5f : -1.0f;
        z.releaseStart = i == 4 ? 40000 : -1;
        z.reverse = i == 0;
        zones.push_back(z);
    }
    LiveParams live = LiveParams::fromState(State{});
    live.filterOn = true;
    live.drive = 0.3f;
    live.glideMs = 20;
    live.maxVoices = 8;
    Rig rig(48000, live);
    rig.load(zones, buffer);
    Engine& e = *rig.engine;
    std::vector<float> left(512), right(512);

    // The UI side publishes programs and posts auditions between blocks, as
    // the editor does; the audio side adopts and plays them inside the scope.
    rtguard::Counts total;
    bool trapped = false;
    for (int round = 0; round < 6; ++round) {
        State s;
        s.zones = zones;
        // Odd rounds keep three zones. The audition index round % 3 stays in 0 to 2, so it names a
        // zone in either program.
        if (round % 2)
            s.zones.resize(3);
        e.setProgram(buildProgramZones(s, [&](const std::string&) { return buffer; }));
        e.postAudition(round % 3, round % 2 == 0);
        LiveParams p = live;
        p.voiceMode = round < 3 ? 0 : (round == 3 ? 1 : 2);
        p.expressionEnabled = round % 2 == 1;
        const rtguard::AudioThreadReport report = rtguard::runOnAudioThread([&] {
            rtguard::RtScope scope;
            for (int block = 0; block < 8; ++block) {
                e.setLiveParams(p);
                // Twelve note-ons and six note-offs against eight voices force steals in mode 0.
                // The velocity stays in 1 to 127: k = 4 gives 1 + 148 % 127 = 22.
                for (int k = 0; k < 12; ++k)
                    e.noteOn((block * 17 + k * 11 + round) % 128, 1 + (k * 37) % 127, 0.0f);
                e.controlChange(1, block * 16);
                e.controlChange(11, 127 - block * 8);
                e.controlChange(64, block % 2 ? 127 : 0);
                for (int k = 0; k < 6; ++k)
                    e.noteOff((block * 17 + k * 11 + round) % 128);
                // Block 5 is odd, so the sustain pedal is down when 123 arrives.
                if (block == 5)
                    e.controlChange(123, 0);
                if (block == 7)
                    e.controlChange(120, 0);
                e.render(left.data(), right.data(), block % 2 ? 512 : 37);
            }
            // Read while the scope is still open, then added up over the six rounds.
            const rtguard::Counts c = scope.counts();
            total.allocations += c.allocations;
            total.frees += c.frees;
            total.locks += c.locks;
            total.syscalls += c.syscalls;
            total.syscallsCounted = c.syscallsCounted;
        });
        trapped = report.syscallsTrapped;
    }
    ondrel::testfix::expectRealtimeSafe(total, trapped);
    // The last block is number 7 and renders 512 frames, so the whole buffer holds its output.
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace sampler_engine_test::realtime
