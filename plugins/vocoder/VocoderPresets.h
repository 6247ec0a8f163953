// The vocoder's factory presets: a name and one value per parameter id. The
// band levels are 0 dB in every row; "Carrier Track" is -1 and is left as it
// is when a preset is applied.
#pragma once

#include "VocoderParams.h"

#include "PresetMatch.h"

#include <span>

namespace zdvc {

// In drop-down order; row 0, "Init", holds the table defaults.
std::span<const ondrel::zdp::FullPreset<kParamCount>> presetTable();

} // namespace zdvc
