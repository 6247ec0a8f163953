// The flanger's parameter ids, its constant parameter table, the tempo
// divisions of its synced sweep and its descriptor. Ranges, defaults and
// units live here alone: the engine, the presets and the editor read them
// from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>
#include <span>

namespace zdfl {

enum ParamId : uint32_t {
    kRate = 0,
    kSync,
    kDivision,
    kDepth,
    kManual,
    kFeedback,
    kStereo,
    kLowCut,
    kMix,
    kOutput,
    kInvert,
};

constexpr int kParamCount = 11;
static_assert(kInvert + 1 == kParamCount);

constexpr const char* kFlangerId = "ondrel.flanger";
constexpr const char* kFlangerName = "Ondrel Flanger";

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

// One synced sweep cycle lasts `beats` quarter notes.
struct Division {
    float beats;
    const char* label;
};
constexpr int kDivisionCount = 14;
std::span<const Division, kDivisionCount> divisionTable();

void describeFlanger(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdfl
