// The pitch corrector's parameter ids, its constant tables (parameters,
// scales, input types) and its descriptor. Ranges, defaults and units live
// here alone: the engine, the presets and the plug-in read them from here.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdat {

enum ParamId : uint32_t {
    kKey = 0,
    kScale,
    kInputType,
    kTracking,
    kRetuneSpeed,
    kFlexTune,
    kHumanize,
    kNaturalVibrato,
    kTranspose,
    kFormant,
    kDetune,
    kMix,
    kOutput,
    kScaleMask,
    kBypassMask,
    kAutoKey,
};

constexpr int kParamCount = 16;
static_assert(kAutoKey + 1 == kParamCount);

constexpr const char* kAutotuneId = "ondrel.autotune";
constexpr const char* kAutotuneName = "Ondrel Autotune";

// Auto Key modes.
enum AutoKeyMode : int { kAutoKeyManual = 0, kAutoKeyFind = 1, kAutoKeyFollow = 2, kAutoKeySong = 3 };

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();
void describeAutotune(ondrel::zdp::ZdpDescriptor& out);

// Bit i: the note i semitones above the key root belongs to the scale.
struct ScaleRow {
    const char* name;
    uint32_t mask;
};
constexpr int kScaleCount = 15;
constexpr int kScaleMajor = 1;
constexpr int kScaleMinor = 2;
constexpr int kScaleCustom = 14;
const ScaleRow* scaleTable();

struct InputTypeRow {
    const char* name;
    float lowestHz;
    float highestHz;
};
constexpr int kInputTypeCount = 5;
const InputTypeRow* inputTypeTable();

} // namespace zdat
