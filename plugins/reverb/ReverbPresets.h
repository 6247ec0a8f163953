// The reverb's six factory presets, each a value for every id.
#pragma once

#include "ReverbParams.h"

namespace zdr {

struct ReverbPreset {
    const char* name;
    float values[kParamCount];
};

constexpr int kPresetCount = 6;
extern const ReverbPreset presetBank[kPresetCount];

} // namespace zdr
