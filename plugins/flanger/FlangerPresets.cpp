/*
 * Supplies the factory presets as one constant table, its values placed by parameter id, so a new
 * parameter needs a value in the same position of each row.
 */
#include "FlangerPresets.h"

namespace zdfl {

std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable()
{
    // Rate, Sync, Division, Depth, Manual, Feedback, Stereo, Low Cut, Mix,
    // Output, Invert.
    static constexpr ondrel::zdp::FullPreset<kParamCount> kPresets[] = {
        {"Init", {0.3f, 0, 4, 55, 0.8f, 55, 0, 100, 50, 0, 0}},
        {"Jet Sweep", {0.16f, 0, 4, 92, 0.5f, 84, 0, 90, 55, -1, 0}},
        {"Hollow Ghost", {0.11f, 0, 4, 74, 1.2f, -80, 0, 120, 52, -1, 0}},
        {"Fixed Comb", {0.3f, 0, 4, 0, 1.6f, 76, 0, 60, 50, 0, 0}},
        {"Tight Metal", {1.9f, 0, 4, 38, 0.5f, 88, 35, 220, 45, -1.5f, 0}},
        {"Wide Opposed", {0.2f, 0, 4, 68, 0.9f, 46, 180, 110, 55, -0.5f, 0}},
        {"Two Bar Riser", {0.3f, 1, 4, 95, 0.5f, 64, 90, 100, 50, 0, 0}},
        {"Bass Flange", {0.35f, 0, 4, 46, 1.4f, 40, 0, 350, 40, 0, 0}},
        {"Tape Warble", {0.95f, 0, 4, 20, 2.2f, 16, 25, 60, 34, 0, 0}},
    };
    // The table is static, so the span outlives the call. Free-running rows still carry Division
    // 4, which takes effect once Sync is turned on.
    return kPresets;
}

} // namespace zdfl
