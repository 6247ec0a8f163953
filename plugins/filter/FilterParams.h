// The filter's parameter ids, its constant parameter table, the tempo
// divisions of its synced LFO and its descriptor. Ranges, defaults and units
// live here alone: the engine, the presets and the editor read them from the
// table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>
#include <span>

namespace zdfl {

enum ParamId : uint32_t {
    kType = 0,
    kSlope,
    kCutoff,
    kResonance,
    kDrive,
    kLfoShape,
    kLfoRate,
    kLfoSync,
    kLfoDivision,
    kLfoAmount,
    kLfoStereo,
    kEnvAmount,
    kEnvAttack,
    kEnvRelease,
    kEnvSensitivity,
    kEnvSource,
    kMix,
    kOutput,
    kEnvLinear,
};

constexpr int kParamCount = 19;
static_assert(kEnvLinear + 1 == kParamCount);

// Type: 0 low-pass, 1 high-pass, 2 band-pass, 3 notch.
enum FilterType : int { kLowPass = 0, kHighPass = 1, kBandPass = 2, kNotch = 3 };

constexpr const char* kFilterId = "ondrel.filter";
constexpr const char* kFilterName = "Ondrel Filter";

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

// One synced LFO cycle lasts `beats` quarter notes.
struct Division {
    float beats;
    const char* label;
};
constexpr int kDivisionCount = 12;
std::span<const Division, kDivisionCount> divisionTable();

void describeFilter(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdfl
