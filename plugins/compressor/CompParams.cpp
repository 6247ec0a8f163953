/*
 * Holds the constant table of parameter ranges and defaults, hands out its address, and fills in
 * the plug-in's identity for the descriptor.
 */
#include "CompParams.h"

#include "ParamTable.h"

namespace zdc {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

namespace {

// Rows must stand in ParamId order, because the editor takes a row by using the id as an index and
// does not search the id column. A new parameter therefore needs its row at the same place as its
// enumerator, and kParamCount raised with it. The numbers are minimum, maximum and default: Ratio
// runs from 1 to 20 and starts at 4.
constexpr ZdpParamInfo kTable[kParamCount] = {
    {kThreshold, "Threshold", "dB", -60.0f, 0.0f, -20.0f, 0},
    {kRatio, "Ratio", "", 1.0f, 20.0f, 4.0f, 0},
    {kKnee, "Knee", "dB", 0.0f, 24.0f, 0.5f, 0},
    {kSoft, "Soft", "", 0.0f, 1.0f, 1.0f, kParamStepped},
    {kAttack, "Attack", "ms", 0.1f, 500.0f, 3.0f, 0},
    {kClassic, "Classic", "", 0.0f, 1.0f, 1.0f, kParamStepped},
    {kRelease, "Release", "ms", 1.0f, 5000.0f, 200.0f, 0},
    {kAuto, "Auto", "", 0.0f, 1.0f, 1.0f, kParamStepped},
    {kPreComp, "Pre-comp", "ms", 0.0f, 20.0f, 0.0f, 0},
    {kRmsSize, "RMS size", "ms", 0.0f, 100.0f, 5.0f, 0},
    {kLowpass, "Lowpass", "Hz", 20.0f, 24000.0f, 24000.0f, 0},
    {kHighpass, "Highpass", "Hz", 20.0f, 24000.0f, 20.0f, 0},
    {kAutoMakeup, "Auto make-up", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    {kPreviewFilter, "Preview filter", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    {kLimitOutput, "Limit output", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    {kWet, "Wet", "dB", -60.0f, 12.0f, 0.0f, 0},
    {kDry, "Dry", "dB", -60.0f, 12.0f, -60.0f, 0},
    {kMakeup, "Make-up", "dB", -24.0f, 24.0f, 0.0f, 0},
    {kDetector, "Detector", "", -1.0f, 127.0f, -1.0f, kParamStepped},
    {kLouderSide, "Louder side", "", 0.0f, 1.0f, 0.0f, kParamStepped},
};

} // namespace

const ZdpParamInfo* paramTable()
{
    return kTable;
}

void describeComp(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.compressor", "Ondrel Compressor", ondrel::zdp::kKindEffect, 100,
                                kParamCount);
}

} // namespace zdc
