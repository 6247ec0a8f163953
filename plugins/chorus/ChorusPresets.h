// The chorus's factory presets: each row gives every parameter its value, so
// applying one leaves nothing of the previous sound behind. Row 0 is the
// table defaults.
#pragma once

#include "ChorusParams.h"

#include <span>

namespace zdch {

struct ChorusPreset {
    const char* name;
    float values[kParamCount]; // in id order
};

// In selector order.
std::span<const ChorusPreset> presetTable();

} // namespace zdch
