/*
 * Holds the constant tables behind the parameters and the synced sweep, and fills in the
 * descriptor. Both tables have static storage, so the pointer and span handed out stay valid.
 */
#include "FlangerParams.h"

#include "ParamTable.h"

namespace zdfl {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    // The numbers are minimum, maximum and default: Rate runs from 0.02 to 10 and starts at 0.3.
    // Division's maximum must stay kDivisionCount - 1.
    static constexpr ZdpParamInfo kRows[kParamCount] = {
        {kRate, "Rate", "Hz", 0.02f, 10, 0.3f, 0},
        {kSync, "Sync", "", 0, 1, 0, kParamStepped},
        {kDivision, "Division", "", 0, 13, 4, kParamStepped},
        {kDepth, "Depth", "%", 0, 100, 55, 0},
        {kManual, "Manual", "ms", 0.5f, 7, 0.8f, 0},
        {kFeedback, "Feedback", "%", -100, 100, 55, 0},
        {kStereo, "Stereo", "deg", 0, 180, 0, 0},
        {kLowCut, "Low Cut", "Hz", 20, 800, 100, 0},
        {kMix, "Mix", "%", 0, 100, 50, 0},
        {kOutput, "Output", "dB", -24, 24, 0, 0},
        {kInvert, "Invert", "", 0, 1, 0, kParamStepped},
    };
    return kRows;
}

std::span<const Division, kDivisionCount> divisionTable()
{
    // The Division parameter stores a row index, so reordering rows changes what saved values and
    // presets mean: 4 is "2 Bar", 8 beats.
    static constexpr Division kDivisions[kDivisionCount] = {
        {32.0f, "8 Bar"}, {24.0f, "6 Bar"}, {16.0f, "4 Bar"},       {12.0f, "3 Bar"}, {8.0f, "2 Bar"},
        {4.0f, "1 Bar"},  {3.0f, "1/2 D"},  {2.0f, "1/2"},          {1.5f, "1/4 D"},  {4.0f / 3.0f, "1/2 T"},
        {1.0f, "1/4"},    {0.75f, "1/8 D"}, {2.0f / 3.0f, "1/4 T"}, {0.5f, "1/8"},
    };
    return std::span<const Division, kDivisionCount>(kDivisions);
}

void describeFlanger(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kFlangerId, kFlangerName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdfl
