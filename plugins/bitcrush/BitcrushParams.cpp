#include "BitcrushParams.h"

#include "ParamTable.h"

namespace zdbc {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    // Bits is continuous: between whole values the step size glides.
    static constexpr ZdpParamInfo kRows[kParamCount] = {
        {kRate, "Rate", "Hz", 200, 48000, 6000, 0},
        {kBits, "Bits", "", 1, 24, 12, 0},
        {kDither, "Dither", "", 0, 1, 0, 0},
        {kAdcQ, "ADC Q", "", 0, 1, 1, 0},
        {kDacQ, "DAC Q", "", 0, 1, 1, 0},
        {kDrive, "Drive", "dB", -12, 24, 0, 0},
        {kClip, "Clip", "", 0, 2, 0, kParamStepped},
        {kMix, "Mix", "%", 0, 100, 100, 0},
        {kOutput, "Output", "dB", -24, 24, 0, 0},
    };
    return kRows;
}

void describeBitcrush(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kBitcrushId, kBitcrushName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdbc
