// The amp's factory presets: a name and the values of all eleven ids.
#pragma once

#include "AmpParams.h"
#include "PresetMatch.h"

#include <span>

namespace zdga {

// In menu order; row 0, "Init", holds the table defaults.
std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable();

} // namespace zdga
