// The pitch corrector's nine factory presets, each with a one-line
// description for the start screen, and the settings that decide whether a
// new instance offers the start screen and which preset it starts with.
#pragma once

#include "AutotuneParams.h"

#include <span>

namespace zdat {

struct AutotunePreset {
    const char* name;
    float values[kParamCount];
    const char* description;
};

// Row 0, "Init", holds the table defaults.
std::span<const AutotunePreset> presetTable();

// The start-preset settings in the host application's default settings.
class PresetChooser {
public:
    static bool suppressed();
    // The remembered start preset, -1 when none or outside the table.
    static int rememberedPreset();
    // Writes the skip flag, and the preset only when it is a row of the table.
    static void remember(bool skip, int preset);
};

} // namespace zdat
