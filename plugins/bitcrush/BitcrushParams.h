// The bitcrusher's parameter ids, its constant parameter table and its
// descriptor. Ranges, defaults and units live here alone: the engine, the
// presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdbc {

enum ParamId : uint32_t {
    kRate = 0,
    kBits,
    kDither,
    kAdcQ,
    kDacQ,
    kDrive,
    kClip,
    kMix,
    kOutput,
};

constexpr int kParamCount = 9;
static_assert(kOutput + 1 == kParamCount);

constexpr const char* kBitcrushId = "ondrel.bitcrush";
constexpr const char* kBitcrushName = "Ondrel Bitcrush";

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeBitcrush(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdbc
