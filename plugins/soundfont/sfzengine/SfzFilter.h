#pragma once

// A voice's filter, every SFZ type: each the bilinear image (cutoff
// prewarped) of its analog prototype. One-pole: 1 / (s + 1) and s / (s + 1),
// resonance unused. Two-pole: low-pass 1 / (s^2 + k s + 1), high-pass
// s^2 / (...), band-pass k s / (...) (unity at the cutoff) and band-reject
// (s^2 + 1) / (...), where k = 1 / Q. Under SFZ laws Q = 10^(resonance / 20):
// the low- and high-pass gain at the cutoff is the resonance in dB, 0 dB at
// 0; under a bank's laws Q is that over sqrt 2 (0 dB is Butterworth, -3 dB
// at the cutoff). Four- and six-pole, under both: the Butterworth of that
// order as a chain of two-pole sections, the resonance raising the Q of its
// sharpest section by the same factor. Coefficients are set per sub-block;
// the sections run in place on a sub-block of frames.

#include "SfzShape.h"
#include "VoiceLowpass.h"

namespace ondrel::sfzengine {

class SfzFilter {
public:
    void setType(FilterType type, Laws laws);
    // Cutoff in Hz (kept below Nyquist by the caller), resonance in dB.
    void setCoefficients(double hz, double resonanceDb, double rate);
    void reset();
    // Filters `n` frames in place; `right` may be null (one channel).
    void process(float* left, float* right, int n);
    // Sets states too small to matter to 0, so that they never go denormal.
    void flush();

    static constexpr int kMaxSections = 3;

private:
    struct OnePole {
        float g = 0.0f; // g / (1 + g) of the trapezoidal integrator
        float s[2] = {};
    };

    FilterType type_ = FilterType::Lpf2p;
    int sections_ = 1;
    bool gainAtCutoff_ = true; // a two-pole resonance is the gain at the cutoff
    OnePole pole_;
    float k_[kMaxSections] = {}; // 1 / Q of each section
    VoiceLowpass svf_[2][kMaxSections];
};

} // namespace ondrel::sfzengine
