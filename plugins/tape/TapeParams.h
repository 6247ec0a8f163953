// The tape machine's parameter ids, its constant parameter table and its
// descriptor. Ranges, defaults and units live here alone: the engine, the
// presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdtp {

enum ParamId : uint32_t {
    kWow = 0,
    kWowRate,
    kFlutter,
    kFlutterRate,
    kDrift,
    kDrive,
    kHiss,
    kDust,
    kPops,
    kAge,
    kMix,
    kOutput,
    kAmount,
};

constexpr int kParamCount = 13;
static_assert(kAmount + 1 == kParamCount);

constexpr const char* kTapeId = "ondrel.tape";
constexpr const char* kTapeName = "Ondrel Tape";

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeTape(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdtp
