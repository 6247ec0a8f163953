/*
 * Holds the factory presets in one static array, so the span handed out stays valid for the life
 * of the program.
 */
#include "AmpPresets.h"

namespace zdga {

// Values are matched to parameters by position alone, so a change to the order of ParamId means
// reordering the columns of all rows.
std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable()
{
    // Amp, Gain, Bass, Middle, Treble, Presence, Master, Gate, Cabinet, Mic, Output.
    static constexpr ondrel::zdp::FullPreset<kParamCount> kPresets[] = {
        {"Init", {1, 5, 5, 5, 5, 5, 5, -90, 3, 35, 0}},
        {"Glassy Clean", {0, 3.5f, 4, 5, 6.5f, 6, 4, -90, 2, 25, 3}},
        {"Edge of Breakup", {0, 7.5f, 5, 6, 5.5f, 5, 6.5f, -90, 1, 30, 0}},
        {"Classic Crunch", {1, 5.5f, 5, 6.5f, 6, 5.5f, 5, -90, 3, 35, 0}},
        {"Rhythm Wall", {1, 7.5f, 6, 5, 5.5f, 6, 5.5f, -60, 4, 30, -1}},
        {"Singing Lead", {2, 6, 4.5f, 7, 5.5f, 5, 5, -58, 3, 45, -1}},
        {"Tight Metal", {2, 8, 6.5f, 3, 6.5f, 6.5f, 4.5f, -52, 4, 20, -2}},
        {"Bass Amp", {0, 5, 6.5f, 5.5f, 4, 3, 5.5f, -90, 5, 40, 2}},
        {"Direct Out", {1, 5, 5, 5, 5, 5, 5, -90, 0, 0, 0}},
    };
    return kPresets;
}

} // namespace zdga
