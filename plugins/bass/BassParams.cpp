#include "BassParams.h"

#include <cmath>

namespace ondbass {

namespace zdp = ondrel::zdp;

namespace {

constexpr uint32_t kStepped = 1;

constexpr zdp::ZdpParamInfo kTable[kParamCount] = {
    {kWaveform, "Waveform", "", 0.0f, 3.0f, 0.0f, kStepped},
    {kSub, "Sub", "", 0.0f, 1.0f, 0.25f, 0},
    {kDrift, "Drift", "", 0.0f, 1.0f, 0.15f, 0},
    {kPitchAmount, "Pitch Amt", "st", 0.0f, 48.0f, 24.0f, 0},
    {kPitchDecay, "Pitch Dec", "ms", 1.0f, 500.0f, 60.0f, 0},
    {kGlide, "Glide", "ms", 0.0f, 1000.0f, 60.0f, 0},
    {kGlideMode, "Glide Mode", "", 0.0f, 1.0f, 1.0f, kStepped},
    {kCutoff, "Cutoff", "Hz", 20.0f, 20000.0f, 8000.0f, 0},
    {kResonance, "Reso", "", 0.0f, 1.0f, 0.15f, 0},
    {kFilterEnv, "Filter Env", "", -1.0f, 1.0f, 0.0f, 0},
    {kFilterDecay, "Filter Dec", "ms", 1.0f, 2000.0f, 400.0f, 0},
    {kSlope, "Slope", "", 0.0f, 2.0f, 2.0f, kStepped},
    {kBody, "Body", "", 0.0f, 1.0f, 0.5f, 0},
    {kAccent, "Accent", "", 0.0f, 1.0f, 0.5f, 0},
    {kAttack, "Attack", "ms", 0.0f, 100.0f, 1.0f, 0},
    {kDecay, "Decay", "ms", 1.0f, 4000.0f, 1200.0f, 0},
    {kSustain, "Sustain", "", 0.0f, 1.0f, 0.0f, 0},
    {kRelease, "Release", "ms", 1.0f, 2000.0f, 120.0f, 0},
    {kDrive, "Drive", "", 0.0f, 1.0f, 0.3f, 0},
    {kCharacter, "Character", "", 0.0f, 2.0f, 0.0f, kStepped},
    {kLevel, "Level", "dB", -60.0f, 12.0f, -6.0f, 0},
    {kCeiling, "Ceiling", "dB", -24.0f, 0.0f, -0.3f, 0},
};

int32_t whole(float v)
{
    return int32_t(v + 0.5f);
}

} // namespace

const zdp::ZdpParamInfo* paramTable()
{
    return kTable;
}

VoiceParams buildVoiceParams(const float* v, float modWheel)
{
    VoiceParams p;
    p.waveform = whole(v[kWaveform]);
    p.subLevel = v[kSub];
    p.drift = v[kDrift];
    p.pitchAmount = v[kPitchAmount];
    p.pitchDecay = v[kPitchDecay];
    p.glideTime = v[kGlide];
    p.glideMode = whole(v[kGlideMode]);
    p.cutoff = v[kCutoff] * std::exp2(2.0f * modWheel);
    p.resonance = v[kResonance];
    p.filterEnvAmount = v[kFilterEnv];
    p.filterDecay = v[kFilterDecay];
    p.slope = whole(v[kSlope]);
    p.body = v[kBody];
    p.accent = v[kAccent];
    p.attack = v[kAttack];
    p.decay = v[kDecay];
    p.sustain = v[kSustain];
    p.release = v[kRelease];
    p.drive = v[kDrive];
    p.character = whole(v[kCharacter]);
    return p;
}

float clampToRow(uint32_t id, float value)
{
    const zdp::ZdpParamInfo& row = kTable[id];
    if (std::isnan(value))
        return row.defaultValue;
    return value < row.minValue ? row.minValue : (value > row.maxValue ? row.maxValue : value);
}

} // namespace ondbass
