/*
 * Turns stereo input into early echoes and a late tail from eight modulated delay lines that feed
 * each other. process reads the parameters once a block, builds a new scene when the room's key
 * has moved, and splits the audio into chunks. In a chunk, processChunk fills the ramps and the
 * input ring, readEarlyTaps makes the early signals and the late input, diffuse smears these
 * three, and runLoop runs the lines and mixes the output; each needs the arrays left by the one
 * before. Scene changes are crossfaded over fadeLength_ frames. prepare must come first, as it
 * sizes the buffers.
 */
#include "ReverbDsp.h"

#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdr {

namespace {

using zdpdsp::dbToGain;
using zdpdsp::flush;

// In cycles per second, since prepare divides them by the sample rate. They differ so that the
// lines do not swing in step.
constexpr float kLfoRates[ReverbDsp::kLines] = {0.113f, 0.171f, 0.229f, 0.283f, 0.347f, 0.411f, 0.467f, 0.523f};
constexpr float kAllpassMs[ReverbDsp::kLines] = {1.53f, 2.11f, 2.73f, 3.31f, 1.79f, 2.39f, 2.97f, 3.59f};
// One seed for each of the left, right and late kernels, so their taps fall differently, yet the
// same on each run.
constexpr uint32_t kKernelSeeds[3] = {0x9E3779B9u, 0x7F4A7C15u, 0x2545F491u};

// Power-of-two lengths let a mask wrap an index, negative ones included. A value of 1 or less
// gives 1, and 16808 gives 32768; n must not exceed 2^30.
int powerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

float uniformOf(uint32_t s)
{
    // The top 24 bits fit a float exactly, so the result lies in [0, 1) and cannot round up to 1.
    return float(s >> 8) * (1.0f / 16777216.0f);
}

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

Float4 load4(const float* p)
{
    Float4 v;
    // Copied rather than read through a cast pointer, because the ring runs start at slots that
    // need not be aligned to 16 bytes.
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

void store4(float* p, Float4 v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

Float4 splat(float x)
{
    return Float4{x, x, x, x};
}

// The kit's flush, four at a time.
Float4 flush4(Float4 v)
{
    // Clearing the sign bit gives the magnitude, and the comparison gives a lane of all ones or
    // all zeros to mask the value with. A lane that is not a number compares false and becomes
    // zero too.
    const Int4 bits = (Int4)v & 0x7fffffff;
    return (Float4)((Int4)v & ((Float4)bits >= splat(zdpdsp::kFlushLevel)));
}

// The natural-order (Sylvester) Hadamard matrix over sqrt(8) on eight values
// held as two halves: butterflies of span 1 and 2 within each half, then of
// span 4 across them.
void hadamard4x2(Float4& a, Float4& b)
{
    const Float4 alternate{1.0f, -1.0f, 1.0f, -1.0f};
    const Float4 paired{1.0f, 1.0f, -1.0f, -1.0f};
    // The span of 1 turns a0, a1, a2, a3 into a0+a1, a0-a1, a2+a3, a2-a3; the span of 2 below then
    // adds and subtracts the first and second pair of these.
    a = __builtin_shufflevector(a, a, 0, 0, 2, 2) + __builtin_shufflevector(a, a, 1, 1, 3, 3) * alternate;
    b = __builtin_shufflevector(b, b, 0, 0, 2, 2) + __builtin_shufflevector(b, b, 1, 1, 3, 3) * alternate;
    a = __builtin_shufflevector(a, a, 0, 1, 0, 1) + __builtin_shufflevector(a, a, 2, 3, 2, 3) * paired;
    b = __builtin_shufflevector(b, b, 0, 1, 0, 1) + __builtin_shufflevector(b, b, 2, 3, 2, 3) * paired;
    const Float4 sum = a + b, difference = a - b;
    // 1 / sqrt(8), which keeps the energy: a single 1 comes out as eight values of 0.354 in size,
    // whose squares add up to 1. Without it the feedback would grow on each pass round the loop.
    a = sum * 0.35355338f;
    b = difference * 0.35355338f;
}

} // namespace

float OutputFilter::step(float v, float lowCoeff, float highCoeff)
{
    // The low state is a one-pole low-pass of v; what remains after taking it away is the low
    // cut's output, which the second one-pole then smooths for the high cut. A coefficient is the
    // share of the old state that is kept.
    lowState = flush(v + (lowState - v) * lowCoeff);
    const float hp = v - lowState;
    highState = flush(hp + (highState - hp) * highCoeff);
    return highState;
}

float cutCoefficient(float hz, double sampleRate)
{
    // At 48 kHz, 9000 Hz gives exp(-1.178) = 0.308 and 90 Hz gives 0.988. The limit keeps a cut
    // near 0 Hz below 1, where the state would no longer move at all.
    return std::min(0.9999f, float(std::exp(-2.0 * std::numbers::pi * double(hz) / sampleRate)));
}

void hadamard8(const float (&in)[8], float (&out)[8])
{
    // The loop's own butterflies, so that what is tested is what runs.
    Float4 a = load4(&in[0]), b = load4(&in[4]);
    hadamard4x2(a, b);
    store4(&out[0], a);
    store4(&out[4], b);
}

ReverbDsp::ReverbDsp() : params_(paramTable())
{
    params_.snapshot(target_);
    // These are raw parameter values, decibels included; prepare and settle put gains in the
    // output and dry slots before they are used on audio.
    std::copy(std::begin(target_), std::end(target_), work_);
}

void ReverbDsp::setParameter(uint32_t id, float value)
{
    float stored;
    // Heard from the next process call on, which takes its values from a snapshot.
    params_.set(id, value, stored);
}

float ReverbDsp::lfoRate(int k)
{
    return kLfoRates[k];
}

double ReverbDsp::lfoPhase(int k, uint64_t frames) const
{
    const double phase = 0.125 * k + double(frames) * phaseStep_[size_t(k)];
    return phase - std::floor(phase);
}

float ReverbDsp::modulationOffset(int k) const
{
    return float(std::sin(2.0 * std::numbers::pi * lfoPhase(k, lfoFrames_))) * work_[kModulation] * kModDepthSeconds *
           float(fs_);
}

void ReverbDsp::MirroredRing::size(int atLeast)
{
    const int length = powerOfTwoAtLeast(atLeast);
    mask = length - 1;
    // Twice the ring's length, so that a run of samples starting near the ring's end can be read
    // straight on without wrapping. The tap loops rely on this when they load four at a time.
    data.assign(size_t(2 * length), 0.0f);
    newest = 0;
}

void ReverbDsp::MirroredRing::clear()
{
    std::fill(data.begin(), data.end(), 0.0f);
    newest = 0;
}

void ReverbDsp::prepare(double sampleRate, int)
{
    // A rate of zero or below keeps the rate already held.
    if (sampleRate > 0.0)
        fs_ = sampleRate;
    const float fs = float(fs_);
    // The share of the distance left after one frame, for a time constant of 20 ms: exp(-1/960) =
    // 0.99896 at 48 kHz. The fade length is the same 20 ms, 960 frames.
    smooth_ = float(std::exp(-1.0 / (0.02 * fs_)));
    fadeLength_ = std::max(1, int(0.02 * fs_ + 0.5));
    // One entry more than the fade has frames, so that index fadeLength_ exists and holds 1. The
    // curve is a raised cosine: 0 at the start, 0.5 halfway.
    fadeCurve_.resize(size_t(fadeLength_) + 1);
    for (int i = 0; i <= fadeLength_; ++i)
        fadeCurve_[size_t(i)] = float(0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / double(fadeLength_)));

    // Reads reach as far back as a line of these lengths would let them; a
    // chunk's run and the interpolation's second sample need the rest.
    inputLength_ = int(0.55 * fs_) + 8;
    inputReach_ = std::max(4, inputLength_) - 2;
    input_.size(inputReach_ + 2 + kChunk + 4);
    earlyReach_ = int(0.2 * fs_) + 8 - 2;
    earlySum_.size(earlyReach_ + 2 + kChunk + 4);
    lineLength_ = int(0.35 * fs_) + 8;
    const int lineSlots = powerOfTwoAtLeast(lineLength_);
    lineMask_ = lineSlots - 1;
    // The eight lines are interleaved, line k of a slot at slot * kLines + k. They share one write
    // position, so a frame is stored with two vector writes.
    lines_.assign(size_t(lineSlots) * kLines, 0.0f);
    lfoFrames_ = 0;
    for (int k = 0; k < kLines; ++k) {
        phaseStep_[size_t(k)] = double(kLfoRates[k]) / fs_;
        // The cosine and sine of one frame's turn; runLoop rotates each oscillator by them instead
        // of calling sin for each sample.
        turnCos_[size_t(k)] = float(std::cos(2.0 * std::numbers::pi * phaseStep_[size_t(k)]));
        turnSin_[size_t(k)] = float(std::sin(2.0 * std::numbers::pi * phaseStep_[size_t(k)]));
        // 1.53 ms at 48 kHz is 73.44 samples, stored as 73. At least 1, since a delay of 0 would
        // read the slot that the same frame is about to write.
        allpassDelay_[size_t(k)] = std::max(1, int(fs * kAllpassMs[k] * 0.001f + 0.5f));
    }

    buildKernels();

    const int allpassLength = powerOfTwoAtLeast(*std::max_element(allpassDelay_.begin(), allpassDelay_.end()) + 2);
    allpassMask_ = allpassLength - 1;
    allpass_.assign(size_t(allpassLength) * kLines, 0.0f);

    params_.snapshot(target_);
    work_[kOutput] = dbToGain(target_[kOutput]);
    work_[kDry] = dbToGain(target_[kDry]);
    work_[kDiffusion] = target_[kDiffusion];
    diffusionStage_ = target_[kDiffusion];
    prepared_ = true;
    for (int id : {kRoomWidth, kRoomDepth, kRoomHeight, kDecay, kDamping, kSourceX, kSourceZ, kListenerX, kListenerZ})
        work_[id] = target_[id];
    buildLateScene(late_.now);
    buildFrontScene(front_.now);
    late_.fading = late_.pending = front_.fading = front_.pending = false;
    reset();
}

void ReverbDsp::buildKernels()
{
    // 20 ms, or 960 samples at 48 kHz, and no less than 64 at low rates. The rings are sized from
    // it, so no tap delay may exceed it.
    const int span = std::max(64, int(0.02 * fs_));
    for (MirroredRing& ring : rings_)
        ring.size(span + 2 + kChunk + 4);

    for (int k = 0; k < 3; ++k) {
        DiffKernel& kernel = kernels_[size_t(k)];
        uint32_t s = kKernelSeeds[k];
        double energy = 0.0;
        for (int i = 0; i < kKernelTaps; ++i) {
            const float r1 = uniformOf(s * 1664525u + 1013904223u);
            // The span is cut into kKernelTaps equal parts with one tap at a random place in each,
            // which avoids both bunches and wide gaps. The delay is then held between 1 and the
            // span.
            const int t = int((r1 + float(i)) * float(span) / float(kKernelTaps));
            const int delay = t <= 0 ? 1 : std::min(t, span);
            // The taps fade with distance, to exp(-2.3) = 0.1 at the far end.
            float gain = std::exp(-2.3f * float(delay) / float(span));
            // Unsigned arithmetic wraps, as this generator needs. The new state picks the sign
            // here and places the next tap, so changing the order of the draws changes the
            // reverb's sound.
            s = s * 389569705u + 1196435762u;
            if (uniformOf(s) < 0.5f)
                gain = -gain;
            kernel.delays[i] = delay;
            kernel.gains[i] = gain;
            energy += double(gain) * double(gain);
        }
        // Scales the squared gains to a sum of 1, so the diffused signal is about as loud as the
        // plain one and diffuse can blend the two by power. The energy cannot be zero, as each
        // gain is at least about 0.1 in size.
        const float norm = float(1.0 / std::sqrt(energy));
        for (float& gain : kernel.gains)
            gain *= norm;
    }
}

// Clears what is sounding and keeps the parameters, the kernels and the buffer sizes. The LFO
// frame count is left as it is, so the modulation carries on from where it was.
void ReverbDsp::reset()
{
    input_.clear();
    earlySum_.clear();
    std::fill(lines_.begin(), lines_.end(), 0.0f);
    lineNewest_ = 0;
    dampState_.fill(0.0f);
    hqState_.fill(0.0f);
    hqNext_.fill(0.0f);
    for (MirroredRing& ring : rings_)
        ring.clear();
    std::fill(allpass_.begin(), allpass_.end(), 0.0f);
    allpassIndex_ = 0;
    filterL_ = {};
    filterR_ = {};
    // With nothing left sounding, a crossfade has nothing to hide.
    late_.now = newestLate();
    front_.now = newestFront();
    late_.fading = late_.pending = front_.fading = front_.pending = false;
    // Leaves settle to the next process call, so that parameters set in between also apply at once
    // instead of gliding in from old values.
    settleNext_ = true;
}

void ReverbDsp::settle()
{
    // The lines are silent after a reset, so the room needs no crossfade and
    // the all-passes no priming.
    buildLateScene(late_.now);
    buildFrontScene(front_.now);
    late_.fading = late_.pending = front_.fading = front_.pending = false;
    // The ramps start on their targets, so the first block does not glide. The room values are not
    // in this list because process has copied them just before.
    for (int id : {kEarlyLate, kWidth, kModulation, kMix})
        work_[id] = target_[id];
    work_[kOutput] = dbToGain(target_[kOutput]);
    work_[kDry] = dbToGain(target_[kDry]);
    work_[kDiffusion] = diffusionStage_ = target_[kDiffusion];
}

void ReverbDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (frames < 1)
        return;
    // Before prepare the rings have no size, so the answer is silence.
    if (!prepared_) {
        std::fill(outL, outL + frames, 0.0f);
        std::fill(outR, outR + frames, 0.0f);
        return;
    }
    params_.snapshot(target_);
    // Room values jump to their targets here; the crossfade between two scenes does the smoothing
    // that the other parameters get from their ramps.
    for (int id : {kRoomWidth, kRoomDepth, kRoomHeight, kDecay, kDamping, kSourceX, kSourceZ, kListenerX, kListenerZ})
        work_[id] = target_[id];
    if (settleNext_) {
        settle();
        settleNext_ = false;
    }
    const auto differs = [](const auto& a, const auto& b) {
        // A single entry off by more than 1e-4 is enough for a rebuild; smaller changes keep the
        // present scene.
        for (size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i] - b[i]) > 1e-4f)
                return true;
        return false;
    };
    if (differs(lateKey(), newestLate().key)) {
        // Built into the waiting slot, so the scenes being heard are left alone. A further change
        // overwrites a scene still waiting there, and the latest room wins.
        buildLateScene(late_.waiting);
        late_.pending = true;
    }
    if (differs(frontKey(), newestFront().key)) {
        buildFrontScene(front_.waiting);
        front_.pending = true;
    }
    startFades();

    BlockTargets& t = targets_;
    t.lowCoeff = cutCoefficient(target_[kLowCut], fs_);
    t.highCoeff = cutCoefficient(target_[kHighCut], fs_);
    t.earlyLate = target_[kEarlyLate];
    t.width = target_[kWidth];
    t.mod = target_[kModulation];
    t.mix = target_[kMix];
    t.out = dbToGain(target_[kOutput]);
    t.dry = dbToGain(target_[kDry]);
    t.diffusion = target_[kDiffusion];
    // The ramp only creeps toward its target, so it is set to it once both stages are within 1e-5.
    // A diffusion of 0 then becomes exactly 0, which diffuse needs to skip its work.
    if (std::fabs(work_[kDiffusion] - t.diffusion) <= 1e-5f && std::fabs(diffusionStage_ - t.diffusion) <= 1e-5f)
        work_[kDiffusion] = diffusionStage_ = t.diffusion;

    t.highQuality = ondrel::zdp::isOn(target_[kHighQuality]);

    // The per-frame arrays hold one chunk, so a longer block is cut up and the last piece may be
    // shorter.
    for (int done = 0; done < frames; done += kChunk) {
        const int n = std::min(kChunk, frames - done);
        processChunk(inL + done, inR + done, outL + done, outR + done, n);
    }
}

