/*
 * Keeps the presets as complete rows of six values and leaves both applying and recognising them
 * to the shared full-preset helpers, which work from this one table.
 */
#include "TransientPresets.h"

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

} // namespace

std::span<const TransientPreset> presetTable()
{
    return kPresets;
}

bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set)
{
    return ondrel::zdp::applyFullPreset(presetTable(), row, set);
}

int matchingPreset(std::span<const float, kParamCount> current)
{
    // The parameter table goes along because the comparison depends on the parameter: Listen is
    // marked stepped there.
    return ondrel::zdp::matchingFullPreset(presetTable(), paramTable(), current);
}

} // namespace zdtr
