// The limiter's parameter ids, its constant parameter table and its
// descriptor. Ranges, defaults and units live here alone: the engine and the
// editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdl {

enum ParamId : uint32_t {
    kInput = 0,
    kThreshold,
    kCeiling,
    kRelease,
    kLookahead,
    kSidechain,
    kKeyHpf,
    kAutoRelease,
    kOutput,
    kStyle,
};

constexpr int kParamCount = 10;
static_assert(kStyle + 1 == kParamCount);

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeLimiter(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdl
