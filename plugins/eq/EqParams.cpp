/*
 * Turns the seven-row band table into the flat table of 43 parameter rows that the presets and the
 * editor index by id. bandSpecs() supplies what differs between bands, buildTable() combines it
 * with the shared ranges, and paramTable() keeps the result for later calls. A row's position is
 * its id, so layout and ids must change together.
 */
#include "EqParams.h"

#include "ParamTable.h"

#include <cstdio>
#include <cstring>

namespace zdq {

using ondrel::zdp::fillParamRow;
using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

namespace {

std::array<ZdpParamInfo, kParamCount> buildTable()
{
    // Indexed by ParamOffset, so the words must stay in the enum's order.
    static constexpr const char* kWords[kParamsPerBand] = {"On", "Freq", "Gain", "Q", "Shape", "Slope"};
    std::array<ZdpParamInfo, kParamCount> table{};
    for (int b = 0; b < kBandCount; ++b) {
        const BandSpec& spec = bandSpecs()[size_t(b)];
        // Writes one row at the index that equals its id: Gain of band 2 goes to 6 x 2 + 2 = 14
        // and is named "LMF Gain".
        const auto row = [&](ParamOffset offset, const char* unit, float min, float max, float def, uint32_t flags) {
            ZdpParamInfo& r = table[bandParam(b, offset)];
            fillParamRow(r, bandParam(b, offset), unit, min, max, def, flags);
            std::snprintf(r.name, sizeof r.name, "%s %s", spec.shortName, kWords[offset]);
        };
        // The cut bands start off and the others on; with the gains at 0 dB the default equaliser
        // is flat.
        row(kOn, "", 0.0f, 1.0f, spec.isCut ? 0.0f : 1.0f, kParamStepped);
        row(kFreq, "Hz", 20.0f, 20000.0f, spec.defaultFreq, 0);
        row(kGain, "dB", -24.0f, 24.0f, 0.0f, 0);
        row(kQ, "", 0.1f, 10.0f, spec.defaultQ, 0);
        row(kShape, "", 0.0f, 4.0f, float(spec.defaultShape), kParamStepped);
        // Bands that are not cuts get a Slope row too, so that the ids 6b + offset run without
        // gaps.
        row(kSlope, "", 0.0f, 3.0f, 0.0f, kParamStepped);
    }
    fillParamRow(table[kOutput], kOutput, "dB", -24.0f, 24.0f, 0.0f, 0);
    std::strncpy(table[kOutput].name, "Output", sizeof table[kOutput].name - 1);
    return table;
}

} // namespace

const std::array<BandSpec, kBandCount>& bandSpecs()
{
    // The cut bands' Q is the float nearest 0.707: they design their own
    // Butterworth section Qs and never read it.
    static constexpr std::array<BandSpec, kBandCount> specs = {{
        {"LC", "Low Cut", 75.0f, 0.707f, kHighPass, false, false, false, true, 0xFFE74D3Du},
        {"LF", "Low", 110.0f, 1.0f, kLowShelf, true, true, true, false, 0xFFDB5119u},
        {"LMF", "Low Mid", 500.0f, 1.0f, kBell, true, true, false, false, 0xFFF1C40Fu},
        {"MF", "Mid", 2000.0f, 1.0f, kBell, true, true, false, false, 0xFF2DCC70u},
        {"HMF", "High Mid", 5000.0f, 1.0f, kBell, true, true, false, false, 0xFF1BBC9Cu},
        {"HF", "High", 11000.0f, 1.0f, kHighShelf, true, true, true, false, 0xFF3598DBu},
        {"HC", "High Cut", 20000.0f, 0.707f, kLowPass, false, false, false, true, 0xFF9A59B5u},
    }};
    return specs;
}

const ZdpParamInfo* paramTable()
{
    // A function-local static: the first call is safe from any thread.
    static const std::array<ZdpParamInfo, kParamCount> table = buildTable();
    return table.data();
}

void describeEq(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.eq", "Ondrel EQ", ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdq
