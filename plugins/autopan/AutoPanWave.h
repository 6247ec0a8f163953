// The auto-pan's wave and gain laws as free functions of their arguments
// alone, so the engine and the editor's orbit and wave views compute the same
// numbers. Each costs a few sin, cos or pow calls: the engine evaluates them
// once per 32 samples, never per sample.
#pragma once

#include "AutoPanParams.h"

namespace zdap {

// The parameters in working units, latched by the engine once per block.
struct Settings {
    int mode = kPan;
    int panLaw = kLawAutomatic;
    int wave = kSine;
    float depth = 0.6f;
    float shape = 0.0f;
    float skew = 0.0f;
    bool invert = false;
    float stereoPhase = 0.5f; // cycles
    float start = 0.0f;       // cycles
    float spin = 0.0f;
    float steps[kStepCount] = {};
};

// Parameter values indexed by id, in table units, to working units; the
// float-to-int conversions truncate.
Settings settingsFrom(const float (&values)[kParamCount]);

// left = LL inL + RL inR, right = LR inL + RR inR.
struct Gains {
    float LL = 1.0f, RL = 0.0f, LR = 0.0f, RR = 1.0f;
};

// The wave in [-1, 1] at cycle position x. The Random and Wander waves draw
// one value per whole cycle from a hash of the cycle index, so every run and
// both channels see the same values.
float waveAt(const Settings& s, double x);

// The matrix of one pan law for the left channel's wave value a and the
// right's b; a positive value raises its own channel. Depth at or below 0 is
// the identity, above 1 counts as 1.
Gains gainsFor(int law, float depth, float a, float b);

// The law Automatic resolves to for the mode, or the law itself.
int resolvedLaw(int panLaw, int mode);

// Both channels' waves at cycle position x (Start, Stereo Phase and Spin
// applied) through the resolved law.
Gains gainsAtCycle(const Settings& s, double x, float depth);

// Where a centred mono input of 1 ends up: pan -1 (left) .. +1 (right) and the
// level, sqrt((L^2 + R^2) / 2), 1 for unity gains.
void positionOf(const Gains& g, float& pan, float& level);

} // namespace zdap
