// The sound-match instrument's 44 knobs: their table, the two mappings
// between a knob's normalised value (what the host stores and automates) and
// its native value (ms, Hz, dB, ...), the patch of normalised values indexed
// by knob id, and the engine's record of native values in engine units
// (seconds, linear gains). Pure functions over an immutable table: any
// thread may call them. Standard library only.
#pragma once

#include <array>
#include <cstdint>

namespace a2ie {

enum class Curve : uint8_t { Linear = 0, Log = 1, Power = 2, BipolarPower = 3, Decibel = 4, LogToInfinity = 5 };

struct KnobSpec {
    uint32_t id;
    const char* name;
    const char* unit;
    Curve curve;
    double min;
    double max; // BipolarPower: the range is -max..+max
    double skew;
    double defaultValue; // native; -inf for a level that is off, +inf for an endless time
};

constexpr int kKnobCount = 44;
constexpr int kPatchSize = 192;

// The table in slot order, built once on first use.
const std::array<KnobSpec, kKnobCount>& knobTable();

float fromNative(const KnobSpec& row, double native);
double toNative(const KnobSpec& row, float normalised);

struct Patch {
    // Every knob at its normalised default; ids no knob uses stay 0.
    Patch();
    std::array<float, kPatchSize> values{};
};

struct SynthParams {
    double level = 0.0; // linear gain, 0 = layer off
    double shape = 0.0;
    double spread = 0.0;
    double sub = 0.0;
    double cutoff = 0.0;
    double resonance = 0.0;
    double filterShape = 0.0;
    double filterEnv = 0.0; // octaves
    double envDecay = 0.0;  // s
    double wobble = 0.0;    // octaves
    double attack = 0.0;    // s
    double decay = 0.0;     // s
    double sustain = 0.0;
};

struct Params {
    double pitchDrop = 0.0; // semitones
    double pitchTime = 0.0;
    double vibrato = 0.0; // cents
    double tremolo = 0.0;
    double lfoRate = 0.0;
    double lfoFade = 0.0;
    double release = 0.0;
    double toneLevel = 0.0;
    double tilt = 0.0;
    double even = 0.0;
    double fundamental = 0.0;
    double formant = 0.0;
    double formantGain = 0.0;
    double formantWidth = 0.0;
    double stretch = 0.0;
    double attack = 0.0;
    double swell = 0.0;
    double decay = 0.0;
    double damping = 0.0;
    double sustain = 0.0;
    double sustainDecay = 0.0; // s, may be +inf
    double ring = 0.0;
    double ringFreq = 0.0;
    double noiseLevel = 0.0;
    double noiseFreq = 0.0;
    double noiseShape = 0.0;
    double noiseQ = 0.0;
    double noiseSweep = 0.0;
    double noiseAttack = 0.0;
    double noiseDecay = 0.0;
    double noiseSustain = 0.0;
    SynthParams synth;
};

Params apply(const Patch& patch);

} // namespace a2ie
