// The saturation's factory presets: a name and one value per parameter id.
#pragma once

#include "PresetMatch.h"
#include "SaturationParams.h"

#include <span>

namespace zdsa {

// In drop-down order; row 0, "Init", holds the table defaults.
std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable();

} // namespace zdsa
