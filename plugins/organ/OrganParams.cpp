/*
 * Carries organ settings between three forms: the ids the host uses, the dense rows the values are
 * stored in, and the engine's typed Settings record. An id is mapped to a row first, the row then
 * selects the limits for a value, and a complete array of rows is turned into Settings in one
 * pass. Presets travel the other way, from a Settings record back to one float per row. Apart from
 * constant tables nothing is kept here, so the functions depend only on their arguments.
 */
#include "OrganParams.h"

#include <algorithm>
#include <cmath>

namespace organ {

namespace zdp = ondrel::zdp;

namespace {

constexpr uint32_t kStepped = zdp::kParamStepped;

// An entry's position is its row, so the order must agree with the Row enum, rowOf and idOf. Ids
// jump from 8 to 16 while rows run on without a gap: id 16 sits at row 9.
constexpr zdp::ZdpParamInfo kTable[kParamCount] = {
    {0, "16'", "", 0, 8, 8, 0},
    {1, "5 1/3'", "", 0, 8, 8, 0},
    {2, "8'", "", 0, 8, 8, 0},
    {3, "4'", "", 0, 8, 0, 0},
    {4, "2 2/3'", "", 0, 8, 0, 0},
    {5, "2'", "", 0, 8, 0, 0},
    {6, "1 3/5'", "", 0, 8, 0, 0},
    {7, "1 1/3'", "", 0, 8, 0, 0},
    {8, "1'", "", 0, 8, 0, 0},
    {16, "Percussion", "", 0, 1, 1, kStepped},
    {17, "Perc Harmonic", "", 0, 1, 1, kStepped},
    {18, "Perc Decay", "", 0, 1, 0, kStepped},
    {19, "Perc Level", "", 0, 1, 0, kStepped},
    {20, "Click", "", 0, 1, 0.4f, 0},
    {21, "Vibrato", "", 0, 6, 6, kStepped},
    {22, "Drive", "", 0, 1, 0, 0},
    {23, "Rotary Speed", "", 0, 2, 1, kStepped},
    {24, "Reverb", "", 0, 1, 0.1f, 0},
    {25, "Attack", "ms", 0, 2000, 1, 0},
    {26, "Release", "ms", 2, 3000, 12, 0},
    {27, "Volume", "dB", -36, 6, -6, 0},
    {28, "Bend Range", "st", 0, 12, 2, kStepped},
    {29, "Velocity", "", 0, 1, 0, 0},
    {30, "Spread", "", 0, 1, 0, 0},
    {31, "Rotary", "", 0, 1, 1, kStepped},
};

// The bars are copied without a length check, so the list may hold at most nine values; a shorter
// one leaves the record's defaults in the remaining drawbars. Bend range and velocity are the same
// for every preset.
Preset makePreset(const char* name, std::initializer_list<float> bars, bool perc, int harmonic, bool slow, bool normal,
                  float click, int vibrato, float drive, int rotary, float reverb, float attack, float release,
                  float volume, float spread)
{
    Preset p{name, {}};
    std::copy(bars.begin(), bars.end(), p.settings.drawbar);
    p.settings.percussionOn = perc;
    p.settings.percussionHarmonic = harmonic;
    p.settings.percussionSlow = slow;
    p.settings.percussionNormal = normal;
    p.settings.click = click;
    p.settings.vibrato = vibrato;
    p.settings.drive = drive;
    p.settings.rotaryMode = rotary;
    p.settings.reverb = reverb;
    p.settings.attackMs = attack;
    p.settings.releaseMs = release;
    p.settings.volumeDb = volume;
    p.settings.bendRange = 2.0f;
    p.settings.velocity = 0.0f;
    p.settings.spread = spread;
    return p;
}

// Exactly 0.5 counts as on, and NaN compares false, so it reads as off.
bool on(float v)
{
    return v >= 0.5f;
}

} // namespace

const zdp::ZdpParamInfo* paramTable()
{
    return kTable;
}

int rowOf(uint32_t id)
{
    if (id < uint32_t(kDrawbars))
        return int(id);
    // The seven unused ids 9 to 15 are closed up here: 16 becomes row 9 and 31 becomes row 24.
    if (id >= 16 && id <= 31)
        return int(id) - 7;
    return -1;
}

float limitToRow(int row, float value)
{
    const zdp::ZdpParamInfo& info = kTable[row];
    // NaN has to be caught first because std::clamp would hand it back unchanged. Infinities do go
    // through the clamp and end at the row's limit. The row itself is not checked, so a -1 from
    // rowOf must not get this far.
    if (std::isnan(value))
        return info.defaultValue;
    return std::clamp(value, info.minValue, info.maxValue);
}

void valuesToSettings(const float* v, Settings& out)
{
    std::copy(v, v + kDrawbars, out.drawbar);
    out.percussionOn = on(v[kRowPercussion]);
    out.percussionHarmonic = on(v[kRowPercHarmonic]) ? 1 : 0;
    out.percussionSlow = on(v[kRowPercDecay]);
    out.percussionNormal = on(v[kRowPercLevel]);
    out.click = v[kRowClick];
    // Adding a half before truncation rounds to the nearest step: 3.4 gives 3 and 3.5 gives 4.
    out.vibrato = std::clamp(int(v[kRowVibrato] + 0.5f), 0, 6);
    out.drive = v[kRowDrive];
    // Two rows fold into one mode. Rotary on with speed 1 gives mode 2, slow; rotary off gives 0
    // whatever the speed row holds.
    out.rotaryMode = on(v[kRowRotary]) ? std::clamp(int(v[kRowRotarySpeed] + 0.5f), 0, 2) + 1 : 0;
    out.reverb = v[kRowReverb];
    out.attackMs = v[kRowAttack];
    out.releaseMs = v[kRowRelease];
    out.volumeDb = v[kRowVolume];
    out.bendRange = v[kRowBendRange];
    out.velocity = v[kRowVelocity];
    out.spread = v[kRowSpread];
}

float presetValue(const Settings& p, int row, float currentBendRange)
{
    if (row < kDrawbars)
        return p.drawbar[row];
    switch (row) {
    case kRowPercussion:
        return p.percussionOn ? 1.0f : 0.0f;
    case kRowPercHarmonic:
        return float(p.percussionHarmonic);
    case kRowPercDecay:
        return p.percussionSlow ? 1.0f : 0.0f;
    case kRowPercLevel:
        return p.percussionNormal ? 1.0f : 0.0f;
    case kRowClick:
        return p.click;
    case kRowVibrato:
        return float(p.vibrato);
    case kRowDrive:
        return p.drive;
    case kRowRotarySpeed:
        // Undoes the folding in valuesToSettings, so mode 3 gives speed 2. Mode 0 carries no speed
        // and yields 1, which means the rotary starts slow when it is switched on after such a
        // preset.
        return p.rotaryMode >= 1 && p.rotaryMode <= 3 ? float(p.rotaryMode - 1) : 1.0f;
    case kRowReverb:
        return p.reverb;
    case kRowAttack:
        return p.attackMs;
    case kRowRelease:
        return p.releaseMs;
    case kRowVolume:
        return p.volumeDb;
    case kRowBendRange:
        // The record's own bend range is ignored, so the caller's current one survives.
        return currentBendRange;
    case kRowVelocity:
        return p.velocity;
    case kRowSpread:
        return p.spread;
    case kRowRotary:
        return p.rotaryMode != 0 ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

const Preset* presets()
{
    // Built once, on the first call, and shared by every caller afterwards.
    static const Preset table[kPresetCount] = {
        makePreset("Full Gospel", {8, 8, 8, 8, 8, 8, 8, 8, 8}, false, 1, false, true, 0.45f, 6, 0.08f, 3, 0.15f, 1, 12,
                   -12, 0),
        makePreset("Jazz Trio", {8, 8, 8, 0, 0, 0, 0, 0, 0}, true, 1, false, false, 0.4f, 6, 0, 2, 0.1f, 1, 12, -6, 0),
        makePreset("Rock Drive", {8, 8, 8, 8, 0, 0, 0, 0, 0}, false, 1, false, true, 0.5f, 6, 0.45f, 3, 0.08f, 1, 12,
                   -9, 0),
        makePreset("House Organ", {8, 0, 8, 0, 2, 0, 0, 0, 0}, true, 1, false, true, 1.0f, 0, 0.03f, 0, 0.85f, 0.5f,
                   220, -14, 0.85f),
        makePreset("Ballad Soft", {0, 0, 8, 6, 0, 0, 0, 0, 0}, false, 1, false, true, 0.15f, 4, 0, 2, 0.2f, 4, 60, -6,
                   0),
        // -9 dB, not -6: a four-note chord at full velocity at C6 peaked at
        // +2.4 dBTP; now -0.65 dBTP.
        makePreset("Soul Stab", {8, 8, 6, 8, 0, 0, 0, 0, 0}, true, 0, false, true, 0.5f, 0, 0.1f, 1, 0.06f, 1, 12, -9,
                   0),
        makePreset("Whistle Top", {8, 0, 0, 0, 0, 0, 0, 0, 8}, true, 1, true, true, 0.3f, 3, 0, 2, 0.1f, 1, 12, -13, 0),
        makePreset("Church Swell", {8, 6, 8, 6, 5, 4, 3, 2, 2}, false, 1, false, true, 0.3f, 0, 0, 0, 0.55f, 6, 450,
                   -10, 0),
    };
    return table;
}

} // namespace organ
