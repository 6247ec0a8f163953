#include "DelayPresets.h"

namespace zddl {

std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable()
{
    // Time, Sync, Division, Feedback, Ping Pong, Damping, Low Cut, Width, Mix,
    // Output, then High Quality, Filter Every Echo, Ping-Pong Pairs,
    // 12 dB Filters, Filter.
    static constexpr ondrel::zdp::FullPreset<kParamCount> kPresets[] = {
        {"Init", {400, 1, 8, 38, 0, 8000, 120, 100, 30, 0, 1, 0, 0, 0, 1}},
        {"Dotted Eighth", {400, 1, 6, 42, 70, 7000, 160, 130, 32, -0.5f, 1, 0, 0, 0, 1}},
        {"Quarter Throw", {500, 1, 5, 30, 0, 9000, 140, 110, 38, 0, 1, 0, 0, 0, 1}},
        {"Ping Pong 1/8", {400, 1, 8, 58, 100, 6500, 180, 140, 34, -1, 1, 0, 0, 0, 1}},
        {"Triplet Bounce", {400, 1, 10, 50, 100, 7500, 200, 130, 30, -1, 1, 0, 0, 0, 1}},
        {"Slapback", {96, 0, 8, 0, 0, 12000, 90, 100, 26, 0, 1, 0, 0, 0, 1}},
        {"Doubler", {28, 0, 8, 0, 0, 16000, 120, 140, 42, -1.5f, 1, 0, 0, 0, 1}},
        {"Analog Echo", {320, 0, 8, 56, 25, 3200, 240, 115, 34, -1, 1, 0, 0, 0, 1}},
        {"Dub Chamber", {480, 1, 3, 78, 60, 2200, 300, 150, 40, -2, 1, 0, 0, 0, 1}},
        {"Ambient Wash", {400, 1, 2, 70, 40, 4000, 220, 170, 46, -2.5f, 1, 0, 0, 0, 1}},
    };
    return kPresets;
}

} // namespace zddl
