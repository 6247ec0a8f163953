#include "TrioEngine.h"

#include "sine_approx.h"

#include <immintrin.h>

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

using zdpdsp::Float4;
using zdpdsp::Int4;
using zdpdsp::Uint4;

// One sample of wave Wave (1 to 4) at phase t with increment w, with its
// corner or step corrections; the lanes below take it only near a corner or
// step, where the corrections are not 0.
template <int Wave> double correctedWave(double t, double w)
{
    if constexpr (Wave == 1) {
        const double corner = t < 0.5 ? t : t - 1.0;
        return 4.0 * std::abs(t - 0.5) - 1.0 + 8.0 * w * (cornerKernel((t - 0.5) / w) - cornerKernel(corner / w));
    } else if constexpr (Wave == 2) {
        return 2.0 * t - 1.0 - 2.0 * stepAt(t, w);
    } else {
        constexpr double d = Wave == 3 ? 0.5 : 0.25;
        double u = t + 1.0 - d;
        u -= std::floor(u);
        return (t < d ? 1.0 : -1.0) + 2.0 * stepAt(t, w) - 2.0 * stepAt(u, w) - (2.0 * d - 1.0);
    }
}

Float4 magnitude(Float4 x)
{
    return (Float4)((Uint4)x & 0x7fffffffu);
}

// The fraction of a phase that has run on by whole cycles (never negative:
// the increments are), by truncation where floor would be a library call.
double wrapped(double p)
{
    return p - double(int64_t(p));
}

// Each lane's double phase and increment at the start of a run and its
// increment's step, from which sample i's exact phase and increment follow.
struct Track {
    double phase[4], inc[4], step[4];
};

// The lanes in `near` take the corrected sample, at the phase and increment
// a double accumulator would hold after i samples (the lanes' own phases may
// be a few single-precision steps off, which near a step would show); out of
// line, as it runs for a few samples a cycle only.
template <int Wave> [[gnu::noinline]] Float4 corrected(Float4 y, const Track& track, int i, int near)
{
    for (int j = 0; j < 4; ++j)
        if (near & (1 << j)) {
            const double p = track.phase[j] + i * track.inc[j] + track.step[j] * (0.5 * i * (i + 1));
            y[j] = float(correctedWave<Wave>(wrapped(p), track.inc[j] + (i + 1) * track.step[j]));
        }
    return y;
}

// Four lanes of wave Wave at phases t with increments w. Away from corners
// and steps (all but about 4w of a cycle) the corrections are 0 and the wave
// is its plain segment; a lane near one takes the corrected sample. The sine
// is the kit's polynomial (within 2.5e-7 of sin).
template <int Wave> Float4 waveLanes(Float4 t, Float4 w, Uint4& noise, float noiseScale, const Track& track, int i)
{
    if constexpr (Wave == 0) {
        return zdpdsp::sineCycleApprox(t);
    } else if constexpr (Wave == 5) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return __builtin_convertvector((Int4)noise, Float4) * noiseScale;
    } else {
        Float4 y;
        Int4 near;
        if constexpr (Wave == 1) {
            y = 4.0f * magnitude(t - 0.5f) - 1.0f;
            near = (t < w) | (t > 1.0f - w) | (magnitude(t - 0.5f) < w);
        } else if constexpr (Wave == 2) {
            y = 2.0f * t - 1.0f;
            near = (t < w + w) | (t > 1.0f - (w + w));
        } else {
            constexpr float d = Wave == 3 ? 0.5f : 0.25f;
            y = (t < d ? Float4{} + 1.0f : Float4{} - 1.0f) - (2.0f * d - 1.0f);
            near = (t < w + w) | (t > 1.0f - (w + w)) | (magnitude(t - d) < w + w);
        }
        const int lanes = _mm_movemask_ps(__m128(near));
        return lanes ? corrected<Wave>(y, track, i, lanes) : y;
    }
}

// Where a run of n samples leaves an increment and its phase, in closed form:
// the increment takes its n steps and the phase moves by their sum.
void advance(double& phase, double& inc, double step, int n)
{
    phase = wrapped(phase + n * inc + step * (0.5 * n * (n + 1)));
    inc += n * step;
}

// Up to four voices side by side, one per lane; the lanes past `count` stay
// silent (zero gains, increments, coefficients and amplitudes); noise
// samples are scaled by the engine's `noiseScale`.
struct Group {
    Engine::Voice* voice[4];
    int count;
    float noiseScale;
};

// Oscillator k of a group over a run, added into both channel sums: the
// increments and gains take their steps, then the samples, then the phases
// move. A lane without spread gives sample B = sample A, and its phase B
// follows A. The lanes run the phases in single precision within the run;
// each voice keeps its double phase and increment, moved in closed form.
template <int Wave, bool Spread>
void oscillatorLanes(const Group& g, int k, Float4* sumLeft, Float4* sumRight, int frames)
{
    Float4 phaseA{}, phaseB{}, incA{}, incB{}, incStepA{}, incStepB{};
    Float4 gainLeft{}, gainRight{}, gainStepLeft{}, gainStepRight{};
    Uint4 noiseA{}, noiseB{};
    Int4 spreadOn{};
    Track trackA{}, trackB{};
    for (int j = 0; j < g.count; ++j) {
        const Engine::Voice& v = *g.voice[j];
        trackA.phase[j] = v.phase[k][0];
        trackB.phase[j] = v.phase[k][1];
        trackA.inc[j] = v.inc[k][0];
        trackB.inc[j] = v.inc[k][1];
        trackA.step[j] = v.incStep[k][0];
        trackB.step[j] = v.incStep[k][1];
        phaseA[j] = float(v.phase[k][0]);
        phaseB[j] = float(v.phase[k][1]);
        incA[j] = float(v.inc[k][0]);
        incB[j] = float(v.inc[k][1]);
        incStepA[j] = float(v.incStep[k][0]);
        incStepB[j] = float(v.incStep[k][1]);
        gainLeft[j] = v.gain[k][0];
        gainRight[j] = v.gain[k][1];
        gainStepLeft[j] = v.gainStep[k][0];
        gainStepRight[j] = v.gainStep[k][1];
        noiseA[j] = v.noise[0];
        noiseB[j] = v.noise[1];
        spreadOn[j] = v.spreadOn[k] ? -1 : 0;
    }
    const Uint4 noiseBefore = noiseB;
    for (int i = 0; i < frames; ++i) {
        incA += incStepA;
        incB += incStepB;
        gainLeft += gainStepLeft;
        gainRight += gainStepRight;
        const Float4 a = waveLanes<Wave>(phaseA, incA, noiseA, g.noiseScale, trackA, i);
        Float4 b = a;
        if constexpr (Spread) {
            b = spreadOn ? waveLanes<Wave>(phaseB, incB, noiseB, g.noiseScale, trackB, i) : a;
            phaseB += incB;
            phaseB = phaseB >= 1.0f ? phaseB - 1.0f : phaseB;
        }
        sumLeft[i] += a * gainLeft;
        sumRight[i] += b * gainRight;
        phaseA += incA;
        phaseA = phaseA >= 1.0f ? phaseA - 1.0f : phaseA;
    }
    noiseB = spreadOn ? noiseB : noiseBefore;
    for (int j = 0; j < g.count; ++j) {
        Engine::Voice& v = *g.voice[j];
        v.gain[k][0] = gainLeft[j];
        v.gain[k][1] = gainRight[j];
        if constexpr (Wave == 5) {
            v.noise[0] = noiseA[j];
            v.noise[1] = noiseB[j];
        }
    }
}

// Oscillator k of every voice of the group over a run. When no lane sounds
// it (gains 0 and not moving) only the phases and increments run on.
template <int Wave> void oscillatorLanes(const Group& g, int k, Float4* sumLeft, Float4* sumRight, int frames)
{
    bool play = false, spread = false;
    for (int j = 0; j < g.count; ++j) {
        const Engine::Voice& v = *g.voice[j];
        play = play || v.gain[k][0] != 0.0f || v.gain[k][1] != 0.0f || v.gainStep[k][0] != 0.0f ||
               v.gainStep[k][1] != 0.0f;
        spread = spread || v.spreadOn[k];
    }
    if (play) {
        if (spread)
            oscillatorLanes<Wave, true>(g, k, sumLeft, sumRight, frames);
        else
            oscillatorLanes<Wave, false>(g, k, sumLeft, sumRight, frames);
    }
    for (int j = 0; j < g.count; ++j) {
        Engine::Voice& v = *g.voice[j];
        advance(v.phase[k][0], v.inc[k][0], v.incStep[k][0], frames);
        advance(v.phase[k][1], v.inc[k][1], v.incStep[k][1], frames);
        if (!v.spreadOn[k])
            v.phase[k][1] = v.phase[k][0];
    }
}

// A voice's envelope over a run, sample by sample in double, each stage's
// loop chosen once; lane j of `amp` takes level x velocity gain.
void envelopeRun(Engine::Voice& v, Float4* amp, int j, int frames)
{
    double level = v.level;
    int32_t stage = v.stage;
    const float velocity = v.velocityGain;
    int i = 0;
    while (i < frames) {
        switch (stage) {
        case Engine::kAttack: {
            const double target = v.attackTarget, coef = v.attackCoef;
            for (; i < frames; ++i) {
                level = target + (level - target) * coef;
                if (level >= 1.0) {
                    level = 1.0;
                    stage = Engine::kDecay;
                    amp[i++][j] = velocity;
                    break;
                }
                amp[i][j] = float(level) * velocity;
            }
            break;
        }
        case Engine::kDecay: {
            const double target = v.decayTarget, coef = v.decayCoef, sustain = double(v.envS);
            for (; i < frames; ++i) {
                level = target + (level - target) * coef;
                if (sustain >= level) {
                    const bool ends = v.envS <= 1e-5f;
                    level = ends ? 0.0 : sustain;
                    stage = ends ? Engine::kIdle : Engine::kSustain;
                    amp[i++][j] = float(level) * velocity;
                    break;
                }
                amp[i][j] = float(level) * velocity;
            }
            break;
        }
        case Engine::kSustain:
            level = v.envS;
            for (; i < frames; ++i)
                amp[i][j] = float(level) * velocity;
            break;
        case Engine::kRelease: {
            const double target = v.releaseTarget, coef = v.releaseCoef;
            for (; i < frames; ++i) {
                level = target + (level - target) * coef;
                if (level <= 0.0) {
                    level = 0.0;
                    stage = Engine::kIdle;
                    amp[i++][j] = 0.0f;
                    break;
                }
                amp[i][j] = float(level) * velocity;
            }
            break;
        }
        default:
            level = 0.0;
            for (; i < frames; ++i)
                amp[i][j] = 0.0f;
            break;
        }
    }
    v.level = level;
    v.stage = stage;
}

Float4 flushed(Float4 x)
{
    return magnitude(x) < zdpdsp::SvfTpt::kFlush ? Float4{} : x;
}

// Both channels' filters of a group over a run, scaled by each lane's
// envelope and added into the lane sums. Mode is the filters' mode when every
// lane has the same; otherwise (-1: a voice started since the last control
// update after a change of type) each lane takes its own.
template <int Mode>
void filterLanes(const Group& g, const Float4* inLeft, const Float4* inRight, const Float4* amp, Float4* outLeft,
                 Float4* outRight, int frames)
{
    Float4 a1[2]{}, a2[2]{}, a3[2]{}, k[2]{}, s1[2]{}, s2[2]{};
    Int4 band[2]{}, high[2]{};
    for (int j = 0; j < g.count; ++j)
        for (int c = 0; c < 2; ++c) {
            const zdpdsp::SvfTpt& f = g.voice[j]->filter[c];
            a1[c][j] = f.a1;
            a2[c][j] = f.a2;
            a3[c][j] = f.a3;
            k[c][j] = f.k;
            s1[c][j] = f.ic1eq;
            s2[c][j] = f.ic2eq;
            band[c][j] = f.mode == zdpdsp::SvfTpt::kBandPass ? -1 : 0;
            high[c][j] = f.mode == zdpdsp::SvfTpt::kHighPass ? -1 : 0;
        }
    for (int i = 0; i < frames; ++i) {
        const Float4 x[2] = {inLeft[i], inRight[i]};
        Float4 y[2];
        for (int c = 0; c < 2; ++c) {
            const Float4 e = x[c] - s2[c];
            const Float4 bp = a1[c] * s1[c] + a2[c] * e;
            const Float4 lp = s2[c] + a2[c] * s1[c] + a3[c] * e;
            s1[c] = flushed(2.0f * bp - s1[c]);
            s2[c] = flushed(2.0f * lp - s2[c]);
            if constexpr (Mode == zdpdsp::SvfTpt::kLowPass)
                y[c] = lp;
            else if constexpr (Mode == zdpdsp::SvfTpt::kBandPass)
                y[c] = bp;
            else if constexpr (Mode == zdpdsp::SvfTpt::kHighPass)
                y[c] = x[c] - k[c] * bp - lp;
            else
                y[c] = band[c] ? bp : (high[c] ? x[c] - k[c] * bp - lp : lp);
        }
        outLeft[i] += y[0] * amp[i];
        outRight[i] += y[1] * amp[i];
    }
    for (int j = 0; j < g.count; ++j)
        for (int c = 0; c < 2; ++c) {
            zdpdsp::SvfTpt& f = g.voice[j]->filter[c];
            f.ic1eq = s1[c][j];
            f.ic2eq = s2[c][j];
        }
}

void filterLanes(const Group& g, const Float4* inLeft, const Float4* inRight, const Float4* amp, Float4* outLeft,
                 Float4* outRight, int frames)
{
    int mode = g.voice[0]->filter[0].mode;
    for (int j = 0; j < g.count; ++j)
        for (const zdpdsp::SvfTpt& f : g.voice[j]->filter)
            if (f.mode != mode)
                mode = -1;
    switch (mode) {
    case zdpdsp::SvfTpt::kLowPass:
        filterLanes<zdpdsp::SvfTpt::kLowPass>(g, inLeft, inRight, amp, outLeft, outRight, frames);
        break;
    case zdpdsp::SvfTpt::kBandPass:
        filterLanes<zdpdsp::SvfTpt::kBandPass>(g, inLeft, inRight, amp, outLeft, outRight, frames);
        break;
    case zdpdsp::SvfTpt::kHighPass:
        filterLanes<zdpdsp::SvfTpt::kHighPass>(g, inLeft, inRight, amp, outLeft, outRight, frames);
        break;
    default:
        filterLanes<-1>(g, inLeft, inRight, amp, outLeft, outRight, frames);
        break;
    }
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
    noiseScale = float(std::sqrt(sampleRate / 48000.0)) * 0x1p-31f;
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
    // The active voices four abreast, in voice order; each lane of the
    // channel sums holds its own voices' share until the end of the run.
    Float4 out[2][kControlBlock] = {};
    Group g{};
    g.noiseScale = noiseScale;
    for (int next = 0; next < kVoices;) {
        g.count = 0;
        for (; next < kVoices && g.count < 4; ++next)
            if (voices[size_t(next)].active)
                g.voice[g.count++] = &voices[size_t(next)];
        if (g.count == 0)
            break;
        Float4 sum[2][kControlBlock] = {};
        for (int k = 0; k < 3; ++k) {
            switch (settings.osc[size_t(k)].wave) {
            case 1:
                oscillatorLanes<1>(g, k, sum[0], sum[1], frames);
                break;
            case 2:
                oscillatorLanes<2>(g, k, sum[0], sum[1], frames);
                break;
            case 3:
                oscillatorLanes<3>(g, k, sum[0], sum[1], frames);
                break;
            case 4:
                oscillatorLanes<4>(g, k, sum[0], sum[1], frames);
                break;
            case 5:
                oscillatorLanes<5>(g, k, sum[0], sum[1], frames);
                break;
            default:
                oscillatorLanes<0>(g, k, sum[0], sum[1], frames);
                break;
            }
        }
        Float4 amp[kControlBlock] = {};
        for (int j = 0; j < g.count; ++j)
            envelopeRun(*g.voice[j], amp, j, frames);
        filterLanes(g, sum[0], sum[1], amp, out[0], out[1], frames);
    }
    for (int i = 0; i < frames; ++i) {
        masterGain += masterStep;
        const Float4 l = out[0][i], r = out[1][i];
        left[i] = softKnee((l[0] + l[1] + l[2] + l[3]) * masterGain);
        right[i] = softKnee((r[0] + r[1] + r[2] + r[3]) * masterGain);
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
            auto& entry = allocator.voices[size_t(monoVoice)];
            Voice& v = voices[size_t(monoVoice)];
            if (entry.active && !entry.released && v.active) {
                // A key is down again: the pedal no longer holds this voice alone.
                entry.sustained = false;
                glideTo(v, float(note));
                lastNote = float(note);
                return;
            }
        }
    } else {
        // A key struck again while its voice still sounds for it restarts that
        // voice (the allocator retriggers the key's released entry), so one
        // note-off ends the key.
        for (auto& entry : allocator.voices)
            if (entry.active && !entry.released && entry.note == note)
                entry.released = true;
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
