// The synthesizer's 72 factory presets: every one a complete set of the 84
// plain parameter values by id, with a name and a category. Index 0 is Init,
// the parameter table's defaults. The browser lists them by category; the
// editor applies one by pushing its values in id order.
#pragma once

#include "SynthParams.h"

#include <cstdint>

namespace ysynth {

enum Category : int32_t { kInit = 0, kBass = 1, kLead = 2, kPad = 3, kKeys = 4, kPluck = 5, kFx = 6, kSequence = 7 };

struct Preset {
    const char* name;
    int32_t category;
    float values[kParamCount];
};

constexpr int kPresetCount = 72;
extern const Preset kPresets[kPresetCount];

// "Init", "Bass", ... "Sequence"; a value outside 1..7 reads "Init".
const char* categoryLabel(int category);

} // namespace ysynth
