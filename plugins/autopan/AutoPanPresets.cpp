/*
 * Holds the factory presets as complete rows, one value per parameter id, and hands them out as a
 * view of constant data.
 */
#include "AutoPanPresets.h"

namespace zdap {

namespace {

using Row = ondrel::zdp::FullPreset<kParamCount>;

// Columns: Mode, Depth, Follow Tempo, Division, Rate, Wave, Shape, Skew,
// Stereo Phase, Start, Spin, Invert, Smooth, Pan Law, Output, Step 1 .. 16.
#define ZDAP_ALTERNATE 100, 0, 100, 0, 100, 0, 100, 0, 100, 0, 100, 0, 100, 0, 100, 0

// Values are read by id, so the columns must keep the ParamId order. "Sixteenth Gate" pairs the
// Steps wave with division 6, one bar: 4 quarter notes over 16 steps make each step a sixteenth.
// Rows with other waves still carry step levels, because applying a preset writes those too.
constexpr Row kRows[kPresetCount] = {
    {"Init", {0, 60, 1, 12, 1, kSine, 0, 0, 180, 0, 0, 0, 1, 0, 0, ZDAP_ALTERNATE}},
    {"Slow Swirl", {0, 70, 1, 6, 1, kSine, 0, 0, 180, 0, 0, 0, 1, 0, 0, ZDAP_ALTERNATE}},
    {"Eighth Bounce", {0, 85, 1, 15, 1, kSquare, 0, 0, 180, 0, 0, 0, 6, 0, 0, ZDAP_ALTERNATE}},
    {"Wide Drift", {0, 45, 0, 12, 0.12f, kWander, 0, 0, 180, 0, 0, 0, 1, 0, 0, ZDAP_ALTERNATE}},
    {"Classic Tremolo", {1, 55, 1, 15, 1, kSine, 0, 0, 0, 0, 0, 0, 1, 0, 0, ZDAP_ALTERNATE}},
    {"Helicopter", {1, 100, 1, 17, 1, kSquare, 0, 0, 0, 0, 0, 0, 2, 0, 0, ZDAP_ALTERNATE}},
    {"Stereo Shimmer", {1, 60, 1, 17, 1, kTriangle, 0, 0, 90, 0, 0, 0, 1, 0, 0, ZDAP_ALTERNATE}},
    {"Sixteenth Gate", {1, 100, 1,   6, 1,   kSteps, 0,   0,   0, 0,   0, 0,   3,   0, 0, 100,
                        0, 100, 100, 0, 100, 0,      100, 100, 0, 100, 0, 100, 100, 0, 0}},
    {"Duck on the Beat", {1, 80, 1, 12, 1, kSawUp, 30, 0, 0, 0, 0, 0, 2, 0, 0, ZDAP_ALTERNATE}},
};

#undef ZDAP_ALTERNATE

} // namespace

std::span<const Row, kPresetCount> presetTable()
{
    return std::span<const Row, kPresetCount>(kRows);
}

} // namespace zdap
