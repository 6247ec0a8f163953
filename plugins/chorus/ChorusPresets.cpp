/*
 * Holds the factory sounds as a compile-time table and hands out a read-only view, so callers can
 * list or apply presets but not alter them.
 */
#include "ChorusPresets.h"

namespace zdch {

namespace {

// Mode, Mix, Width, Output, Rate, Depth, Voices, Spread, BBD, Noise, Low Cut.
constexpr ChorusPreset kPresets[] = {
    {"Init", {0, 50, 100, 0, 1, 1, 2, 100, 0.7f, 0.15f, 120}},
    {"Vintage II", {1, 50, 100, 0, 1, 1, 2, 100, 0.7f, 0.15f, 120}},
    {"Vintage I+II", {2, 50, 110, 0, 1, 1, 2, 100, 0.7f, 0.18f, 120}},
    {"String Ensemble", {0, 65, 130, -1, 1.45f, 1.3f, 6, 100, 0.55f, 0.1f, 150}},
    {"Wide Pad", {0, 60, 160, -0.5f, 0.7f, 1.6f, 4, 100, 0.6f, 0.12f, 90}},
    {"Vibrato", {1, 100, 0, 0, 2.5f, 0.6f, 2, 0, 0.45f, 0.05f, 20}},
    {"Clean Doubler", {0, 50, 100, 0, 0.6f, 0.5f, 2, 100, 0, 0, 20}},
    {"Tape Shimmer", {2, 45, 120, -0.5f, 1, 1.2f, 3, 100, 0.9f, 0.4f, 160}},
    {"Bass Widener", {0, 35, 140, 0, 0.85f, 0.6f, 3, 100, 0.4f, 0.08f, 300}},
};

} // namespace

// The span points at a static array, so it stays valid for the whole run; its length follows the
// rows.
std::span<const ChorusPreset> presetTable()
{
    return kPresets;
}

} // namespace zdch
