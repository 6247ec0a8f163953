#pragma once

#include "biquad.h"

namespace zdpdsp {

// The three second-order sections that make up one Linkwitz-Riley edge of the
// crossovers: Butterworth (Q = 1/sqrt 2) low- and high-pass, each run twice in
// cascade, and the matching all-pass, which equals LP^2 + HP^2 exactly.
struct CrossoverEdge {
    BiquadCoeffs lowPass;
    BiquadCoeffs highPass;
    BiquadCoeffs allPass;
};

// Frequency and sample rate follow designFrequency and designSampleRate.
CrossoverEdge crossoverEdge(double sampleRate, double frequency);

} // namespace zdpdsp
