// The transient shaper's factory presets, each a complete set of values in id
// order, and the rule by which the editor recognises one in the current
// values (else it shows "Custom"). The state keeps no preset index.
#pragma once

#include "PresetMatch.h"
#include "TransientParams.h"

#include <cstdint>
#include <functional>
#include <span>

namespace zdtr {

using TransientPreset = ondrel::zdp::FullPreset<kParamCount>;

// In selector order; row 0, "Init", holds the table defaults.
std::span<const TransientPreset> presetTable();

// Sends the row's value of every id, 0 to 5 in order, through `set`, so the
// editor can report each to the host. A row outside the table, negative ones
// included, sends nothing and answers false.
bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set);

// The first row whose six values `current` (indexed by id) matches, or -1,
// by the kit's presetValueMatches rule (Listen compared as a whole number).
int matchingPreset(std::span<const float, kParamCount> current);

} // namespace zdtr