void ReverbDsp::processChunk(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    const BlockTargets& t = targets_;
    const float step = 1.0f - smooth_;
    float diffusion = work_[kDiffusion], stage = diffusionStage_;
    float earlyLate = work_[kEarlyLate], width = work_[kWidth], mod = work_[kModulation];
    float mix = work_[kMix], outGain = work_[kOutput], dryGain = work_[kDry];
    // The slot that the chunk's first sample is about to take. It has to be read before the pushes
    // below move newest.
    const int first = (input_.newest + 1) & input_.mask;
    for (int n = 0; n < frames; ++n) {
        // Two one-poles in a row, so diffusion sets off gently rather than with a sudden slope:
        // after 20 ms one stage has covered 63 % of a step, the pair 26 %.
        stage += (t.diffusion - stage) * step;
        diffusion += (stage - diffusion) * step;
        if (std::fabs(diffusion - t.diffusion) <= 1e-5f && std::fabs(stage - t.diffusion) <= 1e-5f)
            diffusion = stage = t.diffusion;
        earlyLate += (t.earlyLate - earlyLate) * step;
        width += (t.width - width) * step;
        mod += (t.mod - mod) * step;
        mix += (t.mix - mix) * step;
        outGain += (t.out - outGain) * step;
        dryGain += (t.dry - dryGain) * step;
        diffusionAt_[size_t(n)] = diffusion;
        earlyLateAt_[size_t(n)] = earlyLate;
        widthAt_[size_t(n)] = width;
        modAt_[size_t(n)] = mod;
        mixAt_[size_t(n)] = mix;
        outAt_[size_t(n)] = outGain;
        dryAt_[size_t(n)] = dryGain;

        // A sample that is not a number reads as silence, in the dry path too.
        const float l = std::isfinite(inL[n]) ? inL[n] : 0.0f;
        const float r = std::isfinite(inR[n]) ? inR[n] : 0.0f;
        // The dry input is copied before any output of the chunk is written, so the output buffers
        // may be the input buffers.
        dryL_[size_t(n)] = l;
        dryR_[size_t(n)] = r;
        // Halved, so that equal full-scale channels do not exceed full scale.
        input_.push((l + r) * 0.5f);
    }
    work_[kDiffusion] = diffusion;
    diffusionStage_ = stage;
    work_[kEarlyLate] = earlyLate;
    work_[kWidth] = width;
    work_[kModulation] = mod;
    work_[kMix] = mix;
    work_[kOutput] = outGain;
    work_[kDry] = dryGain;

    readEarlyTaps(first, frames);
    diffuse(frames);
    runLoop(outL, outR, frames);
}

// A linear read `delay` samples before the sample at `from`, clamped to the
// ring's reach as the line it replaces clamped its reads.
float ReverbDsp::readRing(const MirroredRing& ring, int from, float delay, int reach)
{
    // Written so that a delay that is not a number fails the test and becomes 0 instead of an
    // index far outside the ring.
    float d = delay > 0.0f ? delay : 0.0f;
    d = d < float(reach) ? d : float(reach);
    const int i = int(d);
    const float f = d - float(i);
    // A delay of 2.25 takes 0.75 of the sample two back and 0.25 of the one three back. The reach
    // leaves room for that second sample.
    return (1.0f - f) * ring.data[size_t(ring.slot(from, i))] + f * ring.data[size_t(ring.slot(from, i + 1))];
}

void ReverbDsp::sumTaps(const FrontScene& scene, int first, int frames, float* left, float* right) const
{
    // Rounded up to a multiple of four, 13 to 16, for the vector loop. The surplus results are
    // written but not used, so the output arrays need room for them.
    const int padded = (frames + 3) & ~3;
    std::fill(left, left + padded, 0.0f);
    std::fill(right, right + padded, 0.0f);
    const float* in = input_.data.data();
    for (int k = 0; k < scene.tapCount; ++k) {
        const Tap& tp = scene.taps[size_t(k)];
        // A tap's delay is fixed within a scene, so one split into whole and fraction serves the
        // chunk, and the tap becomes a blend of two straight runs, one sample apart.
        float d = std::max(tp.delay + scene.offset, 0.0f);
        d = std::min(d, float(inputReach_));
        const int i = int(d);
        const float f = d - float(i);
        const float* a = in + input_.slot(first, i);
        const float* b = in + input_.slot(first, i + 1);
        const Float4 keep = splat(1.0f - f), take = splat(f), l = splat(tp.left), r = splat(tp.right);
        for (int n = 0; n < padded; n += 4) {
            const Float4 v = keep * load4(a + n) + take * load4(b + n);
            store4(left + n, load4(left + n) + v * l);
            store4(right + n, load4(right + n) + v * r);
        }
    }
}

// The late network's input: the pre-delayed input and a quarter of the
// early sum, which the switch lets skip the pre-delay.
float ReverbDsp::lateInput(const FrontScene& scene, int first, int firstSum, int n) const
{
    return readRing(input_, (first + n) & input_.mask, scene.lateRead, inputReach_) +
           0.25f * readRing(earlySum_, (firstSum + n) & earlySum_.mask, scene.sumRead, earlyReach_);
}

void ReverbDsp::readEarlyTaps(int first, int frames)
{
    sumTaps(front_.now, first, frames, earlyL_.data(), earlyR_.data());
    const bool fading = front_.fading;
    const auto rising = [&](int n) {
        // front_.at moves on only at the end of this method, so the early signals and the late
        // input below get the same weight for the same frame. The added 1 makes the first frame of
        // a fade already move.
        const int at = front_.at + n + 1;
        return at < fadeLength_ ? fadeCurve_[size_t(at)] : 1.0f;
    };
    if (fading) {
        sumTaps(front_.next, first, frames, nextL_.data(), nextR_.data());
        for (int n = 0; n < frames; ++n) {
            const float w = rising(n);
            earlyL_[size_t(n)] = earlyL_[size_t(n)] * (1.0f - w) + nextL_[size_t(n)] * w;
            earlyR_[size_t(n)] = earlyR_[size_t(n)] * (1.0f - w) + nextR_[size_t(n)] * w;
        }
    }

    // The whole chunk is pushed before lateInput reads it, because a short delay in the sum
    // reaches frames of this same chunk.
    for (int n = 0; n < frames; ++n)
        earlySum_.push(earlyL_[size_t(n)] + earlyR_[size_t(n)]);
    // The slot of the chunk's first frame: with newest at 9 and 4 frames it is 6. The mask covers
    // a chunk that wrapped.
    const int firstSum = (earlySum_.newest - frames + 1) & earlySum_.mask;
    for (int n = 0; n < frames; ++n)
        lateIn_[size_t(n)] = lateInput(front_.now, first, firstSum, n);
    if (!fading)
        return;
    for (int n = 0; n < frames; ++n) {
        const float w = rising(n);
        lateIn_[size_t(n)] = lateIn_[size_t(n)] * (1.0f - w) + lateInput(front_.next, first, firstSum, n) * w;
    }
    front_.at += frames;
    // Frames past the fade's end already had the full weight of the next scene, so changing over
    // at the end of the chunk makes no step.
    if (front_.at >= fadeLength_) {
        front_.now = front_.next;
        front_.fading = false;
    }
}

