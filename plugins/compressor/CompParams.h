// The compressor's parameter ids, its constant parameter table and its
// descriptor. Ranges, defaults and units live here alone: the engine, the
// presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdc {

enum ParamId : uint32_t {
    kThreshold = 0,
    kRatio,
    kKnee,
    kSoft,
    kAttack,
    kClassic,
    kRelease,
    kAuto,
    kPreComp,
    kRmsSize,
    kLowpass,
    kHighpass,
    kAutoMakeup,
    kPreviewFilter,
    kLimitOutput,
    kWet,
    kDry,
    kMakeup,
    kDetector,
    kLouderSide,
};

constexpr int kParamCount = 20;
static_assert(kLouderSide + 1 == kParamCount);

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeComp(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdc
