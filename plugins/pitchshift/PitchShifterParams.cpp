#include "PitchShifterParams.h"

#include "ParamTable.h"

namespace zdps {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    static constexpr ZdpParamInfo kRows[kParamCount] = {
        {kPitch, "Pitch", "st", -24, 24, 0, kParamStepped},
        {kFine, "Fine", "ct", -100, 100, 0, 0},
        {kFormant, "Formant", "st", -12, 12, 0, 0},
        {kKeepFormants, "Keep Formants", "", 0, 1, 0, kParamStepped},
        {kMix, "Mix", "%", 0, 100, 100, 0},
        {kOutput, "Output", "dB", -24, 24, 0, 0},
    };
    return kRows;
}

void describePitchShifter(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kPitchShifterId, kPitchShifterName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdps
