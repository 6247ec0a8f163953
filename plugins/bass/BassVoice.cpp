#include "BassVoice.h"

#include <algorithm>
#include <cmath>

namespace ondbass {

namespace {

// ln 1000: coef(t) leaves 1/1000 of the distance after t.
constexpr double kSixtyDb = 6.907755279;
constexpr float kFlush = 1e-25f;
constexpr float kTwoPi = 6.2831855f;
constexpr double kFallbackRate = 48000.0;
constexpr float kAttackTarget = 1.3f;
constexpr float kEnvelopeEnd = 1e-5f;
constexpr float kShortestAttackMs = 0.05f;
constexpr float kGlideLanding = 0.01f;
constexpr uint32_t kControlMask = 31;
constexpr float kEnvelopeOctaves = 6.0f;
constexpr float kAccentOctaves = 3.0f;
constexpr float kDriftSemitones = 0.35f;

float flushed(float v)
{
    return std::abs(v) < kFlush ? 0.0f : v;
}

// Keeps a phase in [0, 1) whatever the increment: a high note with a deep
// pitch envelope steps by a cycle or more per sample.
float wrapped(float phase)
{
    return phase >= 1.0f ? phase - std::floor(phase) : phase;
}

// Polynomial correction of a unit step at phase 0, for increment d.
float blep(float t, float d)
{
    if (t < d) {
        const float u = t / d;
        return 2.0f * u - u * u - 1.0f;
    }
    if (t > 1.0f - d) {
        const float u = (t - 1.0f) / d;
        return u * u + 2.0f * u + 1.0f;
    }
    return 0.0f;
}

} // namespace

float coef(double ms, double sampleRate)
{
    const double samples = ms * 0.001 * sampleRate;
    if (!(ms * 0.001 > 0.0) || !(sampleRate > 0.0))
        return 0.0f;
    return float(std::exp(-kSixtyDb / samples));
}

float shape(int character, float x)
{
    switch (character) {
    case 1:
        if (std::abs(x) >= 1.0f)
            return std::copysign(2.0f / 3.0f, x);
        return x - x * x * x / 3.0f;
    case 2: {
        const float a = std::abs(x);
        if (a < 0.333333f)
            return x;
        if (a < 0.666667f) {
            const float b = 2.0f - 3.0f * a;
            return std::copysign((3.0f - b * b) * 0.333333f, x);
        }
        return std::copysign(1.0f, x);
    }
    default:
        return std::tanh(x);
    }
}

float noteFrequency(int note)
{
    return float(440.0 * std::exp2((note - 69) / 12.0));
}

void startNote(Voice& v, float targetHz, float velocity)
{
    // Below this level a held note no longer carries a legato step.
    constexpr float kLegatoFloor = 0.001f;
    v.targetFrequency = targetHz;
    if ((v.params.glideMode != kGlideAlways && !v.gate) || v.glideCoefficient <= 0.0f)
        v.currentFrequency = v.targetFrequency;
    v.velocity = std::clamp(velocity, 0.0f, 1.0f);
    const bool wasGated = v.gate;
    v.gate = true;
    if (v.amp.stage != AmpEnvelope::kIdle && wasGated && v.amp.level > kLegatoFloor)
        return;
    v.amp.stage = AmpEnvelope::kAttack;
    v.pitchEnv.level = 1.0f;
    v.filterEnv.level = 1.0f;
}

void releaseGate(Voice& v)
{
    v.gate = false;
    if (v.amp.stage != AmpEnvelope::kIdle)
        v.amp.stage = AmpEnvelope::kRelease;
}

void Voice::prepare(double rate)
{
    sampleRate = rate > 0.0 ? rate : kFallbackRate;
    amp.sampleRate = sampleRate;
    pitchEnv.sampleRate = sampleRate;
    filterEnv.sampleRate = sampleRate;
    constexpr double kDefaultEnvelopeMs = 100.0;
    pitchEnv.coefficient = coef(kDefaultEnvelopeMs, sampleRate);
    filterEnv.coefficient = coef(kDefaultEnvelopeMs, sampleRate);
    // The kit's ladder starts at min(0.45 rate, 1000 Hz) with no feedback.
    ladder.prepare(sampleRate);
    clearRunning();
}

void Voice::clearRunning()
{
    amp.level = 0.0f;
    amp.stage = AmpEnvelope::kIdle;
    pitchEnv.level = 0.0f;
    filterEnv.level = 0.0f;
    ladder.reset();
    phase = 0.0f;
    subPhase = 0.0f;
    currentFrequency = kStartFrequency;
    targetFrequency = kStartFrequency;
    glideCoefficient = 0.0f;
    driftState = 0.0f;
    pitchBend = 0.0f;
    gate = false;
    random = kSeed;
    controlCounter = 0;
}

void Voice::setParams(const VoiceParams& p)
{
    params = p;
    amp.attack = coef(p.attack > 0.0f ? p.attack : kShortestAttackMs, sampleRate);
    amp.decay = coef(p.decay, sampleRate);
    amp.release = coef(p.release, sampleRate);
    amp.sustain = std::clamp(p.sustain, 0.0f, 1.0f);
    pitchEnv.coefficient = coef(p.pitchDecay, sampleRate);
    filterEnv.coefficient = coef(p.filterDecay, sampleRate);
    ladder.setMode(p.slope == 0   ? zdpdsp::Ladder::kTwoStages
                   : p.slope == 1 ? zdpdsp::Ladder::kThreeStages
                                  : zdpdsp::Ladder::kFourStages);
    ladder.setResonance(p.resonance);
    ladder.setCompensation(p.body);
    glideCoefficient = p.glideTime > 0.0f ? coef(p.glideTime, sampleRate) : 0.0f;
    driveGain = std::pow(10.0f, 1.5f * p.drive);
    const float y = shape(p.character, 0.25f * driveGain);
    makeupGain = y > 1e-6f ? 0.25f / y : 1.0f;
}

float oscillatorSample(int waveform, float phase, float d)
{
    switch (waveform) {
    case 1:
        return (phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase) * 2.0f - 1.0f;
    case 2:
        return 2.0f * phase - 1.0f - blep(phase, d);
    case 3:
        return (phase < 0.5f ? 1.0f : -1.0f) + blep(phase, d) - blep(wrapped(phase + 0.5f), d);
    default:
        return std::sin(kTwoPi * phase);
    }
}

void Voice::controlTick(float filterLevel, float cutoffBoost)
{
    // The kit's ladder holds the cutoff between 20 Hz and 0.45 of the rate.
    ladder.setCutoff(params.cutoff * std::exp2(filterLevel * params.filterEnvAmount * kEnvelopeOctaves + cutoffBoost));
}

void Voice::render(float* out, int frames)
{
    if (!out || frames <= 0)
        return;
    const float accent = params.accent * velocity;
    const float outputGain = 1.0f + 0.5f * accent;
    const float cutoffBoost = kAccentOctaves * accent;
    const float inverseRate = float(1.0 / sampleRate);

    for (int i = 0; i < frames; ++i) {
        if (glideCoefficient > 0.0f && currentFrequency != targetFrequency) {
            currentFrequency = (currentFrequency - targetFrequency) * glideCoefficient + targetFrequency;
            if (std::abs(currentFrequency - targetFrequency) < kGlideLanding)
                currentFrequency = targetFrequency;
        }

        float driftSemitones = 0.0f;
        if (params.drift > 0.0f) {
            random = random * 1664525u + 1013904223u;
            const float u = float((random >> 8) & 0xFFFFu) / 32768.0f - 1.0f;
            driftState = flushed(driftState * 0.9995f + u * 0.0005f);
            driftSemitones = params.drift * driftState * kDriftSemitones;
        }

        const float p = pitchEnv.level;
        pitchEnv.level = flushed(p * pitchEnv.coefficient);
        const float semitones = p * params.pitchAmount + driftSemitones + pitchBend;

        const float increment = std::exp2(semitones / 12.0f) * currentFrequency * inverseRate;
        phase = wrapped(phase + increment);
        float sample = oscillatorSample(params.waveform, phase, increment);

        if (params.subLevel > 0.0f) {
            subPhase = wrapped(subPhase + 0.5f * increment);
            sample += params.subLevel * std::sin(kTwoPi * subPhase);
        }

        const float f = filterEnv.level;
        filterEnv.level = flushed(f * filterEnv.coefficient);
        if ((uint32_t(controlCounter) & kControlMask) == 0)
            controlTick(f, cutoffBoost);
        // Counted in unsigned arithmetic: the count wraps after hours of play.
        controlCounter = int32_t(uint32_t(controlCounter) + 1u);

        float y = ladder.process(sample);
        y = shape(params.character, y * driveGain) * makeupGain;

        float& level = amp.level;
        switch (amp.stage) {
        case AmpEnvelope::kAttack:
            level = (level - kAttackTarget) * amp.attack + kAttackTarget;
            if (level >= 1.0f) {
                level = 1.0f;
                amp.stage = AmpEnvelope::kDecay;
            }
            break;
        case AmpEnvelope::kDecay:
            level = (level - amp.sustain) * amp.decay + amp.sustain;
            if (level - amp.sustain < kEnvelopeEnd) {
                level = amp.sustain;
                amp.stage = amp.sustain > 0.0f ? AmpEnvelope::kSustain : AmpEnvelope::kIdle;
            }
            break;
        case AmpEnvelope::kSustain:
            level = amp.sustain;
            break;
        case AmpEnvelope::kRelease:
            level = flushed(level * amp.release);
            if (level < kEnvelopeEnd) {
                level = 0.0f;
                amp.stage = AmpEnvelope::kIdle;
            }
            break;
        default:
            out[i] = 0.0f;
            continue;
        }
        out[i] = y * level * outputGain;
    }
}

} // namespace ondbass
