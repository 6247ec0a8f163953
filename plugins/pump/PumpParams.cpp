/*
 * Holds the pump's constant tables and hands them out as a pointer, a span and a descriptor;
 * nothing here changes at run time. The Division parameter is an index into the second table, so
 * its maximum in the first must stay one below the number of divisions.
 */
#include "PumpParams.h"

#include "ParamTable.h"

namespace zdpump {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

namespace {

// Rows must keep the order of ParamId, since readers index by id. The three numbers are minimum,
// maximum and default.
constexpr ZdpParamInfo kTable[kParamCount] = {
    {kRate, "Rate", "Hz", 0.05f, 20.0f, 2.0f, 0},
    {kSync, "Sync", "", 0.0f, 1.0f, 1.0f, kParamStepped},
    {kDivision, "Division", "", 0.0f, 12.0f, 6.0f, kParamStepped},
    {kDepth, "Depth", "%", 0.0f, 100.0f, 75.0f, 0},
    {kAttack, "Attack", "ms", 0.1f, 80.0f, 3.0f, 0},
    // A floor above 0 keeps a recovery segment in every cycle.
    {kRelease, "Release", "%", 2.0f, 100.0f, 55.0f, 0},
    {kCurve, "Curve", "%", 0.0f, 100.0f, 65.0f, 0},
    {kMix, "Mix", "%", 0.0f, 100.0f, 100.0f, 0},
    {kOutput, "Output", "dB", -24.0f, 24.0f, 0.0f, 0},
};

constexpr Division kDivisions[] = {
    {8.0f, "2 Bar"},        {4.0f, "1 Bar"},        {3.0f, "1/2 D"},  {2.0f, "1/2"},          {1.5f, "1/4 D"},
    {4.0f / 3.0f, "1/2 T"}, {1.0f, "1/4"},          {0.75f, "1/8 D"}, {2.0f / 3.0f, "1/4 T"}, {0.5f, "1/8"},
    {0.375f, "1/16 D"},     {1.0f / 3.0f, "1/8 T"}, {0.25f, "1/16"},
};
static_assert(std::size(kDivisions) == 13);

} // namespace

const ZdpParamInfo* paramTable()
{
    return kTable;
}

void describePump(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.pump", "Ondrel Pump", ondrel::zdp::kKindEffect, 100, kParamCount);
}

std::span<const Division> divisionTable()
{
    return kDivisions;
}

} // namespace zdpump
