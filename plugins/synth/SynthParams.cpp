/*
 * Holds the parameter table and translates one stored value at a time into what the engine's
 * voices read. A value is first held to its row's range, then converted from the unit shown to the
 * user: percent becomes a fraction, decibels a gain, a switch a bool, while milliseconds, hertz
 * and octaves pass through. Some results depend on two parameters, such as an oscillator's switch
 * and level; for these both inputs are kept and the product is recomputed when either changes, so
 * parameters may arrive in any order. Targets are the engine's VoiceParams and ModParams, and the
 * PatchShell for what is kept beside them.
 */
#include "SynthParams.h"

#include "engine/SynthEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace ysynth {

// Each row sits at the index equal to its id, because heardValue indexes by id. Order matters
// inside the blocks too: oscillator 2 (9 to 17) repeats the fields of oscillator 1 (0 to 8), and
// LFO 2 (39 to 44) those of LFO 1 (33 to 38), so applyParam can subtract the block's start and
// share code.
const ondrel::zdp::ZdpParamInfo kParamTable[kParamCount] = {
    {0, "OSC 1 On", "", 0.0f, 1.0f, 1.0f, 1},
    {1, "OSC 1 Wave", "", 0.0f, 5.0f, 3.0f, 1},
    {2, "OSC 1 Position", "%", 0.0f, 100.0f, 0.0f, 0},
    {3, "OSC 1 Pitch", "st", -24.0f, 24.0f, 0.0f, 1},
    {4, "OSC 1 Fine", "c", -100.0f, 100.0f, 0.0f, 0},
    {5, "OSC 1 Level", "%", 0.0f, 100.0f, 100.0f, 0},
    {6, "OSC 1 Unison", "v", 1.0f, 16.0f, 1.0f, 1},
    {7, "OSC 1 Detune", "c", 0.0f, 100.0f, 12.0f, 0},
    {8, "OSC 1 Spread", "%", 0.0f, 100.0f, 60.0f, 0},
    {9, "OSC 2 On", "", 0.0f, 1.0f, 1.0f, 1},
    {10, "OSC 2 Wave", "", 0.0f, 5.0f, 0.0f, 1},
    {11, "OSC 2 Position", "%", 0.0f, 100.0f, 0.0f, 0},
    {12, "OSC 2 Pitch", "st", -24.0f, 24.0f, -12.0f, 1},
    {13, "OSC 2 Fine", "c", -100.0f, 100.0f, 0.0f, 0},
    {14, "OSC 2 Level", "%", 0.0f, 100.0f, 35.0f, 0},
    {15, "OSC 2 Unison", "v", 1.0f, 16.0f, 1.0f, 1},
    {16, "OSC 2 Detune", "c", 0.0f, 100.0f, 12.0f, 0},
    {17, "OSC 2 Spread", "%", 0.0f, 100.0f, 60.0f, 0},
    {18, "FM Depth", "%", 0.0f, 200.0f, 0.0f, 0},
    {19, "Filter Type", "", 0.0f, 2.0f, 0.0f, 1},
    {20, "Cutoff", "Hz", 20.0f, 20000.0f, 18000.0f, 0},
    {21, "Resonance", "%", 0.0f, 100.0f, 10.0f, 0},
    {22, "Key Track", "%", 0.0f, 100.0f, 0.0f, 0},
    {23, "Filter Env", "oct", -8.0f, 8.0f, 0.0f, 0},
    {24, "Vel > Cutoff", "oct", 0.0f, 8.0f, 0.0f, 0},
    {25, "Amp Attack", "ms", 0.5f, 8000.0f, 2.0f, 0},
    {26, "Amp Decay", "ms", 1.0f, 8000.0f, 250.0f, 0},
    {27, "Amp Sustain", "%", 0.0f, 100.0f, 75.0f, 0},
    {28, "Amp Release", "ms", 1.0f, 12000.0f, 150.0f, 0},
    {29, "Mod Attack", "ms", 0.5f, 8000.0f, 2.0f, 0},
    {30, "Mod Decay", "ms", 1.0f, 8000.0f, 250.0f, 0},
    {31, "Mod Sustain", "%", 0.0f, 100.0f, 50.0f, 0},
    {32, "Mod Release", "ms", 1.0f, 12000.0f, 150.0f, 0},
    {33, "LFO 1 Rate", "Hz", 0.01f, 30.0f, 5.0f, 0},
    {34, "LFO 1 Shape", "", 0.0f, 5.0f, 0.0f, 1},
    {35, "LFO 1 Sync", "", 0.0f, 1.0f, 0.0f, 1},
    {36, "LFO 1 Division", "", 0.0f, 17.0f, 9.0f, 1},
    {37, "LFO 1 Mode", "", 0.0f, 1.0f, 0.0f, 1},
    {38, "LFO 1 Retrigger", "", 0.0f, 1.0f, 1.0f, 1},
    {39, "LFO 2 Rate", "Hz", 0.01f, 30.0f, 0.7f, 0},
    {40, "LFO 2 Shape", "", 0.0f, 5.0f, 1.0f, 1},
    {41, "LFO 2 Sync", "", 0.0f, 1.0f, 0.0f, 1},
    {42, "LFO 2 Division", "", 0.0f, 17.0f, 9.0f, 1},
    {43, "LFO 2 Mode", "", 0.0f, 1.0f, 0.0f, 1},
    {44, "LFO 2 Retrigger", "", 0.0f, 1.0f, 1.0f, 1},
    {45, "LFO 1 > Pitch", "st", -24.0f, 24.0f, 0.0f, 0},
    {46, "LFO 1 > Wave", "%", -100.0f, 100.0f, 0.0f, 0},
    {47, "LFO 1 > Cutoff", "oct", -8.0f, 8.0f, 0.0f, 0},
    {48, "LFO 2 > Amp", "%", 0.0f, 100.0f, 0.0f, 0},
    {49, "LFO 2 > Pan", "%", 0.0f, 100.0f, 0.0f, 0},
    {50, "LFO 2 > Mix", "%", -100.0f, 100.0f, 0.0f, 0},
    {51, "Env 2 > Pitch", "st", -24.0f, 24.0f, 0.0f, 0},
    {52, "Env 2 > Wave", "%", -100.0f, 100.0f, 0.0f, 0},
    {53, "Wheel Dest", "", 0.0f, 8.0f, 7.0f, 1},
    {54, "Wheel Depth", "", -100.0f, 100.0f, 0.0f, 0},
    {55, "AT Dest", "", 0.0f, 8.0f, 0.0f, 1},
    {56, "AT Depth", "", -100.0f, 100.0f, 0.0f, 0},
    {57, "Polyphony", "", 1.0f, 32.0f, 16.0f, 1},
    {58, "Bend Range", "st", 0.0f, 24.0f, 2.0f, 1},
    {59, "Glide", "ms", 0.0f, 2000.0f, 0.0f, 0},
    {60, "Glide Mode", "", 0.0f, 1.0f, 0.0f, 1},
    {61, "Vel > Amp", "%", 0.0f, 100.0f, 70.0f, 0},
    {62, "Output", "dB", -24.0f, 12.0f, -5.0f, 0},
    {63, "Noise Level", "%", 0.0f, 100.0f, 0.0f, 0},
    {64, "Filter Drive", "%", 0.0f, 100.0f, 0.0f, 0},
    {65, "Filter Slope", "", 0.0f, 2.0f, 0.0f, 1},
    {66, "Sub Level", "%", 0.0f, 100.0f, 0.0f, 0},
    {67, "Osc 1 Filter", "", 0.0f, 1.0f, 0.0f, 1},
    {68, "Osc 2 Filter", "", 0.0f, 1.0f, 0.0f, 1},
    {69, "Sub Filter", "", 0.0f, 1.0f, 0.0f, 1},
    {70, "Noise Filter", "", 0.0f, 1.0f, 0.0f, 1},
    {71, "Filter Routing", "", 0.0f, 1.0f, 0.0f, 1},
    {72, "Filter 2 Type", "", 0.0f, 2.0f, 0.0f, 1},
    {73, "Filter 2 Cutoff", "Hz", 20.0f, 20000.0f, 18000.0f, 0},
    {74, "Filter 2 Reso", "%", 0.0f, 100.0f, 10.0f, 0},
    {75, "Filter 2 Slope", "", 0.0f, 2.0f, 0.0f, 1},
    {76, "Filter 2 Drive", "%", 0.0f, 100.0f, 0.0f, 0},
    {77, "Osc 2 Amp Link", "", 0.0f, 1.0f, 1.0f, 1},
    {78, "Osc 2 Attack", "ms", 0.5f, 8000.0f, 0.5f, 0},
    {79, "Osc 2 Decay", "ms", 1.0f, 8000.0f, 1.0f, 0},
    {80, "Osc 2 Sustain", "%", 0.0f, 100.0f, 100.0f, 0},
    {81, "Osc 2 Release", "ms", 1.0f, 12000.0f, 12000.0f, 0},
    {82, "Chorus", "", 0.0f, 3.0f, 0.0f, 1},
    {83, "Chorus Mix", "%", 0.0f, 100.0f, 50.0f, 0},
};

int wholeOf(float v)
{
    // The sum is made in double: in float, 0.49999997 + 0.5 would round up to 1 and give the wrong
    // step.
    const double x = double(v) + 0.5;
    // The negated test catches NaN as well as values too low, and the next line tells them apart.
    // Both limits are checked before the cast, which is undefined for a value outside int.
    if (!(x > double(INT_MIN)))
        return std::isnan(x) ? 0 : INT_MIN;
    if (x >= double(INT_MAX))
        return INT_MAX;
    return int(x);
}

namespace {

// Switches at the same point as wholeOf does between 0 and 1; NaN counts as off.
bool on(float v)
{
    return v >= 0.5f;
}

int slopeOf(float v)
{
    const int w = wholeOf(v);
    // Anything below 1 becomes 0 and anything above 2 becomes 2, so the result is one of three
    // slopes for any input.
    return w == 1 ? 1 : w >= 2 ? 2 : 0;
}

// Scales a depth of -100 to 100 to its destination. Full depth gives 100 * 0.24 = 24 for pitch and
// 100 * 0.08 = 8 for cutoff, the same spans as the LFO 1 > Pitch and LFO 1 > Cutoff rows, and 1
// for the other destinations.
float destinationFactor(int dest)
{
    return dest == kDestPitch ? 0.24f : dest == kDestCutoff ? 0.08f : 0.01f;
}

// Pitch in whole semitones, halves away from zero.
float semitones(float v)
{
    return std::round(v);
}

// Takes the field as an offset into the oscillator's block of nine. Switch, wave and level go to
// the shell because applyParam has to combine them afterwards; the other six are written straight
// to the voices' record.
void applyOscillator(VoiceParams& vp, PatchShell& shell, int osc, int field, float value)
{
    switch (field) {
    case 0:
        (osc == 0 ? shell.osc1On : shell.osc2On) = on(value);
        break;
    case 1:
        (osc == 0 ? shell.osc1Wave : shell.osc2Wave) = wholeOf(value);
        break;
    case 2:
        vp.position[osc] = value * 0.01f;
        break;
    case 3:
        // Not wholeOf, which truncates toward zero after adding 0.5 and so suits values from 0 up:
        // it would turn -12 into int(-11.5) = -11.
        vp.pitch[osc] = semitones(value);
        break;
    case 4:
        vp.fine[osc] = value;
        break;
    case 5:
        (osc == 0 ? shell.osc1Level : shell.osc2Level) = value * 0.01f;
        break;
    case 6:
        vp.unison[osc] = wholeOf(value);
        break;
    case 7:
        vp.detune[osc] = value;
        break;
    case 8:
        vp.spread[osc] = value * 0.01f;
        break;
    }
}

} // namespace

// The id is used as an index without a check, so the caller must have tested it. A cutoff stored
// as 25000 is heard as 20000.
float heardValue(uint32_t id, float stored)
{
    const ondrel::zdp::ZdpParamInfo& row = kParamTable[id];
    return std::clamp(stored, row.minValue, row.maxValue);
}

float driveMakeupFor(float drive)
{
    // Leaves before the divisions by drive below; the negated comparison sends NaN the same way.
    if (!(drive > 0.0f))
        return 1.0f;
    double in = 0.0, out = 0.0;
    // Runs one full sine cycle through the curve in 64 steps and sums the squares before and
    // after. Dividing tanh by drive gives the curve a slope of 1 at zero, so the two sums differ
    // just by the compression.
    for (int n = 0; n < 64; ++n) {
        const double s = 0.72 * std::sin(2.0 * std::numbers::pi * n / 64.0);
        const double y = std::tanh(drive * s) / drive;
        in += s * s;
        out += y * y;
    }
    // Both sums cover the same 64 points, so the root of their quotient is the ratio of the RMS
    // values.
    const double r = in > 0.0 ? std::sqrt(out / in) : 1.0;
    const double m = r <= 1e-6 ? 8.0 : std::min(1.0 / r, 8.0);
    // The voice multiplies tanh(drive x) by this one factor, so the division by drive made inside
    // the loop is folded in here. At drive 8 the ratio is about 0.23, m about 4.3 and the result
    // about 0.54; at drive 0.08 the curve is almost straight and the result is near 1 / 0.08 =
    // 12.5.
    return float(m / drive);
}

void applyParam(WavetableSynthEngine& engine, PatchShell& shell, uint32_t id, float stored)
{
    // Has to come before heardValue, which would otherwise read past the table.
    if (id >= uint32_t(kParamCount))
        return;
    const float value = heardValue(id, stored);
    VoiceParams& vp = engine.vp;
    ModParams& mp = engine.mp;
    if (id <= 17) {
        const int osc = id < 9 ? 0 : 1;
        // Id 12, for example, gives oscillator index 1 and field 12 - 9 = 3, the pitch.
        applyOscillator(vp, shell, osc, int(id) - osc * 9, value);
        // The level a voice reads is the stored level gated by the switch. With oscillator 2 at 35
        // percent, switching it off writes 0 and switching it on again brings back 0.35, since the
        // shell kept the level.
        vp.level[0] = shell.osc1On ? float(shell.osc1Level) : 0.0f;
        vp.level[1] = shell.osc2On ? float(shell.osc2Level) : 0.0f;
        // Takes both waves from the shell, so a change to one oscillator passes the other's
        // current choice along unchanged.
        engine.setOscTables(shell.osc1Wave, shell.osc2Wave);
        return;
    }
    // Shared by both LFO blocks; the field is the offset from the block's first id, so id 41
    // arrives as LFO index 1, field 2, the sync switch.
    auto lfoField = [&](int lfo, int field) {
        LfoSettings& s = mp.lfo[lfo];
        switch (field) {
        case 0:
            s.rate = value;
            break;
        case 1:
            s.shape = std::clamp(wholeOf(value), 0, 5);
            break;
        case 2:
            s.sync = on(value);
            break;
        case 3:
            // Needs no clamp of its own: the row already held the value to 0 through 17.
            s.division = wholeOf(value);
            break;
        case 4:
            s.mode = on(value) ? 1 : 0;
            break;
        case 5:
            s.retrigger = on(value);
            break;
        }
    };
    switch (id) {
    case 18:
        // The row reaches 200 percent, so the depth runs from 0 to 2 and not to 1.
        vp.fmDepth = value * 0.01f;
        break;
    case 19:
        vp.type1 = std::clamp(wholeOf(value), 0, 2);
        break;
    case 20:
        vp.cutoff1 = value;
        break;
    case 21:
        vp.reso1 = value * 0.01f;
        break;
    case 22:
        vp.keyTrack = value * 0.01f;
        break;
    case 23:
        vp.filterEnvOct = value;
        break;
    case 24:
        vp.velToCutoffOct = value;
        break;
    case 25:
        // Envelope times stay in the milliseconds of their rows; of the four stages just the
        // sustain is a level and is scaled to 0 through 1.
        vp.ampA = value;
        break;
    case 26:
        vp.ampD = value;
        break;
    case 27:
        vp.ampS = value * 0.01f;
        break;
    case 28:
        vp.ampR = value;
        break;
    case 29:
        vp.modA = value;
        break;
    case 30:
        vp.modD = value;
        break;
    case 31:
        vp.modS = value * 0.01f;
        break;
    case 32:
        vp.modR = value;
        break;
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
        lfoField(0, int(id) - 33);
        break;
    case 39:
    case 40:
    case 41:
    case 42:
    case 43:
    case 44:
        lfoField(1, int(id) - 39);
        break;
    case 45:
        mp.lfo1ToPitch = value;
        break;
    case 46:
        mp.lfo1ToWave = value * 0.01f;
        break;
    case 47:
        mp.lfo1ToCutoff = value;
        break;
    case 48:
        mp.lfo2ToAmp = value * 0.01f;
        break;
    case 49:
        mp.lfo2ToPan = value * 0.01f;
        break;
    case 50:
        mp.lfo2ToMix = value * 0.01f;
        break;
    case 51:
        mp.env2ToPitch = value;
        break;
    case 52:
        mp.env2ToWave = value * 0.01f;
        break;
    case kWheelDest:
        // A new destination rescales the stored depth at once.
        mp.wheelDest = std::clamp(wholeOf(value), 0, 8);
        // The amount must equal depth times the factor of the current destination, so both cases
        // recompute it. A depth of 50 is 50 * 0.24 = 12 on pitch and becomes 50 * 0.08 = 4 when
        // the destination moves to cutoff.
        mp.wheelAmount = mp.wheelDepth * destinationFactor(mp.wheelDest);
        break;
    case kWheelDepth:
        mp.wheelDepth = value;
        mp.wheelAmount = value * destinationFactor(mp.wheelDest);
        break;
    case kAtDest:
        mp.atDest = std::clamp(wholeOf(value), 0, 8);
        // Same rule as for the wheel: the raw depth is kept apart from the amount, so changing the
        // destination back and forth loses nothing.
        mp.atAmount = mp.atDepth * destinationFactor(mp.atDest);
        break;
    case kAtDepth:
        mp.atDepth = value;
        mp.atAmount = value * destinationFactor(mp.atDest);
        break;
    case 61:
        vp.velToAmp = value * 0.01f;
        break;
    case kOutput:
        // Decibels to linear gain: 0.05 is 1 / 20, so 0 dB gives 1 and the default of -5 dB gives
        // about 0.56.
        shell.outputGain = std::pow(10.0f, value * 0.05f);
        break;
    case 63:
        vp.noiseLevel = value * 0.01f;
        break;
    case 64:
        // Maps 0 to 100 percent onto a drive of 0 to 8; 25 percent gives 2. With 0.0f as the first
        // argument, std::max also turns NaN into 0.
        vp.drive1 = std::min(std::max(0.0f, value), 100.0f) * 0.08f;
        // The makeup belongs to this drive value and has to be refreshed with it, or the filter's
        // loudness would shift as the drive moves. Computing it here spends the 64 tanh calls once
        // per change.
        vp.makeup1 = driveMakeupFor(vp.drive1);
        break;
    case 65:
        vp.slope1 = slopeOf(value);
        break;
    case 66:
        vp.subLevel = value * 0.01f;
        break;
    case 67:
        vp.osc1ToFilter2 = on(value);
        break;
    case 68:
        vp.osc2ToFilter2 = on(value);
        break;
    case 69:
        vp.subToFilter2 = on(value);
        break;
    case 70:
        vp.noiseToFilter2 = on(value);
        break;
    case 71:
        vp.serial = on(value);
        break;
    case 72:
        vp.type2 = std::clamp(wholeOf(value), 0, 2);
        break;
    case 73:
        vp.cutoff2 = value;
        break;
    case 74:
        vp.reso2 = value * 0.01f;
        break;
    case 75:
        vp.slope2 = slopeOf(value);
        break;
    case 76:
        vp.drive2 = std::min(std::max(0.0f, value), 100.0f) * 0.08f;
        // The second filter has its own drive and makeup pair, derived in the same way as the
        // first.
        vp.makeup2 = driveMakeupFor(vp.drive2);
        break;
    case 77:
        vp.osc2Linked = on(value);
        break;
    case 78:
        // Stored whatever the link switch says, so the envelope set here is already in place when
        // the link is turned off.
        vp.osc2A = value;
        break;
    case 79:
        vp.osc2D = value;
        break;
    case 80:
        vp.osc2S = value * 0.01f;
        break;
    case 81:
        vp.osc2R = value;
        break;
    default:
        break; // 57-60, 82, 83: nothing in the engine
    }
}

} // namespace ysynth
