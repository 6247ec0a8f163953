#include "AutotunePresets.h"

#include <QSettings>

namespace zdat {

namespace {

constexpr const char* kSkipKey = "OndrelAutotune/skipStartScreen";
constexpr const char* kPresetKey = "OndrelAutotune/startPreset";

bool isPresetRow(int row)
{
    return row >= 0 && row < int(presetTable().size());
}

} // namespace

std::span<const AutotunePreset> presetTable()
{
    // Key, Scale, Input Type, Tracking, Retune Speed, Flex Tune, Humanize,
    // Natural Vibrato, Transpose, Formant, Detune, Mix, Output, Scale Mask,
    // Bypass Mask, Auto Key.
    static constexpr AutotunePreset kPresets[] = {
        {"Init",
         {0, 0, 1, 50, 22, 25, 20, 35, 0, 0, 440, 100, 0, 4095, 0, 1},
         "A fresh instance. Mild chromatic correction, audible only on a bad note."},
        {"Natural Correction",
         {0, 0, 1, 55, 30, 26, 45, 90, 0, 0, 440, 100, 0, 4095, 0, 1},
         "In tune, but still human. Slides, phrasing and vibrato all survive."},
        {"Hard Tune",
         {0, 0, 1, 65, 0, 0, 0, 0, 0, 0, 440, 100, 0, 4095, 0, 1},
         "The robot voice. Every note snaps to the nearest semitone, instantly."},
        {"Rap Lead",
         {0, 2, 1, 85, 0, 0, 0, 0, 0, 10, 440, 100, 0, 1453, 0, 1},
         "Modern rap lead. Hard-tuned into the song's key, so notes leap. Finds the key itself."},
        {"Pop Polish",
         {0, 0, 1, 55, 14, 18, 35, 55, 0, 0, 440, 100, 0, 4095, 0, 1},
         "Clearly tuned, but never an effect. The commercial vocal sound."},
        {"Gentle Repair",
         {0, 0, 1, 45, 48, 45, 60, 100, 0, 0, 440, 100, 0, 4095, 0, 1},
         "Fixes the two or three notes that were genuinely flat, and nothing else."},
        {"Locked to Key",
         {0, 1, 1, 55, 10, 10, 25, 40, 0, 0, 440, 100, 0, 2741, 0, 1},
         "Corrects to the note the song wants, not the nearest one. Finds the key itself."},
        {"Deep Voice",
         {0, 0, 2, 55, 28, 24, 45, 85, 0, -8, 440, 100, 0, 4095, 0, 1},
         "Natural correction for a low voice. Costs extra latency to reach it."},
        {"Instrument Tune",
         {0, 0, 3, 60, 6, 0, 0, 0, 0, 0, 440, 100, 0, 4095, 0, 1},
         "For a bass, a synth lead or a single-note guitar. Nothing is spared."},
    };
    return kPresets;
}

bool PresetChooser::suppressed()
{
    return QSettings().value(kSkipKey, false).toBool();
}

int PresetChooser::rememberedPreset()
{
    bool ok = false;
    const int row = QSettings().value(kPresetKey, -1).toInt(&ok);
    return ok && isPresetRow(row) ? row : -1;
}

void PresetChooser::remember(bool skip, int preset)
{
    QSettings settings;
    settings.setValue(kSkipKey, skip);
    if (isPresetRow(preset))
        settings.setValue(kPresetKey, preset);
}

} // namespace zdat
