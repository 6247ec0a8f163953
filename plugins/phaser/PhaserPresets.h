// The phaser's factory presets: a name and one value per parameter id.
#pragma once

#include "PhaserParams.h"
#include "PresetMatch.h"

#include <span>

namespace zdph {

// In drop-down order; row 0, "Init", holds the table defaults.
std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable();

} // namespace zdph
