// The synthesizer's 84 parameters: the table the plug-in answers, the records
// the engine and its voices read (VoiceParams, ModParams), the shell the
// plug-in keeps beside the engine, and applyParam, which turns one stored
// value into those records' fields. Values are stored as given and heard held
// to their rows (heardValue), so no setting sounds beyond what its row offers;
// stepped values go through wholeOf.
#pragma once

#include "OndrelAbi.h"
#include "engine/Modulation.h"
#include "engine/Relaxed.h"

#include <cstdint>

namespace ysynth {

struct Wavetable;
class WavetableSynthEngine;

constexpr int kParamCount = 84;
extern const ondrel::zdp::ZdpParamInfo kParamTable[kParamCount];

enum ParamId : uint32_t {
    kOsc1On = 0,
    kOsc1Wave = 1,
    kOsc2On = 9,
    kOsc2Wave = 10,
    kFmDepth = 18,
    kCutoff = 20,
    kWheelDest = 53,
    kWheelDepth = 54,
    kAtDest = 55,
    kAtDepth = 56,
    kPolyphony = 57,
    kBendRange = 58,
    kOutput = 62,
    kChorus = 82,
    kChorusMix = 83,
};

// The truncation toward zero of v + 0.5, saturated to the int range; NaN gives 0.
int wholeOf(float v);

struct PatchShell {
    Relaxed<bool> osc1On = true;
    Relaxed<bool> osc2On = true;
    Relaxed<float> osc1Level = 1.0f;
    Relaxed<float> osc2Level = 0.35f;
    Relaxed<int32_t> osc1Wave = 3;
    Relaxed<int32_t> osc2Wave = 0;
    Relaxed<float> outputGain = 1.0f;
};

// Read by every voice once per control segment; [2] holds oscillator 1, then 2.
struct VoiceParams {
    Relaxed<const Wavetable*> table[2] = {nullptr, nullptr};
    Relaxed<float> position[2] = {0.0f, 0.0f};
    Relaxed<float> pitch[2] = {0.0f, 0.0f};
    Relaxed<float> fine[2] = {0.0f, 0.0f};
    Relaxed<float> level[2] = {1.0f, 0.0f};
    Relaxed<int32_t> unison[2] = {1, 1};
    Relaxed<float> detune[2] = {12.0f, 12.0f};
    Relaxed<float> spread[2] = {0.6f, 0.6f};
    Relaxed<float> fmDepth = 0.0f;
    Relaxed<float> subLevel = 0.0f;
    Relaxed<float> noiseLevel = 0.0f;
    Relaxed<float> drive1 = 0.0f;
    Relaxed<float> makeup1 = 1.0f;
    Relaxed<int32_t> type1 = 0;
    Relaxed<int32_t> slope1 = 0;
    Relaxed<bool> osc1ToFilter2 = false;
    Relaxed<bool> osc2ToFilter2 = false;
    Relaxed<bool> subToFilter2 = false;
    Relaxed<bool> noiseToFilter2 = false;
    Relaxed<bool> serial = false;
    Relaxed<int32_t> type2 = 0;
    Relaxed<float> cutoff2 = 18000.0f;
    Relaxed<float> reso2 = 0.0f;
    Relaxed<int32_t> slope2 = 0;
    Relaxed<float> drive2 = 0.0f;
    Relaxed<float> makeup2 = 1.0f;
    Relaxed<float> cutoff1 = 18000.0f;
    Relaxed<float> reso1 = 0.0f;
    Relaxed<float> keyTrack = 0.0f;
    Relaxed<float> filterEnvOct = 0.0f;
    Relaxed<float> velToCutoffOct = 0.0f;
    Relaxed<float> ampA = 2.0f, ampD = 250.0f, ampS = 0.75f, ampR = 150.0f;
    Relaxed<float> modA = 2.0f, modD = 250.0f, modS = 0.5f, modR = 150.0f;
    Relaxed<bool> osc2Linked = true;
    Relaxed<float> osc2A = 0.5f, osc2D = 1.0f, osc2S = 1.0f, osc2R = 12000.0f;
    Relaxed<float> velToAmp = 0.7f;
    Relaxed<float> bendSemitones = 0.0f;
    Relaxed<float> voiceGain = 0.25f;
};

// The drive stage computes tanh(drive x) * makeup: a sine of amplitude 0.72
// leaves it with the RMS it entered with; the boost never exceeds 8 / drive.
float driveMakeupFor(float drive);

// A finite stored value of row `id` (below kParamCount) as the engine hears it.
float heardValue(uint32_t id, float stored);

// Applies one stored value; ids above 83 change nothing. No lock, no allocation.
void applyParam(WavetableSynthEngine& engine, PatchShell& shell, uint32_t id, float stored);

} // namespace ysynth
