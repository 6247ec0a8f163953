// The chorus's factory presets: each row gives every parameter its value, so
// applying one leaves nothing of the previous sound behind. Row 0 is the
// table defaults.
#pragma once

#include "ChorusParams.h"
#include "PresetMatch.h"

#include <span>

namespace zdch {

// Values in id order.
using ChorusPreset = ondrel::zdp::FullPreset<kParamCount>;

// In selector order.
std::span<const ChorusPreset> presetTable();

} // namespace zdch
