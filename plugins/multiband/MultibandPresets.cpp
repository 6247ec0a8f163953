/*
 * Holds the factory presets as full rows of values and offers them for listing, applying and
 * recognising. All three uses go through presetTable(), so a row number means the same preset in
 * each. Values are placed by parameter id: position 8 * b + kind belongs to band b, and the six
 * shared ones start at position 24. In "Bus Glue", for example, position 8 is the mid Threshold of
 * -16 dB and position 26 selects RMS.
 */
#include "MultibandPresets.h"

namespace zdmb {

namespace {

// Per band: Threshold, Ratio, Attack, Release, Makeup, Knee, Bypass, Solo;
// then Cross Low, Cross High, Detector, Lookahead, Mix, Output.
constexpr MultibandPreset kPresets[] = {
    {"Init", {-22, 3,    20, 180, 1.5f, 6, 0, 0, // low
              -20, 2.5f, 10, 120, 1,    6, 0, 0, // mid
              -18, 2,    3,  80,  2,    6, 0, 0, // high
              180, 2800, 0,  0,   100,  0}},
    {"Flat", {-20, 1,    20, 180, 0,   6, 0, 0, // low
              -20, 1,    10, 120, 0,   6, 0, 0, // mid
              -20, 1,    3,  80,  0,   6, 0, 0, // high
              180, 2800, 0,  0,   100, 0}},
    {"Bus Glue", {-18, 2,    30, 250, 1,    8, 0, 0, // low
                  -16, 1.8f, 20, 200, 0.5f, 8, 0, 0, // mid
                  -16, 1.8f, 10, 150, 1,    8, 0, 0, // high
                  160, 3200, 1,  0,   100,  0}},
    {"Master Polish", {-14, 2.5f, 25, 220, 1.5f, 10,   0, 0, // low
                       -12, 2,    15, 180, 0,    10,   0, 0, // mid
                       -14, 2.2f, 8,  120, 1.5f, 10,   0, 0, // high
                       140, 3600, 1,  5,   100,  -0.5f}},
    {"Vocal Control", {-24, 3,    40, 200, 0,   4, 0, 0, // low
                       -22, 3.5f, 12, 140, 2,   6, 0, 0, // mid
                       -26, 5,    1,  60,  0,   3, 0, 0, // high
                       200, 5200, 0,  0,   100, 0}},
    {"Drum Bus Punch", {-26, 5,    8, 120, 3,    3, 0, 0, // low
                        -24, 4,    5, 90,  2,    3, 0, 0, // mid
                        -22, 4,    1, 60,  2.5f, 3, 0, 0, // high
                        120, 4000, 0, 2,   45,   0}},
    {"Tame Harsh Highs", {-20, 1,    20,   180, 0,   6, 0, 0, // low
                          -20, 1,    10,   120, 0,   6, 0, 0, // mid
                          -28, 6,    0.5f, 50,  0,   2, 0, 0, // high
                          200, 6000, 0,    1,   100, 0}},
    {"De-Boom", {-30, 6,    30, 220, 2,   4, 0, 0, // low
                 -20, 1,    10, 120, 0,   6, 0, 0, // mid
                 -20, 1,    3,  80,  0,   6, 0, 0, // high
                 120, 2800, 1,  0,   100, 0}},
    {"Loudness Shell", {-32, 8,    12, 150, 5,   6, 0, 0, // low
                        -30, 6,    8,  110, 4,   6, 0, 0, // mid
                        -30, 6,    2,  70,  5,   6, 0, 0, // high
                        150, 3000, 1,  3,   100, -3}},
    {"Over The Top", {-46, 6,    45, 280, 21.5f, 12, 0, 0, // low
                      -44, 5,    22, 280, 19,    12, 0, 0, // mid
                      -46, 6,    13, 130, 21.5f, 12, 0, 0, // high
                      90,  2500, 0,  0,   40,    -2}},
};

} // namespace

// The span refers to a constant array that lives as long as the program, and takes its length from
// it, so a new preset needs no count changed. The editor stores row numbers in its selector, in
// this order.
std::span<const MultibandPreset> presetTable()
{
    return kPresets;
}

// The result tells the editor whether to re-read its controls; a row outside the table is refused.
// A row has a value for every parameter, so nothing of the previous setting remains.
bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set)
{
    return ondrel::zdp::applyFullPreset(presetTable(), row, set);
}

// The fixed extent makes the compiler reject an array of any other size. The editor calls this
// after each edit, so the selector stops naming a preset as soon as the values no longer match it.
int matchingPreset(std::span<const float, kParamCount> current)
{
    return ondrel::zdp::matchingFullPreset(presetTable(), paramTable(), current);
}

} // namespace zdmb
