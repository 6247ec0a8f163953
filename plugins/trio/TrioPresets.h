// The fourteen factory presets, in bank order.
#pragma once

#include <cstdint>

namespace trio {

struct Preset {
    struct Osc {
        int32_t wave;
        float pitch, fine, level, pan, spread;
    };
    const char* name;
    const char* category;
    Osc osc[3];
    int32_t filterType;
    float cutoff, resonance, envToFilter;
    float attack, decay, sustain, release;
    float lfoRate, lfoAmount;
    int32_t lfoTarget;
    float glide;
    uint8_t mono;
    float volume;
    float bendRange; // 2 in every preset; presets leave Bend Range alone
};

constexpr int kPresetCount = 14;

const Preset* presets();

// The preset's value for the row (row order of the parameter table); Bend
// Range's row answers the preset's field, which is never applied.
float presetValue(const Preset& p, int row);

} // namespace trio
