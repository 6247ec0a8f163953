// The imager's factory presets, each a complete set of values in id order,
// and the rule by which the editor recognises them in the current values
// (else it shows "Custom"). No preset index is stored in the state.
#pragma once

#include "ImagerParams.h"
#include "PresetMatch.h"

#include <cstdint>
#include <functional>
#include <span>

namespace zdim {

using ImagerPreset = ondrel::zdp::FullPreset<kParamCount>;

// In selector order.
std::span<const ImagerPreset> presetTable();

// Sends the row's value of every id, 0 to 8 in order, through `set`, so the
// host hears each. A row outside the table sends nothing and answers false.
bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set);

// The first row whose every value `current` (indexed by id) matches by the
// kit's presetValueMatches rule, or -1.
int matchingPreset(std::span<const float, kParamCount> current);

} // namespace zdim
