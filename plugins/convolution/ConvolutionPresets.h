// The convolution reverb's factory presets: a name and one value per
// parameter id. None selects the loaded file.
#pragma once

#include "ConvolutionParams.h"
#include "PresetMatch.h"

#include <span>

namespace zdcv {

// In drop-down order; row 0, "Init", holds the table defaults.
std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable();

} // namespace zdcv
