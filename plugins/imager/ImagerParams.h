// The imager's parameter ids, its constant parameter table and its
// descriptor. Ranges, defaults and units live here alone: the engine, the
// presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdim {

enum ParamId : uint32_t {
    kLowX = 0,
    kHighX,
    kLowWidth,
    kMidWidth,
    kHighWidth,
    kRotation,
    kMonoBelow,
    kBalance,
    kOutput,
};

constexpr int kParamCount = 9;
static_assert(kOutput + 1 == kParamCount);

// Mono Below at or under this is off.
constexpr float kMonoBelowOff = 20.01f;

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeImager(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdim
