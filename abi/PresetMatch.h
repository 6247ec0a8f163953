// How an editor recognises a factory preset in the current values, so it can
// show the preset's name while nothing has moved and "Custom" once something
// has. Qt-free, for every effect whose presets give values by id.
#pragma once

#include "ParamTable.h"

#include <cmath>
#include <cstdint>
#include <span>

namespace ondrel::zdp {

// A factory preset that gives every parameter its value, indexed by id.
template <int N> struct FullPreset {
    const char* name;
    float values[N];
};

// Whether `value` counts as the preset's `preset` on `row`. The preset value
// is first clamped to the row's range (limits taken in ascending order).
// Stepped rows match when both round to the same whole number; continuous
// rows within (hi - lo) x 1e-4 + |p| x 1e-5, which absorbs float round trips
// through the host and knob drags that end a hair off. A non-finite value
// matches nothing.
inline bool presetValueMatches(const ZdpParamInfo& row, float value, float preset)
{
    if (!std::isfinite(value))
        return false;
    const float lo = std::fmin(row.minValue, row.maxValue);
    const float hi = std::fmax(row.minValue, row.maxValue);
    const float p = std::fmin(std::fmax(preset, lo), hi);
    if (row.flags & kParamStepped)
        return std::lround(value) == std::lround(p);
    return std::fabs(value - p) <= (hi - lo) * 1e-4f + std::fabs(p) * 1e-5f;
}

// The first of `rows` presets whose every id below `paramCount` matches
// `current(id)`, or -1. `presetValue(row, id, float& p)` answers false for an
// id the presets leave alone (it is not compared). Rows are tried in order;
// a row fails at its first mismatch.
template <typename Current, typename PresetValue>
int matchingPreset(int rows, int paramCount, const ZdpParamInfo* table, Current&& current, PresetValue&& presetValue)
{
    for (int row = 0; row < rows; ++row) {
        bool all = true;
        for (int id = 0; id < paramCount && all; ++id) {
            float p;
            if (presetValue(row, uint32_t(id), p))
                all = presetValueMatches(table[id], current(uint32_t(id)), p);
        }
        if (all)
            return row;
    }
    return -1;
}

// Sends preset `row`'s value of every id, in id order, through `set`. A row
// outside the table, negative ones included, sends nothing and answers false.
template <int N, typename Set> bool applyFullPreset(std::span<const FullPreset<N>> presets, int row, Set&& set)
{
    if (static_cast<size_t>(static_cast<unsigned>(row)) >= presets.size())
        return false;
    for (uint32_t id = 0; id < uint32_t(N); ++id)
        set(id, presets[size_t(row)].values[id]);
    return true;
}

// The first of `presets` whose every value `current` (indexed by id)
// matches, or -1.
template <int N>
int matchingFullPreset(std::span<const FullPreset<N>> presets, const ZdpParamInfo* table,
                       std::span<const float> current)
{
    return matchingPreset(
        int(presets.size()), N, table, [&](uint32_t id) { return current[id]; },
        [&](int row, uint32_t id, float& p) {
            p = presets[size_t(row)].values[id];
            return true;
        });
}

} // namespace ondrel::zdp
