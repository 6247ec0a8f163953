// The multiband compressor's factory presets, each a complete set of values
// in id order, and the rule by which an editor recognises them in the
// current values (else it shows "Custom").
#pragma once

#include "MultibandParams.h"

#include <cstdint>
#include <functional>
#include <span>

namespace zdmb {

struct MultibandPreset {
    const char* name;
    float values[kParamCount];
};

// In selector order; row 0, "Init", holds the table defaults.
std::span<const MultibandPreset> presetTable();

// Sends the row's value of every id, 0 to 29 in order, through `set`, so an
// editor can report each to the host. A row outside the table, negative
// ones included, sends nothing and answers false.
bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set);

// The first preset whose values `current` (indexed by id) matches, or -1.
// Stepped rows match when they round to the same whole value, others within
// (max - min) x 1e-4 + |preset value| x 1e-5 of the preset value clamped to
// the row's range; a non-finite current value matches nothing.
int matchingPreset(std::span<const float, kParamCount> current);

} // namespace zdmb
