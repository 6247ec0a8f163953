#include "TransientPresets.h"

#include "ParamTable.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zdtr {

namespace {

// Attack, Sustain, Speed, Listen, Mix, Output.
constexpr TransientPreset kPresets[] = {
    {"Init", {0, 0, 40, 0, 100, 0}},
    {"Snare Crack", {55, -35, 30, 0, 100, 0}},
    {"Kick Beater", {45, -20, 45, 0, 100, -0.5f}},
    {"Tighten Room", {0, -60, 55, 0, 100, 0}},
    {"Open The Room", {0, 45, 70, 0, 100, -1.5f}},
    {"Click Only", {70, 0, 12, 0, 100, -1}},
    {"Loop Glue", {25, -15, 120, 0, 100, 0}},
    {"Pluck Definition", {50, 0, 18, 0, 100, -0.5f}},
    {"Soften Attack", {-55, 10, 25, 0, 65, 0}},
};

bool matches(const ondrel::zdp::ZdpParamInfo& row, float value, float preset)
{
    if (!std::isfinite(value))
        return false;
    const float p = std::clamp(preset, row.minValue, row.maxValue);
    if (row.flags & ondrel::zdp::kParamStepped)
        return std::lround(value) == std::lround(p);
    return std::fabs(value - p) <= (row.maxValue - row.minValue) * 1e-4f + std::fabs(p) * 1e-5f;
}

} // namespace

std::span<const TransientPreset> presetTable()
{
    return kPresets;
}

bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set)
{
    if (row < 0 || size_t(row) >= std::size(kPresets))
        return false;
    for (uint32_t id = 0; id < kParamCount; ++id)
        set(id, kPresets[row].values[id]);
    return true;
}

int matchingPreset(std::span<const float, kParamCount> current)
{
    const ondrel::zdp::ZdpParamInfo* table = paramTable();
    for (size_t row = 0; row < std::size(kPresets); ++row) {
        bool all = true;
        for (uint32_t id = 0; id < kParamCount && all; ++id)
            all = matches(table[id], current[id], kPresets[row].values[id]);
        if (all)
            return int(row);
    }
    return -1;
}

} // namespace zdtr
