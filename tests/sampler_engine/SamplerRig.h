// Small fixtures for the sampler engine's tests: synthetic buffers, programs
// built through buildProgramZones, and an engine rendered block by block.
#pragma once

#include "SamplerEngine.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace sampler_engine_test {

using namespace ysampler;

inline std::vector<float> sine(double hz, double rate, int frames, float amplitude = 0.5f)
{
    std::vector<float> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[size_t(i)] = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return s;
}

inline std::vector<float> noise(int frames, unsigned seed, float amplitude = 0.5f)
{
    std::vector<float> s(static_cast<size_t>(frames));
    uint32_t x = seed ? seed : 1u;
    for (float& v : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = amplitude * (float(x >> 8) * (1.0f / 8388608.0f) - 1.0f);
    }
    return s;
}

inline std::shared_ptr<const SampleBuffer> monoBuffer(const std::vector<float>& s, double rate)
{
    return SampleBuffer::build(s.data(), 1, int64_t(s.size()), rate, 6);
}

// A zone over the whole buffer, keys 0..127, root 60.
inline Zone wholeZone(const char* path = "a.wav")
{
    Zone z;
    z.path = path;
    return z;
}

// Two dynamics layers, "soft.wav" at 0 and "loud.wav" at 1, each looping
// forward over `loop` with the crossfade given and, where `release` is not
// empty, a release section.
struct Span {
    int64_t start = 0, end = 0;
};
inline State layeredState(Span loop, float crossfadeMs, Span release = {}, float releaseCrossfadeMs = 0.0f)
{
    State s;
    for (int layer = 0; layer < 2; ++layer) {
        Zone z = wholeZone(layer == 0 ? "soft.wav" : "loud.wav");
        z.layerCentre = float(layer);
        z.loopMode = LoopMode::Forward;
        z.loopStart = loop.start;
        z.loopEnd = loop.end;
        z.crossfadeMs = crossfadeMs;
        if (release.end > release.start) {
            z.releaseStart = release.start;
            z.releaseEnd = release.end;
            z.releaseCrossfadeMs = releaseCrossfadeMs;
        }
        s.zones.push_back(z);
    }
    return s;
}

// Live parameters that leave a note's samples untouched once the 0.05 ms
// attack has passed: no velocity scaling, no edge fades.
inline LiveParams plainLive()
{
    LiveParams p = LiveParams::fromState(State{});
    p.velocityAmount = 0.0f;
    p.amp = {0.0f, 300.0f, 1.0f, 120.0f};
    p.edgeFadeMs = 0.0f;
    return p;
}

struct Rig {
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    LiveParams params; // handed to the engine at the start of every block
    std::vector<float> left, right;

    explicit Rig(double rate = 48000.0, LiveParams live = plainLive()) : params(live)
    {
        engine->live = live;
        engine->prepare(rate, 512);
        engine->setLiveParams(live);
    }

    // Publishes the zones of `state`, every path resolving to `buffer`, and
    // starts a block so that the audio side adopts them.
    void load(const State& state, std::shared_ptr<const SampleBuffer> buffer)
    {
        engine->setProgram(buildProgramZones(state, [&](const std::string&) { return buffer; }));
        engine->setLiveParams(params);
    }
    void load(const std::vector<Zone>& zones, std::shared_ptr<const SampleBuffer> buffer)
    {
        State s;
        s.zones = zones;
        load(s, std::move(buffer));
    }

    // Renders `frames` more frames in blocks of `block`, appending to left/right.
    void run(int frames, int block = 256)
    {
        std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
        while (frames > 0) {
            const int n = std::min(block, frames);
            engine->setLiveParams(params);
            engine->render(l.data(), r.data(), n);
            left.insert(left.end(), l.begin(), l.begin() + n);
            right.insert(right.end(), r.begin(), r.begin() + n);
            frames -= n;
        }
    }

    int sounding() const
    {
        int n = 0;
        for (int i = 0; i < Engine::kPlayers; ++i)
            n += engine->players[size_t(i)].active && !engine->players[size_t(i)].fading;
        return n;
    }
};

} // namespace sampler_engine_test
