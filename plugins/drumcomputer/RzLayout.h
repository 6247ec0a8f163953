// Where the drum computer's panel shows each control, in the editor's logical
// pixels: the editor lays its controls over these places and the art program
// draws the panel from the same tables, so the two agree.
#pragma once

#include <cstdint>

namespace rzcomp::layout {

constexpr int kWidth = 1000;
constexpr int kHeight = 533;
// The art is stored at twice the logical size.
constexpr int kBodyWidth = 2000;
constexpr int kBodyHeight = 1066;

struct Rect {
    double x, y, w, h;
};

struct FaderPlace {
    double x, top, bottom;
    int32_t family;
};

struct CapSprite {
    double width, height, anchorX, anchorY;
};

struct KnobPlace {
    uint32_t id;
    double x, y, innerRadius, radius;
};

struct DigitPlace {
    double x, y, w, h, thickness;
};

constexpr int kVoices = 15;
constexpr int kFamilies = 5;
constexpr int kKnobs = 34;

constexpr double kPadY = 400.35;
constexpr double kPadH = 66.52;
constexpr Rect kPadRects[kVoices] = {
    {76.86, kPadY, 46.52, kPadH},  {134.04, kPadY, 46.41, kPadH}, {191.22, kPadY, 46.29, kPadH},
    {248.4, kPadY, 46.17, kPadH},  {305.58, kPadY, 46.05, kPadH}, {362.76, kPadY, 45.93, kPadH},
    {419.95, kPadY, 45.82, kPadH}, {477.13, kPadY, 45.7, kPadH},  {534.31, kPadY, 45.58, kPadH},
    {591.49, kPadY, 45.46, kPadH}, {648.67, kPadY, 45.34, kPadH}, {705.85, kPadY, 45.23, kPadH},
    {763.03, kPadY, 45.11, kPadH}, {820.22, kPadY, 44.99, kPadH}, {877.4, kPadY, 44.87, kPadH},
};

constexpr double kLedY = 387.07;
constexpr double kLedX[kVoices] = {101.27, 158.23, 215.19, 272.16, 329.12, 386.08, 443.04, 500.0,
                                   556.96, 613.92, 670.88, 727.84, 784.81, 841.77, 898.73};

constexpr double kFaderTop = 266.04;
constexpr double kFaderBottom = 351.55;
// Families: kick, snare and side stick; cymbals; toms; congas; percussion.
constexpr FaderPlace kFaderPlaces[kVoices] = {
    {97.2, kFaderTop, kFaderBottom, 0},   {154.74, kFaderTop, kFaderBottom, 0}, {212.28, kFaderTop, kFaderBottom, 0},
    {269.83, kFaderTop, kFaderBottom, 1}, {327.37, kFaderTop, kFaderBottom, 1}, {384.91, kFaderTop, kFaderBottom, 1},
    {442.46, kFaderTop, kFaderBottom, 2}, {500.0, kFaderTop, kFaderBottom, 2},  {557.54, kFaderTop, kFaderBottom, 2},
    {615.09, kFaderTop, kFaderBottom, 3}, {672.63, kFaderTop, kFaderBottom, 3}, {730.17, kFaderTop, kFaderBottom, 4},
    {787.72, kFaderTop, kFaderBottom, 4}, {845.26, kFaderTop, kFaderBottom, 4}, {902.8, kFaderTop, kFaderBottom, 4},
};

constexpr CapSprite kCapSprites[kFamilies] = {
    {26.5, 34.5, 13.23, 17.29}, {26.5, 34.5, 13.13, 17.29}, {26.0, 34.5, 13.03, 17.29},
    {26.0, 34.5, 12.93, 17.29}, {26.0, 34.5, 12.87, 17.29},
};
// The cap images' pixel sizes at twice the logical size.
constexpr int kCapImageWidth[kFamilies] = {53, 53, 52, 52, 52};
constexpr int kCapImageHeight = 69;

constexpr double kPanY = 182.32;
constexpr double kPanRadius = 11.37;
constexpr double kTuneY = 229.91;
constexpr double kTuneRadius = 11.35;
constexpr double kSmallRadius = 16.18;
constexpr double kVolumeRadius = 24.27;

// Voice v's Pan (id 8v + 1) and Tune (8v + 2) at rows 2v and 2v + 1, then
// Grit, Room, Gate and Volume.
constexpr KnobPlace kKnobPlaces[kKnobs] = {
    {1, 96.58, kPanY, 0, kPanRadius},       {2, 97.17, kTuneY, 0, kTuneRadius},   {9, 154.21, kPanY, 0, kPanRadius},
    {10, 154.72, kTuneY, 0, kTuneRadius},   {17, 211.84, kPanY, 0, kPanRadius},   {18, 212.26, kTuneY, 0, kTuneRadius},
    {25, 269.47, kPanY, 0, kPanRadius},     {26, 269.81, kTuneY, 0, kTuneRadius}, {33, 327.1, kPanY, 0, kPanRadius},
    {34, 327.36, kTuneY, 0, kTuneRadius},   {41, 384.74, kPanY, 0, kPanRadius},   {42, 384.91, kTuneY, 0, kTuneRadius},
    {49, 442.37, kPanY, 0, kPanRadius},     {50, 442.45, kTuneY, 0, kTuneRadius}, {57, 500.0, kPanY, 0, kPanRadius},
    {58, 500.0, kTuneY, 0, kTuneRadius},    {65, 557.63, kPanY, 0, kPanRadius},   {66, 557.55, kTuneY, 0, kTuneRadius},
    {73, 615.26, kPanY, 0, kPanRadius},     {74, 615.09, kTuneY, 0, kTuneRadius}, {81, 672.9, kPanY, 0, kPanRadius},
    {82, 672.64, kTuneY, 0, kTuneRadius},   {89, 730.53, kPanY, 0, kPanRadius},   {90, 730.19, kTuneY, 0, kTuneRadius},
    {97, 788.16, kPanY, 0, kPanRadius},     {98, 787.74, kTuneY, 0, kTuneRadius}, {105, 845.79, kPanY, 0, kPanRadius},
    {106, 845.28, kTuneY, 0, kTuneRadius},  {113, 903.42, kPanY, 0, kPanRadius},  {114, 902.83, kTuneY, 0, kTuneRadius},
    {122, 703.8, 88.23, 0, kSmallRadius},   {123, 761.7, 88.23, 0, kSmallRadius}, {124, 819.6, 88.23, 0, kSmallRadius},
    {125, 892.48, 92.04, 0, kVolumeRadius},
};

constexpr Rect kKitDisplay = {504.98, 74.12, 48.24, 33.2};
constexpr Rect kShuffleDisplay = {603.1, 74.12, 48.14, 33.2};
constexpr Rect kKitUp = {560.66, 74.21, 15.32, 15.1};
constexpr Rect kKitDown = {560.62, 92.08, 15.31, 15.08};

constexpr DigitPlace kKitDigits[2] = {{511.42, 79.2, 12.86, 23.06, 2.15}, {529.05, 79.2, 12.85, 23.06, 2.15}};
constexpr DigitPlace kShuffleDigits[2] = {{609.53, 79.2, 12.79, 23.06, 2.15}, {627.16, 79.2, 12.78, 23.06, 2.15}};

// The LED square an editor repaints: 12 x 12 around the LED's centre.
constexpr double kLedSquareTop = 381.07;

// The credits button (18 x 18) after the panel's "DRUM COMPUTER" line.
constexpr int kCreditsX = 160;
constexpr int kCreditsY = 98;

} // namespace rzcomp::layout
