// The flanger's factory presets: a name and one value per parameter id.
#pragma once

#include "FlangerParams.h"
#include "PresetMatch.h"

#include <span>

namespace zdfl {

// In drop-down order; row 0, "Init", holds the table defaults and "Two Bar
// Riser" is the only synced row.
std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable();

} // namespace zdfl
