#include "ReverbParams.h"

#include "ParamTable.h"

namespace zdr {

using ondrel::zdp::kParamInternal;
using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    // The positions are edited in the room view, not on knobs.
    static constexpr ZdpParamInfo kRows[kParamCount] = {
        {kRoomWidth, "Room Width", "m", 2, 30, 9, 0},
        {kRoomDepth, "Room Depth", "m", 2, 40, 12, 0},
        {kRoomHeight, "Room Height", "m", 2, 15, 5, 0},
        {kDecay, "Decay", "s", 0.2f, 12, 2.4f, 0},
        {kDamping, "Damping", "%", 0, 1, 0.45f, 0},
        {kPreDelay, "Pre-Delay", "ms", 0, 200, 18, 0},
        {kEarlyLate, "Early / Late", "", 0, 1, 0.6f, 0},
        {kWidth, "Width", "", 0, 2, 1, 0},
        {kModulation, "Modulation", "%", 0, 1, 0.28f, 0},
        {kMix, "Mix", "%", 0, 1, 0.32f, 0},
        {kSourceX, "Source X", "", -1, 1, 0, kParamInternal},
        {kSourceZ, "Source Z", "", -1, 1, -0.35f, kParamInternal},
        {kListenerX, "Listener X", "", -1, 1, 0, kParamInternal},
        {kListenerZ, "Listener Z", "", -1, 1, 0.45f, kParamInternal},
        {kLowCut, "Low Cut", "Hz", 20, 1000, 90, 0},
        {kHighCut, "High Cut", "Hz", 1000, 20000, 9000, 0},
        {kOutput, "Output", "dB", -24, 12, 0, 0},
        {kDry, "Dry", "dB", -24, 12, 0, 0},
        {kTailOnly, "Pre-Delay Tail Only", "", 0, 1, 0, kParamStepped},
        {kHighQuality, "High Quality", "", 0, 1, 1, kParamStepped},
        {kDiffusion, "Diffusion", "%", 0, 1, 1, 0},
    };
    return kRows;
}

void describeReverb(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kReverbId, kReverbName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdr
