// The pump's parameter ids, its constant parameter table, its note divisions
// and its descriptor. Ranges, defaults and units live here alone: the engine,
// the presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>
#include <span>

namespace zdpump {

enum ParamId : uint32_t {
    kRate = 0,
    kSync,
    kDivision,
    kDepth,
    kAttack,
    kRelease,
    kCurve,
    kMix,
    kOutput,
};

constexpr int kParamCount = 9;
static_assert(kOutput + 1 == kParamCount);

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describePump(ondrel::zdp::ZdpDescriptor& out);

// One cycle length that Division selects while Sync is on.
struct Division {
    float beats; // length of one cycle in quarter notes
    const char* label;
};

// Indexed by the Division parameter, longest first.
std::span<const Division> divisionTable();

} // namespace zdpump
