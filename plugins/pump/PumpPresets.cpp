/*
 * Stores the factory presets, applies one through a caller's setter and finds which one a set of
 * values holds. Applying and recognising use the same table, so a preset just applied can be named
 * again from the values alone.
 */
#include "PumpPresets.h"

namespace zdpump {

namespace {

// Rate, Sync, Division, Depth, Attack, Release, Curve, Mix, Output.
constexpr PumpPreset kPresets[] = {
    {"Init", {2, 1, 6, 75, 3, 55, 65, 100, 0}},          {"Classic Sidechain", {2, 1, 6, 75, 3, 55, 65, 100, 0}},
    {"Hard Duck", {2, 1, 6, 95, 1, 38, 22, 100, 0}},     {"Subtle Glue", {2, 1, 6, 30, 8, 85, 78, 100, 0}},
    {"Eighth Pump", {4, 1, 9, 70, 3, 55, 65, 100, 0}},   {"Triplet Swing", {3, 1, 8, 68, 3, 60, 55, 100, 0}},
    {"Slow Swell", {1, 1, 3, 60, 20, 92, 85, 100, 0}},   {"Sixteenth Chop", {8, 1, 12, 85, 0.5f, 45, 30, 100, 0}},
    {"Free Sway", {0.7f, 0, 6, 45, 15, 90, 80, 100, 0}},
};

// The sign is tested before the cast, because -1, used for "no preset", would become a huge
// size_t.
bool inTable(int row)
{
    return row >= 0 && size_t(row) < std::size(kPresets);
}

} // namespace

std::span<const PumpPreset> presetTable()
{
    return kPresets;
}

bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set)
{
    return ondrel::zdp::applyFullPreset(presetTable(), row, set);
}

bool presetMatches(int row, std::span<const float, kParamCount> current)
{
    if (!inTable(row))
        return false;
    const ondrel::zdp::ZdpParamInfo* table = paramTable();
    for (uint32_t id = 0; id < kParamCount; ++id)
        if (!ondrel::zdp::presetValueMatches(table[id], current[id], kPresets[row].values[id]))
            return false;
    return true;
}

// The shown row is tried first because two rows hold equal values: a search from the top would
// turn "Classic Sidechain" into "Init" at the next refresh.
int recognisedPreset(std::span<const float, kParamCount> current, int shown)
{
    if (presetMatches(shown, current))
        return shown;
    for (int row = 0; row < int(std::size(kPresets)); ++row)
        if (presetMatches(row, current))
            return row;
    return -1;
}

} // namespace zdpump
