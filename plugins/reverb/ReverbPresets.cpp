#include "ReverbPresets.h"

namespace zdr {

// Columns in id order: width, depth, height, decay, damping, pre-delay,
// early/late, width, modulation, mix, source x/z, listener x/z, low cut,
// high cut, output, dry, tail-only, high quality, diffusion.
const ReverbPreset presetBank[kPresetCount] = {
    {"Drum Room", {6.5f,  7.5f, 3.2f,  0.62f, 0.38f, 8, 0.28f, 1.05f, 0.1f, 0.26f, 0.15f,
                   -0.3f, 0,    0.35f, 140,   8500,  0, 0,     0,     1,    0.6f}},
    {"Medium Hall",
     {18, 24, 9, 2.1f, 0.45f, 24, 0.62f, 1.2f, 0.25f, 0.32f, 0, -0.45f, 0, 0.5f, 85, 9500, 0, 0, 0, 1, 1}},
    {"Cathedral",
     {26, 38, 15, 8.5f, 0.62f, 55, 0.86f, 1.45f, 0.3f, 0.42f, 0, -0.7f, 0, 0.6f, 60, 5200, -1.5f, 0, 0, 1, 1}},
    {"Stadium",
     {30, 40, 14, 5.6f, 0.3f, 120, 0.55f, 1.75f, 0.18f, 0.38f, -0.5f, -0.85f, 0.1f, 0.75f, 110, 7000, -2, 0, 0, 1, 1}},
    {"The Classic Vocal Plate",
     {9, 11, 4, 1.85f, 0.22f, 18, 0.97f, 1.3f, 0.42f, 0.28f, 0, 0, 0, 0.2f, 220, 12000, 1, 0, 0, 1, 1}},
    {"The Infinite Ambient Cloud",
     {24, 32, 13, 12, 0.55f, 70, 1, 1.9f, 0.85f, 0.62f, 0, -0.2f, 0, 0.2f, 70, 6200, -3, 0, 0, 1, 1}},
};

} // namespace zdr
