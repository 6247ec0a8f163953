/*
 * Keeps the constant parameter and voicing tables, hands out pointers to them, and turns a stored
 * Mode into a voicing row.
 */
#include "ChorusParams.h"

#include "ParamTable.h"

#include <algorithm>
#include <cmath>

namespace zdch {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

namespace {

// Rows follow ParamId order because callers index by id, as in paramTable()[kVoices]; a misplaced
// row would still compile.
constexpr ZdpParamInfo kTable[kParamCount] = {
    {kMode, "Mode", "", 0.0f, 2.0f, 0.0f, kParamStepped},
    {kMix, "Mix", "%", 0.0f, 100.0f, 50.0f, 0},
    {kWidth, "Width", "%", 0.0f, 200.0f, 100.0f, 0},
    {kOutput, "Output", "dB", -24.0f, 24.0f, 0.0f, 0},
    {kRate, "Rate", "x", 0.25f, 4.0f, 1.0f, 0},
    {kDepth, "Depth", "x", 0.25f, 4.0f, 1.0f, 0},
    {kVoices, "Voices", "", 2.0f, 6.0f, 2.0f, kParamStepped},
    {kSpread, "Spread", "%", 0.0f, 100.0f, 100.0f, 0},
    {kBbd, "BBD", "", 0.0f, 1.0f, 0.7f, 0},
    {kNoise, "Noise", "", 0.0f, 1.0f, 0.15f, 0},
    {kLowCut, "Low Cut", "Hz", 20.0f, 400.0f, 120.0f, 0},
};

constexpr Voicing kVoicings[kModeCount] = {
    {0.513f, 1.4f},
    {0.863f, 2.6f},
    {9.75f, 0.85f},
};

} // namespace

const ZdpParamInfo* paramTable()
{
    return kTable;
}

const Voicing* voicingTable()
{
    return kVoicings;
}

int modeIndex(float mode)
{
    // Parameters are stored finite and clamped; the guard keeps a raw value
    // from the editor path harmless too.
    if (!std::isfinite(mode))
        return 0;
    // The bounds are long to match lround's result, as std::clamp takes a single type. 1.5 rounds
    // to 2, and 7 is held to 2.
    return int(std::clamp(std::lround(mode), 0L, long(kModeCount - 1)));
}

void describeChorus(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.chorus", "Ondrel Chorus", ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdch
