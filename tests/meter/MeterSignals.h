// Test signals for the meter: steady sines, sequences of sine segments after
// EBU Tech 3341, deterministic noise bursts and sweeps, as stereo pairs of
// float channels, and a runner that feeds the engine in host-sized blocks.
#pragma once

#include "MeterDsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace meter_signals {

struct Stereo {
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

inline float dbToAmplitude(double db)
{
    return float(std::pow(10.0, db / 20.0));
}

// A sine of `hz` on both channels, `db` dBFS peak, for `seconds`, its phase
// running on from `phase` (advanced on return).
inline void appendSine(Stereo& s, double rate, double hz, double db, double seconds, double& phase)
{
    const float a = dbToAmplitude(db);
    const auto n = size_t(std::llround(seconds * rate));
    for (size_t i = 0; i < n; ++i) {
        const float v = a * float(std::sin(phase));
        s.left.push_back(v);
        s.right.push_back(v);
        phase += 2.0 * std::numbers::pi * hz / rate;
    }
}

struct Segment {
    double db;
    double seconds;
};

// Tech 3341's 1 kHz sequences: each segment a level for a time.
inline Stereo sineSequence(double rate, std::initializer_list<Segment> segments, double hz = 1000.0)
{
    Stereo s;
    double phase = 0.0;
    for (const Segment& seg : segments)
        appendSine(s, rate, hz, seg.db, seg.seconds, phase);
    return s;
}

// Uniform noise from a fixed linear congruential generator, different per
// channel, in bursts of `burst` seconds at the given levels with `gap`
// seconds of silence after each.
inline Stereo noiseBursts(double rate, std::initializer_list<double> levelsDb, double burst, double gap)
{
    Stereo s;
    uint32_t seed = 12345u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed)) / 2147483648.0f;
    };
    for (double db : levelsDb) {
        const float a = dbToAmplitude(db);
        for (auto i = std::llround(burst * rate); i > 0; --i) {
            s.left.push_back(a * next());
            s.right.push_back(a * next());
        }
        s.left.resize(s.left.size() + size_t(std::llround(gap * rate)), 0.0f);
        s.right.resize(s.left.size(), 0.0f);
    }
    return s;
}

// A logarithmic sweep from `from` to `to` Hz at `db` dBFS, the right channel
// a quarter period behind.
inline Stereo sweep(double rate, double from, double to, double db, double seconds)
{
    Stereo s;
    const float a = dbToAmplitude(db);
    const auto n = size_t(std::llround(seconds * rate));
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double hz = from * std::pow(to / from, double(i) / double(n));
        s.left.push_back(a * float(std::sin(phase)));
        s.right.push_back(a * float(std::cos(phase)));
        phase += 2.0 * std::numbers::pi * hz / rate;
    }
    return s;
}

// Feeds [from, to) of the signal in blocks of `block` frames.
inline void run(zdmt::MeterDsp& dsp, const Stereo& s, size_t from, size_t to, int block = 512)
{
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    for (size_t at = from; at < to; at += size_t(block)) {
        const int n = int(std::min(size_t(block), to - at));
        dsp.process(s.left.data() + at, s.right.data() + at, outL.data(), outR.data(), n);
    }
}

inline void run(zdmt::MeterDsp& dsp, const Stereo& s, int block = 512)
{
    run(dsp, s, 0, s.size(), block);
}

} // namespace meter_signals
