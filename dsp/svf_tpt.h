#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdpdsp {

// Trapezoidal (topology-preserving) state-variable filter with low-, band- and
// high-pass outputs; `mode` picks the one process() returns (any value other
// than kBandPass or kHighPass gives the low-pass). Drive: prepare(rate) from
// the owner's prepare, setCutoff/setResonance per block (they skip the work
// when nothing changed), process() per sample; reset() clears the integrators.
// Character, measured on impulse responses: the bilinear image of the analog
// 1, s, s^2 over s^2 + k s + 1 within 5e-5 relative (float coefficients move
// the sharpest peak by that much), so the cutoff lands exactly and every
// output reads 1/k there: -6.02 dB at resonance 0, +27.96 dB at resonance 1.
// No latency. Cost: 6 multiplies per sample (8 for the high-pass). Plain
// value type.
struct SvfTpt {
    enum Mode : int { kLowPass = 0, kBandPass = 1, kHighPass = 2 };

    double sampleRate = kDefaultSampleRate;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float g = 0.0f;
    float k = kMaxDamping;
    float ic1eq = 0.0f, ic2eq = 0.0f;
    int mode = kLowPass;

    SvfTpt() { prepare(kDefaultSampleRate); }

    void prepare(double rate)
    {
        sampleRate = rate > 0.0 ? rate : kDefaultSampleRate;
        reset();
        k = kMaxDamping;
        g = prewarp(kPrepareCutoff);
        updateCoeffs();
    }

    void setCutoff(float hz)
    {
        const float newG = prewarp(hz);
        if (newG == g)
            return;
        g = newG;
        updateCoeffs();
    }

    // r = 0 gives k = 2 (Q 0.5), r = 1 gives k = 0.04 (Q 25).
    void setResonance(float r)
    {
        const float rr = r > 0.0f ? std::min(r, 1.0f) : 0.0f; // NaN lands on 0
        const float newK = std::max(kMinDamping, 1.0f / (0.5f + 24.5f * rr * rr));
        if (newK == k)
            return;
        k = newK;
        updateCoeffs();
    }

    // For owners that compute the prewarped gain and the damping themselves
    // (the sampler's two-stage filter fixes stage 1's damping at slope 24).
    void setCoefficients(float newG, float newK)
    {
        if (newG == g && newK == k)
            return;
        g = newG;
        k = newK;
        updateCoeffs();
    }

    void reset()
    {
        ic1eq = 0.0f;
        ic2eq = 0.0f;
    }

    float process(float x)
    {
        const float e = x - ic2eq;
        const float bp = a1 * ic1eq + a2 * e;
        const float lp = ic2eq + a2 * ic1eq + a3 * e;
        ic1eq = flushed(2.0f * bp - ic1eq);
        ic2eq = flushed(2.0f * lp - ic2eq);
        if (mode == kBandPass)
            return bp;
        if (mode == kHighPass)
            return x - k * bp - lp;
        return lp;
    }

    static constexpr double kDefaultSampleRate = 48000.0;
    static constexpr float kPrepareCutoff = 1000.0f;
    static constexpr float kMinCutoff = 20.0f;
    static constexpr double kMaxCutoffRatio = 0.45;
    static constexpr float kMaxDamping = 2.0f;
    static constexpr float kMinDamping = 0.02f;
    // Integrators below this are flushed to keep them out of denormals.
    static constexpr float kFlush = 1e-25f;

private:
    float prewarp(float hz) const
    {
        // max() first so that NaN lands on the floor.
        const float fc = std::min(std::max(kMinCutoff, hz), static_cast<float>(kMaxCutoffRatio * sampleRate));
        return static_cast<float>(std::tan(std::numbers::pi * fc / sampleRate));
    }

    static float flushed(float v) { return std::abs(v) < kFlush ? 0.0f : v; }

    void updateCoeffs()
    {
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
};

} // namespace zdpdsp
