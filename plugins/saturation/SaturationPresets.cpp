#include "SaturationPresets.h"

namespace zdsa {

std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable()
{
    // Drive, Character, Bias, Focus, Oversample, Mix, Output.
    static constexpr ondrel::zdp::FullPreset<kParamCount> kPresets[] = {
        {"Init", {9, 0, 15, 0, 2, 100, 0}},
        {"Console Warmth", {6, 0, 25, 0, 2, 100, 0}},
        {"Tape Glue", {12, 1, 20, -3, 2, 100, -1}},
        {"Transformer Iron", {15, 2, 35, -6, 2, 100, -1.5f}},
        {"Vocal Air", {8, 0, 10, 8, 2, 70, 0}},
        {"Parallel Crush", {24, 3, 0, 3, 2, 35, 0}},
        {"Bass Thickener", {14, 2, 45, -9, 2, 100, -2}},
        {"Fuzz Box", {33, 3, 60, 4, 2, 100, -3}},
        {"Cheap Converter", {20, 3, 30, 0, 0, 100, -1}},
    };
    return kPresets;
}

} // namespace zdsa
