/*
 * Supplies the constant table of parameter ranges and defaults, turns a raw Channel value into a
 * mode index, and fills the plug-in's descriptor with the same parameter count.
 */
#include "UtilityParams.h"

#include "ParamTable.h"

#include <algorithm>

namespace zdu {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    // Rows are looked up by position, so their order must follow ParamId. The array size rejects
    // an extra row, but a forgotten one would compile as zeros.
    static constexpr ZdpParamInfo kRows[kParamCount] = {
        {kInput, "Input", "dB", -24, 24, 0, 0},
        {kDcFilter, "DC Filter", "", 0, 1, 0, kParamStepped},
        {kInvertL, "Invert L", "", 0, 1, 0, kParamStepped},
        {kInvertR, "Invert R", "", 0, 1, 0, kParamStepped},
        {kChannel, "Channel", "", 0, 5, 0, kParamStepped},
        {kWidth, "Width", "%", 0, 200, 100, 0},
        {kMonoBass, "Mono Bass", "", 0, 1, 0, kParamStepped},
        {kMonoBelow, "Mono Below", "Hz", 20, 500, 120, 0},
        {kPan, "Pan", "%", -100, 100, 0, 0},
        {kOutput, "Output", "dB", -24, 24, 0, 0},
    };
    return kRows;
}

int channelModeOf(float channel)
{
    return std::clamp(int(channel + 0.5f), 0, kModeCount - 1);
}

void describeUtility(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kUtilityId, kUtilityName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdu
