/*
 * Supplies the constant parameter and division tables, whose static storage lets callers keep the
 * returned pointer or span, and fills a caller's descriptor with the matching id, name and
 * parameter count.
 */
#include "DelayParams.h"

#include "ParamTable.h"

namespace zddl {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    // After the unit come minimum, maximum and default: Time runs from 1 to 2000 and starts at
    // 400. Rows must keep the enum's order, since callers index by id and a swapped pair would
    // still compile.
    static constexpr ZdpParamInfo kRows[kParamCount] = {
        {kTime, "Time", "ms", 1, 2000, 400, 0},
        {kSync, "Sync", "", 0, 1, 1, kParamStepped},
        {kDivision, "Division", "", 0, 13, 8, kParamStepped},
        {kFeedback, "Feedback", "%", 0, 100, 38, 0},
        {kPingPong, "Ping Pong", "%", 0, 100, 0, 0},
        {kDamping, "Damping", "Hz", 1000, 20000, 8000, 0},
        {kLowCut, "Low Cut", "Hz", 20, 1000, 120, 0},
        {kWidth, "Width", "%", 0, 200, 100, 0},
        {kMix, "Mix", "%", 0, 100, 30, 0},
        {kOutput, "Output", "dB", -24, 24, 0, 0},
        {kHighQuality, "High Quality", "", 0, 1, 1, kParamStepped},
        {kFilterEveryEcho, "Filter Every Echo", "", 0, 1, 0, kParamStepped},
        {kPingPongPairs, "Ping-Pong Pairs", "", 0, 1, 0, kParamStepped},
        {kSteepFilters, "12 dB Filters", "", 0, 1, 0, kParamStepped},
        {kFilter, "Filter", "", 0, 1, 1, kParamStepped},
    };
    return kRows;
}

std::span<const Division, kDivisionCount> divisionTable()
{
    // Runs from longest to shortest; dotted is 1.5 times the plain note, triplet two thirds. The
    // Division parameter holds the row index, so inserting a row changes what later indices mean.
    static constexpr Division kDivisions[kDivisionCount] = {
        {4.0f, "1/1"},          {3.0f, "1/2 D"},  {2.0f, "1/2"},           {1.5f, "1/4 D"},  {4.0f / 3.0f, "1/2 T"},
        {1.0f, "1/4"},          {0.75f, "1/8 D"}, {2.0f / 3.0f, "1/4 T"},  {0.5f, "1/8"},    {0.375f, "1/16 D"},
        {1.0f / 3.0f, "1/8 T"}, {0.25f, "1/16"},  {1.0f / 6.0f, "1/16 T"}, {0.125f, "1/32"},
    };
    return std::span<const Division, kDivisionCount>(kDivisions);
}

void describeDelay(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kDelayId, kDelayName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zddl
