/*
 * Checks the engine's playing rules by driving it through a rig and then reading its player pool
 * directly. Note-ons and controllers act on the engine at once, while changed rig parameters,
 * posted auditions and new programs take effect when the rig renders, so a test runs some frames
 * between such a change and its check. The helpers sort players into sounding, fading and
 * released, and the tests compare those groups with the expected notes and counts. Run lengths
 * follow from the fade, glide or release that has to be under way or over at the check.
 */
#include "SamplerRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace sampler_engine_test::rules {
namespace {

constexpr int kFade3ms = 144; // frames of a 3 ms fade at 48 kHz

// A long looping tone, so notes sound until they are released or cut.
std::shared_ptr<const SampleBuffer> tone()
{
    static const auto b = monoBuffer(sine(220, 48000, 48000), 48000);
    return b;
}

// Covers the whole keyboard unless a range is given. The loop from 1000 to 40000 lies inside the
// 48000-frame tone, so a held note does not reach the end of its sample.
Zone loopingZone(int keyLow = 0, int keyHigh = 127)
{
    Zone z = wholeZone();
    z.keyLow = keyLow;
    z.keyHigh = keyHigh;
    z.loopMode = LoopMode::Forward;
    z.loopStart = 1000;
    z.loopEnd = 40000;
    return z;
}

// Players that sound and are not fading, by note.
std::vector<int> soundingNotes(const Engine& e)
{
    // Holds one entry per player, so a note sounding on two players appears twice. Released
    // players are included, and sorting makes the result independent of the pool slots.
    std::vector<int> notes;
    for (int i = 0; i < Engine::kPlayers; ++i) {
        const Engine::Player& p = e.players[size_t(i)];
        if (p.active && !p.fading)
            notes.push_back(p.note);
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

// Counts players still running out a fade, as after a steal or a choke; once inactive they drop
// out of the count.
int fadingPlayers(const Engine& e)
{
    int n = 0;
    for (int i = 0; i < Engine::kPlayers; ++i)
        n += e.players[size_t(i)].active && e.players[size_t(i)].fading;
    return n;
}

// Counts players in their release stage. A released player that is then faded belongs to
// fadingPlayers instead, so no player is in both counts.
int releasedPlayers(const Engine& e)
{
    int n = 0;
    for (int i = 0; i < Engine::kPlayers; ++i)
        n += e.players[size_t(i)].active && !e.players[size_t(i)].fading && e.players[size_t(i)].released;
    return n;
}

// Voice mode 0 plays polyphonically, 1 is mono with retrigger and 2 is legato.
LiveParams withVoices(int voices, int voiceMode = 0)
{
    LiveParams p = plainLive();
    p.maxVoices = voices;
    p.voiceMode = voiceMode;
    return p;
}

} // namespace

TEST(SamplerEngineRules, StealsAndRetriggersFadeOverThreeMilliseconds)
{
    struct Case {
        const char* name;
        std::vector<int> notesOn;   // played in order, each held
        std::vector<int> notesOff;  // released before the last note-on
        std::vector<int> wantNotes; // sounding, not fading, after the last note-on
        int wantFading;
    };
    const Case cases[] = {
        {"polyphony 2, three keys: the oldest is taken", {60, 62, 64}, {}, {62, 64}, 1},
        {"a repeated released key reuses its voice", {60, 62, 60}, {60}, {60, 62}, 1},
        {"a free voice is taken before any steal", {60, 62}, {}, {60, 62}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(48000, withVoices(2));
        rig.load(std::vector<Zone>{loopingZone()}, tone());
        // The note-offs come just before the last note-on, so that note-on finds a voice already
        // in release.
        for (size_t i = 0; i < c.notesOn.size(); ++i) {
            if (i + 1 == c.notesOn.size())
                for (int off : c.notesOff)
                    rig.engine->noteOff(off);
            rig.engine->noteOn(c.notesOn[i], 100, 0.0f);
            rig.run(64);
        }
        EXPECT_EQ(soundingNotes(*rig.engine), c.wantNotes);
        // Released notes keep their release stage; only a taken voice fades.
        int fading = fadingPlayers(*rig.engine);
        EXPECT_EQ(fading, c.wantFading);
        if (fading > 0) {
            for (int i = 0; i < Engine::kPlayers; ++i) {
                const Engine::Player& p = rig.engine->players[size_t(i)];
                if (p.active && p.fading) {
                    // A fading player belongs to no voice, which lets the new note own the voice
                    // while the old sound runs out. Its gain falls by 1/144 a frame.
                    EXPECT_EQ(p.owner, Engine::kOwnerNone);
                    EXPECT_FLOAT_EQ(p.fadeStep, 1.0f / kFade3ms);
                }
            }
            // 64 of the 144 fade frames have passed since the last note-on, which leaves 80.
            rig.run(kFade3ms - 64 + 1); // + 1: the float steps may leave a hair of gain
            EXPECT_EQ(fadingPlayers(*rig.engine), 0) << "gone after 3 ms";
        }
    }
}

TEST(SamplerEngineRules, SustainPedalHoldsAndReleases)
{
    Rig rig(48000, withVoices(8));
    rig.load(std::vector<Zone>{loopingZone()}, tone());
    Engine& e = *rig.engine;
    e.controlChange(64, 127);
    e.noteOn(60, 100, 0.0f);
    e.noteOff(60);
    e.noteOn(60, 100, 0.0f);
    rig.run(64);
    // The held voice is not released, so the allocator does not reuse it: both sound.
    EXPECT_EQ(soundingNotes(e), (std::vector<int>{60, 60}));
    EXPECT_EQ(releasedPlayers(e), 0);
    // The second key comes up while the pedal is still down: it is held as
    // well, not taken for the first note again.
    e.noteOff(60);
    rig.run(64);
    EXPECT_EQ(releasedPlayers(e), 0);
    // Two note-offs are waiting here, one for each player of note 60, and the one pedal release
    // must serve both.
    e.controlChange(64, 0);
    rig.run(64);
    EXPECT_EQ(releasedPlayers(e), 2) << "pedal up releases both notes; none is left stuck";
}

TEST(SamplerEngineRules, MonoAndLegatoReturnToTheHeldKey)
{
    struct Case {
        const char* name;
        int voiceMode;
        bool newPlayerOnD;
    };
    const Case cases[] = {{"mono retriggers", 1, true}, {"legato glides", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveParams live = withVoices(16, c.voiceMode);
        live.glideMs = 10;
        Rig rig(48000, live);
        rig.load(std::vector<Zone>{loopingZone()}, tone());
        Engine& e = *rig.engine;
        e.noteOn(60, 100, 0.0f);
        rig.run(64);
        // A fresh pool fills from slot 0. The serial identifies this start of a player, so it
        // tells a retrigger from a glide even if the slot is used again.
        const uint32_t firstSerial = e.players[0].serial;
        e.noteOn(62, 100, 0.0f);
        rig.run(64);
        EXPECT_EQ(soundingNotes(e), std::vector<int>{62});
        EXPECT_EQ(e.monoNote, 62);
        // Mode 1 fades the first player and starts another with a new serial; mode 2 moves the
        // first one to 62 and keeps its serial.
        bool samePlayer = false;
        for (int i = 0; i < Engine::kPlayers; ++i)
            samePlayer |= e.players[size_t(i)].active && !e.players[size_t(i)].fading &&
                          e.players[size_t(i)].serial == firstSerial;
        EXPECT_EQ(samePlayer, !c.newPlayerOnD);
        // 60 is still held, so letting go of 62 goes back to it. 10 ms is 480 frames, also long
        // enough for a 144-frame fade to finish.
        e.noteOff(62);
        rig.run(48000 / 100 + 64); // past the 10 ms glide
        EXPECT_EQ(soundingNotes(e), std::vector<int>{60});
        for (int i = 0; i < Engine::kPlayers; ++i) {
            const Engine::Player& p = e.players[size_t(i)];
            if (p.active && !p.fading) {
                // Exact equality: the glide has to land on its target, not just near it.
                EXPECT_EQ(p.pitch, 60.0f);
            }
        }
        e.noteOff(60);
        rig.run(64);
        EXPECT_EQ(releasedPlayers(e), 1);
        EXPECT_EQ(e.monoNote, -1);
    }
}

TEST(SamplerEngineRules, VoiceModeChangesWaitUntilNotesEnd)
{
    // A mono key held while the host switches to Poly must still be released
    // by its note-off.
    Rig rig(48000, withVoices(16, 1));
    rig.load(std::vector<Zone>{loopingZone()}, tone());
    Engine& e = *rig.engine;
    e.noteOn(60, 100, 0.0f);
    rig.run(64);
    rig.params.voiceMode = 0;
    rig.params.maxVoices = 4;
    rig.run(64);
    EXPECT_EQ(e.live.voiceMode, 1) << "the switch waits";
    EXPECT_EQ(e.voices, 16);
    e.noteOff(60);
    rig.run(64);
    EXPECT_EQ(releasedPlayers(e), 1);
    // 6000 frames are 125 ms, just past the release. The allocator's own count has to change
    // together with the engine's.
    rig.run(48000 / 8); // the 120 ms release ends the note
    EXPECT_EQ(e.live.voiceMode, 0);
    EXPECT_EQ(e.voices, 4);
    EXPECT_EQ(e.allocator.voiceCount, 4);
}

TEST(SamplerEngineRules, ChokeGroupsFadeTheOthers)
{
    Zone hat = loopingZone(42, 42);
    hat.chokeGroup = 1;
    Zone open = loopingZone(46, 46);
    open.chokeGroup = 1;
    Zone other = loopingZone(50, 50);
    Rig rig;
    rig.load(std::vector<Zone>{hat, open, other}, tone());
    Engine& e = *rig.engine;
    e.noteOn(46, 100, 0.0f);
    e.noteOn(50, 100, 0.0f);
    rig.run(32);
    // 42 and 46 share group 1, so the new 42 fades 46, while 50 is outside the group and plays on.
    // After 32 frames the fade of 46 is still running, so it is counted.
    e.noteOn(42, 100, 0.0f);
    rig.run(32);
    EXPECT_EQ(soundingNotes(e), (std::vector<int>{42, 50}));
    EXPECT_EQ(fadingPlayers(e), 1);
}

TEST(SamplerEngineRules, RoundRobinTakesTurnsInListOrder)
{
    std::vector<Zone> zones;
    for (int i = 0; i < 3; ++i) {
        Zone z = loopingZone(60, 60);
        z.roundRobinGroup = 5;
        z.name = std::to_string(i);
        zones.push_back(z);
    }
    zones.push_back(loopingZone(60, 60)); // group 0 plays every time
    Rig rig(48000, withVoices(16));
    rig.load(zones, tone());
    Engine& e = *rig.engine;
    const int want[] = {0, 1, 2, 0};
    for (int turn : want) {
        // Players started by the next note-on have serials from this value on, which leaves out
        // earlier turns that are still releasing.
        const uint32_t before = e.nextSerial;
        e.noteOn(60, 100, 0.0f);
        std::vector<int> zonesStarted;
        for (int i = 0; i < Engine::kPlayers; ++i)
            if (e.players[size_t(i)].active && e.players[size_t(i)].serial >= before)
                zonesStarted.push_back(e.players[size_t(i)].zoneIndex);
        std::sort(zonesStarted.begin(), zonesStarted.end());
        EXPECT_EQ(zonesStarted, (std::vector<int>{turn, 3}));
        e.noteOff(60);
        rig.run(32);
    }
}

TEST(SamplerEngineRules, VelocityLayersCrossfadeOnTheModWheel)
{
    std::vector<Zone> zones;
    for (float c : {0.0f, 0.5f, 1.0f}) {
        Zone z = loopingZone();
        z.layerCentre = c;
        z.layerLinear = true;
        zones.push_back(z);
    }
    LiveParams live = plainLive();
    live.layerSmoothingMs = 0;
    Rig rig(48000, live);
    rig.load(zones, tone());
    Engine& e = *rig.engine;
    e.controlChange(1, 95); // x = 0.748
    rig.run(32);
    e.noteOn(60, 100, 0.0f);
    rig.run(64);
    const float x = 95.0f / 127.0f;
    // With linear layers the two centres around x share the weight by distance: (0.748 - 0.5) /
    // 0.5 = 0.496 goes to the layer at 1, 0.504 to the one at 0.5 and nothing to the one at 0.
    const float want[] = {0.0f, 1.0f - (x - 0.5f) / 0.5f, (x - 0.5f) / 0.5f};
    for (int i = 0; i < 3; ++i) {
        const Engine::Player& p = e.players[size_t(i)];
        ASSERT_TRUE(p.layered);
        EXPECT_NEAR(p.layerWeight, want[p.zoneIndex], 1e-5) << p.zoneIndex;
    }
}

TEST(SamplerEngineRules, ControllersTable)
{
    struct Case {
        const char* name;
        int controller, value;
        int wantSounding; // of the held note and the audition
        bool auditionSounds;
    };
    const Case cases[] = {
        {"120 fades everything within 3 ms", 120, 0, 0, false},
        {"123 releases notes, auditions go on", 123, 0, 1, true},
        {"an unknown controller changes nothing", 7, 100, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(48000, withVoices(16));
        rig.load(std::vector<Zone>{loopingZone()}, tone());
        Engine& e = *rig.engine;
        e.noteOn(60, 100, 0.0f);
        ASSERT_TRUE(e.postAudition(0, true));
        rig.run(64);
        ASSERT_EQ(rig.sounding(), 2);
        e.controlChange(c.controller, c.value);
        // 145 frames outlast the 3 ms fade, so after controller 120 even the audition's player is
        // inactive. After 123 the note is in release and the audition is the one player not
        // released.
        rig.run(kFade3ms + 1);
        int notReleased = 0;
        bool audition = false;
        for (int i = 0; i < Engine::kPlayers; ++i) {
            const Engine::Player& p = e.players[size_t(i)];
            if (p.active && !p.fading && !p.released)
                ++notReleased;
            audition |= p.active && p.audition;
        }
        EXPECT_EQ(notReleased, c.wantSounding);
        EXPECT_EQ(audition, c.auditionSounds);
    }
    // A bare engine with no program loaded takes controllers too. Values outside 0 to 127 end at
    // the limits: 200 gives 1 and -3 gives 0.
    Engine e;
    e.controlChange(1, 64);
    EXPECT_FLOAT_EQ(e.modWheel, 64.0f / 127.0f);
    e.controlChange(11, 200);
    EXPECT_EQ(e.expression, 1.0f);
    e.controlChange(11, -3);
    EXPECT_EQ(e.expression, 0.0f);
}

TEST(SamplerEngineRules, AuditionsReplaceEachOtherAndStopsOnlyFade)
{
    Rig rig;
    rig.load(std::vector<Zone>{loopingZone(), loopingZone()}, tone());
    Engine& e = *rig.engine;
    ASSERT_TRUE(e.postAudition(0, true));
    rig.run(32);
    ASSERT_EQ(rig.sounding(), 1);
    EXPECT_EQ(e.players[0].note, 60) << "auditions play the zone's root";
    ASSERT_TRUE(e.postAudition(1, false));
    rig.run(32);
    EXPECT_EQ(rig.sounding(), 1);
    EXPECT_EQ(fadingPlayers(e), 1);
    ASSERT_TRUE(e.postAudition(7, false)); // outside the program: only stops
    rig.run(32);
    EXPECT_EQ(rig.sounding(), 0);
    // A stop with nothing left to stop is accepted. These 144 frames come on top of the 32 already
    // rendered since the last fade began.
    ASSERT_TRUE(e.postStopAudition());
    rig.run(kFade3ms);
    EXPECT_EQ(rig.sounding() + fadingPlayers(e), 0);

    // The ring holds 63 commands; the 64th is dropped.
    for (int i = 0; i < 63; ++i)
        ASSERT_TRUE(e.postStopAudition()) << i;
    EXPECT_FALSE(e.postAudition(0, false));
    rig.run(32);
    EXPECT_TRUE(e.postAudition(0, false));
}

TEST(SamplerEngineRules, ProgramSwappedUnderANoteIsFreedAfterIt)
{
    Rig rig;
    rig.load(std::vector<Zone>{loopingZone()}, tone());
    Engine& e = *rig.engine;
    e.noteOn(60, 100, 0.0f);
    rig.run(64);
    const Engine::Program* first = e.current;
    // The player keeps a pointer to the program it started with, so the old program has to outlive
    // the swap.
    e.setProgram(buildProgramZones(State{}, nullptr));
    rig.run(64);
    EXPECT_NE(e.current, first);
    EXPECT_EQ(rig.sounding(), 1) << "the note goes on with its old zones";
    EXPECT_EQ(e.players[0].program, first);
    EXPECT_EQ(e.retainedPrograms(), 2u);
    e.noteOff(60);
    rig.run(48000 / 4);
    EXPECT_EQ(rig.sounding(), 0);
    // Rendering may not free memory, so the count is read after another program is published.
    // Three have been handed over by now and two stay. Generation 2 is the second program, the
    // oldest one still in use.
    e.setProgram(buildProgramZones(State{}, nullptr));
    EXPECT_EQ(e.retainedPrograms(), 2u) << "the old program is freed, the current and pending stay";
    EXPECT_EQ(e.minGenerationInUse.load(), 2u);
}

TEST(SamplerEngineRules, PolyphonyChangeWaitsForNotesToEnd)
{
    Rig rig(48000, withVoices(4));
    rig.load(std::vector<Zone>{loopingZone()}, tone());
    Engine& e = *rig.engine;
    e.noteOn(60, 100, 0.0f);
    rig.run(32);
    rig.params.maxVoices = 100;
    rig.run(32);
    EXPECT_EQ(e.voices, 4);
    e.noteOff(60);
    rig.run(48000 / 4);
    EXPECT_EQ(e.voices, 64) << "clamped to the allocator's 64";
}

TEST(SamplerEngineRules, VelocityCurves)
{
    struct Case {
        const char* name;
        int curve;
        float amount;
        int velocity;
        double gain;
    };
    // Curve 0 mixes the squared velocity with full level: 64 at 60 % gives 0.6 * 0.254 + 0.4 =
    // 0.552. Curve 1 interpolates in decibels: 114 is halfway from 100 to 128, so -6.25 dB becomes
    // -3.125 dB. Velocity 127 must give 0 dB although that segment ends at 128, where plain
    // interpolation would leave -0.22 dB. Below 10 the gain itself falls in a straight line to 0.
    const Case cases[] = {
        {"power curve, 60 %", 0, 0.6f, 64, 0.6 * (64.0 / 127.0) * (64.0 / 127.0) + 0.4},
        {"0 % plays at full level", 0, 0.0f, 1, 1.0},
        {"table curve at 64 is -15.03 dB", 1, 1.0f, 64, std::pow(10.0, -15.03 / 20.0)},
        {"table curve between 100 and 128", 1, 1.0f, 114, std::pow(10.0, -6.25 * 0.5 / 20.0)},
        {"table curve at 127 is 0 dB", 1, 1.0f, 127, 1.0},
        {"table curve at 5 is linear to 0", 1, 1.0f, 5, 5 * 0.013182571 / 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveParams live = plainLive();
        live.velocityCurve = c.curve;
        live.velocityAmount = c.amount;
        Rig rig(48000, live);
        rig.load(std::vector<Zone>{loopingZone()}, tone());
        rig.engine->noteOn(60, c.velocity, 0.0f);
        EXPECT_NEAR(rig.engine->players[0].velocityGain, c.gain, 1e-6);
    }
}

TEST(SamplerEngineRules, AFullPoolCutsTheQuietestPlayer)
{
    Rig rig(48000, withVoices(64));
    std::vector<Zone> zones(4, loopingZone());
    rig.load(zones, tone());
    Engine& e = *rig.engine;
    // 40 notes on four zones each take 160 players but only 40 of the 64 voices, so the player
    // pool fills before the voices run out.
    for (int k = 0; k < 40; ++k)
        e.noteOn(k, 100, 0.0f);
    rig.run(32);
    EXPECT_EQ(rig.sounding(), 160);
    // Lowered by hand to make one player clearly the quietest; the next note needs players and has
    // to take this slot.
    e.players[17].ampEnv.level = 0.01f;
    e.noteOn(100, 100, 0.0f);
    EXPECT_EQ(e.players[17].note, 100) << "the quietest player is cut and restarted";
    rig.run(32);
    for (size_t i = 0; i < rig.left.size(); ++i)
        ASSERT_TRUE(std::isfinite(rig.left[i]));
}

TEST(SamplerEngineRules, PlayheadsReportSoundingPlayers)
{
    Rig rig;
    rig.load(std::vector<Zone>{loopingZone()}, tone());
    Engine& e = *rig.engine;
    e.noteOn(64, 100, 0.0f);
    rig.run(100);
    PlayheadReport r[8];
    ASSERT_EQ(e.readPlayheads(r, 8), 1);
    EXPECT_EQ(r[0].zoneIndex, 0);
    EXPECT_EQ(r[0].note, 64);
    // The key is four semitones above the root 60, so the speed is about 1.26 and 100 frames move
    // the position to about 126.
    EXPECT_NEAR(r[0].speed, std::exp2(4.0 / 12.0), 1e-12);
    EXPECT_NEAR(r[0].position, 100 * r[0].speed, 1e-6);
    EXPECT_EQ(r[0].direction, 1);
    EXPECT_FALSE(r[0].released);
    EXPECT_EQ(e.activePlayers(), 1);
    EXPECT_EQ(e.framesRendered.load(), 100u);
    e.controlChange(120, 0);
    // One frame into the fade the player has not ended yet, so its absence from the playheads
    // comes from the fading state.
    rig.run(1);
    EXPECT_EQ(e.readPlayheads(r, 8), 0) << "fading players are not shown";
}

// The strings' legato: with a transition time, a new key in legato mode starts
// players of its own while the sounding ones glide to it and fade out over
// that time; at 0 the sounding player glides on alone.
TEST(SamplerEngineRules, LegatoTransitionCrossfadesToTheNewKey)
{
    for (const float ms : {0.0f, 100.0f}) {
        SCOPED_TRACE(ms);
        LiveParams live = withVoices(16, 2);
        live.legatoCrossfadeMs = ms;
        Rig rig(48000, live);
        rig.load(std::vector<Zone>{loopingZone()}, tone());
        Engine& e = *rig.engine;
        e.noteOn(60, 100, 0.0f);
        rig.run(64);
        e.noteOn(64, 100, 0.0f);
        rig.run(64);
        EXPECT_EQ(soundingNotes(e), std::vector<int>{64});
        // The 100 ms transition uses the same fading flag as a steal but lasts 4800 frames. At 0
        // ms no player fades, as the first one itself moves to 64.
        EXPECT_EQ(fadingPlayers(e), ms > 0 ? 1 : 0);
        rig.run(48000 / 10 + 64); // past the transition
        EXPECT_EQ(fadingPlayers(e), 0);
        EXPECT_EQ(rig.sounding(), 1);
    }
}

// A layer override in 0..1 stands in for the mod wheel (values above 1 count as 1).
TEST(SamplerEngineRules, LayerOverrideReplacesTheModWheel)
{
    std::vector<Zone> zones;
    for (float c : {0.0f, 1.0f}) {
        Zone z = loopingZone();
        z.layerCentre = c;
        z.layerLinear = true;
        zones.push_back(z);
    }
    for (const float over : {0.25f, 3.0f}) {
        LiveParams live = plainLive();
        live.layerSmoothingMs = 0;
        live.layerOverride = over;
        Rig rig(48000, live);
        rig.load(zones, tone());
        Engine& e = *rig.engine;
        // The wheel at 0 would give weights 1 and 0, which neither override gives, so a wheel that
        // still counted would show.
        e.controlChange(1, 0);
        rig.run(32);
        e.noteOn(60, 100, 0.0f);
        rig.run(64);
        const float x = std::min(over, 1.0f);
        for (int i = 0; i < 2; ++i) {
            const Engine::Player& p = e.players[size_t(i)];
            EXPECT_NEAR(p.layerWeight, p.zoneIndex == 0 ? 1.0f - x : x, 1e-5) << over;
        }
    }
}

TEST(SamplerEngineRules, IdleIsExactRightAfterANoteOn)
{
    Rig rig(48000, withVoices(16));
    rig.load(std::vector<Zone>{loopingZone()}, tone());
    Engine& e = *rig.engine;
    rig.run(32);
    EXPECT_TRUE(e.idle());
    e.noteOn(60, 100, 0.0f);
    // idle() sees the note before any render, while activePlayers() still gives the figure from
    // the last one.
    EXPECT_FALSE(e.idle());
    EXPECT_EQ(e.activePlayers(), 0) << "published only by the next render";
    e.controlChange(120, 0);
    rig.run(kFade3ms + 64);
    EXPECT_TRUE(e.idle());
}

// Players end in any order, so the sounding ones may sit anywhere in the
// pool: each step releases one note and the playheads, the count and idle()
// must show exactly the notes still sounding, and a new note renders again.
TEST(SamplerEngineRules, PlayersEndingInAnyOrderLeaveTheOthersReported)
{
    struct Case {
        std::vector<int> releaseOrder;
    };
    const Case cases[] = {{{64, 62, 60}}, {{60, 62, 64}}, {{62, 64, 60}}};
    for (const Case& c : cases) {
        LiveParams live = withVoices(16);
        live.amp = {0.0f, 300.0f, 1.0f, 1.0f}; // ends 48 frames after its release
        Rig rig(48000, live);
        rig.load(std::vector<Zone>{loopingZone()}, tone());
        Engine& e = *rig.engine;
        std::vector<int> sounding = {60, 62, 64};
        for (int note : sounding)
            e.noteOn(note, 100, 0.0f);
        rig.run(64);
        for (int note : c.releaseOrder) {
            SCOPED_TRACE(note);
            e.noteOff(note);
            rig.run(256);
            std::erase(sounding, note);
            PlayheadReport r[8];
            const int n = e.readPlayheads(r, 8);
            std::vector<int> reported;
            for (int i = 0; i < n; ++i)
                reported.push_back(r[i].note);
            std::sort(reported.begin(), reported.end());
            EXPECT_EQ(reported, sounding);
            EXPECT_EQ(e.activePlayers(), int(sounding.size()));
            EXPECT_EQ(e.idle(), sounding.empty());
        }
        // A note after all have ended sounds and is reported again.
        e.noteOn(67, 100, 0.0f);
        rig.run(256);
        EXPECT_EQ(soundingNotes(e), std::vector<int>{67});
        float peak = 0.0f;
        // Note 67 plays the 220 Hz tone at about 330 Hz, a half wave of some 73 frames, so the
        // last 128 frames are sure to hold a peak.
        for (size_t i = rig.left.size() - 128; i < rig.left.size(); ++i)
            peak = std::max(peak, std::abs(rig.left[i]));
        EXPECT_GT(peak, 0.4f) << "the 0.5 tone sounds";
    }
}

// Held dynamics layers on constant samples (soft 0.25, loud 0.5): in the
// sustain each frame is 0.25 T(1 - x) + 0.5 T(x), T(u) = sin(u pi / 2); when
// the layer value jumps, the weights move in a straight line over the next
// 32 frames and then hold.
TEST(SamplerEngineRules, HeldLayersWeighTheirSamplesFrameByFrame)
{
    const auto soft = monoBuffer(std::vector<float>(48000, 0.25f), 48000);
    const auto loud = monoBuffer(std::vector<float>(48000, 0.5f), 48000);
    State model;
    for (float c : {0.0f, 1.0f}) {
        Zone z = loopingZone();
        z.path = c > 0.0f ? "loud.wav" : "soft.wav";
        z.layerCentre = c;
        model.zones.push_back(z);
    }
    const double pi = std::numbers::pi;
    // At x = 0.25 the soft layer gives 0.25 * 0.924 = 0.231 and the loud one 0.5 * 0.383 = 0.191,
    // together 0.422. At 0.5 the sum is 0.530, above either sample alone.
    const struct {
        float x;
        double want;
    } cases[] = {
        {0.0f, 0.25},
        {0.25f, 0.25 * std::sin(0.75 * pi / 2) + 0.5 * std::sin(0.25 * pi / 2)},
        {0.5f, 0.75 * std::sin(0.5 * pi / 2)},
        {1.0f, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        LiveParams live = plainLive();
        live.layerSmoothingMs = 0;
        live.layerOverride = c.x;
        Rig rig(48000, live);
        // Each zone gets its own sample, chosen by path. The parameters are set before the note-on
        // so that the layer value is already in force when the players start.
        rig.engine->setProgram(
            buildProgramZones(model, [&](const std::string& p) { return p == "loud.wav" ? loud : soft; }));
        rig.engine->setLiveParams(live);
        rig.engine->noteOn(62, 127, 0.0f); // resampled: the batched read
        rig.run(4800, 64);
        // The first 2400 frames are left out so that the note has reached its sustain. A step of 7
        // shares no factor with the block size of 64, so frames at all positions in a block get
        // checked.
        for (size_t i = 2400; i < 4800; i += 7)
            ASSERT_NEAR(rig.left[i], c.want, 2e-5) << i;
        // From this layer value straight to the loud layer.
        rig.params.layerOverride = 1.0f;
        rig.run(64, 64);
        const double w0 = c.want;
        for (int i = 0; i < 64; ++i) {
            // i + 1, since the first frame already moves by 1/32: from 0.25 it reaches 0.2578, and
            // frame 31 arrives at 0.5. With constant samples a straight line in the weights is a
            // straight line in the output.
            const double t = std::min(i + 1, 32) / 32.0;
            ASSERT_NEAR(rig.left[size_t(4800 + i)], w0 + (0.5 - w0) * t, 2e-5) << i;
        }
    }
}

} // namespace sampler_engine_test::rules
