/*
 * Holds the constant parameter table and fills in the plug-in's descriptor from fixed values.
 */
#include "ImagerParams.h"

#include "ParamTable.h"

namespace zdim {

using ondrel::zdp::ZdpParamInfo;

namespace {

// Rows must stay in ParamId order, because the editor indexes the table directly by id. Mono
// Below's default of 20 lies under kMonoBelowOff (20.01), so it starts switched off.
constexpr ZdpParamInfo kTable[kParamCount] = {
    {kLowX, "Low X", "Hz", 40.0f, 1000.0f, 250.0f, 0},         {kHighX, "High X", "Hz", 500.0f, 12000.0f, 2800.0f, 0},
    {kLowWidth, "Low", "%", 0.0f, 200.0f, 100.0f, 0},          {kMidWidth, "Mid", "%", 0.0f, 200.0f, 100.0f, 0},
    {kHighWidth, "High", "%", 0.0f, 200.0f, 100.0f, 0},        {kRotation, "Rotation", "deg", -45.0f, 45.0f, 0.0f, 0},
    {kMonoBelow, "Mono Below", "Hz", 20.0f, 500.0f, 20.0f, 0}, {kBalance, "Balance", "%", -100.0f, 100.0f, 0.0f, 0},
    {kOutput, "Output", "dB", -24.0f, 24.0f, 0.0f, 0},
};

} // namespace

const ZdpParamInfo* paramTable()
{
    return kTable;
}

void describeImager(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.imager", "Ondrel Imager", ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdim
