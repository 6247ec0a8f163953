#include "TrioEngine.h"

#include "sine_approx.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trio {

namespace {

// The segments aim past their end values (1.3 for the attack, 0.001 below
// the end for decay and release) so each lands exactly on its end after its
// time; these are the remaining distances' ratios at that moment, rounded to
// single precision as they always were.
constexpr double kAttackTarget = 1.3;
constexpr double kAttackRatio = 0.23076923782303482; // 0.3 / 1.3
constexpr double kFallRatio = 0.0009990010464035978; // 0.001 / 1.001
constexpr double kReleaseTarget = -0.001;
constexpr float kPanGain = 0.3f * std::numbers::sqrt2_v<float>;
constexpr float kSoftKnee = 0.7f;

// Two-sample polynomial step correction at x increments from a unit step;
// it takes the step's alias energy out of both samples on either side.
double stepCorrection(double x)
{
    if (x >= 0.0 && x < 1.0) {
        const double x2 = x * x;
        return x2 * x2 / 8.0 - x2 * x / 3.0 + 2.0 * x / 3.0 - 0.5;
    }
    if (x >= 1.0 && x < 2.0) {
        const double y = x - 1.0, y2 = y * y;
        return -y2 * y2 / 24.0 + y2 * y / 6.0 - y2 / 4.0 + y / 6.0 - 1.0 / 24.0;
    }
    if (x >= -1.0 && x < 0.0) {
        const double y = x + 1.0, y2 = y * y;
        return -y2 * y2 / 8.0 + y2 * y / 6.0 + y2 / 4.0 + y / 6.0 + 1.0 / 24.0;
    }
    if (x >= -2.0 && x < -1.0) {
        const double y = x + 2.0, y2 = y * y;
        return y2 * y2 / 24.0;
    }
    return 0.0;
}

// The corrections of the step at phase 0 (and 1) for phase t, increment w.
double stepAt(double t, double w)
{
    double r = 0.0;
    if (t < 2.0 * w)
        r += stepCorrection(t / w);
    if (t > 1.0 - 2.0 * w)
        r += stepCorrection((t - 1.0) / w);
    return r;
}

// Cubic B-spline kernel: rounds the triangle's corners.
double cornerKernel(double x)
{
    const double a = 1.0 - std::abs(x);
    return a > 0.0 ? a * a * a / 6.0 : 0.0;
}

float noiseSample(uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return float(int32_t(x)) * 0x1p-31f;
}

// One sample of wave Wave at phase t with increment w; the sine is the kit's
// polynomial (within 2.5e-7) on the phase folded into [-1/2, 1/2).
template <int Wave> double waveAt(double t, double w, uint32_t& noise)
{
    if constexpr (Wave == 1) {
        const double corner = t < 0.5 ? t : t - 1.0;
        return 4.0 * std::abs(t - 0.5) - 1.0 + 8.0 * w * (cornerKernel((t - 0.5) / w) - cornerKernel(corner / w));
    } else if constexpr (Wave == 2) {
        return 2.0 * t - 1.0 - 2.0 * stepAt(t, w);
    } else if constexpr (Wave == 3 || Wave == 4) {
        constexpr double d = Wave == 3 ? 0.5 : 0.25;
        double u = t + 1.0 - d;
        u -= std::floor(u);
        return (t < d ? 1.0 : -1.0) + 2.0 * stepAt(t, w) - 2.0 * stepAt(u, w) - (2.0 * d - 1.0);
    } else if constexpr (Wave == 5) {
        return noiseSample(noise);
    } else {
        return zdpdsp::sineCycleApprox(float(t < 0.5 ? t : t - 1.0));
    }
}

// One oscillator's share of a run, added into both channel sums: the
// increments and gains take their steps, then the samples, then the phases
// move. Without spread, phase and sample B follow A. With Play false the
// oscillator is silent and only its ramps and phases run on.
template <int Wave, bool Spread, bool Play>
void oscillatorRun(Engine::Voice& v, int k, float* sumLeft, float* sumRight, int frames)
{
    double incA = v.inc[k][0], incB = v.inc[k][1];
    const double incStepA = v.incStep[k][0], incStepB = v.incStep[k][1];
    float gainLeft = v.gain[k][0], gainRight = v.gain[k][1];
    const float gainStepLeft = v.gainStep[k][0], gainStepRight = v.gainStep[k][1];
    double phaseA = v.phase[k][0], phaseB = v.phase[k][1];
    for (int i = 0; i < frames; ++i) {
        incA += incStepA;
        incB += incStepB;
        gainLeft += gainStepLeft;
        gainRight += gainStepRight;
        if constexpr (Play) {
            const double a = waveAt<Wave>(phaseA, incA, v.noise[0]);
            const double b = Spread ? waveAt<Wave>(phaseB, incB, v.noise[1]) : a;
            sumLeft[i] += float(a) * gainLeft;
            sumRight[i] += float(b) * gainRight;
        }
        phaseA += incA;
        if (phaseA >= 1.0)
            phaseA -= 1.0;
        if constexpr (Spread) {
            phaseB += incB;
            if (phaseB >= 1.0)
                phaseB -= 1.0;
        }
    }
    v.inc[k][0] = incA;
    v.inc[k][1] = incB;
    v.gain[k][0] = gainLeft;
    v.gain[k][1] = gainRight;
    v.phase[k][0] = phaseA;
    v.phase[k][1] = Spread ? phaseB : phaseA;
}

template <int Wave> void oscillatorRun(Engine::Voice& v, int k, bool play, float* sumLeft, float* sumRight, int frames)
{
    if (!play)
        oscillatorRun<Wave, false, false>(v, k, sumLeft, sumRight, frames);
    else if (v.spreadOn[k])
        oscillatorRun<Wave, true, true>(v, k, sumLeft, sumRight, frames);
    else
        oscillatorRun<Wave, false, true>(v, k, sumLeft, sumRight, frames);
}

float softKnee(float x)
{
    const float a = std::abs(x);
    if (a <= kSoftKnee)
        return x;
    const float shaped = kSoftKnee + (1.0f - kSoftKnee) * std::tanh((a - kSoftKnee) / (1.0f - kSoftKnee));
    return x < 0.0f ? -shaped : shaped;
}

void makeEnvelope(Engine::Voice& v)
{
    const double perMs = 0.001 * v.envRate;
    v.attackCoef = std::pow(kAttackRatio, 1.0 / std::max(double(v.envA) * perMs, 1.0));
    v.decayCoef = std::pow(kFallRatio, 1.0 / std::max(double(v.envD) * perMs, 1.0));
    v.releaseCoef = std::pow(kFallRatio, 1.0 / std::max(double(v.envR) * perMs, 1.0));
    v.attackTarget = kAttackTarget;
    v.decayTarget = double(v.envS) - 0.001 * std::max(1.0 - double(v.envS), 1e-6);
    v.releaseTarget = kReleaseTarget;
}

} // namespace

void Engine::prepare(double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    for (Voice& v : voices) {
        v.envRate = sampleRate;
        makeEnvelope(v);
        v.level = 0.0;
        v.stage = kIdle;
        for (zdpdsp::SvfTpt& f : v.filter)
            f.prepare(sampleRate);
        v.cache = Voice::ControlCache{};
    }
    reset();
}

void Engine::reset()
{
    allocator.setVoiceCount(kVoices);
    sustainPedal = false;
    for (int i = 0; i < kVoices; ++i) {
        Voice& v = voices[size_t(i)];
        v.level = 0.0;
        v.stage = kIdle;
        v.filter[0].reset();
        v.filter[1].reset();
        v.active = false;
        v.released = false;
        v.note = -1;
        const uint64_t s = 0x7F4A7C159E3779B9ull + uint64_t(i) * 449807629950703ull;
        v.noise[0] = uint32_t(s);
        v.noise[1] = uint32_t(s >> 32);
    }
    stackCount = 0;
    monoVoice = -1;
    lastNote = -1.0f;
    samplesLeft = 0;
    lfoPhase = 0.0;
    lfoPitch = 0.0f;
    lfoFilter = 0.0f;
    masterGain = std::pow(10.0f, settings.volume / 20.0f);
    masterStep = 0.0f;
}

void Engine::render(float* left, float* right, int frames)
{
    int done = 0;
    while (done < frames) {
        if (samplesLeft == 0) {
            controlUpdate();
            samplesLeft = kControlBlock;
        }
        const int n = std::min(samplesLeft, frames - done);
        renderRun(left + done, right + done, n);
        done += n;
        samplesLeft -= n;
        if (samplesLeft == 0)
            sweepFinished();
    }
}

void Engine::sweepFinished()
{
    for (int i = 0; i < kVoices; ++i) {
        Voice& v = voices[size_t(i)];
        if (!v.active)
            continue;
        auto& entry = allocator.voices[size_t(i)];
        if (v.stage == kIdle) {
            v.active = false;
            v.released = false;
            entry = zdpdsp::VoiceAllocator::Voice{};
            if (monoVoice == i)
                monoVoice = -1;
        } else {
            entry.level = float(v.level) * v.velocityGain;
        }
    }
}

void Engine::controlUpdate()
{
    lfoPhase += double(settings.lfoRate) * kControlBlock / sampleRate;
    lfoPhase -= std::floor(lfoPhase);
    const float s = float(std::sin(2.0 * std::numbers::pi * lfoPhase));
    const float amount = settings.lfoAmount;
    lfoPitch = settings.lfoTarget == 0 ? 2.0f * amount * amount * s : 0.0f;
    lfoFilter = settings.lfoTarget == 1 ? 3.0f * amount * s : 0.0f;
    float target = std::pow(10.0f, settings.volume / 20.0f);
    if (settings.lfoTarget == 2)
        target *= 1.0f - amount * (0.5f * s + 0.5f);
    masterStep = (target - masterGain) / kControlBlock;
    for (Voice& v : voices) {
        if (!v.active)
            continue;
        const float distance = v.targetPitch - v.currentPitch;
        if (std::abs(distance) <= v.glideStep)
            v.currentPitch = v.targetPitch;
        else
            v.currentPitch += distance > 0.0f ? v.glideStep : -v.glideStep;
        voiceControl(v, false);
    }
}

void Engine::voiceControl(Voice& v, bool fresh)
{
    const float base = v.currentPitch + bend + lfoPitch;
    for (int k = 0; k < 3; ++k) {
        const OscSettings& o = settings.osc[size_t(k)];
        const float n = base + o.pitch + o.fine / 100.0f;
        const float half = o.spread / 200.0f;
        Voice::ControlCache& cache = v.cache;
        const float notes[2] = {n - half, n + half};
        for (int c = 0; c < 2; ++c)
            if (!(notes[c] == cache.note[k][c])) {
                cache.note[k][c] = notes[c];
                cache.inc[k][c] = std::min(440.0 * std::exp2((double(notes[c]) - 69.0) / 12.0) / sampleRate, 0.45);
            }
        v.spreadOn[k] = o.spread > 0.0f;
        if (!(o.pan == cache.pan[k] && o.level == cache.level[k])) {
            cache.pan[k] = o.pan;
            cache.level[k] = o.level;
            const float theta = (std::clamp(o.pan, -1.0f, 1.0f) * 0.5f + 0.5f) * (std::numbers::pi_v<float> / 2.0f);
            cache.gain[k][0] = std::cos(theta) * o.level * kPanGain;
            cache.gain[k][1] = std::sin(theta) * o.level * kPanGain;
        }
        const double* incs = cache.inc[k];
        const float* gains = cache.gain[k];
        for (int c = 0; c < 2; ++c) {
            if (fresh) {
                v.inc[k][c] = incs[c];
                v.gain[k][c] = gains[c];
                v.incStep[k][c] = 0.0;
                v.gainStep[k][c] = 0.0f;
            } else {
                v.incStep[k][c] = (incs[c] - v.inc[k][c]) / kControlBlock;
                v.gainStep[k][c] = (gains[c] - v.gain[k][c]) / kControlBlock;
            }
        }
    }

    const float octaves = 2.0f * modWheel + 8.0f * settings.envToFilter * float(v.level) + lfoFilter;
    const bool newCutoff = !(octaves == v.cache.octaves && settings.cutoff == v.cache.cutoff);
    v.cache.octaves = octaves;
    v.cache.cutoff = settings.cutoff;
    const float fc = newCutoff ? settings.cutoff * std::exp2(octaves) : 0.0f;
    const int mode = settings.filterType < 3 ? settings.filterType : 0;
    for (zdpdsp::SvfTpt& f : v.filter) {
        // The kit's filter limits the cutoff to [20 Hz, 0.45 fs] and maps
        // resonance 0..1 to k = 1 / (0.5 + 24.5 r^2); it recomputes its
        // coefficients only when they change.
        if (newCutoff)
            f.setCutoff(fc);
        f.setResonance(settings.resonance);
        f.mode = mode;
    }

    const float a = std::max(settings.attack, 0.05f);
    const float d = std::max(settings.decay, 0.05f);
    const float r = std::max(settings.release, 0.05f);
    const float s = std::clamp(settings.sustain, 0.0f, 1.0f);
    if (a != v.envA || d != v.envD || s != v.envS || r != v.envR) {
        v.envA = a;
        v.envD = d;
        v.envS = s;
        v.envR = r;
        makeEnvelope(v);
    }
}

void Engine::renderRun(float* left, float* right, int frames)
{
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    for (Voice& v : voices) {
        if (!v.active)
            continue;
        // The oscillators one after another over the run (the sums add them
        // in the same order as sample by sample), so the wave is chosen once
        // per run rather than per sample.
        float sum[2][kControlBlock] = {};
        for (int k = 0; k < 3; ++k) {
            // A silent oscillator only keeps its phase running; its gains do
            // not move within a run when both steps are 0.
            const bool play =
                v.gain[k][0] != 0.0f || v.gain[k][1] != 0.0f || v.gainStep[k][0] != 0.0f || v.gainStep[k][1] != 0.0f;
            switch (settings.osc[size_t(k)].wave) {
            case 1:
                oscillatorRun<1>(v, k, play, sum[0], sum[1], frames);
                break;
            case 2:
                oscillatorRun<2>(v, k, play, sum[0], sum[1], frames);
                break;
            case 3:
                oscillatorRun<3>(v, k, play, sum[0], sum[1], frames);
                break;
            case 4:
                oscillatorRun<4>(v, k, play, sum[0], sum[1], frames);
                break;
            case 5:
                oscillatorRun<5>(v, k, play, sum[0], sum[1], frames);
                break;
            default:
                oscillatorRun<0>(v, k, play, sum[0], sum[1], frames);
                break;
            }
        }

        // Envelope and filters in locals: the outputs could alias the voice,
        // which would otherwise send their states through memory each sample.
        double level = v.level;
        int32_t stage = v.stage;
        zdpdsp::SvfTpt filterLeft = v.filter[0];
        zdpdsp::SvfTpt filterRight = v.filter[1];
        for (int i = 0; i < frames; ++i) {
            switch (stage) {
            case kAttack:
                level = v.attackTarget + (level - v.attackTarget) * v.attackCoef;
                if (level >= 1.0) {
                    level = 1.0;
                    stage = kDecay;
                }
                break;
            case kDecay:
                level = v.decayTarget + (level - v.decayTarget) * v.decayCoef;
                if (double(v.envS) >= level) {
                    if (v.envS <= 1e-5f) {
                        level = 0.0;
                        stage = kIdle;
                    } else {
                        level = v.envS;
                        stage = kSustain;
                    }
                }
                break;
            case kSustain:
                level = v.envS;
                break;
            case kRelease:
                level = v.releaseTarget + (level - v.releaseTarget) * v.releaseCoef;
                if (level <= 0.0) {
                    level = 0.0;
                    stage = kIdle;
                }
                break;
            default:
                level = 0.0;
                break;
            }

            const float amp = float(level) * v.velocityGain;
            left[i] += filterLeft.process(sum[0][i]) * amp;
            right[i] += filterRight.process(sum[1][i]) * amp;
        }
        v.level = level;
        v.stage = stage;
        v.filter[0] = filterLeft;
        v.filter[1] = filterRight;
    }
    for (int i = 0; i < frames; ++i) {
        masterGain += masterStep;
        left[i] = softKnee(left[i] * masterGain);
        right[i] = softKnee(right[i] * masterGain);
    }
}

void Engine::glideTo(Voice& v, float note)
{
    v.targetPitch = note;
    const double blocks = std::max(sampleRate * double(settings.glide) * 0.001 / kControlBlock, 1.0);
    v.glideStep = settings.glide <= 0.0f || v.targetPitch == v.currentPitch
                      ? 1e9f
                      : float(std::abs(double(note) - double(v.currentPitch)) / blocks);
}

void Engine::noteOn(int note, float velocity)
{
    velocity = std::clamp(velocity, 0.0f, 1.0f);
    if (settings.mono) {
        int at = 0;
        for (int i = 0; i < stackCount; ++i)
            if (stack[size_t(i)].note != note)
                stack[size_t(at++)] = stack[size_t(i)];
        stackCount = at;
        if (stackCount == kStackSize) {
            std::copy(stack.begin() + 1, stack.end(), stack.begin());
            --stackCount;
        }
        stack[size_t(stackCount++)] = {note, velocity};
        if (monoVoice >= 0) {
            const auto& entry = allocator.voices[size_t(monoVoice)];
            Voice& v = voices[size_t(monoVoice)];
            if (entry.active && !entry.released && v.active) {
                glideTo(v, float(note));
                lastNote = float(note);
                return;
            }
        }
    }

    const int64_t picked = allocator.noteOn(note, int(127.0f * velocity + 0.5f));
    const int slot = int32_t(uint32_t(uint64_t(picked) & 0xffffffffu));
    if (slot < 0 || slot >= kVoices)
        return;
    Voice& v = voices[size_t(slot)];
    v.note = note;
    v.velocityGain = 0.35f + 0.65f * velocity;
    v.released = false;
    if (v.active && v.stage != kIdle) {
        // A stolen or repeated voice keeps its phases, filters and level:
        // the new attack starts where the old sound is, without a click.
        voiceControl(v, false);
    } else {
        for (auto& p : v.phase)
            p[0] = p[1] = 0.0;
        v.filter[0].reset();
        v.filter[1].reset();
        v.level = 0.0;
        v.currentPitch = settings.glide > 0.0f && lastNote >= 0.0f ? lastNote : float(note);
        v.active = true;
        voiceControl(v, true);
    }
    glideTo(v, float(note));
    v.stage = kAttack;
    if (settings.mono)
        monoVoice = slot;
    lastNote = float(note);
}

void Engine::noteOff(int note)
{
    if (!settings.mono) {
        allocator.noteOff(note, sustainPedal);
        releaseSweep();
        return;
    }
    int at = -1;
    for (int i = 0; i < stackCount; ++i)
        if (stack[size_t(i)].note == note)
            at = i;
    if (at < 0)
        return;
    const bool newest = at == stackCount - 1;
    std::copy(stack.begin() + at + 1, stack.begin() + stackCount, stack.begin() + at);
    --stackCount;
    if (newest && monoVoice >= 0) {
        if (stackCount > 0) {
            const int next = stack[size_t(stackCount - 1)].note;
            glideTo(voices[size_t(monoVoice)], float(next));
            lastNote = float(next);
        } else {
            allocator.noteOff(allocator.voices[size_t(monoVoice)].note, sustainPedal);
        }
    }
    releaseSweep();
}

void Engine::releaseSweep()
{
    for (int i = 0; i < kVoices; ++i) {
        Voice& v = voices[size_t(i)];
        const auto& entry = allocator.voices[size_t(i)];
        if (!v.active || v.released || !entry.active || !entry.released)
            continue;
        if (v.stage != kIdle)
            v.stage = kRelease;
        v.released = true;
        if (monoVoice == i)
            monoVoice = -1;
    }
}

void Engine::pedalUp()
{
    for (auto& entry : allocator.voices)
        if (entry.active && entry.sustained) {
            entry.sustained = false;
            entry.released = true;
        }
    releaseSweep();
}

void Engine::releaseAll(bool modeChange)
{
    stackCount = 0;
    sustainPedal = false;
    for (auto& entry : allocator.voices)
        if (entry.active) {
            entry.sustained = false;
            entry.released = true;
        }
    releaseSweep();
    if (modeChange)
        monoVoice = -1;
}

} // namespace trio
