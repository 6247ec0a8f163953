// The beat-repeat effect's parameter ids, its constant parameter table, the
// switch grid and its descriptor. Ranges, defaults and units live here alone.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>
#include <span>

namespace zdshuffle {

enum ParamId : uint32_t {
    kTimeSlot = 0,
    kVolumeSlot,
    kSwitchOn,
    kTimeSmooth,
    kJumpFade,
    kVolumeSmooth,
    kVolumeDepth,
    kMix,
    kOutput,
    kHold,
    kPadMode,
    kRevision,
};

constexpr int kParamCount = 12;
static_assert(kRevision + 1 == kParamCount);

// The Revision counter wraps here, where a float still counts in whole steps.
constexpr float kRevisionWrap = 16777216.0f;

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeShuffle(ondrel::zdp::ZdpDescriptor& out);

// One grid that Switch On selects.
struct Quantize {
    double quarters; // 0: at once
    const char* label;
};

// Indexed by Switch On rounded: Now, 1/16, 1/8, Beat, Bar.
std::span<const Quantize> quantizeTable();

} // namespace zdshuffle
