/*
 * Serves the constant parameter table and fills the plug-in's descriptor from the same id and
 * count constants.
 */
#include "TapeParams.h"

#include "ParamTable.h"

namespace zdtp {

using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    // Row order must follow the ids, since callers index by id. The static storage keeps the
    // returned pointer valid. The defaults of ids 0 to 9 are repeated in preset row 0, so change
    // both together.
    static constexpr ZdpParamInfo kRows[kParamCount] = {
        {kWow, "Wow", "%", 0, 100, 35, 0},         {kWowRate, "Wow Rate", "Hz", 0.1f, 3, 0.55f, 0},
        {kFlutter, "Flutter", "%", 0, 100, 30, 0}, {kFlutterRate, "Flutter Rate", "Hz", 3, 20, 9, 0},
        {kDrift, "Drift", "%", 0, 100, 50, 0},     {kDrive, "Drive", "%", 0, 100, 40, 0},
        {kHiss, "Hiss", "%", 0, 100, 20, 0},       {kDust, "Dust", "%", 0, 100, 20, 0},
        {kPops, "Pops", "%", 0, 100, 0, 0},        {kAge, "Age", "%", 0, 100, 25, 0},
        {kMix, "Mix", "%", 0, 100, 100, 0},        {kOutput, "Output", "dB", -24, 24, 0, 0},
        {kAmount, "Amount", "%", 0, 100, 100, 0},
    };
    return kRows;
}

void describeTape(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kTapeId, kTapeName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdtp
