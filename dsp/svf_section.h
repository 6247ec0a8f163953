#pragma once

#include "biquad.h"

namespace zdpdsp {

// The cookbook's peaking, shelving, high- and low-pass sections (the
// kBiquad* types of biquad.h) designed for the trapezoidal state-variable
// structure of svf_tpt.h, for owners that move a design while audio runs.
// Per sample, with a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2:
//   v3 = x - ic2, v1 = a1 ic1 + a2 v3, v2 = ic2 + a2 ic1 + a3 v3,
//   ic1 = 2 v1 - ic1, ic2 = 2 v2 - ic2, y = m0 x + m1 v1 + m2 v2.
// Why: the two integrator states stay bounded when g and k jump or slide,
// where a direct form's memory of past outputs rings far above the steady
// response while its coefficients sweep (measured on the equaliser's seven
// bands under random automation: up to 29 dB above the loudest setting the
// sweep passed through, against none above with this structure).
// Character: the same transfer functions as biquadCoeffs (both are the
// bilinear image of the same analog prototypes, prewarped at the design
// frequency), with the same limits: frequency within [5 Hz, 0.49 x rate], q
// within [0.05, 40], a rate not above 0 meaning 44100 Hz. Other types design
// the identity (g 0, m0 1). Cost of a design: one tan, one pow, one sqrt for
// the shelves.
struct SvfCoeffs {
    double g = 0.0;
    double k = 2.0;
    double m0 = 1.0;
    double m1 = 0.0;
    double m2 = 0.0;
};

void svfSectionCoeffs(int type, double freqHz, double gainDb, double q, double sampleRate, SvfCoeffs& out);

} // namespace zdpdsp
