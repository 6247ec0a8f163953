#include "VocoderPresets.h"

namespace zdvc {

std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable()
{
    // Carrier, Track, Pitch, Transpose, Note, Chord, Shape, Detune, Snap,
    // Bands, Low, High, Formant, Sharpness, Attack, Release, Consonants,
    // Freeze, Mix, Output; the band levels that follow are all 0 dB.
    static constexpr ondrel::zdp::FullPreset<kParamCount> kPresets[] = {
        {"Init", {0, -1, 0, 0, 45, 0, 0, 10, 0, 20, 80, 10000, 0, 50, 5, 60, 40, 0, 100, 0}},
        {"Robot", {0, -1, 1, 0, 45, 0, 25, 6, 0, 16, 100, 8000, 0, 60, 3, 40, 35, 0, 100, 0}},
        {"Hard Tune Bot", {0, -1, 0, 0, 45, 0, 10, 8, 1, 28, 80, 11000, 0, 55, 3, 50, 45, 0, 100, 0}},
        {"Robot Choir", {0, -1, 0, 0, 45, 7, 0, 18, 1, 24, 80, 10000, 0, 50, 6, 90, 40, 0, 100, -1}},
        {"Major Stack", {0, -1, 0, 0, 45, 6, 0, 20, 1, 24, 80, 10000, 0, 50, 8, 140, 35, 0, 100, -1}},
        {"Octave Down", {0, -1, 0, -12, 45, 1, 15, 12, 0, 24, 60, 9000, 0, 50, 5, 70, 40, 0, 100, 0}},
        {"Giant", {0, -1, 0, -12, 45, 0, 0, 14, 0, 24, 60, 9000, -5, 50, 6, 80, 30, 0, 100, 0}},
        {"Small Bot", {0, -1, 0, 12, 45, 0, 40, 8, 0, 20, 120, 12000, 6, 55, 3, 45, 45, 0, 100, -1}},
        {"Whisper", {1, -1, 0, 0, 45, 0, 0, 10, 0, 28, 100, 12000, 0, 45, 4, 70, 0, 0, 100, 0}},
        {"Speak and Toy", {0, -1, 1, 0, 50, 0, 100, 0, 0, 8, 150, 5000, 0, 65, 2, 35, 20, 0, 100, 0}},
        {"Voice Pad", {0, -1, 0, 0, 45, 7, 0, 28, 1, 32, 80, 12000, 0, 45, 25, 450, 25, 0, 100, -2}},
        {"Talking Synth", {2, -1, 0, 0, 45, 0, 0, 10, 0, 24, 80, 10000, 0, 50, 4, 60, 30, 0, 100, 0}},
    };
    return kPresets;
}

} // namespace zdvc
