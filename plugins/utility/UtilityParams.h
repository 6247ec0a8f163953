// The utility's parameter ids, its constant parameter table, its channel
// modes and its descriptor. Ranges, defaults and units live here alone: the
// engine, the presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdu {

enum ParamId : uint32_t {
    kInput = 0,
    kDcFilter,
    kInvertL,
    kInvertR,
    kChannel,
    kWidth,
    kMonoBass,
    kMonoBelow,
    kPan,
    kOutput,
};

constexpr int kParamCount = 10;
static_assert(kOutput + 1 == kParamCount);

// What Channel selects, in its value order.
enum ChannelMode : int { kStereo = 0, kMono, kSwap, kLeftOnly, kRightOnly, kSideOnly };
constexpr int kModeCount = 6;

constexpr const char* kUtilityId = "ondrel.utility";
constexpr const char* kUtilityName = "Ondrel Utility";

// kParamCount rows, row i holding id i; a constant table, so every thread
// finds it complete.
const ondrel::zdp::ZdpParamInfo* paramTable();

// Channel + 0.5 truncated and held to 0..5: 2.4 is mode 2, 2.5 mode 3.
int channelModeOf(float channel);

void describeUtility(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdu
