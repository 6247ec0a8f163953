/*
 * Holds the preset rows as constant data and answers what to send to load a row and which value a
 * row gives one id. Both lookups start from the parameter table's defaults and lay the row's
 * entries over them, so loading a row and asking for its values agree.
 */
#include "EqPresets.h"

#include <iterator>

namespace zdq {

namespace {

// Band numbers as in bandSpecs(); band 3 has no name here because no row changes it.
constexpr uint32_t kLC = 0, kLF = 1, kLMF = 2, kHMF = 4, kHF = 5, kHC = 6;

constexpr PresetEntry kVocalAir[] = {
    {kLC, kOn, 1.0f}, {kLC, kFreq, 90.0f}, {kLMF, kOn, 1.0f},      {kLMF, kFreq, 320.0f}, {kLMF, kGain, -2.5f},
    {kLMF, kQ, 1.2f}, {kHF, kOn, 1.0f},    {kHF, kFreq, 11000.0f}, {kHF, kGain, 3.5f},
};
constexpr PresetEntry kBassTighten[] = {
    {kLC, kOn, 1.0f},  {kLC, kFreq, 35.0f},   {kLF, kOn, 1.0f},     {kLF, kFreq, 80.0f}, {kLF, kGain, 2.0f},
    {kLMF, kOn, 1.0f}, {kLMF, kFreq, 250.0f}, {kLMF, kGain, -3.0f}, {kLMF, kQ, 1.4f},
};
constexpr PresetEntry kPresenceLift[] = {
    {kHMF, kOn, 1.0f}, {kHMF, kFreq, 3200.0f}, {kHMF, kGain, 3.0f}, {kHMF, kQ, 0.9f}};
constexpr PresetEntry kDeMud[] = {{kLMF, kOn, 1.0f}, {kLMF, kFreq, 400.0f}, {kLMF, kGain, -4.0f}, {kLMF, kQ, 1.6f}};
// Slope 1 means two sections, 24 dB per octave on either side of the 600 to 3000 Hz range.
constexpr PresetEntry kTelephone[] = {{kLC, kOn, 1.0f}, {kLC, kFreq, 600.0f},  {kLC, kSlope, 1.0f},
                                      {kHC, kOn, 1.0f}, {kHC, kFreq, 3000.0f}, {kHC, kSlope, 1.0f}};

template <int N> constexpr EqPreset row(const char* name, const PresetEntry (&entries)[N])
{
    return {name, entries, N};
}

constexpr EqPreset kPresets[] = {
    {"Flat", nullptr, 0},
    row("Vocal Air", kVocalAir),
    row("Bass Tighten", kBassTighten),
    row("Presence Lift", kPresenceLift),
    row("De-Mud", kDeMud),
    row("Telephone", kTelephone),
};

} // namespace

std::span<const EqPreset> presetTable()
{
    return kPresets;
}

bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set)
{
    if (row < 0 || row >= int(std::size(kPresets)))
        return false;
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        set(id, paramTable()[id].defaultValue);
    const EqPreset& chosen = kPresets[row];
    // De-Mud, row 4, makes 43 + 4 = 47 calls: id 14 is sent 0 and later -4.
    for (int i = 0; i < chosen.count; ++i)
        set(bandParam(int(chosen.entries[i].band), ParamOffset(chosen.entries[i].offset)), chosen.entries[i].value);
    return true;
}

bool presetValue(int row, uint32_t id, float& value)
{
    if (row < 0 || row >= int(std::size(kPresets)) || id >= uint32_t(kParamCount))
        return false;
    value = paramTable()[id].defaultValue;
    const EqPreset& chosen = kPresets[row];
    // No early exit, so a later entry for the same id wins, as it does when the row is applied.
    for (int i = 0; i < chosen.count; ++i)
        if (bandParam(int(chosen.entries[i].band), ParamOffset(chosen.entries[i].offset)) == id)
            value = chosen.entries[i].value;
    return true;
}

} // namespace zdq
