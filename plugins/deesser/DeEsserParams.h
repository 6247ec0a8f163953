// The de-esser's parameter ids, its parameter table and its descriptor.
// Ranges, defaults and units live here alone: the engine, the presets and
// the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdde {

enum ParamId : uint32_t {
    kFrequency = 0,
    kThreshold,
    kRange,
    kAttack,
    kRelease,
    kMode, // 0 wideband, 1 split
    kListen,
    kOutput,
};

constexpr int kParamCount = 8;
static_assert(kOutput + 1 == kParamCount);

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeDeEsser(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdde
