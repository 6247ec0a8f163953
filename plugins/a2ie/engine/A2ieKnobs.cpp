#include "A2ieKnobs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace a2ie {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr std::array<KnobSpec, kKnobCount> kKnobs{{
    {0, "Pitch Drop", "st", Curve::BipolarPower, 0, 24, 2, 0},
    {1, "Pitch Time", "ms", Curve::Log, 2, 1000, 1, 60},
    {2, "Vibrato", "cents", Curve::Power, 0, 80, 3, 0},
    {3, "Tremolo", "", Curve::Power, 0, 1, 2, 0},
    {4, "LFO Rate", "Hz", Curve::Log, 0.5, 14, 1, 5.5},
    {5, "LFO Fade", "ms", Curve::Power, 0, 2000, 2, 0},
    {6, "Release", "ms", Curve::Log, 5, 5000, 1, 300},
    {32, "Tone Level", "dB", Curve::Decibel, -48, 0, 1, 0},
    {33, "Tilt", "dB/oct", Curve::Linear, -6, 24, 1, 6},
    {34, "Even", "dB", Curve::Linear, -40, 6, 1, 0},
    {35, "Fundamental", "dB", Curve::Linear, -24, 12, 1, 0},
    {36, "Formant", "Hz", Curve::Log, 120, 6000, 1, 1000},
    {37, "Formant Gain", "dB", Curve::Linear, -18, 24, 1, 0},
    {38, "Formant Width", "oct", Curve::Log, 0.25, 4, 1, 1},
    {39, "Stretch", "B", Curve::Power, 0, 0.004, 3, 0},
    {40, "Attack", "ms", Curve::Log, 0.5, 3000, 1, 2},
    {41, "Swell", "", Curve::Linear, 0, 1, 1, 0},
    {42, "Decay", "ms", Curve::Log, 20, 30000, 1, 1000},
    {43, "Damping", "", Curve::Linear, 0, 1.5, 1, 0.5},
    {44, "Sustain", "", Curve::Linear, 0, 1, 1, 0},
    {45, "Sustain Decay", "ms", Curve::LogToInfinity, 300, 300000, 1, kInf},
    {46, "Ring", "", Curve::Linear, 0, 1, 1, 0},
    {47, "Ring Freq", "Hz", Curve::Log, 150, 8000, 1, 1500},
    {64, "Noise Level", "dB", Curve::Decibel, -48, 0, 1, -kInf},
    {65, "Noise Freq", "Hz", Curve::Log, 60, 16000, 1, 3000},
    {66, "Noise Shape", "", Curve::Linear, 0, 1, 1, 0.5},
    {67, "Noise Q", "", Curve::Linear, 0, 0.95, 1, 0.3},
    {68, "Noise Sweep", "oct", Curve::BipolarPower, 0, 4, 2, 0},
    {69, "Noise Attack", "ms", Curve::Log, 0.5, 2000, 1, 1},
    {70, "Noise Decay", "ms", Curve::Log, 5, 10000, 1, 200},
    {71, "Noise Sustain", "", Curve::Linear, 0, 1, 1, 0},
    {96, "Synth Level", "dB", Curve::Decibel, -48, 0, 1, -kInf},
    {97, "Shape", "", Curve::Linear, 0, 1, 1, 0.4},
    {98, "Spread", "", Curve::Linear, 0, 1, 1, 0},
    {99, "Sub", "", Curve::Power, 0, 1, 2, 0},
    {100, "Cutoff", "Hz", Curve::Log, 40, 18000, 1, 18000},
    {101, "Resonance", "", Curve::Linear, 0, 0.95, 1, 0},
    {102, "Filter Shape", "", Curve::Linear, 0, 1, 1, 0},
    {103, "Filter Env", "oct", Curve::BipolarPower, 0, 6, 2, 0},
    {104, "Env Decay", "ms", Curve::Log, 5, 5000, 1, 300},
    {105, "Wobble", "oct", Curve::BipolarPower, 0, 4, 2, 0},
    {106, "Synth Attack", "ms", Curve::Log, 0.5, 3000, 1, 1},
    {107, "Synth Decay", "ms", Curve::Log, 5, 10000, 1, 500},
    {108, "Synth Sustain", "", Curve::Linear, 0, 1, 1, 1},
}};

bool bipolarLinear(const KnobSpec& row)
{
    return row.min < 0.0 && 0.0 < row.max;
}

// The normalised value of a native 0 on a bipolar linear knob, rounded to
// float so that toNative of it lands on exactly 0 again.
float linearZero(const KnobSpec& row)
{
    return float(-row.min / (row.max - row.min));
}

bool isMilliseconds(uint32_t id)
{
    switch (id) {
    case 1:
    case 5:
    case 6:
    case 40:
    case 42:
    case 45:
    case 69:
    case 70:
    case 104:
    case 106:
    case 107:
        return true;
    default:
        return false;
    }
}

bool isLevel(uint32_t id)
{
    return id == 32 || id == 64 || id == 96;
}

} // namespace

const std::array<KnobSpec, kKnobCount>& knobTable()
{
    static const std::array<KnobSpec, kKnobCount> table = kKnobs;
    return table;
}

float fromNative(const KnobSpec& row, double x)
{
    double u = 0.0;
    switch (row.curve) {
    case Curve::Linear:
        if (bipolarLinear(row) && x == 0.0)
            return linearZero(row);
        u = (x - row.min) / (row.max - row.min);
        break;
    case Curve::LogToInfinity:
        if (x == kInf)
            return 1.0f;
        [[fallthrough]];
    case Curve::Log:
        u = x > 0.0 ? std::log(x / row.min) / std::log(row.max / row.min) : 0.0;
        break;
    case Curve::Power:
        u = x > row.min ? std::pow((x - row.min) / (row.max - row.min), 1.0 / row.skew) : 0.0;
        break;
    case Curve::BipolarPower:
        if (x == 0.0)
            return 0.5f;
        u = 0.5 + 0.5 * (x > 0.0 ? 1.0 : -1.0) * std::pow(std::abs(x) / row.max, 1.0 / row.skew);
        break;
    case Curve::Decibel:
        if (x == -kInf)
            return 0.0f;
        u = x >= 0.0 ? 1.0 : 1.0 - x / row.min;
        break;
    }
    // NaN lands on 0 with the values below the range.
    if (!(u > 0.0))
        return 0.0f;
    return float(std::min(u, 1.0));
}

double toNative(const KnobSpec& row, float normalised)
{
    const double u = normalised > 0.0f ? std::min(double(normalised), 1.0) : 0.0;
    switch (row.curve) {
    case Curve::Linear:
        if (bipolarLinear(row)) {
            const double m = -double(linearZero(row));
            return std::clamp((u + m) * (row.max - row.min), row.min, row.max);
        }
        return row.min + (row.max - row.min) * u;
    case Curve::LogToInfinity:
        if (u >= 1.0)
            return kInf;
        [[fallthrough]];
    case Curve::Log:
        return row.min * std::pow(row.max / row.min, u);
    case Curve::Power:
        return row.min + (row.max - row.min) * std::pow(u, row.skew);
    case Curve::BipolarPower: {
        const double c = 2.0 * u - 1.0;
        return (c < 0.0 ? -1.0 : 1.0) * std::pow(std::abs(c), row.skew) * row.max;
    }
    case Curve::Decibel:
        return u <= 0.0 ? -kInf : (1.0 - u) * row.min;
    }
    return row.min;
}

Patch::Patch()
{
    for (const KnobSpec& row : knobTable())
        values[row.id] = fromNative(row, row.defaultValue);
}

Params apply(const Patch& patch)
{
    std::array<double, kKnobCount> v{};
    for (int slot = 0; slot < kKnobCount; ++slot) {
        const KnobSpec& row = knobTable()[size_t(slot)];
        double native = toNative(row, patch.values[row.id]);
        if (isMilliseconds(row.id))
            native *= 0.001;
        else if (isLevel(row.id))
            native = native == -kInf ? 0.0 : std::pow(10.0, native / 20.0);
        v[size_t(slot)] = native;
    }
    Params p;
    double* const fields[kKnobCount] = {&p.pitchDrop,
                                        &p.pitchTime,
                                        &p.vibrato,
                                        &p.tremolo,
                                        &p.lfoRate,
                                        &p.lfoFade,
                                        &p.release,
                                        &p.toneLevel,
                                        &p.tilt,
                                        &p.even,
                                        &p.fundamental,
                                        &p.formant,
                                        &p.formantGain,
                                        &p.formantWidth,
                                        &p.stretch,
                                        &p.attack,
                                        &p.swell,
                                        &p.decay,
                                        &p.damping,
                                        &p.sustain,
                                        &p.sustainDecay,
                                        &p.ring,
                                        &p.ringFreq,
                                        &p.noiseLevel,
                                        &p.noiseFreq,
                                        &p.noiseShape,
                                        &p.noiseQ,
                                        &p.noiseSweep,
                                        &p.noiseAttack,
                                        &p.noiseDecay,
                                        &p.noiseSustain,
                                        &p.synth.level,
                                        &p.synth.shape,
                                        &p.synth.spread,
                                        &p.synth.sub,
                                        &p.synth.cutoff,
                                        &p.synth.resonance,
                                        &p.synth.filterShape,
                                        &p.synth.filterEnv,
                                        &p.synth.envDecay,
                                        &p.synth.wobble,
                                        &p.synth.attack,
                                        &p.synth.decay,
                                        &p.synth.sustain};
    for (int slot = 0; slot < kKnobCount; ++slot)
        *fields[slot] = v[size_t(slot)];
    return p;
}

} // namespace a2ie
