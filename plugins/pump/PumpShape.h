// The shape of one pump cycle, shared by the engine that applies it and the
// editor's canvas that draws it, so the two can never disagree. Standard
// library only.
//
// A cycle position x in [0, 1) has an envelope w(x): a smoothstep from 1 down
// to 0 over the attack fraction, then a power curve back up to 1 over the
// release span, then 1 for the rest of the cycle. The gain a depth d gives is
// 1 - d (1 - w).
#pragma once

#include <algorithm>
#include <cmath>

namespace zdpump {

struct PumpShape {
    float attackFraction; // part of the cycle over which the gain falls, 0 .. 0.5
    float releaseSpan;    // part of the cycle over which it recovers
    float curvePower;     // exponent of the recovery: 4 slow, 1 linear, 0.25 fast
};

// From Attack in ms, Release and Curve in percent and the cycle length.
inline PumpShape pumpShape(float attackMs, float releasePercent, float curvePercent, double periodSeconds)
{
    PumpShape s;
    s.attackFraction = std::clamp(float(attackMs * 0.001 / std::max(periodSeconds, 1e-9)), 0.0f, 0.5f);
    s.releaseSpan = (1.0f - s.attackFraction) * std::max(releasePercent * 0.01f, 0.0f);
    s.curvePower = std::exp2((0.5f - curvePercent * 0.01f) * 4.0f);
    return s;
}

// w at cycle position t; only the fractional part of t counts.
inline float envelopeAt(const PumpShape& s, float t)
{
    const float x = t - std::floor(t);
    if (x < s.attackFraction) {
        const float u = s.attackFraction > 0.0f ? x / s.attackFraction : 1.0f;
        return 1.0f - u * u * (3.0f - 2.0f * u);
    }
    if (s.releaseSpan <= 0.0f)
        return 1.0f;
    const float q = (x - s.attackFraction) / s.releaseSpan;
    return q >= 1.0f ? 1.0f : std::pow(q, s.curvePower);
}

} // namespace zdpump
