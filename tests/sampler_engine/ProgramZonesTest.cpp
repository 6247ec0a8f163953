#include "SamplerRig.h"

#include <gtest/gtest.h>

#include <limits>

namespace sampler_engine_test::program_zones {

TEST(SamplerModel, DefaultsAreThoseOfANewPlugin)
{
    const State s;
    EXPECT_EQ(s.global.maxVoices, 16);
    EXPECT_FLOAT_EQ(s.global.velocityAmount, 0.6f);
    EXPECT_EQ(s.global.amp.attackMs, 2.0f);
    EXPECT_EQ(s.global.amp.decayMs, 300.0f);
    EXPECT_EQ(s.global.pitchEnv.decayMs, 200.0f);
    EXPECT_EQ(s.global.pitchEnv.sustain, 0.0f);
    EXPECT_EQ(s.global.pitchEnv.releaseMs, 100.0f);
    EXPECT_EQ(s.global.filter.slope, 24);
    EXPECT_EQ(s.global.filter.cutoffHz, 20000.0f);
    EXPECT_EQ(s.chop.by, ChopBy::Beat);
    EXPECT_EQ(s.chop.firstKey, 36);
    EXPECT_EQ(s.chop.edgeFadeMs, 3.0f);
    const Zone z;
    EXPECT_EQ(z.end, -1);
    EXPECT_EQ(z.velocityLow, 1);
    EXPECT_EQ(z.root, 60);
    EXPECT_EQ(z.layerCentre, -1.0f);
    EXPECT_EQ(z.releaseCrossfadeMs, 60.0f);

    const LiveParams p = LiveParams::fromState(s);
    EXPECT_EQ(p.maxVoices, 16);
    EXPECT_EQ(p.layerOverride, -1.0f);
    EXPECT_EQ(p.layerSmoothingMs, 30.0f);
    EXPECT_FALSE(p.expressionEnabled);
    EXPECT_EQ(p.legatoCrossfadeMs, 0.0f);
    EXPECT_EQ(p.pitchEnv.decayMs, 200.0f);
}

TEST(SamplerModel, LiveParamsFollowTheModel)
{
    State s;
    s.global.mode = PlayMode::Chop;
    s.global.voiceMode = VoiceMode::Legato;
    s.global.glideMs = 40;
    s.global.filter.on = true;
    s.global.filter.type = FilterType::BandPass;
    s.global.filter.env.releaseMs = 77;
    s.global.pitchEnvSemitones = -3;
    s.chop.bpm = 123.5;
    s.chop.plays = ChopPlays::WhileHeld;
    s.chop.edgeFadeMs = 9;
    const LiveParams p = LiveParams::fromState(s);
    EXPECT_EQ(p.mode, 2);
    EXPECT_EQ(p.voiceMode, 2);
    EXPECT_EQ(p.glideMs, 40.0f);
    EXPECT_TRUE(p.filterOn);
    EXPECT_EQ(p.filterType, 2);
    EXPECT_EQ(p.filterEnv.releaseMs, 77.0f);
    EXPECT_EQ(p.pitchEnvSemitones, -3.0f);
    EXPECT_EQ(p.sourceBpm, 123.5);
    EXPECT_EQ(p.hostTempo, 0.0);
    EXPECT_EQ(p.chopPlays, 1);
    EXPECT_EQ(p.edgeFadeMs, 9.0f);
}

TEST(SamplerModel, CopiesAreDeep)
{
    State a;
    a.zones.push_back(wholeZone("x.wav"));
    a.zones[0].extra.push_back({0x41424344u, {1, 2, 3}});
    a.extraChunks.push_back({0x45464748u, {9}});
    State b = a;
    b.zones[0].extra[0].bytes[0] = 7;
    b.zones[0].path = "y.wav";
    EXPECT_EQ(a.zones[0].extra[0].bytes[0], 1);
    EXPECT_EQ(a.zones[0].path, "x.wav");
    State c = std::move(b);
    EXPECT_EQ(c.zones[0].path, "y.wav");
    EXPECT_EQ(c.extraChunks.size(), 1u);
}

TEST(BuildProgramZones, ResolvesPositionsAgainstTheSample)
{
    const auto buffer48k = SampleBuffer::build(nullptr, 1, 48000, 48000.0, 1);
    struct Case {
        const char* name;
        Zone zone;
        int64_t start, end, loopStart, loopEnd;
        int32_t loopMode;
        int64_t skip, releaseStart, releaseEnd;
    };
    auto zone = [](auto edit) {
        Zone z = wholeZone();
        edit(z);
        return z;
    };
    const Case cases[] = {
        {"start 100, end -1 plays 100 to 48000", zone([](Zone& z) { z.start = 100; }), 100, 48000, 100, 48000, 0, 0, -1,
         -1},
        {"end before start becomes one frame", zone([](Zone& z) {
             z.start = 500;
             z.end = 200;
         }),
         500, 501, 500, 501, 0, 0, -1, -1},
        {"start past the end becomes the last frame", zone([](Zone& z) { z.start = 90000; }), 47999, 48000, 47999,
         48000, 0, 0, -1, -1},
        {"a 15-frame loop resolves to no loop", zone([](Zone& z) {
             z.loopMode = LoopMode::Forward;
             z.loopStart = 1000;
             z.loopEnd = 1015;
         }),
         0, 48000, 1000, 1015, 0, 0, -1, -1},
        {"a 16-frame loop loops", zone([](Zone& z) {
             z.loopMode = LoopMode::PingPong;
             z.loopStart = 1000;
             z.loopEnd = 1016;
         }),
         0, 48000, 1000, 1016, 2, 0, -1, -1},
        {"loop points are held inside the region", zone([](Zone& z) {
             z.start = 100;
             z.end = 200;
             z.loopMode = LoopMode::Forward;
             z.loopStart = 10;
             z.loopEnd = 900;
         }),
         100, 200, 100, 200, 1, 0, -1, -1},
        {"44100 Hz positions scale by 48000 / 44100", zone([](Zone& z) {
             z.sampleRate = 44100;
             z.start = 441;
             z.end = 44100;
             z.loopStart = 1000; // 1088.435 -> 1088
             z.loopEnd = 2205;   // 2400
             z.skip = 11025;     // 12000
             z.releaseStart = 30000;
         }),
         480, 48000, 1088, 2400, 0, 12000, 32653, 48000},
        {"a release shorter than 16 frames is dropped", zone([](Zone& z) {
             z.releaseStart = 100;
             z.releaseEnd = 115;
         }),
         0, 48000, 0, 48000, 0, 0, -1, -1},
        {"negative skip is 0", zone([](Zone& z) { z.skip = -40; }), 0, 48000, 0, 48000, 0, 0, -1, -1},
        // Rates from a blob are untrusted: the scaled positions are clamped
        // in double before they become integers.
        {"a tiny stored rate cannot overflow", zone([](Zone& z) {
             z.sampleRate = 1e-300;
             z.start = 5;
             z.end = std::numeric_limits<int64_t>::max();
             z.releaseStart = 7;
         }),
         47999, 48000, 47999, 48000, 0, 0, -1, -1},
        {"a huge position at a close rate", zone([](Zone& z) {
             z.sampleRate = 47000;
             z.start = std::numeric_limits<int64_t>::max() - 1;
         }),
         47999, 48000, 47999, 48000, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State s;
        s.zones = {c.zone};
        const std::vector<ProgramZone> pz = buildProgramZones(s, [&](const std::string&) { return buffer48k; });
        ASSERT_EQ(pz.size(), 1u);
        EXPECT_EQ(pz[0].start, c.start);
        EXPECT_EQ(pz[0].end, c.end);
        EXPECT_EQ(pz[0].loopStart, c.loopStart);
        EXPECT_EQ(pz[0].loopEnd, c.loopEnd);
        EXPECT_EQ(pz[0].loopMode, c.loopMode);
        EXPECT_EQ(pz[0].skip, c.skip);
        EXPECT_EQ(pz[0].releaseStart, c.releaseStart);
        EXPECT_EQ(pz[0].releaseEnd, c.releaseEnd);
        EXPECT_EQ(pz[0].zone, c.zone);
    }
}

TEST(BuildProgramZones, UnresolvedZonesStayWithoutABuffer)
{
    const auto buffer = SampleBuffer::build(nullptr, 1, 1000, 48000.0, 1);
    State s;
    s.zones = {wholeZone("a.wav"), wholeZone("missing.wav"), wholeZone("a.wav")};
    s.zones[2].mute = true;
    int calls = 0;
    const auto pz = buildProgramZones(s, [&](const std::string& path) {
        ++calls;
        return path == "a.wav" ? buffer : nullptr;
    });
    ASSERT_EQ(pz.size(), 3u);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(pz[0].buffer, buffer);
    EXPECT_EQ(pz[1].buffer, nullptr);
    EXPECT_EQ(pz[1].end, 0);
    EXPECT_EQ(pz[2].buffer, buffer) << "muted zones are kept; the engine skips them";
    EXPECT_EQ(buildProgramZones(s, nullptr)[0].buffer, nullptr);

    // An empty buffer gives an empty region, which the engine will not start.
    const auto empty = SampleBuffer::build(nullptr, 1, 0, 48000.0, 1);
    const auto pe = buildProgramZones(s, [&](const std::string&) { return empty; });
    EXPECT_EQ(pe[0].start, 0);
    EXPECT_EQ(pe[0].end, 0);
}

} // namespace sampler_engine_test::program_zones
