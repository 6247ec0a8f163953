/*
 * Holds the six constant parameter rows as one static table, which paramTable() hands out by
 * pointer, and fills the descriptor's identity and parameter count.
 */
#include "TransientParams.h"

#include "ParamTable.h"

namespace zdtr {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

namespace {

// The order must follow ParamId, because a row's index is its id.
constexpr ZdpParamInfo kTable[kParamCount] = {
    {kAttack, "Attack", "%", -100.0f, 100.0f, 0.0f, 0}, {kSustain, "Sustain", "%", -100.0f, 100.0f, 0.0f, 0},
    {kSpeed, "Speed", "ms", 5.0f, 200.0f, 40.0f, 0},    {kListen, "Listen", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    {kMix, "Mix", "%", 0.0f, 100.0f, 100.0f, 0},        {kOutput, "Output", "dB", -24.0f, 24.0f, 0.0f, 0},
};

} // namespace

const ZdpParamInfo* paramTable()
{
    return kTable;
}

void describeTransient(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.transient", "Ondrel Transient", ondrel::zdp::kKindEffect, 100,
                                kParamCount);
}

} // namespace zdtr
