/*
 * Holds the phaser's constant tables and fills its descriptor; the lookups return pointers or
 * spans into static storage, so nothing has to be freed.
 */
#include "PhaserParams.h"

#include "ParamTable.h"

#include <algorithm>
#include <cmath>

namespace zdph {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    // After the unit come minimum, maximum, default and flags.
    static constexpr ZdpParamInfo kRows[kParamCount] = {
        {kStages, "Stages", "", 0, 4, 1, kParamStepped},
        {kCentre, "Centre", "Hz", 100, 5000, 700, 0},
        {kFeedback, "Feedback", "%", -95, 95, 45, 0},
        {kRate, "Rate", "Hz", 0.02f, 10, 0.35f, 0},
        {kSync, "Sync", "", 0, 1, 0, kParamStepped},
        {kDivision, "Division", "", 0, 11, 4, kParamStepped},
        {kDepth, "Depth", "%", 0, 100, 70, 0},
        {kSpread, "Spread", "deg", 0, 180, 0, 0},
        {kMix, "Mix", "%", 0, 100, 50, 0},
        {kOutput, "Output", "dB", -24, 24, 0, 0},
    };
    return kRows;
}

int stageCountFor(float stagesValue)
{
    // Rounds to the nearest index, then clamps: 2.6 gives index 3, or 8 stages, and 9 gives index
    // 4, or 12.
    return kStageCounts[std::clamp(std::lroundf(stagesValue), 0L, 4L)];
}

std::span<const Division, kDivisionCount> divisionTable()
{
    // Longest first. A dotted length is 1.5 times the plain one, a triplet two thirds: 1/2 lasts 2
    // beats, 1/2 D 3 and 1/2 T 4/3.
    static constexpr Division kDivisions[kDivisionCount] = {
        {32.0f, "8 bar"}, {16.0f, "4 bar"},       {8.0f, "2 bar"},        {6.0f, "1/1 D"},
        {4.0f, "1/1"},    {3.0f, "1/2 D"},        {8.0f / 3.0f, "1/1 T"}, {2.0f, "1/2"},
        {1.5f, "1/4 D"},  {4.0f / 3.0f, "1/2 T"}, {1.0f, "1/4"},          {2.0f / 3.0f, "1/4 T"},
    };
    return std::span<const Division, kDivisionCount>(kDivisions);
}

void describePhaser(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kPhaserId, kPhaserName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdph
