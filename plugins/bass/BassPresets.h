// The factory bank: 36 presets in six contiguous categories, values in id
// order. Only the editor applies them.
#pragma once

#include "BassParams.h"

namespace ondbass {

struct Preset {
    const char* category;
    const char* name;
    float values[kParamCount];
};

constexpr int kPresetCount = 36;

const Preset* presetBank();

} // namespace ondbass
