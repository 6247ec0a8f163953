// The synthesizer's modulation sources and their resolution into per-voice
// targets: the LFO pair that runs once in the engine (Global) and once in
// every voice (Per-Voice), the LFO rate rule with tempo sync, the mod wheel
// and AT destinations. Evaluated at the edges of each control segment (at
// most 128 samples, ending on the engine's grid); the voice ramps between
// the edges. Allocation-free.
#pragma once

#include "Relaxed.h"
#include "lfo.h"

#include <cstdint>

namespace ysynth {

enum ModDest : int {
    kDestNone = 0,
    kDestPitch = 1,
    kDestWavetable = 2,
    kDestCutoff = 3,
    kDestAmplitude = 4,
    kDestPan = 5,
    kDestOscMix = 6,
    kDestLfo1Amount = 7,
    kDestLfo2Amount = 8,
};

struct LfoSettings {
    Relaxed<float> rate = 5.0f;
    Relaxed<int32_t> shape = 0;
    Relaxed<bool> sync = false;
    Relaxed<int32_t> division = 9;
    Relaxed<int32_t> mode = 0; // 1: Global
    Relaxed<bool> retrigger = true;
};

struct ModParams {
    LfoSettings lfo[2];
    Relaxed<float> lfo1ToPitch = 0.0f;
    Relaxed<float> lfo1ToWave = 0.0f;
    Relaxed<float> lfo1ToCutoff = 0.0f;
    Relaxed<float> lfo2ToAmp = 0.0f;
    Relaxed<float> lfo2ToPan = 0.0f;
    Relaxed<float> lfo2ToMix = 0.0f;
    Relaxed<float> env2ToPitch = 0.0f;
    Relaxed<float> env2ToWave = 0.0f;
    Relaxed<int32_t> wheelDest = 0;
    Relaxed<float> wheelAmount = 0.0f;
    Relaxed<int32_t> atDest = 0;
    Relaxed<float> atAmount = 0.0f;
    // The depths as stored, so a change of destination rescales the amount.
    Relaxed<float> wheelDepth = 0.0f;
    Relaxed<float> atDepth = 0.0f;
    Relaxed<float> wheel = 0.0f;
    Relaxed<float> at = 0.0f;
    Relaxed<double> tempo = 120.0;
};

struct ModSources {
    float lfo1 = 0.0f, lfo2 = 0.0f, env = 0.0f, wheel = 0.0f, at = 0.0f;
};

struct ModTargets {
    float pitch = 0.0f;  // semitones, -48..48
    float wave = 0.0f;   // frame position offset, -1..1
    float cutoff = 0.0f; // octaves, -10..10
    float amp = 1.0f;    // 0..1
    float pan = 0.0f;    // -1..1
    float mix = 0.0f;    // -1..1
};

struct LfoDivision {
    float beats; // quarter notes
    const char* label;
};

constexpr int kLfoDivisionCount = 18;
const LfoDivision* lfoDivisionTable();

float effectiveLfoRateHz(const LfoSettings& settings, double tempo);
const char* modDestName(int dest);
void resolveMod(const ModParams& mp, const ModSources& sources, ModTargets& targets);

struct LfoPair {
    zdpdsp::Lfo lfo[2];
    float startValue[2] = {};
    float endValue[2] = {};
    bool primed = false;

    void prepare(double sampleRate, uint32_t seed);
    void advance(const ModParams& mp, int frames);
    // Per-Voice LFOs with retrigger restart at phase 0; no random value is drawn.
    void retrigger(const ModParams& mp);
    float value(int which, int shape) const;
};

} // namespace ysynth
