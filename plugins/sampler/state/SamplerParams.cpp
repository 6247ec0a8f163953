/*
 * Holds the range, default and flags of every parameter in one table and brings incoming values
 * into line with it. The functions look a row up by using the parameter id as the index, and they
 * replace NaN by the row's default before clamping. They differ in what happens to fractions:
 * heldParam() rounds stepped parameters, truncParam() cuts the fraction off and fromModel() rounds
 * the pitch alone.
 */
#include "SamplerParams.h"

#include "ParamTable.h"

#include <cmath>

namespace ysampler {

using ondrel::zdp::kParamInternal;
using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

namespace {

constexpr uint32_t kHidden = kParamStepped | kParamInternal;

// The rows must stand in id order, since kTable[id] is taken as the row of id. An id of
// kParamCount or more would read past the end, so callers must check it first.
constexpr ZdpParamInfo kTable[kParamCount] = {
    {kMode, "Mode", "", 0.0f, 2.0f, 0.0f, kParamStepped},
    {kVoices, "Voices", "", 0.0f, 2.0f, 0.0f, kParamStepped},
    {kPolyphony, "Polyphony", "", 1.0f, 64.0f, 16.0f, kParamStepped},
    {kGlide, "Glide", "ms", 0.0f, 2000.0f, 0.0f, 0},
    {kOutput, "Output", "dB", -48.0f, 12.0f, 0.0f, 0},
    {kVelocity, "Velocity", "%", 0.0f, 100.0f, 60.0f, 0},
    {kPitch, "Pitch", "st", -48.0f, 48.0f, 0.0f, kParamStepped},
    {kFine, "Fine", "ct", -100.0f, 100.0f, 0.0f, 0},
    {kMatchTempo, "Match Song Tempo", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    {kAttack, "Attack", "ms", 0.0f, 10000.0f, 2.0f, 0},
    {kDecay, "Decay", "ms", 1.0f, 20000.0f, 300.0f, 0},
    {kSustain, "Sustain", "%", 0.0f, 100.0f, 100.0f, 0},
    {kRelease, "Release", "ms", 1.0f, 20000.0f, 120.0f, 0},
    {kFilter, "Filter", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    {kFilterType, "Filter Type", "", 0.0f, 2.0f, 0.0f, kParamStepped},
    {kFilterSlope, "Filter Slope", "", 0.0f, 1.0f, 1.0f, kParamStepped},
    {kCutoff, "Cutoff", "Hz", 20.0f, 20000.0f, 20000.0f, 0},
    {kResonance, "Resonance", "%", 0.0f, 100.0f, 0.0f, 0},
    {kFilterEnvelope, "Filter Envelope", "oct", -8.0f, 8.0f, 0.0f, 0},
    {kKeyTracking, "Key Tracking", "%", 0.0f, 100.0f, 0.0f, 0},
    {kDrive, "Drive", "%", 0.0f, 100.0f, 0.0f, 0},
    {kFilterAttack, "Filter Attack", "ms", 0.0f, 10000.0f, 2.0f, 0},
    {kFilterDecay, "Filter Decay", "ms", 1.0f, 20000.0f, 300.0f, 0},
    {kFilterSustain, "Filter Sustain", "%", 0.0f, 100.0f, 100.0f, 0},
    {kFilterRelease, "Filter Release", "ms", 1.0f, 20000.0f, 120.0f, 0},
    {kPitchEnvelope, "Pitch Envelope", "st", -48.0f, 48.0f, 0.0f, 0},
    {kPitchAttack, "Pitch Attack", "ms", 0.0f, 10000.0f, 0.0f, 0},
    {kPitchDecay, "Pitch Decay", "ms", 1.0f, 20000.0f, 200.0f, 0},
    {kPitchSustain, "Pitch Sustain", "%", 0.0f, 100.0f, 0.0f, 0},
    {kPitchRelease, "Pitch Release", "ms", 1.0f, 20000.0f, 100.0f, 0},
    {kChopPlays, "Chop Plays", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    {kEdgeFade, "Edge Fade", "ms", 0.0f, 50.0f, 3.0f, 0},
    {kRevision, "Revision", "", 0.0f, kRevisionWrap, 0.0f, kHidden},
    {kVelocityCurve, "Velocity Curve", "", 0.0f, 1.0f, 0.0f, kParamStepped},
};

// A NaN fails both comparisons and comes back unchanged, which is why the callers test for it
// first. Infinities end at the nearer bound.
float clampToRange(const ZdpParamInfo& row, float value)
{
    return value < row.minValue ? row.minValue : (value > row.maxValue ? row.maxValue : value);
}

} // namespace

const ZdpParamInfo* paramTable()
{
    return kTable;
}

void describeSampler(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.sampler", "Sampler", ondrel::zdp::kKindInstrument, 100, kParamCount);
}

float heldParam(uint32_t id, float value)
{
    const ZdpParamInfo& row = kTable[id];
    if (std::isnan(value))
        return row.defaultValue;
    float held = clampToRange(row, value);
    // Rounds to the nearest whole number, halves away from zero: 2.4 gives 2, 2.5 gives 3 and -2.5
    // gives -3. The constant is the largest float below 0.5; with 0.5 itself, an input of
    // 0.49999997 would add up to 1 and wrongly leave 0.
    if (row.flags & kParamStepped)
        held = std::trunc(held + std::copysign(0.49999997f, held));
    return held;
}

namespace detail {

int32_t truncParam(uint32_t id, float value)
{
    // Clamping comes before the cast because converting a float that does not fit an int32_t is
    // undefined. A mode of 1.9 gives 1 here, where heldParam() gives 2.
    return int32_t(std::trunc(std::isnan(value) ? kTable[id].defaultValue : clampToRange(kTable[id], value)));
}

bool onParam(float value)
{
    // The threshold belongs to the shared isOn(), so a change there applies here too.
    return ondrel::zdp::isOn(value);
}

// Model values can lie outside a parameter's range: readGlobal() allows 128 voices, but 128 for
// kPolyphony comes back as 64.
float fromModel(uint32_t id, float value)
{
    const ZdpParamInfo& row = kTable[id];
    if (std::isnan(value))
        return row.defaultValue;
    const float held = clampToRange(row, value);
    // The pitch is stepped: halves round away from zero.
    return id == kPitch ? std::round(held) : held;
}

} // namespace detail

} // namespace ysampler
