/*
 * Holds the constant parameter table and the lookups into it. Ids have gaps while rows are
 * contiguous, so rowOf's arithmetic and the table's order must change together. storedValue
 * indexes the table without a check, so its caller must have ruled out the -1 that rowOf can
 * return.
 */
#include "TrioParams.h"

#include <cmath>

namespace trio {

namespace {

using ondrel::zdp::ZdpParamInfo;

constexpr uint32_t kStepped = 1;

// A row missing here would still compile and leave a zeroed entry at the end; one too many does
// not compile.
constexpr ZdpParamInfo kTable[kRowCount] = {
    {0, "Osc 1 Wave", "", 0.0f, 5.0f, 2.0f, kStepped},
    {1, "Osc 1 Pitch", "st", -24.0f, 24.0f, 0.0f, kStepped},
    {2, "Osc 1 Fine", "ct", -100.0f, 100.0f, 0.0f, 0},
    {3, "Osc 1 Level", "", 0.0f, 1.0f, 0.8f, 0},
    {4, "Osc 1 Pan", "", -1.0f, 1.0f, 0.0f, 0},
    {5, "Osc 1 Spread", "ct", 0.0f, 50.0f, 0.0f, 0},
    {8, "Osc 2 Wave", "", 0.0f, 5.0f, 2.0f, kStepped},
    {9, "Osc 2 Pitch", "st", -24.0f, 24.0f, 0.0f, kStepped},
    {10, "Osc 2 Fine", "ct", -100.0f, 100.0f, 9.0f, 0},
    {11, "Osc 2 Level", "", 0.0f, 1.0f, 0.6f, 0},
    {12, "Osc 2 Pan", "", -1.0f, 1.0f, 0.0f, 0},
    {13, "Osc 2 Spread", "ct", 0.0f, 50.0f, 8.0f, 0},
    {16, "Osc 3 Wave", "", 0.0f, 5.0f, 0.0f, kStepped},
    {17, "Osc 3 Pitch", "st", -24.0f, 24.0f, -12.0f, kStepped},
    {18, "Osc 3 Fine", "ct", -100.0f, 100.0f, 0.0f, 0},
    {19, "Osc 3 Level", "", 0.0f, 1.0f, 0.5f, 0},
    {20, "Osc 3 Pan", "", -1.0f, 1.0f, 0.0f, 0},
    {21, "Osc 3 Spread", "ct", 0.0f, 50.0f, 0.0f, 0},
    {32, "Filter Type", "", 0.0f, 2.0f, 0.0f, kStepped},
    {33, "Cutoff", "Hz", 20.0f, 20000.0f, 20000.0f, 0},
    {34, "Resonance", "", 0.0f, 1.0f, 0.15f, 0},
    {35, "Env to Filter", "", -1.0f, 1.0f, 0.0f, 0},
    {36, "Attack", "ms", 0.5f, 5000.0f, 2.0f, 0},
    {37, "Decay", "ms", 1.0f, 5000.0f, 300.0f, 0},
    {38, "Sustain", "", 0.0f, 1.0f, 0.8f, 0},
    {39, "Release", "ms", 1.0f, 8000.0f, 180.0f, 0},
    {40, "LFO Rate", "Hz", 0.05f, 20.0f, 5.0f, 0},
    {41, "LFO Amount", "", 0.0f, 1.0f, 0.0f, 0},
    {42, "LFO Target", "", 0.0f, 2.0f, 0.0f, kStepped},
    {43, "Glide", "ms", 0.0f, 1000.0f, 0.0f, 0},
    {44, "Mono", "", 0.0f, 1.0f, 0.0f, kStepped},
    {45, "Volume", "dB", -36.0f, 6.0f, -6.0f, 0},
    {46, "Bend Range", "st", 1.0f, 24.0f, 2.0f, kStepped},
};

} // namespace

const ZdpParamInfo* paramTable()
{
    return kTable;
}

int rowOf(uint32_t id)
{
    // Each oscillator spans eight ids but six rows: id 18 gives 2 * 6 + 2 = row 14, Osc 3 Fine.
    if (id <= 23)
        return (id & 7) > 5 ? -1 : int(id / 8) * 6 + int(id & 7);
    // These ids follow the 18 oscillator rows: 32 maps to row 18 and 46 to row 32, the last.
    if (id >= 32 && id <= 46)
        return int(id) - 14;
    return -1;
}

float storedValue(int row, float value)
{
    const ZdpParamInfo& r = kTable[row];
    // This test has to precede the clamp, whose two comparisons are both false for NaN. Infinities
    // need no such case and end at the range limits.
    if (std::isnan(value))
        return r.defaultValue;
    return value < r.minValue ? r.minValue : (value > r.maxValue ? r.maxValue : value);
}

const char* waveLabel(int wave)
{
    static const char* const kLabels[] = {"Sine", "Triangle", "Saw", "Square", "Pulse", "Noise"};
    // The bound must match the label count; valueText relies on the null to fall back to its own
    // text.
    return wave >= 0 && wave < 6 ? kLabels[wave] : nullptr;
}

} // namespace trio
