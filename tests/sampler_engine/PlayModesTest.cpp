/*
 * Plays notes through the engine held by a Rig and compares the rendered frames, or a player's
 * state, with values worked out by hand. A test fills LiveParams and a Zone, loads the zone with a
 * mono buffer, sends noteOn and then runs a number of frames. Output gathers in left from the
 * first run on, so a note started before it has its frame n at left[n]. The last test drives the
 * engine from two threads instead, and leans on a sanitizer for what its expectations can't see.
 */
#include "SamplerRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace sampler_engine_test::play_modes {
namespace {

// Every frame gets its own value, so an exact match tells which source frame was played. It starts
// at 1 / frames rather than 0: with 1000 frames, frame 0 is 0.001 and can't be mistaken for
// silence.
std::vector<float> ramp(int frames)
{
    std::vector<float> r(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        r[size_t(i)] = float(i + 1) / float(frames);
    return r;
}

} // namespace

TEST(SamplerPlayModes, DirectionsAndLoopsCopyTheirFrames)
{
    const std::vector<float> x = ramp(1000);
    struct Case {
        const char* name;
        bool reverse;
        LoopMode loop;
        int64_t start, end, loopStart, loopEnd;
        std::vector<int> frames; // source frame of output frames 3, 4, ...
    };
    // Lists n source frames from a start and a step: seq(996, -1, 500) is 996, 995, ... 497.
    // Reverse play of 1000 frames starts at 999, so output frame 3 reads 996.
    auto seq = [](int from, int step, int n) {
        std::vector<int> v;
        for (int i = 0; i < n; ++i)
            v.push_back(from + step * i);
        return v;
    };
    std::vector<int> pingPong;
    // Frames 3.. forward to 119, then back from 120 - (pos - 120) ... folding at 100 and 120.
    for (int n = 3; n < 200; ++n) {
        int pos = n;
        // One there-and-back trip over the 20-frame loop takes 40 frames. At n = 120, u is 20 and
        // the result 120; n = 121 gives 119, n = 139 gives 101, and n = 140 turns round at 100.
        // Both ends are thus read once per trip.
        if (pos >= 120) {
            int u = (pos - 100) % 40;
            pos = u < 20 ? 100 + u : 120 - (u - 20);
        }
        pingPong.push_back(pos);
    }
    const Case cases[] = {
        {"reverse plays from the end backwards", true, LoopMode::Off, 0, -1, 0, -1, seq(996, -1, 500)},
        {"a region plays its frames", false, LoopMode::Off, 300, 600, 0, -1, seq(303, 1, 290)},
        {"ping-pong folds at both loop points", false, LoopMode::PingPong, 0, -1, 100, 120, pingPong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zone z = wholeZone();
        z.reverse = c.reverse;
        z.loopMode = c.loop;
        z.start = c.start;
        z.end = c.end;
        z.loopStart = c.loopStart;
        z.loopEnd = c.loopEnd;
        Rig rig;
        rig.load(std::vector<Zone>{z}, monoBuffer(x, 48000));
        rig.engine->noteOn(60, 127, 0.0f);
        // Three frames more than the list, because the comparison leaves out the first three,
        // which the short attack still scales.
        rig.run(int(c.frames.size()) + 3);
        for (size_t i = 0; i < c.frames.size(); ++i)
            ASSERT_EQ(rig.left[i + 3], x[size_t(c.frames[i])]) << i + 3;
    }
}

TEST(SamplerPlayModes, NoteOffRulesPerMode)
{
    struct Case {
        const char* name;
        // The cases use mode 0 for classic, 1 for one-shot and 2 for chop; chopPlays 1 makes a
        // chop last while held, 0 to its end.
        int mode, chopPlays;
        bool loop;
        bool releasedOnNoteOff; // envelopes enter release
    };
    const Case cases[] = {
        {"classic releases", 0, 0, false, true},
        {"one-shot ignores note-off", 1, 0, false, false},
        {"one-shot ignores the loop too", 1, 0, true, false},
        {"chop to end ignores note-off", 2, 0, false, false},
        {"chop while held releases", 2, 1, false, true},
        {"a looping chop releases", 2, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveParams live = plainLive();
        live.mode = c.mode;
        live.chopPlays = c.chopPlays;
        Zone z = wholeZone();
        if (c.loop) {
            z.loopMode = LoopMode::Forward;
            z.loopStart = 100;
            z.loopEnd = 20000;
        }
        Rig rig(48000, live);
        rig.load(std::vector<Zone>{z}, monoBuffer(sine(100, 48000, 48000), 48000));
        rig.engine->noteOn(60, 127, 0.0f);
        rig.run(64);
        // In a fresh engine the first note takes player 0. The reference is kept across the next
        // run to see the same player after the note-off.
        const Engine::Player& p = rig.engine->players[0];
        // The mode is copied into the player as an int, and one-shot must drop the loop there: the
        // looping one-shot case expects 0 although its zone says Forward.
        EXPECT_EQ(p.loopMode, c.mode == 1 ? 0 : z.loopMode == LoopMode::Forward ? 1 : 0);
        rig.engine->noteOff(60);
        rig.run(64);
        // The player must still sound 64 frames after the note-off in all cases, so the stage
        // below is seen during the release and not after it.
        EXPECT_TRUE(p.active);
        EXPECT_EQ(p.ampEnv.stage == EnvelopeState::kRelease, c.releasedOnNoteOff);
    }
}

TEST(SamplerPlayModes, SpeedFollowsTempoTuningAndGlide)
{
    struct Case {
        const char* name;
        bool matchTempo;
        double hostTempo, sourceBpm;
        float pitch, fine, tune;
        double speed;
    };
    // Matched tempo gives 150 / 100 = 1.5 and ignores the pitch of 7. Without a source tempo there
    // is nothing to divide by, so 12 semitones give 2.0. Cents count as hundredths of a semitone:
    // -12 and 50 make -11.5, a speed of about 0.515.
    const Case cases[] = {
        {"match tempo plays host / source", true, 150, 100, 7, 0, 0, 1.5},
        {"match tempo without a source tempo falls back to pitch", true, 150, 0, 12, 0, 0, 2.0},
        {"pitch and fine", false, 0, 0, -12, 50, 0, std::exp2((-12 + 0.5) / 12.0)},
        {"zone tuning", false, 0, 0, 0, 0, 3, std::exp2(3 / 12.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveParams live = plainLive();
        live.matchTempo = c.matchTempo;
        live.hostTempo = c.hostTempo;
        live.sourceBpm = c.sourceBpm;
        live.pitchSemitones = c.pitch;
        live.fineCents = c.fine;
        Zone z = wholeZone();
        z.tuneSemitones = c.tune;
        Rig rig(48000, live);
        rig.load(std::vector<Zone>{z}, monoBuffer(sine(100, 48000, 48000), 48000));
        rig.engine->noteOn(60, 127, 0.0f);
        rig.run(32);
        EXPECT_NEAR(rig.engine->players[0].speed, c.speed, 1e-12);
    }

    // A 10 ms glide in Mono from key 60 to 72: linear in keys, 480 frames.
    LiveParams live = plainLive();
    live.voiceMode = 1;
    live.glideMs = 10;
    Rig rig(48000, live);
    rig.load(std::vector<Zone>{wholeZone()}, monoBuffer(sine(100, 48000, 48000), 48000));
    rig.engine->noteOn(60, 127, 0.0f);
    rig.run(64);
    rig.engine->noteOn(72, 127, 0.0f);
    rig.run(32 * 5); // five sub-blocks of 32 frames: 160 of 480 frames
    const Engine::Player* p = nullptr;
    // The second note may sound on another player while the first one fades out, so the gliding
    // player is searched for among those active and not fading, not taken as player 0.
    for (int i = 0; i < Engine::kPlayers; ++i)
        if (rig.engine->players[size_t(i)].active && !rig.engine->players[size_t(i)].fading)
            p = &rig.engine->players[size_t(i)];
    ASSERT_NE(p, nullptr);
    // A third of the glide is done: 60 + 12 * 160 / 480 = 64.
    EXPECT_NEAR(p->pitch, 60.0f + 12.0f * 160.0f / 480.0f, 1e-4);
    // Together 640 frames have passed since the second note, beyond the glide's 480, and the pitch
    // must rest on the key exactly, without a rounding remainder.
    rig.run(480);
    EXPECT_EQ(p->pitch, 72.0f);
}

TEST(SamplerPlayModes, OutputAndExpressionRampOverTenMillisecondsWhateverTheBlocks)
{
    // 10 ms at 48 kHz: both gains move in a straight line over 480 frames
    // from where they change, however the host cuts its blocks.
    const double g = std::pow(10.0, -6.0 / 20.0);
    const double e = (64.0 / 127.0) * (64.0 / 127.0);
    for (int block : {64, 37, 1, 4096}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        LiveParams live = plainLive();
        live.expressionEnabled = true;
        Rig rig(48000, live);
        // On a constant sample the output is 0.5 times the two gains, so each frame shows the
        // ramps directly.
        rig.load(std::vector<Zone>{wholeZone()}, monoBuffer(std::vector<float>(48000, 0.5f), 48000));
        rig.engine->noteOn(60, 127, 0.0f);
        // These frames play at full gain, so both ramps start from 1 at frame 64.
        rig.run(64, 64);
        rig.params.outputDb = -6.0f;
        rig.engine->controlChange(11, 64);
        rig.run(600, block);
        for (int i = 0; i < 480; ++i) {
            // The first frame after the change has already moved by 1/480, and frame 479 of the
            // ramp is the first at the target. Each gain is straight by itself; their product is a
            // curve.
            const double t = (i + 1) / 480.0;
            const double want = 0.5 * (1.0 + (g - 1.0) * t) * (1.0 + (e - 1.0) * t);
            ASSERT_NEAR(rig.left[size_t(64 + i)], want, 1e-6) << i;
        }
        // Frame 624 lies past the ramps' end at 544, so both gains have settled: about 0.5 * 0.501
        // * 0.254 = 0.064.
        EXPECT_NEAR(rig.left[64 + 560], 0.5 * g * e, 1e-6);
    }
}

TEST(SamplerPlayModes, StartSkipBeginsLaterWithAFadeIn)
{
    Zone z = wholeZone();
    z.skip = 1000;
    Rig rig;
    rig.load(std::vector<Zone>{z}, monoBuffer(ramp(4000), 48000));
    rig.engine->noteOn(60, 127, 0.5f);
    const Engine::Player& p = rig.engine->players[0];
    // The start argument of 0.5 takes half of the zone's skip of 1000. This is read before any
    // run, since rendering would move the position.
    EXPECT_EQ(p.position, 500.0);
    // 4 ms at 48 kHz is 192 frames.
    EXPECT_EQ(p.fadeInLength, 192) << "at least 4 ms";
}

TEST(SamplerPlayModes, ProgramsSwapSafelyWhileTheAudioThreadPlays)
{
    // Under the address sanitizer: a program freed while a player or the
    // audio thread still reads it would be reported.
    Rig rig;
    auto buffer = monoBuffer(sine(220, 48000, 48000), 48000);
    Zone z = wholeZone();
    z.loopMode = LoopMode::Forward;
    z.loopStart = 100;
    z.loopEnd = 40000;
    rig.load(std::vector<Zone>{z}, buffer);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> l(128), r(128);
        int n = 0;
        while (!stop.load()) {
            rig.engine->setLiveParams(rig.params);
            // Note-ons come every 7 blocks and note-offs every 11, on keys that drift apart, so
            // swaps meet players in many states.
            if (n % 7 == 0)
                rig.engine->noteOn(40 + n % 40, 100, 0.0f);
            if (n % 11 == 0)
                rig.engine->noteOff(40 + (n / 2) % 40);
            rig.engine->render(l.data(), r.data(), 128);
            // Counted after render, so the number stands for finished blocks and the other thread
            // can wait on it.
            blocks.store(++n);
        }
    });
    // Each swap meets at least two blocks, however the machine schedules the
    // threads (the first may have begun before it); a minute's bound against
    // a hang.
    const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const auto twoBlocks = [&] {
        const int from = blocks.load();
        while (blocks.load() < from + 2 && std::chrono::steady_clock::now() < hang)
            std::this_thread::sleep_for(std::chrono::microseconds(100)); // a poll's pause
    };
    PlayheadReport heads[64];
    for (int i = 0; i < 300; ++i) {
        State s;
        // Programs of one, two and three zones take turns, so a player can hold a zone that the
        // next program no longer has.
        s.zones.assign(size_t(1 + i % 3), z);
        rig.engine->setProgram(buildProgramZones(s, [&](const std::string&) { return buffer; }));
        rig.engine->postAudition(i % 2, true);
        rig.engine->readPlayheads(heads, 64);
        twoBlocks();
    }
    stop = true;
    // The thread uses rig, stop and blocks by reference, so it has to end before they do, and
    // before the count below is read.
    audio.join();
    // Fewer than one retained program per swap shows that old ones are let go while playing.
    EXPECT_LT(rig.engine->retainedPrograms(), 300u);
}

} // namespace sampler_engine_test::play_modes
