/*
 * Supplies the filter's constant tables and fills in its descriptor. Both tables are static
 * constexpr locals, so the pointer and span handed out stay valid for the whole run and callers
 * free nothing.
 */
#include "FilterParams.h"

#include "ParamTable.h"

namespace zdfl {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    // A row reads id, name, unit, minimum, maximum, default, flags. A forgotten row would still
    // compile and leave an empty one at the end, so a new id needs its row here, in enum order.
    static constexpr ZdpParamInfo kRows[kParamCount] = {
        {kType, "Type", "", 0, 3, 0, kParamStepped},
        {kSlope, "Slope", "", 0, 1, 0, kParamStepped},
        {kCutoff, "Cutoff", "Hz", 20, 20000, 1200, 0},
        {kResonance, "Resonance", "%", 0, 100, 25, 0},
        {kDrive, "Drive", "dB", 0, 24, 0, 0},
        {kLfoShape, "LFO Shape", "", 0, 5, 0, kParamStepped},
        {kLfoRate, "LFO Rate", "Hz", 0.02f, 20, 0.5f, 0},
        {kLfoSync, "LFO Sync", "", 0, 1, 0, kParamStepped},
        {kLfoDivision, "LFO Division", "", 0, 11, 5, kParamStepped},
        {kLfoAmount, "LFO Amount", "%", -100, 100, 0, 0},
        {kLfoStereo, "LFO Stereo", "deg", 0, 180, 0, 0},
        {kEnvAmount, "Env Amount", "%", -100, 100, 0, 0},
        {kEnvAttack, "Env Attack", "ms", 0.5f, 200, 5, 0},
        {kEnvRelease, "Env Release", "ms", 10, 2000, 150, 0},
        {kEnvSensitivity, "Env Sensitivity", "dB", -24, 24, 0, 0},
        {kEnvSource, "Env Source", "", -1, 127, -1, kParamStepped},
        {kMix, "Mix", "%", 0, 100, 100, 0},
        {kOutput, "Output", "dB", -24, 24, 0, 0},
        {kEnvLinear, "Env Linear", "", 0, 1, 0, kParamStepped},
    };
    return kRows;
}

std::span<const Division, kDivisionCount> divisionTable()
{
    // LFO Division, 0 to 11, is the index into these rows: its default 5 is "1/4", one beat, or
    // 0.5 s at 120 BPM. Lengths do not fall steadily: "1/4 T" (0.667) comes before "1/8 D" (0.75).
    static constexpr Division kDivisions[kDivisionCount] = {
        {16.0f, "4 bar"}, {8.0f, "2 bar"},        {4.0f, "1/1"},          {2.0f, "1/2"},
        {1.5f, "1/4 D"},  {1.0f, "1/4"},          {2.0f / 3.0f, "1/4 T"}, {0.75f, "1/8 D"},
        {0.5f, "1/8"},    {1.0f / 3.0f, "1/8 T"}, {0.25f, "1/16"},        {0.125f, "1/32"},
    };
    return std::span<const Division, kDivisionCount>(kDivisions);
}

void describeFilter(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kFilterId, kFilterName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdfl
