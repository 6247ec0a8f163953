// The three-oscillator synthesizer's parameter table, the map from parameter
// ids to rows of the value array, and the value rule every writer shares.
// Standard library and the ABI records only.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace trio {

constexpr int kRowCount = 33;

// Ids by name, for the few places that address one parameter.
enum ParamId : uint32_t {
    kOscWave = 0, // + 8k for oscillator k, as every oscillator id
    kOscPitch = 1,
    kOscFine = 2,
    kOscLevel = 3,
    kOscPan = 4,
    kOscSpread = 5,
    kFilterType = 32,
    kCutoff = 33,
    kResonance = 34,
    kEnvToFilter = 35,
    kAttack = 36,
    kDecay = 37,
    kSustain = 38,
    kRelease = 39,
    kLfoRate = 40,
    kLfoAmount = 41,
    kLfoTarget = 42,
    kGlide = 43,
    kMono = 44,
    kVolume = 45,
    kBendRange = 46,
};

// The 33 rows in value-array order.
const ondrel::zdp::ZdpParamInfo* paramTable();

// The row of an id, or -1 for ids without one (6, 7, 14, 15, 22..31, > 46).
int rowOf(uint32_t id);

// What a row stores for `value` (a blob's, an editor's, a preset's): the
// value clamped to the row's range; NaN becomes the row's default, since a
// clamp lets it through into the filters and envelopes, where it would stay
// for good. Host automation keeps the stored value instead (setParameter).
float storedValue(int row, float value);

// "Sine", "Triangle", "Saw", "Square", "Pulse", "Noise"; null outside 0..5.
const char* waveLabel(int wave);

} // namespace trio
