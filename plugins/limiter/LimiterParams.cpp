/*
 * Holds the limiter's parameter rows and fills in the descriptor that identifies the plug-in.
 */
#include "LimiterParams.h"

#include "ParamTable.h"

namespace zdl {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

namespace {

// Rows must keep the order of ParamId, since the editor's row() indexes by id. The numbers are
// minimum, maximum and default. Sidechain's -1 is the internal key; 0 to 127 are the editor's
// Track 1 to 128.
constexpr ZdpParamInfo kTable[kParamCount] = {
    {kInput, "Input", "dB", -24.0f, 24.0f, 0.0f, 0},
    {kThreshold, "Threshold", "dB", -40.0f, 0.0f, -6.0f, 0},
    {kCeiling, "Ceiling", "dB", -24.0f, 0.0f, -0.3f, 0},
    {kRelease, "Release", "ms", 1.0f, 1000.0f, 120.0f, 0},
    {kLookahead, "Lookahead", "ms", 1.0f, 5.0f, 2.0f, 0},
    {kSidechain, "Sidechain", "", -1.0f, 127.0f, -1.0f, kParamStepped},
    {kKeyHpf, "Key HPF", "Hz", 20.0f, 500.0f, 20.0f, 0},
    {kAutoRelease, "Auto Release", "", 0.0f, 1.0f, 1.0f, kParamStepped},
    {kOutput, "Output", "dB", -24.0f, 24.0f, 0.0f, 0},
    {kStyle, "Style", "", 0.0f, 1.0f, 0.0f, kParamStepped},
};

} // namespace

const ZdpParamInfo* paramTable()
{
    return kTable;
}

void describeLimiter(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.limiter", "Ondrel Limiter", ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdl
