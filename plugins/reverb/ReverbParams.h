// The reverb's parameter ids, its constant parameter table and its
// descriptor. Ranges, defaults and units live here alone: the engine, the
// presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdr {

enum ParamId : uint32_t {
    kRoomWidth = 0,
    kRoomDepth,
    kRoomHeight,
    kDecay,
    kDamping,
    kPreDelay,
    kEarlyLate,
    kWidth,
    kModulation,
    kMix,
    kSourceX,
    kSourceZ,
    kListenerX,
    kListenerZ,
    kLowCut,
    kHighCut,
    kOutput,
    kDry,
    kTailOnly,
    kHighQuality,
    kDiffusion,
};

constexpr int kParamCount = 21;
static_assert(kDiffusion + 1 == kParamCount);

constexpr const char* kReverbId = "ondrel.reverb";
constexpr const char* kReverbName = "Ondrel Reverb";

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeReverb(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdr
