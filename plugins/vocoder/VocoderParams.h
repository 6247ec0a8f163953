// The vocoder's parameter ids, its table (twenty constant rows, then one
// level row per band slot, built once) and its descriptor. Ranges, defaults
// and units live here alone: the engine, the presets and the editor read
// them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdvc {

enum ParamId : uint32_t {
    kCarrier = 0,
    kCarrierTrack,
    kCarrierPitch,
    kTranspose,
    kNote,
    kChord,
    kShape,
    kDetune,
    kSnap,
    kBands,
    kLow,
    kHigh,
    kFormant,
    kSharpness,
    kAttack,
    kRelease,
    kConsonants,
    kFreeze,
    kMix,
    kOutput,
    kBandLevel1, // "Band 1 Level"; slot s is kBandLevel1 + s
};

constexpr int kLevelSlots = 32;
constexpr int kParamCount = kBandLevel1 + kLevelSlots;
static_assert(kParamCount == 52);

constexpr const char* kVocoderId = "ondrel.vocoder";
constexpr const char* kVocoderName = "Ondrel Vocoder";

// kParamCount rows, row i holding id i; the band rows are filled on the
// first call, from whichever user comes first.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeVocoder(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdvc
