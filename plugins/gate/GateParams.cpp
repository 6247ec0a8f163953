/*
 * Holds the constant table of the gate's parameters and fills in its descriptor. paramTable()
 * hands out that one array: the engine takes its defaults and the off point of Wet and Dry from
 * it, and the editor passes its rows to the controls. Both index it directly by id, so the order
 * of the rows is part of the contract.
 */
#include "GateParams.h"

#include "ParamTable.h"

namespace zdg {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

namespace {

// Row i must hold id i. The array bound rejects a surplus row, but a missing one would leave a
// zero-filled row at the end.
constexpr ZdpParamInfo kTable[kParamCount] = {
    {kThreshold, "Threshold", "dB", -60.0f, 0.0f, -40.0f, 0},
    {kRange, "Range", "dB", -80.0f, 0.0f, -60.0f, 0},
    {kAttack, "Attack", "ms", 0.01f, 500.0f, 1.0f, 0},
    {kHold, "Hold", "ms", 0.0f, 1000.0f, 10.0f, 0},
    {kRelease, "Release", "ms", 1.0f, 5000.0f, 100.0f, 0},
    {kHysteresis, "Hysteresis", "dB", 0.0f, 24.0f, 3.0f, 0},
    {kPreOpen, "Pre-open", "ms", 0.0f, 20.0f, 0.0f, 0},
    {kLowpass, "Lowpass", "Hz", 20.0f, 24000.0f, 24000.0f, 0},
    {kHighpass, "Highpass", "Hz", 20.0f, 24000.0f, 20.0f, 0},
    {kSoft, "Soft", "", 0.0f, 1.0f, 1.0f, kParamStepped},
    {kAuto, "Auto", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    {kDuck, "Duck", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    {kRmsDetect, "RMS detect", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    {kPreviewFilter, "Preview filter", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    {kStereoLink, "Stereo link", "", 0.0f, 1.0f, 1.0f, kParamStepped},
    {kWet, "Wet", "dB", -60.0f, 12.0f, 0.0f, 0},
    {kDry, "Dry", "dB", -60.0f, 12.0f, -60.0f, 0},
    {kOutput, "Output", "dB", -24.0f, 24.0f, 0.0f, 0},
    {kDetector, "Detector", "", -1.0f, 127.0f, -1.0f, kParamStepped},
};

} // namespace

const ZdpParamInfo* paramTable()
{
    return kTable;
}

void describeGate(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.gate", "Ondrel Gate", ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdg
