// Where the panel's parts sit, in art pixels (the art is stored at twice the
// editor's size): rectangles are left, top, right, bottom, right and bottom
// exclusive. The art program draws from these tables and the editor lays its
// controls over the art by them, so the two always agree.
#pragma once

namespace organ::layout {

struct Rect {
    int left, top, right, bottom;
    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
};

constexpr int kBodyWidth = 2200;
constexpr int kBodyHeight = 1040;

struct DrawbarPlace {
    Rect shaft;
    Rect capAtFull; // the cap with the drawbar fully out (value 8)
};
constexpr DrawbarPlace kDrawbarPlaces[9] = {
    {{294, 344, 360, 754}, {290, 707, 366, 820}},   {{380, 343, 445, 752}, {370, 707, 453, 823}},
    {{467, 343, 531, 752}, {457, 707, 539, 831}},   {{553, 343, 616, 751}, {544, 707, 625, 831}},
    {{639, 343, 702, 752}, {629, 707, 712, 821}},   {{725, 343, 788, 751}, {717, 707, 798, 819}},
    {{809, 343, 874, 751}, {803, 707, 885, 826}},   {{896, 343, 959, 751}, {889, 707, 971, 819}},
    {{981, 343, 1044, 751}, {975, 707, 1056, 824}},
};
// The cap's travel: p(v) = kCapZero + v * kCapTravel / 8.
constexpr double kCapZero = 375.27;
constexpr double kCapTravel = 338.13;
constexpr double kCapFull = kCapZero + kCapTravel;

struct TabPlace {
    Rect up, down;
};
constexpr TabPlace kTabPlaces[5] = {
    {{1234, 456, 1315, 604}, {1233, 458, 1314, 587}}, {{1321, 456, 1405, 604}, {1321, 458, 1404, 588}},
    {{1412, 456, 1494, 604}, {1412, 458, 1493, 590}}, {{1502, 456, 1583, 604}, {1502, 458, 1583, 596}},
    {{1617, 456, 1698, 604}, {1617, 458, 1697, 602}},
};
constexpr unsigned kTabIds[5] = {16, 19, 18, 17, 31};
constexpr bool kTabInverted[5] = {false, true, true, false, false};

constexpr Rect kLeverPlaces[3] = {{1755, 458, 1866, 554}, {1792, 443, 1885, 553}, {1802, 456, 1924, 559}};

struct KnobPlace {
    double x, y, pointer, radius;
};
constexpr unsigned kKnobIds[6] = {21, 20, 22, 30, 24, 27};
constexpr KnobPlace kKnobPlaces[6] = {
    {1234.13, 717.8, 18.52, 33.36}, {1352.11, 717.8, 18.53, 28.95}, {1470.09, 717.8, 18.32, 34.57},
    {1588.08, 717.8, 18.31, 26.72}, {1706.06, 717.8, 18.32, 26.84}, {1824.04, 717.8, 18.34, 25.79},
};

// Editor-pixel rectangles (x, y, width, height) of the preset display and
// its arrows.
struct EditorRect {
    double x, y, w, h;
};
constexpr EditorRect kPresetDisplay = {615, 129.5, 294.5, 50};
constexpr EditorRect kPreviousArrow = {582, 133.5, 28, 43};
constexpr EditorRect kNextArrow = {916, 133.5, 27, 43};

} // namespace organ::layout
