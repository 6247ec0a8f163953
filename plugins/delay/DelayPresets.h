// The delay's factory presets: a name and one value per parameter id.
#pragma once

#include "DelayParams.h"
#include "PresetMatch.h"

#include <span>

namespace zddl {

// In drop-down order; row 0, "Init", holds the table defaults. Every row
// keeps High Quality on, Filter Every Echo, Ping-Pong Pairs and 12 dB
// Filters off, and Filter on.
std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable();

} // namespace zddl