void ReverbDsp::diffuse(int frames)
{
    float* signals[3] = {earlyL_.data(), earlyR_.data(), lateIn_.data()};
    // Filled even with diffusion off, so the kernels have true history to read when it is turned
    // up.
    for (int r = 0; r < 3; ++r)
        for (int n = 0; n < frames; ++n)
            rings_[size_t(r)].push(signals[r][n]);
    if (diffusionAt_[0] <= 0.0f && diffusionAt_[size_t(frames - 1)] <= 0.0f)
        return;

    // Each kernel is a sparse FIR of the undiffused signal; a chunk's frames
    // run side by side, each summing its taps in order.
    const int padded = (frames + 3) & ~3;
    for (int r = 0; r < 3; ++r) {
        const MirroredRing& ring = rings_[size_t(r)];
        const DiffKernel& kernel = kernels_[size_t(r)];
        const int start = (ring.newest - frames + 1) & ring.mask;
        float* sum = sums_[size_t(r)].data();
        std::fill(sum, sum + padded, 0.0f);
        for (int i = 0; i < kKernelTaps; ++i) {
            // Taps read the ring, which holds the undiffused signal, and not signals, which the
            // last loop overwrites.
            const float* from = ring.data.data() + ring.slot(start, kernel.delays[i]);
            const Float4 g = splat(kernel.gains[i]);
            for (int n = 0; n < padded; n += 4)
                store4(sum + n, load4(sum + n) + load4(from + n) * g);
        }
    }
    for (int n = 0; n < frames; ++n) {
        const float amount = diffusionAt_[size_t(n)];
        if (amount <= 0.0f)
            continue;
        // The squares of the two weights add up to 1, which holds the level for signals that are
        // unlike each other: an amount of 0.25 gives 0.5 diffused and 0.866 plain. The max guards
        // the root against an amount a little above 1.
        const float k = std::sqrt(amount), j = std::sqrt(std::max(0.0f, 1.0f - amount));
        for (int r = 0; r < 3; ++r)
            signals[r][n] = j * signals[r][n] + k * sums_[size_t(r)][size_t(n)];
    }
}

