// The gate's parameter ids, its constant parameter table and its descriptor.
// Ranges, defaults and units live here alone: the engine, the presets and the
// editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdg {

enum ParamId : uint32_t {
    kThreshold = 0,
    kRange,
    kAttack,
    kHold,
    kRelease,
    kHysteresis,
    kPreOpen,
    kLowpass,
    kHighpass,
    kSoft,
    kAuto,
    kDuck,
    kRmsDetect,
    kPreviewFilter,
    kStereoLink,
    kWet,
    kDry,
    kOutput,
    kDetector,
};

constexpr int kParamCount = 19;
static_assert(kDetector + 1 == kParamCount);

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeGate(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdg
