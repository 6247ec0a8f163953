#pragma once

#include "dynamics.h"

namespace zdpdsp {

// One-pole low-pass section y += (1 - coef)(x - y): with coef from
// timeCoef(t, rate) a step reaches 1 - 1/e after t seconds; with cornerCoef
// its -3 dB point is near the corner well below Nyquist. x minus its output
// is the matching high-pass. Per sample, one multiply-add, unflushed: the
// bundles run it with flush-to-zero set, so a decay to silence ends in 0
// there without a test per sample. A plain value; copies freely.
struct OnePole {
    float state = 0.0f;
    float coef = 0.0f;

    float lowpass(float x)
    {
        state = (state - x) * coef + x;
        return state;
    }
};

// The dynamics detectors' side-chain filter: two one-pole high-pass then two
// one-pole low-pass sections (12 dB/octave each side), with coefficients from
// cornerCoef. Set the corners when they change, run() per sample, clear() on
// reset. A plain value; copies freely.
struct DetectorFilter {
    OnePole hp1, hp2, lp1, lp2;

    float run(float x)
    {
        x -= hp1.lowpass(x);
        x -= hp2.lowpass(x);
        return lp2.lowpass(lp1.lowpass(x));
    }
    void setHighpass(float a) { hp1.coef = hp2.coef = a; }
    void setLowpass(float a) { lp1.coef = lp2.coef = a; }
    void clear() { hp1.state = hp2.state = lp1.state = lp2.state = 0.0f; }
};

} // namespace zdpdsp