void ReverbDsp::runLoop(float* outL, float* outR, int frames)
{
    const BlockTargets& t = targets_;
    const float fs = float(fs_);
    const float modScale = kModDepthSeconds * fs;
    const float lineTop = float(lineLength_ - 4);
    const float lineReach = float(lineLength_ - 2);

    // Seeded in double, the rotation in single precision stays within float
    // rounding of the sine between seeds.
    Float4 sinA = load4(&lfoSin_[0]), sinB = load4(&lfoSin_[4]);
    Float4 cosA = load4(&lfoCos_[0]), cosB = load4(&lfoCos_[4]);
    const auto seed = [&](uint64_t at) {
        for (int k = 0; k < kLines; ++k) {
            const double angle = 2.0 * std::numbers::pi * lfoPhase(k, at);
            (k < 4 ? sinA : sinB)[k & 3] = float(std::sin(angle));
            (k < 4 ? cosA : cosB)[k & 3] = float(std::cos(angle));
        }
    };
    const Float4 turnCosA = load4(&turnCos_[0]), turnCosB = load4(&turnCos_[4]);
    const Float4 turnSinA = load4(&turnSin_[0]), turnSinB = load4(&turnSin_[4]);
    Int4 allpassDelayA{}, allpassDelayB{};
    for (int k = 0; k < 4; ++k) {
        allpassDelayA[k] = allpassDelay_[size_t(k)];
        allpassDelayB[k] = allpassDelay_[size_t(k + 4)];
    }
    const Float4 allpassA = __builtin_convertvector(allpassDelayA, Float4);
    const Float4 allpassB = __builtin_convertvector(allpassDelayB, Float4);
    Float4 dampA = load4(&dampState_[0]), dampB = load4(&dampState_[4]);
    Float4 hqA = load4(&hqState_[0]), hqB = load4(&hqState_[4]);
    Float4 hqNextA = load4(&hqNext_[0]), hqNextB = load4(&hqNext_[4]);
    float* lines = lines_.data();
    float* allpass = allpass_.data();

    // One scene's values four lines abreast.
    struct Lanes {
        Float4 baseA, baseB, feedbackA, feedbackB, gainA, gainB, damp;
        bool allpass;
    };
    const auto lanesOf = [](const LateScene& s) {
        return Lanes{load4(&s.delay[0]), load4(&s.delay[4]), load4(&s.feedback[0]), load4(&s.feedback[4]),
                     load4(&s.gain[0]),  load4(&s.gain[4]),  splat(s.damp),         s.allpass};
    };
    // Local copies of the scenes; when a fade ends inside the loop, now has to be replaced along
    // with late_.now.
    Lanes now = lanesOf(late_.now);
    Lanes next = lanesOf(late_.next);

    // Four lines' reads at `position` samples, linear or through the
    // all-pass interpolators; `lanes` are the lines' places in a frame.
    const Int4 lanesA{0, 1, 2, 3}, lanesB{4, 5, 6, 7};
    const auto readLines = [&](Float4 position, Int4 lanes, Float4& state) {
        Float4 low;
        if (t.highQuality) {
            // A first-order all-pass interpolator with its fraction kept in
            // [0.618, 1.618): a flat magnitude for the moving read.
            position = position < splat(2.0f) ? splat(2.0f) : position;
            position = position > splat(lineTop) ? splat(lineTop) : position;
            // Position 100.3 gives whole 99 and fraction 1.3, and 100.7 gives 100 and 0.7. The
            // coefficient below then stays within 0.236 of zero, so the filter soon forgets the
            // jump when the whole part changes.
            low = position - 0.618f;
        } else {
            position = position > splat(0.0f) ? position : splat(0.0f);
            position = position < splat(lineReach) ? position : splat(lineReach);
            low = position;
        }
        const Int4 whole = __builtin_convertvector(low, Int4);
        const Float4 fraction = position - __builtin_convertvector(whole, Float4);
        // The frame being worked on is stored at the loop's end, so lineNewest_ is still the frame
        // before and position 0 reads one sample back. The mask wraps a negative difference.
        const Int4 nearSlot = ((lineNewest_ - whole) & lineMask_) * kLines + lanes;
        const Int4 farSlot = ((lineNewest_ - whole - 1) & lineMask_) * kLines + lanes;
        Float4 near{}, far{};
        for (int k = 0; k < 4; ++k) {
            near[k] = lines[size_t(nearSlot[k])];
            far[k] = lines[size_t(farSlot[k])];
        }
        if (t.highQuality) {
            const Float4 a = (1.0f - fraction) / (1.0f + fraction);
            state = flush4(a * near + far - a * state);
            return state;
        }
        // The interpolators follow the linear reads, so that switching High
        // Quality on continues from them rather than from a stale or zeroed
        // state.
        state = (1.0f - fraction) * near + fraction * far;
        return state;
    };
    // The eight in-loop all-passes on one frame's reads, coefficient g.
    const auto runAllpasses = [&](Float4& yA, Float4& yB, float apg) {
        Float4 vA{}, vB{};
        for (int k = 0; k < 4; ++k) {
            vA[k] = allpass[size_t(((allpassIndex_ - allpassDelayA[k]) & allpassMask_) * kLines + k)];
            vB[k] = allpass[size_t(((allpassIndex_ - allpassDelayB[k]) & allpassMask_) * kLines + k + 4)];
        }
        const Float4 g = splat(apg);
        // Both the delayed value and the input go into the buffer, and the output takes the stored
        // value back off, which leaves the magnitude flat. With g at 0 this is a plain delay, so
        // the timing does not depend on diffusion.
        const Float4 wA = flush4(g * vA + yA), wB = flush4(g * vB + yB);
        store4(allpass + size_t(allpassIndex_) * kLines, wA);
        store4(allpass + size_t(allpassIndex_) * kLines + 4, wB);
        yA = vA - g * wA;
        yB = vB - g * wB;
    };

    for (int n = 0; n < frames; ++n) {
        const float apg = 0.6f * diffusionAt_[size_t(n)];
        // Moved on here, once a frame, and not in runAllpasses, which reads and writes relative to
        // it.
        if (now.allpass || (late_.fading && next.allpass))
            allpassIndex_ = (allpassIndex_ + 1) & allpassMask_;

        // Tied to the running frame count, not to the start of a chunk, so the host's block sizes
        // do not change where the oscillators are corrected.
        if (lfoFrames_ % kChunk == 0)
            seed(lfoFrames_);
        ++lfoFrames_;
        const Float4 swing = splat(modAt_[size_t(n)] * modScale);
        // Rotation by the angle sums. The new sine is held aside because the cosine still needs
        // the old one. The result belongs to the count just raised, the one modulationOffset
        // reads.
        const Float4 nextSinA = sinA * turnCosA + cosA * turnSinA;
        const Float4 nextSinB = sinB * turnCosB + cosB * turnSinB;
        cosA = cosA * turnCosA - sinA * turnSinA;
        cosB = cosB * turnCosB - sinB * turnSinB;
        sinA = nextSinA;
        sinB = nextSinB;
        Float4 positionA = now.baseA + sinA * swing, positionB = now.baseB + sinB * swing;
        if (now.allpass) {
            // The all-pass adds its own delay to the loop, so the line is read that much earlier
            // and the total stays at the scene's length.
            positionA -= allpassA;
            positionB -= allpassB;
        }
        Float4 oA = readLines(positionA, lanesA, hqA);
        Float4 oB = readLines(positionB, lanesB, hqB);
        Float4 feedbackA = now.feedbackA, feedbackB = now.feedbackB;
        Float4 ginA = now.gainA, ginB = now.gainB, damp = now.damp;

        if (!late_.fading) {
            if (now.allpass)
                runAllpasses(oA, oB, apg);
        } else {
            // The two rooms' reads side by side. Where both run the
            // all-passes they share them; where one does, the all-passes
            // take its reads alone, so that they start primed or end faded
            // out.
            const float w = fadeCurve_[size_t(++late_.at)];
            const Float4 rise = splat(w), fall = splat(1.0f - w);
            Float4 nextA = next.baseA + sinA * swing, nextB = next.baseB + sinB * swing;
            if (next.allpass) {
                nextA -= allpassA;
                nextB -= allpassB;
            }
            Float4 yA = readLines(nextA, lanesA, hqNextA);
            Float4 yB = readLines(nextB, lanesB, hqNextB);
            // The two scenes share one all-pass buffer, which takes one write a frame; running
            // both through it would overwrite the first. Hence the blend goes in when both use it.
            if (now.allpass && next.allpass) {
                oA = oA * fall + yA * rise;
                oB = oB * fall + yB * rise;
                runAllpasses(oA, oB, apg);
            } else {
                if (now.allpass)
                    runAllpasses(oA, oB, apg);
                else if (next.allpass)
                    runAllpasses(yA, yB, apg);
                oA = oA * fall + yA * rise;
                oB = oB * fall + yB * rise;
            }
            feedbackA = feedbackA * fall + next.feedbackA * rise;
            feedbackB = feedbackB * fall + next.feedbackB * rise;
            ginA = ginA * fall + next.gainA * rise;
            ginB = ginB * fall + next.gainB * rise;
            damp = damp * fall + next.damp * rise;
            if (late_.at >= fadeLength_) {
                late_.now = late_.next;
                late_.fading = false;
                now = next;
                // The incoming room's interpolator states move over with it; keeping the old ones
                // would click.
                hqA = hqNextA;
                hqB = hqNextB;
            }
        }

        // The mix is made on copies, as the output below is taken from the unmixed reads.
        Float4 mA = oA, mB = oB;
        hadamard4x2(mA, mB);
        // One-pole damping inside the loop, so high frequencies lose more on each round trip. A
        // damp of 0 passes the mix unchanged.
        dampA = flush4(mA + (dampA - mA) * damp);
        dampB = flush4(mB + (dampB - mB) * damp);
        const float x = lateIn_[size_t(n)];
        // Moved on only after the reads, which count back from the previous frame.
        lineNewest_ = (lineNewest_ + 1) & lineMask_;
        store4(lines + size_t(lineNewest_) * kLines, flush4(ginA * x + dampA * feedbackA));
        store4(lines + size_t(lineNewest_) * kLines + 4, flush4(ginB * x + dampB * feedbackB));

        const Float4 pairs = oA + oB;
        const float lateL = 0.5f * (pairs[0] + pairs[2]);
        const float lateR = 0.5f * (pairs[1] + pairs[3]);
        const float el = earlyLateAt_[size_t(n)];
        const float wetL = earlyL_[size_t(n)] * (1.0f - el) + lateL * el;
        const float wetR = earlyR_[size_t(n)] * (1.0f - el) + lateR * el;
        // Width scales the difference of the channels: 0 gives both sides the same signal, 1
        // leaves them as they were.
        const float mid = (wetL + wetR) * 0.5f, side = (wetL - wetR) * 0.5f * widthAt_[size_t(n)];
        const float l = filterL_.step(mid + side, t.lowCoeff, t.highCoeff);
        const float r = filterR_.step(mid - side, t.lowCoeff, t.highCoeff);
        const float mix = mixAt_[size_t(n)], outGain = outAt_[size_t(n)], dryGain = dryAt_[size_t(n)];
        // The output gain acts on the wet part and the dry gain on the dry part, so neither moves
        // the other. At a mix of 0 just the dry signal is left.
        outL[n] = dryL_[size_t(n)] * (1.0f - mix) * dryGain + l * outGain * mix;
        outR[n] = dryR_[size_t(n)] * (1.0f - mix) * dryGain + r * outGain * mix;
    }
    // The loop worked on local copies; the next chunk continues from these, between two seeds as
    // well.
    store4(&lfoSin_[0], sinA);
    store4(&lfoSin_[4], sinB);
    store4(&lfoCos_[0], cosA);
    store4(&lfoCos_[4], cosB);
    store4(&dampState_[0], dampA);
    store4(&dampState_[4], dampB);
    store4(&hqState_[0], hqA);
    store4(&hqState_[4], hqB);
    store4(&hqNext_[0], hqNextA);
    store4(&hqNext_[4], hqNextB);
}

} // namespace zdr
