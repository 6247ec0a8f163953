// The bitcrusher's factory presets: a name and one value per parameter id.
#pragma once

#include "BitcrushParams.h"
#include "PresetMatch.h"

#include <span>

namespace zdbc {

// In drop-down order; row 0, "Init", holds the table defaults.
std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable();

} // namespace zdbc
