// Drives a TransientDsp over whole signals in host-sized blocks, and the test
// signals the engine tests share.
#pragma once

#include "TransientDsp.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace zdtr::test {

using Signal = std::vector<float>;

constexpr int kBlock = 256;

// Runs `in` (left) and `inR` (right, may be empty for mono) through the
// engine; answers the left output, and the right in `outR` when stereo.
inline Signal run(TransientDsp& dsp, const Signal& in, const Signal& inR = {}, Signal* outR = nullptr)
{
    Signal out(in.size(), 0.0f);
    Signal right(inR.size(), 0.0f);
    for (size_t at = 0; at < in.size(); at += kBlock) {
        const int n = int(std::min<size_t>(kBlock, in.size() - at));
        dsp.process(in.data() + at, inR.empty() ? nullptr : inR.data() + at, out.data() + at,
                    inR.empty() ? nullptr : right.data() + at, n);
    }
    if (outR)
        *outR = right;
    return out;
}

// Uniform noise in [-0.5, 0.5) from a fixed LCG, the same on every run.
inline Signal noise(size_t n, uint32_t seed)
{
    Signal s(n);
    for (float& v : s) {
        seed = seed * 1664525u + 1013904223u;
        v = float(seed >> 8) / float(1u << 24) - 0.5f;
    }
    return s;
}

// Silence, then a sine of `hz` starting abruptly at `onset` s with peak
// `amp`, decaying with time constant `decay` s: a drum-like hit.
inline Signal hit(double sr, double seconds, double onset, double hz, double amp, double decay)
{
    Signal s(size_t(seconds * sr), 0.0f);
    for (size_t i = size_t(onset * sr); i < s.size(); ++i) {
        const double t = double(i) / sr - onset;
        s[i] = float(amp * std::exp(-t / decay) * std::sin(2.0 * std::numbers::pi * hz * t));
    }
    return s;
}

// Prepared at `sr` with the given values of Attack, Sustain and Speed and the
// rest at their defaults (set before prepare, so nothing glides).
inline void setUp(TransientDsp& dsp, double sr, float attack, float sustain, float speed = 40.0f)
{
    dsp.setParameter(kAttack, attack);
    dsp.setParameter(kSustain, sustain);
    dsp.setParameter(kSpeed, speed);
    dsp.prepare(sr, kBlock);
}

} // namespace zdtr::test
