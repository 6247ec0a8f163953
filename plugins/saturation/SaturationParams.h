// The saturation's parameter ids, its constant parameter table and its
// descriptor. Ranges, defaults and units live here alone: the engine, the
// presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdsa {

enum ParamId : uint32_t {
    kDrive = 0,
    kCharacter,
    kBias,
    kFocus,
    kOversample,
    kMix,
    kOutput,
};

constexpr int kParamCount = 7;
static_assert(kOutput + 1 == kParamCount);

// Values of Character.
enum Character : int { kTube = 0, kTape, kTransformer, kDiode };
constexpr int kCharacterCount = 4;

constexpr const char* kSaturationId = "ondrel.saturation";
constexpr const char* kSaturationName = "Ondrel Saturation";

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeSaturation(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdsa
