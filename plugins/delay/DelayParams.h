// The delay's parameter ids, its constant parameter table, the tempo
// divisions of its synced time and its descriptor. Ranges, defaults and
// units live here alone: the engine, the presets and the editor read them
// from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>
#include <span>

namespace zddl {

enum ParamId : uint32_t {
    kTime = 0,
    kSync,
    kDivision,
    kFeedback,
    kPingPong,
    kDamping,
    kLowCut,
    kWidth,
    kMix,
    kOutput,
    kHighQuality,
    kFilterEveryEcho,
    kPingPongPairs,
    kSteepFilters,
    kFilter,
};

constexpr int kParamCount = 15;
static_assert(kFilter + 1 == kParamCount);

constexpr const char* kDelayId = "ondrel.delay";
constexpr const char* kDelayName = "Ondrel Delay";

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

// One synced echo lasts `beats` quarter notes.
struct Division {
    float beats;
    const char* label;
};
constexpr int kDivisionCount = 14;
std::span<const Division, kDivisionCount> divisionTable();

void describeDelay(ondrel::zdp::ZdpDescriptor& out);

} // namespace zddl
