/*
 * Holds the constant parameter table and hands it out by pointer, and fills the plug-in's
 * descriptor with its id, name, kind and parameter count.
 */
#include "DeEsserParams.h"

#include "ParamTable.h"

namespace zdde {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

namespace {

// Columns run id, name, unit, minimum, maximum, default, flags: Attack spans 0.1 to 20 ms and
// defaults to 1.
constexpr ZdpParamInfo kTable[kParamCount] = {
    {kFrequency, "Frequency", "Hz", 2000.0f, 12000.0f, 7000.0f, 0},
    {kThreshold, "Threshold", "dB", -60.0f, 0.0f, -30.0f, 0},
    {kRange, "Range", "dB", 0.0f, 24.0f, 6.0f, 0},
    {kAttack, "Attack", "ms", 0.1f, 20.0f, 1.0f, 0},
    {kRelease, "Release", "ms", 10.0f, 500.0f, 60.0f, 0},
    {kMode, "Mode", "", 0.0f, 1.0f, 1.0f, kParamStepped},
    {kListen, "Listen", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    {kOutput, "Output", "dB", -24.0f, 24.0f, 0.0f, 0},
};

} // namespace

const ZdpParamInfo* paramTable()
{
    return kTable;
}

void describeDeEsser(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.deesser", "Ondrel De-Esser", ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdde
