/*
 * Constant rows of complete settings, handed out as a span over static storage.
 */
#include "PhaserPresets.h"

namespace zdph {

// Values use the parameter table's units and follow id order, so Stages is an index: 4 in
// "Twelve-Stage Wash" means 12 stages. Division is filled in even where Sync is 0.
std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable()
{
    // Stages, Centre, Feedback, Rate, Sync, Division, Depth, Spread, Mix, Output.
    static constexpr ondrel::zdp::FullPreset<kParamCount> kPresets[] = {
        {"Init", {1, 700, 45, 0.35f, 0, 4, 70, 0, 50, 0}},
        {"Guitar Sweep", {1, 650, 25, 0.28f, 0, 4, 75, 0, 50, 0}},
        {"Jet Resonance", {3, 900, 82, 0.9f, 0, 4, 80, 0, 50, -1.5f}},
        {"Twelve-Stage Wash", {4, 500, 30, 0.12f, 0, 4, 85, 120, 50, 0}},
        {"Bar Sweep", {3, 700, 55, 0.35f, 1, 4, 80, 90, 50, 0}},
        {"Four-Bar Drift", {4, 450, 40, 0.35f, 1, 1, 90, 140, 50, 0}},
        {"Inverted Peak", {2, 800, -75, 0.5f, 0, 4, 60, 0, 50, -2}},
        {"Stereo Widener", {1, 1200, 0, 0.2f, 0, 4, 35, 180, 50, 0}},
        {"Keys Shimmer", {2, 1100, 35, 0.35f, 1, 7, 45, 60, 40, 0}},
        {"Subtle Movement", {0, 900, 20, 0.45f, 0, 4, 40, 0, 35, 0}},
    };
    return kPresets;
}

} // namespace zdph
