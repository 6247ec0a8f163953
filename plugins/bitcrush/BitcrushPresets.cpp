#include "BitcrushPresets.h"

namespace zdbc {

std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable()
{
    // Rate, Bits, Dither, ADC Q, DAC Q, Drive, Clip, Mix, Output.
    static constexpr ondrel::zdp::FullPreset<kParamCount> kPresets[] = {
        {"Init", {6000, 12, 0, 1, 1, 0, 0, 100, 0}},
        {"12-Bit Sampler", {26040, 12, 0, 0.5f, 0.3f, 1.5f, 0, 100, -0.5f}},
        {"8-Bit", {11025, 8, 0, 0.55f, 0.3f, 2, 0, 100, -1}},
        {"16-Bit", {22050, 16, 0, 0.8f, 0.7f, 0, 0, 100, 0}},
        {"Lo-Fi Cassette", {8000, 11, 0.35f, 0.85f, 1, 3.5f, 0, 85, -1}},
        {"Analog Warmth", {32000, 14, 0.15f, 0.35f, 0.55f, 4, 0, 45, -1}},
        {"Telephone", {8000, 8, 0, 0.9f, 0.9f, 6, 0, 100, -1.5f}},
        {"Destroyed", {900, 3, 0, 0, 0, 12, 2, 100, -4}},
    };
    return kPresets;
}

} // namespace zdbc
