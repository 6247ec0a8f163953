// The pitch shifter's factory presets: a name and one value per parameter id.
#pragma once

#include "PitchShifterParams.h"
#include "PresetMatch.h"

#include <span>

namespace zdps {

// In drop-down order; row 0, "Init", holds the table defaults.
std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable();

} // namespace zdps
