// The convolution reverb's parameter ids, its constant parameter table and
// its descriptor. Ranges, defaults and units live here alone.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdcv {

enum ParamId : uint32_t {
    kSpace = 0,
    kSize,
    kDecay,
    kReverse,
    kPreDelay,
    kLowCut,
    kHighCut,
    kWidth,
    kMix,
    kOutput,
};

constexpr int kParamCount = 10;
static_assert(kOutput + 1 == kParamCount);

// Space 0-7 are the built-in spaces, this one the loaded file.
constexpr int kUserSpace = 8;

constexpr const char* kConvolutionId = "ondrel.convolution";
constexpr const char* kConvolutionName = "Ondrel Convolution";

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeConvolution(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdcv
