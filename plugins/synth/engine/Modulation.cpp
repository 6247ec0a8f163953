/*
 * Turns modulation settings and source values into the numbers a voice plays with. LfoPair runs
 * two LFOs one segment at a time and keeps their values at both edges; prepare comes first, and
 * later each advance starts from the value the last one ended on. The edge values go through
 * resolveMod together with the envelope and controller values, and come out as limited targets.
 * effectiveLfoRateHz supplies the LFO rate, either free or derived from the tempo.
 */
#include "Modulation.h"

#include <algorithm>
#include <cmath>

namespace ysynth {

namespace {

constexpr float kMinRateHz = 0.01f;
constexpr float kMaxRateHz = 30.0f;

// max() first so that NaN lands on the floor.
float clampRate(float hz)
{
    return std::min(std::max(kMinRateHz, hz), kMaxRateHz);
}

float clamped(float v, float lo, float hi)
{
    return std::min(std::max(lo, v), hi);
}

} // namespace

const LfoDivision* lfoDivisionTable()
{
    static constexpr LfoDivision kTable[kLfoDivisionCount] = {
        {16.0f, "4 bar"},        {8.0f, "2 bar"},        {6.0f, "1/1 D"},        {4.0f, "1/1"},
        {3.0f, "1/2 D"},         {8.0f / 3.0f, "1/1 T"}, {2.0f, "1/2"},          {1.5f, "1/4 D"},
        {4.0f / 3.0f, "1/2 T"},  {1.0f, "1/4"},          {0.75f, "1/8 D"},       {2.0f / 3.0f, "1/4 T"},
        {0.5f, "1/8"},           {0.375f, "1/16 D"},     {1.0f / 3.0f, "1/8 T"}, {0.25f, "1/16"},
        {1.0f / 6.0f, "1/16 T"}, {0.125f, "1/32"},
    };
    return kTable;
}

float effectiveLfoRateHz(const LfoSettings& settings, double tempo)
{
    if (!settings.sync)
        return clampRate(settings.rate);
    // A tempo outside 1..1000 BPM, NaN included, counts as 120.
    const double bpm = tempo > 1.0 && tempo < 1000.0 ? tempo : 120.0;
    const int division = std::clamp(int(settings.division), 0, kLfoDivisionCount - 1);
    // The table counts quarter notes: entry 9 is 1 beat, so 120 BPM gives 0.5 s and 2 Hz. Entry 17
    // at 240 BPM lasts 0.03125 s, and its 32 Hz are limited to 30.
    const double period = std::max(lfoDivisionTable()[division].beats * 60.0 / bpm, 1e-9);
    return clampRate(float(1.0 / period));
}

const char* modDestName(int dest)
{
    static const char* const kNames[] = {"Off", "Pitch",   "Wavetable",    "Cutoff",      "Amplitude",
                                         "Pan", "Osc Mix", "LFO 1 Amount", "LFO 2 Amount"};
    return dest >= 1 && dest <= 8 ? kNames[dest] : kNames[0];
}

void resolveMod(const ModParams& mp, const ModSources& s, ModTargets& t)
{
    // Indexed by destination. Wheel and AT may share one, and their contributions then add up.
    float acc[9] = {};
    auto route = [&acc](int dest, float amount, float source) {
        if (dest < 1 || dest > 8)
            return;
        float d = clamped(source, 0.0f, 1.0f);
        // Amplitude and the LFO amounts open with the controller.
        if (dest == kDestAmplitude || dest == kDestLfo1Amount || dest == kDestLfo2Amount)
            d = 1.0f - d;
        // An amount of 1 on amplitude adds 1 with the controller down, which silences the voice,
        // and 0 with it fully up.
        acc[dest] += amount * d;
    };
    route(mp.wheelDest, mp.wheelAmount, s.wheel);
    route(mp.atDest, mp.atAmount, s.at);
    // The controllers must be routed before this point, because their sums scale the LFOs.
    const float l1 = s.lfo1 * clamped(1.0f - acc[kDestLfo1Amount], 0.0f, 1.0f);
    const float l2 = s.lfo2 * clamped(1.0f - acc[kDestLfo2Amount], 0.0f, 1.0f);
    t.pitch = clamped(acc[kDestPitch] + l1 * mp.lfo1ToPitch + s.env * mp.env2ToPitch, -48.0f, 48.0f);
    t.wave = clamped(acc[kDestWavetable] + l1 * mp.lfo1ToWave + s.env * mp.env2ToWave, -1.0f, 1.0f);
    t.cutoff = clamped(acc[kDestCutoff] + l1 * mp.lfo1ToCutoff, -10.0f, 10.0f);
    // The LFO can only take level away: at depth 1, an LFO value of 1 leaves the gain at 1, 0
    // gives 0.5 and -1 gives 0.
    t.amp = clamped(1.0f - ((1.0f - l2) * mp.lfo2ToAmp * 0.5f + acc[kDestAmplitude]), 0.0f, 1.0f);
    t.pan = clamped(acc[kDestPan] + l2 * mp.lfo2ToPan, -1.0f, 1.0f);
    t.mix = clamped(acc[kDestOscMix] + l2 * mp.lfo2ToMix, -1.0f, 1.0f);
}

void LfoPair::prepare(double sampleRate, uint32_t seed)
{
    // The fraction spreads the start phases: seed 0 starts at 0, seed 1 near 0.618, seed 2 near
    // 0.236.
    const double startPhase = seed * 0.6180339887498949;
    const uint32_t base = seed * 0x9E3779B9u;
    const uint32_t seeds[2] = {base + 1u, base + 0x85EBCA6Cu};
    for (int i = 0; i < 2; ++i) {
        lfo[i].prepare(sampleRate);
        lfo[i].phase = float(startPhase - std::floor(startPhase));
        // A double just below 1 can round up to 1.0f, which is outside the phase range.
        if (!(lfo[i].phase < 1.0f))
            lfo[i].phase = 0.0f;
        lfo[i].increment = 0.0f;
        lfo[i].reseed(seeds[i]);
        startValue[i] = endValue[i] = 0.0f;
    }
    primed = false;
}

float LfoPair::value(int which, int shape) const
{
    return lfo[which].valueAt(zdpdsp::Lfo::Shape(shape), 0.0f);
}

void LfoPair::advance(const ModParams& mp, int frames)
{
    for (int i = 0; i < 2; ++i) {
        const LfoSettings& s = mp.lfo[i];
        const int shape = s.shape;
        lfo[i].setRate(effectiveLfoRateHz(s, mp.tempo));
        // Starting from the last end keeps the ramp continuous even when the shape has just
        // changed.
        startValue[i] = primed ? endValue[i] : value(i, shape);
        lfo[i].advance(frames);
        endValue[i] = value(i, shape);
    }
    primed = true;
}

void LfoPair::retrigger(const ModParams& mp)
{
    for (int i = 0; i < 2; ++i) {
        const LfoSettings& s = mp.lfo[i];
        if (s.mode != 0 || !s.retrigger)
            continue;
        lfo[i].phase = 0.0f;
        // Both edges move to the restarted value, so the next advance does not ramp from the old
        // phase.
        startValue[i] = endValue[i] = value(i, s.shape);
        primed = true;
    }
}

} // namespace ysynth
