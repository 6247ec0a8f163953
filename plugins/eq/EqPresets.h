// The equaliser's factory presets, in selector order. A row lists only the
// values it changes, by band and offset; it is applied over the table
// defaults of every parameter, so what it does not name takes its default.
#pragma once

#include "EqParams.h"

#include <cstdint>
#include <functional>
#include <span>

namespace zdq {

struct PresetEntry {
    uint32_t band;
    uint32_t offset; // a ParamOffset
    float value;
};

struct EqPreset {
    const char* name;
    const PresetEntry* entries;
    int32_t count;
};

std::span<const EqPreset> presetTable();

// Sends every id its default in id order, then the row's entries in order,
// each through `set`, so an editor can report all of them to the host. A
// row outside the table, negative ones included, sends nothing and answers
// false.
bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set);

// The row's value of id: its last entry for the id, else the default.
// Answers false for a row or id outside the tables.
bool presetValue(int row, uint32_t id, float& value);

} // namespace zdq
