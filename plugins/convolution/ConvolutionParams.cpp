/*
 * Holds the one table of limits and defaults that the signal engine clamps to and the editor's
 * controls are tagged with, and fills in the descriptor.
 */
#include "ConvolutionParams.h"

#include "ParamTable.h"

namespace zdcv {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    // Callers index by id, so the rows must keep the order of ParamId. Being static, the array
    // outlives the call.
    static constexpr ZdpParamInfo kRows[kParamCount] = {
        {kSpace, "Space", "", 0, 8, 5, kParamStepped},
        {kSize, "Size", "%", 50, 200, 100, 0},
        {kDecay, "Decay", "%", 10, 100, 100, 0},
        {kReverse, "Reverse", "", 0, 1, 0, kParamStepped},
        {kPreDelay, "Pre-Delay", "ms", 0, 250, 0, 0},
        {kLowCut, "Low Cut", "Hz", 20, 1000, 20, 0},
        {kHighCut, "High Cut", "Hz", 1000, 20000, 20000, 0},
        {kWidth, "Width", "%", 0, 150, 100, 0},
        {kMix, "Mix", "%", 0, 100, 30, 0},
        {kOutput, "Output", "dB", -24, 24, 0, 0},
    };
    return kRows;
}

void describeConvolution(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kConvolutionId, kConvolutionName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdcv
