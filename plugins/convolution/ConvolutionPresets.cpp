/*
 * Supplies the factory presets as one constant table whose rows pair a name with ten values in the
 * parameter order listed above them, so a reordering of the parameters has to be repeated in the
 * rows.
 */
#include "ConvolutionPresets.h"

namespace zdcv {

std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable()
{
    // Space, Size, Decay, Reverse, Pre-Delay, Low Cut, High Cut, Width, Mix, Output.
    static constexpr ondrel::zdp::FullPreset<kParamCount> kPresets[] = {
        {"Init", {5, 100, 100, 0, 0, 20, 20000, 100, 30, 0}},
        {"Vocal Plate", {4, 100, 85, 0, 35, 220, 11000, 100, 22, 0}},
        {"Drum Room", {1, 110, 100, 0, 0, 90, 14000, 120, 26, 0}},
        {"Gated Snare", {3, 130, 22, 0, 8, 150, 12000, 110, 40, 0}},
        {"Tight Ambience", {0, 100, 100, 0, 0, 60, 16000, 100, 18, 0}},
        {"Studio Glue", {2, 100, 100, 0, 10, 120, 12000, 100, 14, 0}},
        {"Big Hall", {5, 130, 100, 0, 45, 120, 9000, 100, 32, 0}},
        {"Cathedral Wash", {6, 100, 100, 0, 20, 180, 7000, 130, 55, -2}},
        {"Reverse Swell", {3, 120, 100, 1, 0, 150, 10000, 110, 45, 0}},
        {"Tunnel", {7, 100, 100, 0, 0, 80, 8000, 100, 60, -2}},
    };
    // The table is static, so the returned span outlives the call.
    return kPresets;
}

} // namespace zdcv
