#include "SaturationParams.h"

#include "ParamTable.h"

namespace zdsa {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    static constexpr ZdpParamInfo kRows[kParamCount] = {
        {kDrive, "Drive", "dB", 0, 36, 9, 0},
        {kCharacter, "Character", "", 0, 3, 0, kParamStepped},
        {kBias, "Bias", "%", -100, 100, 15, 0},
        {kFocus, "Focus", "dB", -12, 12, 0, 0},
        {kOversample, "Oversample", "", 0, 2, 2, kParamStepped},
        {kMix, "Mix", "%", 0, 100, 100, 0},
        {kOutput, "Output", "dB", -24, 24, 0, 0},
    };
    return kRows;
}

void describeSaturation(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kSaturationId, kSaturationName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdsa
