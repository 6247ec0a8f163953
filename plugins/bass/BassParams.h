// The bass synthesizer's parameter table (defaults, ranges and units live
// here alone) and the voice parameters built from its values.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace ondbass {

enum ParamId : uint32_t {
    kWaveform = 0,
    kSub,
    kDrift,
    kPitchAmount,
    kPitchDecay,
    kGlide,
    kGlideMode,
    kCutoff,
    kResonance,
    kFilterEnv,
    kFilterDecay,
    kSlope,
    kBody,
    kAccent,
    kAttack,
    kDecay,
    kSustain,
    kRelease,
    kDrive,
    kCharacter,
    kLevel,
    kCeiling,
    kParamCount
};

// The 22 rows; id = row.
const ondrel::zdp::ZdpParamInfo* paramTable();

// What the voice reads, field k from value k (Level and Ceiling feed only
// the plug-in's output stage).
struct VoiceParams {
    int32_t waveform;
    float subLevel;
    float drift;
    float pitchAmount;
    float pitchDecay;
    float glideTime;
    int32_t glideMode;
    float cutoff;
    float resonance;
    float filterEnvAmount;
    float filterDecay;
    int32_t slope;
    float body;
    float accent;
    float attack;
    float decay;
    float sustain;
    float release;
    float drive;
    int32_t character;
};
static_assert(sizeof(VoiceParams) == 80);

enum GlideMode : int32_t { kGlideAlways = 0, kGlideLegato = 1 };

// Stepped values become whole numbers by truncating value + 0.5; the mod
// wheel (0..1) opens the cutoff by up to two octaves.
VoiceParams buildVoiceParams(const float* values, float modWheel);

// The row's default for NaN, else the value clamped to the row's range.
float clampToRow(uint32_t id, float value);

} // namespace ondbass
