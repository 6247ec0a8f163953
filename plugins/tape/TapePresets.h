// The tape machine's factory presets: a name and the values of ids 0 to 9
// (Wow to Age); Mix, Output and Amount stay where the user has them.
#pragma once

#include "PresetMatch.h"
#include "TapeParams.h"

#include <span>

namespace zdtp {

// The ids a preset sets: 0 .. kPresetParams - 1.
constexpr int kPresetParams = kAge + 1;

// In menu order; row 0, "Dusty cassette", holds the table defaults.
std::span<const ondrel::zdp::FullPreset<kPresetParams>> presetTable();

} // namespace zdtp
