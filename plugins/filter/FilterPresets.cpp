/*
 * Holds the factory presets as one constant table, each row giving its values by position in
 * parameter id order. A new parameter therefore needs a new column in all twelve rows, at the
 * place of its id.
 */
#include "FilterPresets.h"

namespace zdfl {

std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable()
{
    // Type, Slope, Cutoff, Res, Drive, Shape, Rate, Sync, Div, LFO Amt, Stereo,
    // Env Amt, Atk, Rel, Sens, Source, Mix, Out, Linear.
    static constexpr ondrel::zdp::FullPreset<kParamCount> kPresets[] = {
        {"Init", {0, 0, 1200, 25, 0, 0, 0.5f, 0, 5, 0, 0, 0, 5, 150, 0, -1, 100, 0, 0}},
        {"Low Cut", {1, 1, 90, 0, 0, 0, 0.5f, 0, 5, 0, 0, 0, 5, 150, 0, -1, 100, 0, 0}},
        {"Dark and Warm", {0, 1, 2200, 10, 4, 0, 0.5f, 0, 5, 0, 0, 0, 5, 150, 0, -1, 100, 0, 0}},
        {"Telephone", {2, 1, 1500, 20, 8, 0, 0.5f, 0, 5, 0, 0, 0, 5, 150, 0, -1, 100, 2, 0}},
        {"Slow Sweep", {0, 1, 900, 45, 0, 0, 0.12f, 1, 1, 50, 0, 0, 5, 150, 0, -1, 100, -1, 0}},
        {"Eighth Wobble", {0, 1, 450, 60, 6, 1, 4, 1, 8, 55, 0, 0, 5, 150, 0, -1, 100, -2, 0}},
        {"Stepped Sequence", {2, 0, 1100, 62, 0, 4, 8, 1, 10, 45, 0, 0, 5, 150, 0, -1, 100, 3, 0}},
        {"Stereo Drift", {0, 0, 3000, 30, 0, 0, 0.2f, 0, 5, 22, 180, 0, 5, 150, 0, -1, 100, 0, 0}},
        {"Notch Wander", {3, 0, 1400, 35, 0, 5, 0.35f, 0, 5, 45, 90, 0, 5, 150, 0, -1, 100, 0, 0}},
        {"Auto Wah", {2, 0, 350, 68, 0, 0, 0.5f, 0, 5, 0, 0, 60, 3, 140, 6, -1, 100, 3, 0}},
        {"Touch Filter", {0, 1, 500, 40, 3, 0, 0.5f, 0, 5, 0, 0, 55, 1, 220, 3, -1, 100, 0, 0}},
        {"Duck the Highs", {0, 0, 12000, 10, 0, 0, 0.5f, 0, 5, 0, 0, -55, 2, 180, 6, -1, 100, 0, 0}},
    };
    // The span takes its length from the array, so a new row needs no count changed. Divisions are
    // indices into divisionTable(): "Eighth Wobble" has Sync 1 and Div 8, half a beat, so a cycle
    // lasts 0.25 s at 120 BPM.
    return kPresets;
}

} // namespace zdfl
