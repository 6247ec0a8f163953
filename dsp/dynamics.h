// The small conversions every dynamics engine shares: one-pole coefficients
// from a time or a corner, dB and gain, milliseconds to frames, and the
// denormal flush their decaying states go through. Header-only so that the
// per-sample loops inline them; standard library only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace zdpdsp {

// What levelDb answers for silence, and where meters rest.
constexpr float kFloorDb = -120.0f;
// Levels at or below this read as silence (kFloorDb).
constexpr float kSilentLevel = 1e-6f;
// States below this are flushed to 0 to keep the loops out of denormals.
constexpr float kFlushLevel = 1e-25f;

// The rate an engine or an instrument runs at after prepare: a rate at or
// below 1 kHz (or not finite) is no audio rate and means 48 kHz, since a
// near-zero or denormal rate only overflows the increments and coefficients
// derived from it; rates are held at 768 kHz so that buffers sized from them
// stay bounded and their lengths fit an int. The same bounds as the host
// side's heldRate.
inline double preparedRate(double sampleRate)
{
    constexpr double kFallback = 48000.0;
    constexpr double kLowest = 1000.0;
    constexpr double kHighest = 768000.0;
    return sampleRate > kLowest && std::isfinite(sampleRate) ? std::min(sampleRate, kHighest) : kFallback;
}

// One-pole coefficient for a time constant: a step reaches 1 - 1/e after
// `seconds`; the time is floored at one sample.
inline float timeCoef(double seconds, double sampleRate)
{
    return float(std::exp(-1.0 / std::max(1.0, seconds * sampleRate)));
}

// One-pole coefficient for a corner frequency, kept below 1 so a corner at
// the bottom of the range still moves.
inline float cornerCoef(float hz, double sampleRate)
{
    return float(std::min(0.9999, std::exp(-2.0 * std::numbers::pi * std::max(1.0, double(hz)) / sampleRate)));
}

inline float flush(float s)
{
    return std::fabs(s) < kFlushLevel ? 0.0f : s;
}

// 10^(dB/20) as one exp: the same value to float rounding, at a fraction of
// pow's cost.
inline float dbToGain(float db)
{
    constexpr float kNeperPerDb = float(std::numbers::ln10 / 20.0);
    return std::exp(db * kNeperPerDb);
}

// 20 log10(level) as one log; silence reads kFloorDb.
inline float levelDb(float level)
{
    constexpr float kDbPerNeper = float(20.0 / std::numbers::ln10);
    return level > kSilentLevel ? kDbPerNeper * std::log(level) : kFloorDb;
}

// Rounded to the nearest frame, halves away from zero for positive times.
inline int32_t msToFrames(float ms, double sampleRate)
{
    return int32_t(std::trunc(double(ms) * 0.001 * sampleRate + 0.5));
}

} // namespace zdpdsp
