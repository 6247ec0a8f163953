#pragma once

#include "biquad.h"

#include <initializer_list>

namespace zdpdsp {

// Three-band Linkwitz-Riley 4th-order splitter (one per channel) with an
// all-pass path whose phase equals the recombined bands. Write sampleRate,
// lowFrequency and highFrequency (low below high: the owner's job), call
// applyFrequencies() (a few sin/cos; only on a change, it keeps the state),
// reset() in the owner's prepare, then split() per sample. allpass() lets a
// signal that is not split (an imager's mid) stay sample-aligned with one
// that is.
// Character, measured on impulse responses and noise: low + mid + high equals
// allpass() within 4e-8 of full scale (float rounding) and is flat within
// 1e-6 dB from 20 Hz to 20 kHz; each band follows its LR4 closed form within
// 1e-6 and falls at 24 dB/octave outside its edges; no latency. Cost: 10
// section steps per split, 2 per allpass. Plain value type: copies carry
// coefficients and state.
struct Crossover {
    double sampleRate = kDefaultSampleRate;
    double lowFrequency = kDefaultLowFrequency;
    double highFrequency = kDefaultHighFrequency;
    Biquad lowA, lowB;
    Biquad highA, highB;
    Biquad midA, midB;
    Biquad topA, topB;
    Biquad lowAllpass;
    Biquad pathAllpassLow;
    Biquad pathAllpassHigh;

    Crossover() { applyFrequencies(); }

    void applyFrequencies();

    // out[0] low, out[1] mid, out[2] high.
    void split(float x, float* out)
    {
        const float h = highB.process(highA.process(x));
        out[0] = lowAllpass.process(lowB.process(lowA.process(x)));
        out[1] = midB.process(midA.process(h));
        out[2] = topB.process(topA.process(h));
    }

    float allpass(float x) { return pathAllpassHigh.process(pathAllpassLow.process(x)); }

    void reset()
    {
        for (Biquad* s :
             {&lowA, &lowB, &highA, &highB, &midA, &midB, &topA, &topB, &lowAllpass, &pathAllpassLow, &pathAllpassHigh})
            s->reset();
    }

    static constexpr double kDefaultSampleRate = 48000.0;
    static constexpr double kDefaultLowFrequency = 200.0;
    static constexpr double kDefaultHighFrequency = 2000.0;
};

} // namespace zdpdsp
