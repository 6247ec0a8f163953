/*
 * Builds the parameter table that gives each id its name, unit, range, default and flags, and maps
 * a Division value to its length in quarter notes. Both tables are static and handed out by
 * reference, so callers may keep what they get. Row positions carry meaning: a parameter row sits
 * at its id, and a division row at the value that selects it.
 */
#include "AutoPanParams.h"

#include "ParamTable.h"

#include <array>
#include <cstdio>

namespace zdap {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

namespace {

// A name or unit longer than its field is cut to fit and still ends in a null.
ZdpParamInfo row(uint32_t id, const char* name, const char* unit, float lo, float hi, float def, uint32_t flags)
{
    ZdpParamInfo r{};
    r.id = id;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.unit, sizeof r.unit, "%s", unit);
    r.minValue = lo;
    r.maxValue = hi;
    r.defaultValue = def;
    r.flags = flags;
    return r;
}

// Rows are stored by id, so the order of these lines is free, but an id left out would keep an
// all-zero row. The upper limits of the stepped parameters are last indices: 21 for the 22
// divisions, 8 for the 9 waves.
std::array<ZdpParamInfo, kParamCount> buildTable()
{
    std::array<ZdpParamInfo, kParamCount> t{};
    t[kMode] = row(kMode, "Mode", "", 0, 1, 0, kParamStepped);
    t[kDepth] = row(kDepth, "Depth", "%", 0, 100, 60, 0);
    t[kFollowTempo] = row(kFollowTempo, "Follow Tempo", "", 0, 1, 1, kParamStepped);
    t[kDivision] = row(kDivision, "Division", "", 0, 21, 12, kParamStepped);
    t[kRate] = row(kRate, "Rate", "Hz", 0.01f, 60, 1, 0);
    t[kWave] = row(kWave, "Wave", "", 0, 8, 0, kParamStepped);
    t[kShape] = row(kShape, "Shape", "%", -100, 100, 0, 0);
    t[kSkew] = row(kSkew, "Skew", "%", -100, 100, 0, 0);
    t[kStereoPhase] = row(kStereoPhase, "Stereo Phase", "deg", 0, 360, 180, 0);
    t[kStart] = row(kStart, "Start", "deg", 0, 360, 0, 0);
    t[kSpin] = row(kSpin, "Spin", "%", 0, 50, 0, 0);
    t[kInvert] = row(kInvert, "Invert", "", 0, 1, 0, kParamStepped);
    t[kSmooth] = row(kSmooth, "Smooth", "ms", 0, 50, 1, 0);
    t[kPanLaw] = row(kPanLaw, "Pan Law", "", 0, 3, 0, kParamStepped);
    t[kOutput] = row(kOutput, "Output", "dB", -24, 12, 0, 0);
    for (int i = 0; i < kStepCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Step %d", i + 1);
        // The default pattern pulses on the odd steps.
        const float level = (i % 2 == 0) ? 100.0f : 0.0f;
        t[kStep1 + i] = row(uint32_t(kStep1 + i), name, "%", 0, 100, level, 0);
    }
    return t;
}

} // namespace

const ZdpParamInfo* paramTable()
{
    static const std::array<ZdpParamInfo, kParamCount> kRows = buildTable();
    return kRows.data();
}

std::span<const Division, kDivisionCount> divisionTable()
{
    // Ordered from longest to shortest, with a bar taken as four quarter notes. Presets and the
    // default refer to rows by index, so inserting or moving one changes what they select: 12 is
    // "1/4", 15 is "1/8".
    static constexpr Division kDivisions[kDivisionCount] = {
        {32.0, "8 bars"},       {24.0, "6 bars"},     {16.0, "4 bars"}, {12.0, "3 bars"},      {8.0, "2 bars"},
        {6.0, "1.5 bars"},      {4.0, "1 bar"},       {3.0, "1/2 D"},   {2.0, "1/2"},          {1.5, "1/4 D"},
        {4.0 / 3.0, "1/2 T"},   {1.25, "5/16"},       {1.0, "1/4"},     {0.75, "1/8 D"},       {2.0 / 3.0, "1/4 T"},
        {0.5, "1/8"},           {1.0 / 3.0, "1/8 T"}, {0.25, "1/16"},   {1.0 / 6.0, "1/16 T"}, {0.125, "1/32"},
        {1.0 / 12.0, "1/32 T"}, {0.0625, "1/64"},
    };
    return std::span<const Division, kDivisionCount>(kDivisions);
}

// Fractions are dropped, so 12.7 picks row 12. Anything from 21 up gives the last row; negatives
// and NaN, which fails both comparisons, give row 0.
const Division& divisionAt(float divisionValue)
{
    // Comparing before the conversion keeps a stray value from overflowing it.
    int i = 0;
    if (divisionValue >= float(kDivisionCount - 1))
        i = kDivisionCount - 1;
    else if (divisionValue > 0.0f)
        i = int(divisionValue);
    return divisionTable()[size_t(i)];
}

void describeAutoPan(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kAutoPanId, kAutoPanName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdap
