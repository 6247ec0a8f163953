// The filter's factory presets: a name and one value per parameter id. The
// envelope source column is -1 throughout and never applied, so a preset
// keeps the sidechain routing.
#pragma once

#include "FilterParams.h"
#include "PresetMatch.h"

#include <span>

namespace zdfl {

// In drop-down order; row 0, "Init", holds the table defaults.
std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable();

} // namespace zdfl
