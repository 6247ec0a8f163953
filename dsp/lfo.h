#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace zdpdsp {

// Low-frequency oscillator state for modulation: four periodic shapes and two
// random ones (held and smoothed) fed by a xorshift32 generator that steps
// once per cycle. Drive it with prepare(sampleRate), reseed(seed) and
// setRate(hz), then advance(samples) per block or control step and read any
// number of shapes and phase offsets with valueAt. Values lie in [-1, 1]; the
// periodic shapes match their closed forms to float rounding. Allocation-free;
// a wrap of many cycles in one advance costs at most 64 generator steps.
// Plain value type: a copy continues the same sequence.
class Lfo {
public:
    enum class Shape : int { Sine = 0, Triangle = 1, Saw = 2, Square = 3, HeldRandom = 4, SmoothedRandom = 5 };

    static constexpr std::uint32_t kDefaultSeed = 0x9E3779B9u;
    static constexpr int kMaxCatchUpSteps = 64;

    Lfo() { reseed(0); }

    void prepare(double rate) { sampleRate = rate > 0.0 ? rate : 48000.0; }

    void reseed(std::uint32_t seed)
    {
        rngState = seed != 0 ? seed : kDefaultSeed;
        previous = next();
        current = next();
    }

    void setRate(float hz) { increment = static_cast<float>(std::max(0.0f, hz) / sampleRate); }

    void advance(int samples)
    {
        if (samples <= 0)
            return;
        phase += increment * static_cast<float>(samples);
        if (!(phase >= 1.0f))
            return;
        const float wraps = std::floor(phase);
        phase -= wraps;
        if (wraps < 2.0f) {
            previous = current;
            current = next();
            return;
        }
        const int steps = wraps < static_cast<float>(kMaxCatchUpSteps) ? static_cast<int>(wraps) : kMaxCatchUpSteps;
        for (int i = 0; i < steps; ++i) {
            previous = current;
            current = next();
        }
    }

    float valueAt(Shape shape, float offset) const
    {
        float t = phase + offset;
        t -= std::floor(t);
        if (!(t < 1.0f)) // a tiny negative offset rounds up to exactly 1
            t = 0.0f;
        switch (shape) {
        case Shape::Triangle:
            return std::fabs(t - 0.5f) * 4.0f - 1.0f;
        case Shape::Saw:
            return 1.0f - 2.0f * t;
        case Shape::Square:
            return t < 0.5f ? 1.0f : -1.0f;
        case Shape::HeldRandom:
            return current;
        case Shape::SmoothedRandom: {
            const float p = phase;
            return previous + (current - previous) * p * p * (3.0f - 2.0f * p);
        }
        case Shape::Sine:
        default:
            return std::sin(2.0f * std::numbers::pi_v<float> * t);
        }
    }

    double sampleRate = 48000.0;
    float phase = 0.0f;
    float increment = 0.0f;
    float previous = 0.0f;
    float current = 0.0f;
    std::uint32_t rngState = kDefaultSeed;

private:
    // xorshift32; the top 24 bits scaled to [-1, 1).
    float next()
    {
        std::uint32_t s = rngState;
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        rngState = s;
        return static_cast<float>(s >> 8) * 0x1p-23f - 1.0f;
    }
};

} // namespace zdpdsp
