// The sound-match instrument's 46 host parameters: the 44 knobs, published
// normalised 0..1 with an empty unit, and the two output gains in dB.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace a2iei {

constexpr int kParamCount = 46;
constexpr int kVolumeSlot = 44;
constexpr int kMatchGainSlot = 45;
constexpr uint32_t kVolumeId = 192;
constexpr uint32_t kMatchGainId = 193;

// The slot of a parameter id, -1 for an id no parameter has.
int slotFor(uint32_t id);
// The host's row for a slot; false (record untouched) outside 0..45.
bool paramInfoAt(int slot, ondrel::zdp::ZdpParamInfo& out);

} // namespace a2iei
