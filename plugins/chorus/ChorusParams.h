// The chorus's parameter ids, its constant parameter table, the voicing of
// its three modes and its descriptor. Ranges, defaults and units live here
// alone: the engine, the presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdch {

enum ParamId : uint32_t {
    kMode = 0,
    kMix,
    kWidth,
    kOutput,
    kRate,
    kDepth,
    kVoices,
    kSpread,
    kBbd,
    kNoise,
    kLowCut,
};

constexpr int kParamCount = 11;
static_assert(kLowCut + 1 == kParamCount);

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

// The base speed and depth of a mode's modulation; Rate and Depth scale them.
struct Voicing {
    float rateHz;
    float depthMs;
};

constexpr int kModeCount = 3;

// kModeCount rows, indexed by the mode.
const Voicing* voicingTable();

// The stored Mode rounded half away from zero and held to 0 .. 2.
int modeIndex(float mode);

void describeChorus(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdch
