// The sampler's parameter ids, its constant parameter table and its
// descriptor, and the two conversions between the parameters and the model:
// the parameters are not stored as such, each lives in a model field.
// Ranges, defaults and units live in the table alone.
#pragma once

#include "OndrelAbi.h"
#include "SamplerModel.h"

#include <cstdint>

namespace ysampler {

enum ParamId : uint32_t {
    kMode = 0,
    kVoices,
    kPolyphony,
    kGlide,
    kOutput,
    kVelocity,
    kPitch,
    kFine,
    kMatchTempo,
    kAttack,
    kDecay,
    kSustain,
    kRelease,
    kFilter,
    kFilterType,
    kFilterSlope,
    kCutoff,
    kResonance,
    kFilterEnvelope,
    kKeyTracking,
    kDrive,
    kFilterAttack,
    kFilterDecay,
    kFilterSustain,
    kFilterRelease,
    kPitchEnvelope,
    kPitchAttack,
    kPitchDecay,
    kPitchSustain,
    kPitchRelease,
    kChopPlays,
    kEdgeFade,
    kRevision,
    kVelocityCurve,
};

constexpr int kParamCount = 34;
static_assert(kVelocityCurve + 1 == kParamCount);
// The hidden edit counter wraps here.
constexpr float kRevisionWrap = 16777216.0f;

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeSampler(ondrel::zdp::ZdpDescriptor& out);

// A value as setParameter stores it: NaN becomes the row default, the rest is
// clamped to the row, stepped rows round halves away from zero.
float heldParam(uint32_t id, float value);

// Writes the 33 stored parameters (all but Revision) into the model;
// get(id) answers a parameter's value.
template <typename Get> void paramsToState(State& s, Get&& get);
// Calls set(id, value) for the 33 stored parameters with the value the
// model gives, NaN replaced by the default and clamped to the row.
template <typename Set> void paramsFromState(const State& s, Set&& set);

namespace detail {
// Toward zero, after clamping to the row so the conversion is defined.
int32_t truncParam(uint32_t id, float value);
bool onParam(float value);
// NaN to the row default, then clamped to the row.
float fromModel(uint32_t id, float value);
} // namespace detail

template <typename Get> void paramsToState(State& s, Get&& get)
{
    using detail::onParam;
    using detail::truncParam;
    Global& g = s.global;
    g.mode = PlayMode(truncParam(kMode, get(kMode)));
    g.voiceMode = VoiceMode(truncParam(kVoices, get(kVoices)));
    g.maxVoices = truncParam(kPolyphony, get(kPolyphony));
    g.glideMs = get(kGlide);
    g.outputDb = get(kOutput);
    g.velocityAmount = get(kVelocity) / 100.0f;
    g.pitchSemitones = get(kPitch);
    g.fineCents = get(kFine);
    g.matchTempo = onParam(get(kMatchTempo));
    g.amp.attackMs = get(kAttack);
    g.amp.decayMs = get(kDecay);
    g.amp.sustain = get(kSustain) / 100.0f;
    g.amp.releaseMs = get(kRelease);
    FilterSettings& f = g.filter;
    f.on = onParam(get(kFilter));
    f.type = FilterType(truncParam(kFilterType, get(kFilterType)));
    f.slope = onParam(get(kFilterSlope)) ? 24 : 12;
    f.cutoffHz = get(kCutoff);
    f.resonance = get(kResonance) / 100.0f;
    f.envOctaves = get(kFilterEnvelope);
    f.keyTracking = get(kKeyTracking) / 100.0f;
    f.drive = get(kDrive) / 100.0f;
    f.env.attackMs = get(kFilterAttack);
    f.env.decayMs = get(kFilterDecay);
    f.env.sustain = get(kFilterSustain) / 100.0f;
    f.env.releaseMs = get(kFilterRelease);
    g.pitchEnvSemitones = get(kPitchEnvelope);
    g.pitchEnv.attackMs = get(kPitchAttack);
    g.pitchEnv.decayMs = get(kPitchDecay);
    g.pitchEnv.sustain = get(kPitchSustain) / 100.0f;
    g.pitchEnv.releaseMs = get(kPitchRelease);
    s.chop.plays = ChopPlays(truncParam(kChopPlays, get(kChopPlays)));
    s.chop.edgeFadeMs = get(kEdgeFade);
    g.velocityCurve = truncParam(kVelocityCurve, get(kVelocityCurve));
}

template <typename Set> void paramsFromState(const State& s, Set&& set)
{
    using detail::fromModel;
    const Global& g = s.global;
    const FilterSettings& f = g.filter;
    auto put = [&](uint32_t id, float value) { set(id, fromModel(id, value)); };
    put(kMode, float(int32_t(g.mode)));
    put(kVoices, float(int32_t(g.voiceMode)));
    put(kPolyphony, float(g.maxVoices));
    put(kGlide, g.glideMs);
    put(kOutput, g.outputDb);
    put(kVelocity, g.velocityAmount * 100.0f);
    put(kPitch, g.pitchSemitones);
    put(kFine, g.fineCents);
    put(kMatchTempo, g.matchTempo ? 1.0f : 0.0f);
    put(kAttack, g.amp.attackMs);
    put(kDecay, g.amp.decayMs);
    put(kSustain, g.amp.sustain * 100.0f);
    put(kRelease, g.amp.releaseMs);
    put(kFilter, f.on ? 1.0f : 0.0f);
    put(kFilterType, float(int32_t(f.type)));
    put(kFilterSlope, f.slope == 24 ? 1.0f : 0.0f);
    put(kCutoff, f.cutoffHz);
    put(kResonance, f.resonance * 100.0f);
    put(kFilterEnvelope, f.envOctaves);
    put(kKeyTracking, f.keyTracking * 100.0f);
    put(kDrive, f.drive * 100.0f);
    put(kFilterAttack, f.env.attackMs);
    put(kFilterDecay, f.env.decayMs);
    put(kFilterSustain, f.env.sustain * 100.0f);
    put(kFilterRelease, f.env.releaseMs);
    put(kPitchEnvelope, g.pitchEnvSemitones);
    put(kPitchAttack, g.pitchEnv.attackMs);
    put(kPitchDecay, g.pitchEnv.decayMs);
    put(kPitchSustain, g.pitchEnv.sustain * 100.0f);
    put(kPitchRelease, g.pitchEnv.releaseMs);
    put(kChopPlays, int32_t(s.chop.plays) > 0 ? 1.0f : 0.0f);
    put(kEdgeFade, s.chop.edgeFadeMs);
    put(kVelocityCurve, g.velocityCurve > 0 ? 1.0f : 0.0f);
}

} // namespace ysampler
