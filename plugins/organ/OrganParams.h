// The organ's parameter table, the id-to-row map, the rule that turns the
// values into engine settings and the eight factory presets.
#pragma once

#include "OndrelAbi.h"
#include "OrganEngine.h"

#include <cstdint>

namespace organ {

constexpr int kParamCount = 25;
constexpr int kPresetCount = 8;

// Rows of the value array.
enum Row : int {
    kRowDrawbar0 = 0,
    kRowPercussion = 9,
    kRowPercHarmonic = 10,
    kRowPercDecay = 11,
    kRowPercLevel = 12,
    kRowClick = 13,
    kRowVibrato = 14,
    kRowDrive = 15,
    kRowRotarySpeed = 16,
    kRowReverb = 17,
    kRowAttack = 18,
    kRowRelease = 19,
    kRowVolume = 20,
    kRowBendRange = 21,
    kRowVelocity = 22,
    kRowSpread = 23,
    kRowRotary = 24,
};

const ondrel::zdp::ZdpParamInfo* paramTable();

// Row of a parameter id, -1 for the ids without one (9..15 and above 31).
int rowOf(uint32_t id);
constexpr uint32_t idOf(int row)
{
    return row < kDrawbars ? uint32_t(row) : uint32_t(row + 7);
}

// The stored form of `value` for `row`: limited to the row's range, NaN
// becoming the row's default.
float limitToRow(int row, float value);

// Fills the engine settings from the 25 values in row order.
void valuesToSettings(const float* values, Settings& out);

// A preset's value for `row` as applyPreset stores it (before limiting).
float presetValue(const Settings& preset, int row, float currentBendRange);

struct Preset {
    const char* name;
    Settings settings;
};
const Preset* presets();

} // namespace organ
