// The auto-pan's factory presets: a name and one value per parameter id, in
// menu order. Row 0, "Init", holds the table defaults.
#pragma once

#include "AutoPanParams.h"
#include "PresetMatch.h"

#include <span>

namespace zdap {

constexpr int kPresetCount = 9;
std::span<const ondrel::zdp::FullPreset<kParamCount>, kPresetCount> presetTable();

} // namespace zdap
