// The multiband compressor's factory presets, each a complete set of values
// in id order, and the rule by which an editor recognises them in the
// current values (else it shows "Custom").
#pragma once

#include "MultibandParams.h"
#include "PresetMatch.h"

#include <cstdint>
#include <functional>
#include <span>

namespace zdmb {

using MultibandPreset = ondrel::zdp::FullPreset<kParamCount>;

// In selector order; row 0, "Init", holds the table defaults.
std::span<const MultibandPreset> presetTable();

// Sends the row's value of every id, 0 to 29 in order, through `set`, so an
// editor can report each to the host. A row outside the table, negative
// ones included, sends nothing and answers false.
bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set);

// The first preset whose values `current` (indexed by id) matches, or -1,
// by the kit's presetValueMatches rule.
int matchingPreset(std::span<const float, kParamCount> current);

} // namespace zdmb
