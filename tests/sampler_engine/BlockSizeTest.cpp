// The engine's output does not depend on how a host cuts its blocks: a phrase
// with notes, repeated keys, mod wheel, pitch changes, the pedal, expression
// and a change of voice mode, placed at exact frames, renders the same
// samples in blocks of 1, 37, 512 and 4096 frames.
#include "SamplerRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace sampler_engine_test::block_size {
namespace {

// One event of a phrase; it may change the live record too, which then
// reaches the engine at once, as a bend does in the strings.
struct Event {
    int frame;
    std::function<void(Engine&, LiveParams&)> act;
};

std::shared_ptr<const SampleBuffer> stereoNoise(unsigned seed, int frames, double rate)
{
    const std::vector<float> l = noise(frames, seed), r = noise(frames, seed + 1);
    std::vector<float> interleaved;
    for (size_t i = 0; i < l.size(); ++i) {
        interleaved.push_back(l[i]);
        interleaved.push_back(r[i]);
    }
    return SampleBuffer::build(interleaved.data(), 2, frames, rate, 6);
}

struct Case {
    const char* name;
    LiveParams live;
    std::vector<Event> phrase;
};

auto noteOn(int key, int velocity)
{
    return [=](Engine& e, LiveParams&) { e.noteOn(key, velocity, 0.0f); };
}
auto noteOff(int key)
{
    return [=](Engine& e, LiveParams&) { e.noteOff(key); };
}
auto controller(int cc, int value)
{
    return [=](Engine& e, LiveParams&) { e.controlChange(cc, value); };
}
// The host switches between polyphonic and legato playing while notes sound:
// the switch waits for them to end.
auto switchVoiceMode()
{
    return [](Engine& e, LiveParams& live) {
        live.voiceMode = live.voiceMode == 0 ? 2 : 0;
        e.setLiveParams(live);
    };
}
auto pitch(float semitones)
{
    return [=](Engine& e, LiveParams& live) {
        live.pitchSemitones = semitones;
        e.setLiveParams(live);
    };
}

std::vector<Case> cases()
{
    LiveParams poly = plainLive();
    poly.amp = {5.0f, 200.0f, 0.7f, 80.0f};
    poly.edgeFadeMs = 3.0f;
    poly.filterOn = true;
    poly.cutoffHz = 2500.0f;
    poly.resonance = 0.4f;
    poly.filterEnvOctaves = 2.0f;
    poly.keyTracking = 0.5f;
    poly.filterEnv = {10.0f, 150.0f, 0.3f, 60.0f};
    poly.pitchEnvSemitones = 0.5f;
    poly.pitchEnv = {0.0f, 90.0f, 0.0f, 50.0f};
    poly.expressionEnabled = true;
    poly.coarseKernels = true;

    LiveParams legato = poly;
    legato.voiceMode = 2;
    legato.legatoCrossfadeMs = 40.0f;
    LiveParams mono = poly;
    mono.voiceMode = 1;
    mono.glideMs = 30.0f;

    const std::vector<Event> phrase = {
        {100, controller(1, 30)},   {301, noteOn(60, 110)},  {333, noteOn(64, 90)},      {1777, pitch(0.7f)},
        {2222, controller(1, 100)}, {3001, noteOn(60, 70)},  {4100, pitch(-1.3f)},       {5003, controller(64, 127)},
        {5500, noteOff(60)},        {5501, noteOff(64)},     {6007, noteOn(67, 127)},    {6100, noteOff(67)},
        {7003, controller(11, 50)}, {7500, pitch(0.0f)},     {8001, controller(64, 0)},  {8803, noteOn(72, 100)},
        {9100, controller(1, 0)},   {10007, noteOff(60)},    {10300, switchVoiceMode()}, {10500, noteOff(72)},
        {11700, noteOn(65, 100)},   {12000, noteOn(69, 90)}, {21000, noteOff(65)},       {21001, noteOff(69)},
    };
    return {{"polyphonic", poly, phrase}, {"legato", legato, phrase}, {"mono glide", mono, phrase}};
}

std::vector<float> render(const Case& c, int block)
{
    Rig rig(48000.0, c.live);
    // Two looped layers with release sections, resampled from 44.1 kHz, so
    // every path of a player runs: reads through the loop's edges, layer
    // weights, release tails of a pair.
    const auto soft = stereoNoise(11, 20000, 44100.0), loud = stereoNoise(23, 20000, 44100.0);
    rig.engine->setProgram(
        buildProgramZones(layeredState({3000, 7000}, 10.0f, {9000, 15000}, 20.0f),
                          [&](const std::string& path) { return path == "soft.wav" ? soft : loud; }));
    constexpr int kFrames = 24000;
    std::vector<float> out(2 * kFrames), l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    size_t next = 0;
    for (int at = 0; at < kFrames; at += block) {
        const int n = std::min(block, kFrames - at);
        rig.engine->setLiveParams(rig.params);
        int done = 0;
        while (done < n) {
            const bool due = next < c.phrase.size() && c.phrase[next].frame < at + n;
            const int upTo = due ? c.phrase[next].frame - at : n;
            if (upTo > done) {
                rig.engine->render(l.data(), r.data(), upTo - done);
                for (int i = 0; i < upTo - done; ++i) {
                    out[2 * size_t(at + done + i)] = l[size_t(i)];
                    out[2 * size_t(at + done + i) + 1] = r[size_t(i)];
                }
                done = upTo;
            }
            if (due)
                c.phrase[next++].act(*rig.engine, rig.params);
        }
    }
    return out;
}

} // namespace

TEST(SamplerBlockSize, AnyHostBlockGivesTheSameSamples)
{
    for (const Case& c : cases()) {
        const std::vector<float> reference = render(c, 512);
        float peak = 0.0f;
        for (float v : reference)
            peak = std::max(peak, std::fabs(v));
        ASSERT_GT(peak, 0.01f) << c.name;
        for (int block : {1, 37, 4096}) {
            const std::vector<float> got = render(c, block);
            size_t first = 0;
            while (first < got.size() && got[first] == reference[first])
                ++first;
            EXPECT_EQ(first, got.size()) << c.name << ", blocks of " << block << ": first difference at frame "
                                         << first / 2;
        }
    }
}

} // namespace sampler_engine_test::block_size
