// The pitch shifter's parameter ids, its constant parameter table and its
// descriptor. Ranges, defaults and units live here alone: the engine, the
// presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdps {

enum ParamId : uint32_t {
    kPitch = 0,
    kFine,
    kFormant,
    kKeepFormants,
    kMix,
    kOutput,
};

constexpr int kParamCount = 6;
static_assert(kOutput + 1 == kParamCount);

constexpr const char* kPitchShifterId = "ondrel.pitchshifter";
constexpr const char* kPitchShifterName = "Ondrel Pitch Shifter";

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describePitchShifter(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdps
