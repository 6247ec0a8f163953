#include "DeEsserPresets.h"

namespace zdde {

namespace {

// Frequency, Threshold, Range, Attack, Release, Mode, Listen, Output.
constexpr DeEsserPreset kPresets[] = {
    {"Init", {7000, -30, 6, 1, 60, 1, 0, 0}},
    {"Bright Vocal", {8600, -33, 8, 0.8f, 45, 1, 0, 0}},
    {"Deep Vocal", {5800, -28, 6, 1.2f, 75, 1, 0, 0}},
    {"Sh and Ch", {3900, -27, 7, 2, 95, 1, 0, 0}},
    {"Gentle Polish", {7000, -25, 3, 1.5f, 80, 1, 0, 0}},
    {"Hard Tame", {7000, -37, 14, 0.5f, 45, 1, 0, 0}},
    {"Overheads", {6500, -30, 5, 2, 130, 0, 0, 0}},
    {"Mix Bus Harshness", {4400, -24, 4, 3, 160, 1, 0, 0}},
    // Range 0 and Listen on: the band alone, 12 dB up, to find where the
    // sibilance sits before any reduction.
    {"Find the Sibilance", {7000, -30, 0, 1, 60, 1, 1, 12}},
};

} // namespace

std::span<const DeEsserPreset> presetTable()
{
    return kPresets;
}

bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set)
{
    return ondrel::zdp::applyFullPreset(presetTable(), row, set);
}

int matchingPreset(std::span<const float, kParamCount> current)
{
    return ondrel::zdp::matchingFullPreset(presetTable(), paramTable(), current);
}

} // namespace zdde
