/*
 * Builds the table in a function-local static and hands out a pointer into it, so callers can
 * index it by ParamId. The rows with their own ranges are written out in enum order, and a loop
 * then completes the band level rows. The descriptor takes its row count from the same kParamCount
 * that sizes the array.
 */
#include "VocoderParams.h"

#include "ParamTable.h"

#include <array>
#include <cstdio>

namespace zdvc {

using ondrel::zdp::kParamInternal;
using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    // The lambda runs once, on the first call, and the language makes concurrent first calls wait
    // for it. The returned pointer stays valid until static destruction.
    static const std::array<ZdpParamInfo, kParamCount> kRows = [] {
        // Nothing checks a row's position against its id, so a new id needs its row at the same
        // place.
        std::array<ZdpParamInfo, kParamCount> rows{{
            {kCarrier, "Carrier", "", 0, 2, 0, kParamStepped},
            {kCarrierTrack, "Carrier Track", "", -1, 127, -1, kParamStepped},
            {kCarrierPitch, "Carrier Pitch", "", 0, 1, 0, kParamStepped},
            {kTranspose, "Transpose", "st", -24, 24, 0, kParamStepped},
            {kNote, "Note", "", 24, 84, 45, kParamStepped},
            {kChord, "Chord", "", 0, 7, 0, kParamStepped},
            {kShape, "Shape", "%", 0, 100, 0, 0},
            {kDetune, "Detune", "ct", 0, 40, 10, 0},
            {kSnap, "Snap to Notes", "", 0, 1, 0, kParamStepped},
            {kBands, "Bands", "", 4, 32, 20, kParamStepped},
            {kLow, "Low", "Hz", 40, 400, 80, 0},
            {kHigh, "High", "Hz", 3000, 16000, 10000, 0},
            {kFormant, "Formant", "st", -12, 12, 0, 0},
            {kSharpness, "Sharpness", "%", 0, 100, 50, 0},
            {kAttack, "Attack", "ms", 0.5f, 100, 5, 0},
            {kRelease, "Release", "ms", 5, 1000, 60, 0},
            {kConsonants, "Consonants", "%", 0, 100, 40, 0},
            {kFreeze, "Freeze", "", 0, 1, 0, kParamStepped},
            {kMix, "Mix", "%", 0, 100, 100, 0},
            {kOutput, "Output", "dB", -24, 24, 0, 0},
        }};
        // Drawn on the band canvas, not on knobs.
        for (int s = 0; s < kLevelSlots; ++s) {
            // Slot 0 lands in row 20 and slot 31 in row 51, the last one.
            ZdpParamInfo& row = rows[size_t(kBandLevel1 + s)];
            std::snprintf(row.name, sizeof row.name, "Band %d Level", s + 1);
            ondrel::zdp::fillParamRow(row, uint32_t(kBandLevel1 + s), "dB", -24, 12, 0, kParamInternal);
        }
        return rows;
    }();
    return kRows.data();
}

void describeVocoder(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kVocoderId, kVocoderName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdvc
