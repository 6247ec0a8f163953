#include "ImagerPresets.h"

namespace zdim {

namespace {

// Low X, High X, Low, Mid, High, Rotation, Mono Below, Balance, Output.
constexpr ImagerPreset kPresets[] = {
    {"Init", {250, 2800, 100, 100, 100, 0, 20, 0, 0}},
    {"Bass Mono", {250, 2800, 100, 100, 100, 0, 120, 0, 0}},
    {"Wide Master", {250, 3200, 85, 105, 140, 0, 110, 0, -0.5f}},
    {"Tighten Low End", {320, 2800, 45, 100, 100, 0, 220, 0, 0}},
    {"Drum Overheads", {400, 2200, 60, 120, 165, 0, 180, 0, 0}},
    {"Synth Spread", {300, 2000, 70, 140, 185, 0, 150, 0, -1}},
    {"Vocal Focus", {250, 3000, 60, 80, 110, 0, 90, 0, 0}},
    {"Air Only", {250, 6000, 0, 100, 175, 0, 200, 0, 0}},
    {"Mono Check", {250, 2800, 0, 0, 0, 0, 20, 0, 0}},
};
static_assert(std::size(kPresets) == 9);

} // namespace

std::span<const ImagerPreset> presetTable()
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

} // namespace zdim
