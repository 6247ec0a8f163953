// The pump's factory presets, each a complete set of values in id order, and
// the rule by which the editor recognises them in the current values (else
// it shows "Custom"). No preset index is stored in the state.
#pragma once

#include "PresetMatch.h"
#include "PumpParams.h"

#include <cstdint>
#include <functional>
#include <span>

namespace zdpump {

using PumpPreset = ondrel::zdp::FullPreset<kParamCount>;

// In selector order; "Init" and "Classic Sidechain" hold the same values.
std::span<const PumpPreset> presetTable();

// Sends the row's value of every id, 0 to 8 in order, through `set`, so the
// host hears each. A row outside the table sends nothing and answers false.
bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set);

// Whether `current` (indexed by id) holds preset `row`, every value by the
// kit's presetValueMatches rule.
bool presetMatches(int row, std::span<const float, kParamCount> current);

// The row to show for `current`: `shown` while it still matches, else the
// first matching row, else -1.
int recognisedPreset(std::span<const float, kParamCount> current, int shown);

} // namespace zdpump
