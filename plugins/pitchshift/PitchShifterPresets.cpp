#include "PitchShifterPresets.h"

namespace zdps {

std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable()
{
    // Pitch, Fine, Formant, Keep Formants, Mix, Output.
    static constexpr ondrel::zdp::FullPreset<kParamCount> kPresets[] = {
        {"Init", {0, 0, 0, 0, 100, 0}},
        {"Octave Up", {12, 0, 0, 0, 100, 0}},
        {"Octave Down", {-12, 0, 0, 0, 100, 0}},
        {"Fifth Up", {7, 0, 0, 0, 100, 0}},
        {"Fourth Down", {-5, 0, 0, 0, 100, 0}},
        {"Voice Up a Third", {4, 0, 0, 1, 100, 0}},
        {"Voice Down a Third", {-3, 0, 0, 1, 100, 0}},
        {"Smaller Singer", {0, 0, 3, 1, 100, 0}},
        {"Bigger Singer", {0, 0, -3, 1, 100, 0}},
        // Same values as "Fifth Up", so the editor shows that name for it.
        {"Chipmunk", {7, 0, 0, 0, 100, 0}},
        {"Giant", {-7, 0, 0, 0, 100, 0}},
        {"Octave Layer", {-12, 0, 0, 0, 40, 0}},
        {"Fifth Harmony", {7, 0, 0, 1, 40, 0}},
        {"Thickener", {0, 12, 0, 1, 50, 0}},
    };
    return kPresets;
}

} // namespace zdps
