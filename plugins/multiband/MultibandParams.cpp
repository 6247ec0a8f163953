/*
 * Builds the parameter table from two sources: eight row templates repeated for each band, and a
 * short list of parameters shared by all bands. Band names and the defaults that differ between
 * bands come from bandSpecs(). Each row is stored at the index equal to its id, which is what lets
 * callers write paramTable()[id]. The table is built once and stays valid until the program ends.
 */
#include "MultibandParams.h"

#include "ParamTable.h"

#include <cstdio>
#include <cstring>

namespace zdmb {

using ondrel::zdp::fillParamRow;
using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

namespace {

// What every band's row of one kind shares; the default of the first five
// kinds comes from the band's specification instead.
struct BandRow {
    const char* kind;
    const char* unit;
    float min, max, def;
    uint32_t flags;
};

// A row's position is its BandParam value, so both orders must change together. The zero defaults
// of the first five rows are not used.
constexpr BandRow kBandRows[kBandStride] = {
    {"Threshold", "dB", -60.0f, 0.0f, 0.0f, 0},      {"Ratio", "", 1.0f, 20.0f, 0.0f, 0},
    {"Attack", "ms", 0.1f, 300.0f, 0.0f, 0},         {"Release", "ms", 5.0f, 2000.0f, 0.0f, 0},
    {"Makeup", "dB", -12.0f, 24.0f, 0.0f, 0},        {"Knee", "dB", 0.0f, 24.0f, 6.0f, 0},
    {"Bypass", "", 0.0f, 1.0f, 0.0f, kParamStepped}, {"Solo", "", 0.0f, 1.0f, 0.0f, kParamStepped},
};

// A kind that is to differ between bands needs a case here, or it falls back to its template's
// default. kind must be below kBandStride.
float bandDefault(const BandSpec& spec, uint32_t kind)
{
    switch (kind) {
    case kThreshold:
        return spec.threshold;
    case kRatio:
        return spec.ratio;
    case kAttack:
        return spec.attack;
    case kRelease:
        return spec.release;
    case kMakeup:
        return spec.makeup;
    default:
        return kBandRows[kind].def;
    }
}

// For band 2 and kind kAttack the id is 8 * 2 + 2 = 18, and the row becomes "HIGH Attack" with a
// default of 3 ms.
std::array<ZdpParamInfo, kParamCount> buildTable()
{
    std::array<ZdpParamInfo, kParamCount> table{};
    for (int b = 0; b < kBandCount; ++b) {
        const BandSpec& spec = bandSpecs()[size_t(b)];
        for (uint32_t kind = 0; kind < kBandStride; ++kind) {
            const BandRow& r = kBandRows[kind];
            ZdpParamInfo& row = table[bandParam(b, BandParam(kind))];
            fillParamRow(row, bandParam(b, BandParam(kind)), r.unit, r.min, r.max, bandDefault(spec, kind), r.flags);
            std::snprintf(row.name, sizeof row.name, "%s %s", spec.paramPrefix, r.kind);
        }
    }
    // Must cover each id from kCrossLow to kOutput; one left out would keep a zeroed row.
    const struct {
        uint32_t id;
        const char* name;
        const char* unit;
        float min, max, def;
        uint32_t flags;
    } shared[] = {
        {kCrossLow, "Cross Low", "Hz", 30.0f, 1000.0f, 180.0f, 0},
        {kCrossHigh, "Cross High", "Hz", 400.0f, 12000.0f, 2800.0f, 0},
        {kDetector, "Detector", "", 0.0f, 1.0f, 0.0f, kParamStepped},
        {kLookahead, "Lookahead", "ms", 0.0f, 10.0f, 0.0f, 0},
        {kMix, "Mix", "%", 0.0f, 100.0f, 100.0f, 0},
        {kOutput, "Output", "dB", -24.0f, 24.0f, 0.0f, 0},
    };
    for (const auto& s : shared) {
        fillParamRow(table[s.id], s.id, s.unit, s.min, s.max, s.def, s.flags);
        // Copies at most one byte less than the array holds, relying on the zero that table{} left
        // in the last byte.
        std::strncpy(table[s.id].name, s.name, sizeof table[s.id].name - 1);
    }
    return table;
}

} // namespace

// The position is the band index. The Init preset repeats these defaults by hand, so a change here
// needs the same change there.
const std::array<BandSpec, kBandCount>& bandSpecs()
{
    static constexpr std::array<BandSpec, kBandCount> specs = {{
        {"LOW", "Low", -22.0f, 3.0f, 20.0f, 180.0f, 1.5f, 0xFF4E3A9Eu},
        {"MID", "Mid", -20.0f, 2.5f, 10.0f, 120.0f, 1.0f, 0xFF7B5CD6u},
        {"HIGH", "High", -18.0f, 2.0f, 3.0f, 80.0f, 2.0f, 0xFFB49BF0u},
    }};
    return specs;
}

const ZdpParamInfo* paramTable()
{
    // A function-local static rather than a hand-kept "built" flag: the
    // first call is then safe even when two threads make it at once.
    static const std::array<ZdpParamInfo, kParamCount> table = buildTable();
    return table.data();
}

void describeMultiband(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.multiband", "Ondrel Multiband", ondrel::zdp::kKindEffect, 100,
                                kParamCount);
}

} // namespace zdmb
