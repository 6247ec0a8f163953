/*
 * Holds the preset values in one constant table, each row in id order, so that values[id] is the
 * setting for that parameter.
 */
#include "TapePresets.h"

namespace zdtp {

std::span<const ondrel::zdp::FullPreset<kPresetParams>> presetTable()
{
    // Wow, Wow Rate, Flutter, Flutter Rate, Drift, Drive, Hiss, Dust, Pops, Age.
    static constexpr ondrel::zdp::FullPreset<kPresetParams> kPresets[] = {
        {"Dusty cassette", {35, 0.55f, 30, 9, 50, 40, 20, 20, 0, 25}},
        {"Clean tape", {15, 0.45f, 12, 9, 30, 45, 10, 0, 0, 10}},
        {"Warm reel", {10, 0.35f, 8, 12, 25, 65, 8, 0, 0, 15}},
        {"Worn cassette", {55, 0.8f, 50, 8, 75, 55, 40, 10, 5, 60}},
        {"Vinyl night", {20, 0.55f, 10, 9, 40, 35, 5, 55, 30, 30}},
        {"Thrift-store record", {45, 0.55f, 20, 9, 60, 45, 10, 80, 60, 55}},
        {"Old radio", {25, 0.6f, 30, 11, 50, 70, 45, 15, 5, 90}},
        {"Warped tape", {85, 0.35f, 40, 7, 85, 50, 30, 0, 0, 45}},
        {"Lo-fi beat", {40, 0.6f, 30, 9, 55, 60, 30, 40, 15, 45}},
        {"Broken pocket player", {75, 1.4f, 80, 14, 95, 75, 55, 0, 10, 75}},
    };
    // The span views static storage and stays valid after the return. Saved states hold a row's
    // index, not its name, so reordering rows would make them name another preset.
    return kPresets;
}

} // namespace zdtp
