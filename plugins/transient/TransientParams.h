// The transient shaper's parameter ids, its parameter table and its
// descriptor. Ranges, defaults and units live here alone: the engine, the
// presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdtr {

enum ParamId : uint32_t {
    kAttack = 0,
    kSustain,
    kSpeed,
    kListen,
    kMix,
    kOutput,
};

constexpr int kParamCount = 6;
static_assert(kOutput + 1 == kParamCount);

// kParamCount constant rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeTransient(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdtr
