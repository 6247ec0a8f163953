#pragma once

#include "biquad.h"

#include <initializer_list>

namespace zdpdsp {

// Two-band Linkwitz-Riley 4th-order splitter (one per channel). Write
// sampleRate and frequency, call applyFrequency() (a few sin/cos; only on a
// change, it keeps the state so a moving edge does not click), reset() in the
// owner's prepare, then split() per sample.
// Character, measured on impulse responses: each band follows the bilinear
// LR4 closed form within 1e-6, is 6.02 dB down at the edge and falls at
// 24 dB/octave; low + high is the 2nd-order all-pass at the edge, flat within
// 1e-6 dB from 20 Hz to 20 kHz; no latency. Cost: 4 section steps per sample.
// Plain value type: copies carry coefficients and state.
struct Crossover2 {
    double sampleRate = kDefaultSampleRate;
    double frequency = kDefaultFrequency;
    Biquad lowA, lowB;
    Biquad highA, highB;

    Crossover2() { applyFrequency(); }

    void applyFrequency();

    void split(float x, float& low, float& high)
    {
        low = lowB.process(lowA.process(x));
        high = highB.process(highA.process(x));
    }

    void reset()
    {
        for (Biquad* s : {&lowA, &lowB, &highA, &highB})
            s->reset();
    }

    static constexpr double kDefaultSampleRate = 48000.0;
    static constexpr double kDefaultFrequency = 1000.0;
};

} // namespace zdpdsp
