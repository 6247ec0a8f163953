#include "ReverbDsp.h"

#include "RoomGeometry.h"
#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdr {

namespace {

using zdpdsp::dbToGain;
using zdpdsp::flush;

constexpr float kSpeedOfSound = geom::kSpeedOfSound;
constexpr float kLineRatios[ReverbDsp::kLines] = {0.8123f, 1.0f, 1.1937f, 1.3701f, 1.5119f, 1.7307f, 1.8913f, 2.0731f};
constexpr float kLfoRates[ReverbDsp::kLines] = {0.113f, 0.171f, 0.229f, 0.283f, 0.347f, 0.411f, 0.467f, 0.523f};
constexpr float kAllpassMs[ReverbDsp::kLines] = {1.53f, 2.11f, 2.73f, 3.31f, 1.79f, 2.39f, 2.97f, 3.59f};
// With the all-passes in the loop the lines are fed with alternating signs,
// so that the tail does not start as one correlated burst.
constexpr float kInputSigns[ReverbDsp::kLines] = {1, -1, 1, 1, -1, 1, -1, -1};
constexpr uint32_t kKernelSeeds[3] = {0x9E3779B9u, 0x7F4A7C15u, 0x2545F491u};
constexpr float kModDepthSeconds = 0.0016f;

int powerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

float uniformOf(uint32_t s)
{
    return float(s >> 8) * (1.0f / 16777216.0f);
}

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

Float4 load4(const float* p)
{
    Float4 v;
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
    a = __builtin_shufflevector(a, a, 0, 0, 2, 2) + __builtin_shufflevector(a, a, 1, 1, 3, 3) * alternate;
    b = __builtin_shufflevector(b, b, 0, 0, 2, 2) + __builtin_shufflevector(b, b, 1, 1, 3, 3) * alternate;
    a = __builtin_shufflevector(a, a, 0, 1, 0, 1) + __builtin_shufflevector(a, a, 2, 3, 2, 3) * paired;
    b = __builtin_shufflevector(b, b, 0, 1, 0, 1) + __builtin_shufflevector(b, b, 2, 3, 2, 3) * paired;
    const Float4 sum = a + b, difference = a - b;
    a = sum * 0.35355338f;
    b = difference * 0.35355338f;
}

} // namespace

float OutputFilter::step(float v, float lowCoeff, float highCoeff)
{
    lowState = flush(v + (lowState - v) * lowCoeff);
    const float hp = v - lowState;
    highState = flush(hp + (highState - hp) * highCoeff);
    return highState;
}

float cutCoefficient(float hz, double sampleRate)
{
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
    std::copy(std::begin(target_), std::end(target_), work_);
    std::fill(std::begin(seen_), std::end(seen_), -1e9f);
}

void ReverbDsp::setParameter(uint32_t id, float value)
{
    float stored;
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
    if (sampleRate > 0.0)
        fs_ = sampleRate;
    const float fs = float(fs_);
    smooth_ = float(std::exp(-1.0 / (0.02 * fs_)));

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
    lines_.assign(size_t(lineSlots) * kLines, 0.0f);
    lfoFrames_ = 0;
    for (int k = 0; k < kLines; ++k) {
        phaseStep_[size_t(k)] = double(kLfoRates[k]) / fs_;
        turnCos_[size_t(k)] = float(std::cos(2.0 * std::numbers::pi * phaseStep_[size_t(k)]));
        turnSin_[size_t(k)] = float(std::sin(2.0 * std::numbers::pi * phaseStep_[size_t(k)]));
        allpassDelay_[size_t(k)] = std::max(1, int(fs * kAllpassMs[k] * 0.001f + 0.5f));
    }

    buildKernels();

    const int allpassLength = powerOfTwoAtLeast(*std::max_element(allpassDelay_.begin(), allpassDelay_.end()) + 2);
    allpassMask_ = allpassLength - 1;
    allpass_.assign(size_t(allpassLength) * kLines, 0.0f);

    params_.snapshot(target_);
    work_[kPreDelay] = 0.001f * target_[kPreDelay] * fs;
    work_[kOutput] = dbToGain(target_[kOutput]);
    work_[kDry] = dbToGain(target_[kDry]);
    work_[kTailOnly] = ondrel::zdp::isOn(target_[kTailOnly]) ? 1.0f : 0.0f;
    work_[kDiffusion] = target_[kDiffusion];
    earlyStale_ = true;
    prepared_ = true;
    reset();
    for (int id : {kRoomWidth, kRoomDepth, kRoomHeight, kDecay, kDamping, kSourceX, kSourceZ, kListenerX, kListenerZ})
        work_[id] = target_[id];
    rebuildLateNetwork();
    rebuildEarlyReflections();
}

void ReverbDsp::buildKernels()
{
    const int span = std::max(64, int(0.02 * fs_));
    for (MirroredRing& ring : rings_)
        ring.size(span + 2 + kChunk + 4);

    for (int k = 0; k < 3; ++k) {
        DiffKernel& kernel = kernels_[size_t(k)];
        uint32_t s = kKernelSeeds[k];
        double energy = 0.0;
        for (int i = 0; i < kKernelTaps; ++i) {
            const float r1 = uniformOf(s * 1664525u + 1013904223u);
            const int t = int((r1 + float(i)) * float(span) / float(kKernelTaps));
            const int delay = t <= 0 ? 1 : std::min(t, span);
            float gain = std::exp(-2.3f * float(delay) / float(span));
            s = s * 389569705u + 1196435762u;
            if (uniformOf(s) < 0.5f)
                gain = -gain;
            kernel.delays[i] = delay;
            kernel.gains[i] = gain;
            energy += double(gain) * double(gain);
        }
        const float norm = float(1.0 / std::sqrt(energy));
        for (float& gain : kernel.gains)
            gain *= norm;
    }
}

void ReverbDsp::reset()
{
    input_.clear();
    earlySum_.clear();
    std::fill(lines_.begin(), lines_.end(), 0.0f);
    lineNewest_ = 0;
    dampState_.fill(0.0f);
    hqState_.fill(0.0f);
    for (MirroredRing& ring : rings_)
        ring.clear();
    std::fill(allpass_.begin(), allpass_.end(), 0.0f);
    allpassIndex_ = 0;
    filterL_ = {};
    filterR_ = {};
}

void ReverbDsp::rebuildLateNetwork()
{
    const float w = work_[kRoomWidth], d = work_[kRoomDepth], h = work_[kRoomHeight];
    const float fs = float(fs_);
    const float surface = 2.0f * (w * d + w * h + d * h);
    const float meanFree =
        std::clamp(surface > 0.0f ? 4.0f * w * d * h / surface / kSpeedOfSound : 6.0f / kSpeedOfSound, 0.006f, 0.09f);
    const float diffusion = target_[kDiffusion];
    const float decay = std::max(work_[kDecay], 0.05f);
    const float g = 0.6f * diffusion;
    for (int k = 0; k < kLines; ++k) {
        baseDelay_[size_t(k)] = std::clamp(kLineRatios[k] * meanFree * fs, 8.0f, 0.35f * fs - 8.0f);
        float loop = kLineRatios[k] * meanFree;
        if (diffusion > 0.0f)
            loop += (2.0f * g / (1.0f - g)) * (float(allpassDelay_[size_t(k)]) / fs) * 0.09f;
        feedback_[size_t(k)] = std::min(0.9995f, std::pow(10.0f, -3.0f * loop / decay));
    }
    lateLevel_ = 0.35f * std::pow(10.0f, ((meanFree / 0.0148f - 0.4f) * -0.35f + 1.02f) / 20.0f);
    dampCoeff_ = std::clamp(0.82f * std::min(work_[kDamping], 1.0f), 0.0f, 0.95f);
    builtDiffusion_ = diffusion;
}

void ReverbDsp::rebuildEarlyReflections()
{
    const float w = work_[kRoomWidth], d = work_[kRoomDepth], h = work_[kRoomHeight];
    const float sx = geom::placeOnAxis(work_[kSourceX], w), sz = geom::placeOnAxis(work_[kSourceZ], d);
    const float lx = geom::placeOnAxis(work_[kListenerX], w), lz = geom::placeOnAxis(work_[kListenerZ], d);
    const float rho = geom::reflectionFactor(work_[kDamping]);
    geom::Image images[geom::kImageCount];
    geom::imageSources(w, d, h, sx, sz, images);
    tapCount_ = 0;
    for (const geom::Image& im : images) {
        const float dx = im.x - lx;
        const float dist = std::hypot(dx, im.y, im.z - lz);
        if (!(dist >= 0.05f))
            continue;
        const float delay = float(fs_) * dist / kSpeedOfSound;
        if (delay >= float(inputLength_ - 4))
            continue;
        const float gain = 0.6f * std::pow(rho, float(im.order)) / std::max(dist, 1.0f);
        const float theta = (std::clamp(dx / dist, -1.0f, 1.0f) * 0.5f + 0.5f) * std::numbers::pi_v<float> * 0.5f;
        taps_[size_t(tapCount_++)] = {delay, gain * std::cos(theta), gain * std::sin(theta)};
    }
}

void ReverbDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (frames < 1)
        return;
    if (!prepared_) {
        std::fill(outL, outL + frames, 0.0f);
        std::fill(outR, outR + frames, 0.0f);
        return;
    }
    params_.snapshot(target_);
    const float fs = float(fs_);

    constexpr int kGeometry[7] = {kRoomWidth, kRoomDepth, kRoomHeight, kSourceX, kSourceZ, kListenerX, kListenerZ};
    bool rebuildLate = false;
    for (int i = 0; i < 7; ++i)
        if (std::fabs(target_[kGeometry[i]] - seen_[i]) > 1e-4f) {
            earlyStale_ = true;
            rebuildLate = true;
        }
    if (earlyStale_ || std::fabs(target_[kDecay] - work_[kDecay]) > 1e-4f ||
        std::fabs(target_[kDamping] - work_[kDamping]) > 1e-4f ||
        std::fabs(target_[kDiffusion] - builtDiffusion_) > 1e-4f)
        rebuildLate = true;
    for (int id : kGeometry)
        work_[id] = target_[id];
    work_[kDecay] = target_[kDecay];
    work_[kDamping] = target_[kDamping];
    if (rebuildLate)
        rebuildLateNetwork();
    if (earlyStale_) {
        rebuildEarlyReflections();
        earlyStale_ = false;
    }
    for (int i = 0; i < 7; ++i)
        seen_[i] = target_[kGeometry[i]];

    BlockTargets& t = targets_;
    t.lowCoeff = cutCoefficient(target_[kLowCut], fs_);
    t.highCoeff = cutCoefficient(target_[kHighCut], fs_);
    t.preDelay = 0.001f * target_[kPreDelay] * fs;
    t.earlyLate = target_[kEarlyLate];
    t.width = target_[kWidth];
    t.mod = target_[kModulation];
    t.mix = target_[kMix];
    t.out = dbToGain(target_[kOutput]);
    t.dry = dbToGain(target_[kDry]);
    t.tail = ondrel::zdp::isOn(target_[kTailOnly]) ? 1.0f : 0.0f;
    t.diffusion = target_[kDiffusion];
    if (std::fabs(work_[kTailOnly] - t.tail) <= 1e-5f)
        work_[kTailOnly] = t.tail;
    if (std::fabs(work_[kDiffusion] - t.diffusion) <= 1e-5f)
        work_[kDiffusion] = t.diffusion;

    t.highQuality = ondrel::zdp::isOn(target_[kHighQuality]);
    if (t.highQuality && !hqWasOn_)
        hqState_.fill(0.0f);
    hqWasOn_ = t.highQuality;

    for (int done = 0; done < frames; done += kChunk) {
        const int n = std::min(kChunk, frames - done);
        processChunk(inL + done, inR + done, outL + done, outR + done, n);
    }
}

void ReverbDsp::processChunk(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    const BlockTargets& t = targets_;
    const float step = 1.0f - smooth_;
    float diffusion = work_[kDiffusion], tail = work_[kTailOnly], preDelay = work_[kPreDelay];
    float earlyLate = work_[kEarlyLate], width = work_[kWidth], mod = work_[kModulation];
    float mix = work_[kMix], outGain = work_[kOutput], dryGain = work_[kDry];
    const int first = (input_.newest + 1) & input_.mask;
    for (int n = 0; n < frames; ++n) {
        diffusion += (t.diffusion - diffusion) * step;
        if (std::fabs(diffusion - t.diffusion) <= 1e-5f)
            diffusion = t.diffusion;
        tail += (t.tail - tail) * step;
        preDelay += (t.preDelay - preDelay) * step;
        earlyLate += (t.earlyLate - earlyLate) * step;
        width += (t.width - width) * step;
        mod += (t.mod - mod) * step;
        mix += (t.mix - mix) * step;
        outGain += (t.out - outGain) * step;
        dryGain += (t.dry - dryGain) * step;
        diffusionAt_[size_t(n)] = diffusion;
        tailAt_[size_t(n)] = tail;
        preDelayAt_[size_t(n)] = preDelay;
        earlyLateAt_[size_t(n)] = earlyLate;
        widthAt_[size_t(n)] = width;
        modAt_[size_t(n)] = mod;
        mixAt_[size_t(n)] = mix;
        outAt_[size_t(n)] = outGain;
        dryAt_[size_t(n)] = dryGain;

        // A sample that is not a number reads as silence, in the dry path too.
        const float l = std::isfinite(inL[n]) ? inL[n] : 0.0f;
        const float r = std::isfinite(inR[n]) ? inR[n] : 0.0f;
        dryL_[size_t(n)] = l;
        dryR_[size_t(n)] = r;
        input_.push((l + r) * 0.5f);
    }
    work_[kDiffusion] = diffusion;
    work_[kTailOnly] = tail;
    work_[kPreDelay] = preDelay;
    work_[kEarlyLate] = earlyLate;
    work_[kWidth] = width;
    work_[kModulation] = mod;
    work_[kMix] = mix;
    work_[kOutput] = outGain;
    work_[kDry] = dryGain;

    // The pre-delay read offsets hold still over a chunk whose switch and
    // pre-delay end where they began (their glides are monotonic): the taps
    // then read whole runs. A glide can come to rest a rounding step short
    // of its target, so this asks whether they moved, not whether they
    // arrived.
    const int last = frames - 1;
    const bool steadyOffset = tailAt_[0] == tailAt_[size_t(last)] && preDelayAt_[0] == preDelayAt_[size_t(last)];
    readEarlyTaps(first, frames, steadyOffset);
    diffuse(frames);
    runLoop(outL, outR, frames);
}

// A linear read `delay` samples before the sample at `from`, clamped to the
// ring's reach as the line it replaces clamped its reads.
float ReverbDsp::readRing(const MirroredRing& ring, int from, float delay, int reach)
{
    float d = delay > 0.0f ? delay : 0.0f;
    d = d < float(reach) ? d : float(reach);
    const int i = int(d);
    const float f = d - float(i);
    return (1.0f - f) * ring.data[size_t(ring.slot(from, i))] + f * ring.data[size_t(ring.slot(from, i + 1))];
}

void ReverbDsp::readEarlyTaps(int first, int frames, bool steadyOffset)
{
    const int padded = (frames + 3) & ~3;
    std::fill(earlyL_.begin(), earlyL_.begin() + padded, 0.0f);
    std::fill(earlyR_.begin(), earlyR_.begin() + padded, 0.0f);
    const float* in = input_.data.data();
    if (steadyOffset) {
        const float offset = (1.0f - tailAt_[0]) * preDelayAt_[0];
        for (int k = 0; k < tapCount_; ++k) {
            const Tap& tp = taps_[size_t(k)];
            float d = std::max(tp.delay + offset, 0.0f);
            d = std::min(d, float(inputReach_));
            const int i = int(d);
            const float f = d - float(i);
            const float* a = in + input_.slot(first, i);
            const float* b = in + input_.slot(first, i + 1);
            const Float4 keep = splat(1.0f - f), take = splat(f), left = splat(tp.left), right = splat(tp.right);
            for (int n = 0; n < padded; n += 4) {
                const Float4 v = keep * load4(a + n) + take * load4(b + n);
                store4(&earlyL_[size_t(n)], load4(&earlyL_[size_t(n)]) + v * left);
                store4(&earlyR_[size_t(n)], load4(&earlyR_[size_t(n)]) + v * right);
            }
        }
    } else {
        for (int n = 0; n < frames; ++n) {
            const float offset = (1.0f - tailAt_[size_t(n)]) * preDelayAt_[size_t(n)];
            const int at = (first + n) & input_.mask;
            float l = 0.0f, r = 0.0f;
            for (int k = 0; k < tapCount_; ++k) {
                const Tap& tp = taps_[size_t(k)];
                const float v = readRing(input_, at, tp.delay + offset, inputReach_);
                l += v * tp.left;
                r += v * tp.right;
            }
            earlyL_[size_t(n)] = l;
            earlyR_[size_t(n)] = r;
        }
    }

    // The late network's input: the pre-delayed input and a quarter of the
    // early sum, which the switch lets skip the pre-delay.
    for (int n = 0; n < frames; ++n)
        earlySum_.push(earlyL_[size_t(n)] + earlyR_[size_t(n)]);
    const int firstSum = (earlySum_.newest - frames + 1) & earlySum_.mask;
    for (int n = 0; n < frames; ++n) {
        const float d = preDelayAt_[size_t(n)];
        late_[size_t(n)] =
            readRing(input_, (first + n) & input_.mask, d, inputReach_) +
            0.25f * readRing(earlySum_, (firstSum + n) & earlySum_.mask, tailAt_[size_t(n)] * d, earlyReach_);
    }
}

void ReverbDsp::diffuse(int frames)
{
    float* signals[3] = {earlyL_.data(), earlyR_.data(), late_.data()};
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
    const bool haveAllpass = !allpass_.empty();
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
    const Float4 baseA = load4(&baseDelay_[0]), baseB = load4(&baseDelay_[4]);
    const Float4 feedbackA = load4(&feedback_[0]), feedbackB = load4(&feedback_[4]);
    Int4 allpassA{}, allpassB{};
    for (int k = 0; k < 4; ++k) {
        allpassA[k] = allpassDelay_[size_t(k)];
        allpassB[k] = allpassDelay_[size_t(k + 4)];
    }
    const Float4 signsA = load4(&kInputSigns[0]), signsB = load4(&kInputSigns[4]);
    Float4 dampA = load4(&dampState_[0]), dampB = load4(&dampState_[4]);
    Float4 hqA = load4(&hqState_[0]), hqB = load4(&hqState_[4]);
    const Float4 damp = splat(dampCoeff_);
    float* lines = lines_.data();
    float* allpass = allpass_.data();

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
            low = position - 0.618f;
        } else {
            position = position > splat(0.0f) ? position : splat(0.0f);
            position = position < splat(lineReach) ? position : splat(lineReach);
            low = position;
        }
        const Int4 whole = __builtin_convertvector(low, Int4);
        const Float4 fraction = position - __builtin_convertvector(whole, Float4);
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
        return (1.0f - fraction) * near + fraction * far;
    };

    for (int n = 0; n < frames; ++n) {
        const float diffusion = diffusionAt_[size_t(n)];
        const bool allpassOn = diffusion > 0.0f && haveAllpass;
        if (allpassOn)
            allpassIndex_ = (allpassIndex_ + 1) & allpassMask_;
        const float apg = 0.6f * diffusion;

        if (lfoFrames_ % kChunk == 0)
            seed(lfoFrames_);
        ++lfoFrames_;
        const Float4 swing = splat(modAt_[size_t(n)] * modScale);
        const Float4 nextSinA = sinA * turnCosA + cosA * turnSinA;
        const Float4 nextSinB = sinB * turnCosB + cosB * turnSinB;
        cosA = cosA * turnCosA - sinA * turnSinA;
        cosB = cosB * turnCosB - sinB * turnSinB;
        sinA = nextSinA;
        sinB = nextSinB;
        Float4 positionA = baseA + sinA * swing, positionB = baseB + sinB * swing;
        if (allpassOn) {
            positionA -= __builtin_convertvector(allpassA, Float4);
            positionB -= __builtin_convertvector(allpassB, Float4);
        }
        const Float4 yA = readLines(positionA, lanesA, hqA);
        const Float4 yB = readLines(positionB, lanesB, hqB);

        Float4 oA = yA, oB = yB;
        if (allpassOn) {
            Float4 vA{}, vB{};
            for (int k = 0; k < 4; ++k) {
                vA[k] = allpass[size_t(((allpassIndex_ - allpassA[k]) & allpassMask_) * kLines + k)];
                vB[k] = allpass[size_t(((allpassIndex_ - allpassB[k]) & allpassMask_) * kLines + k + 4)];
            }
            const Float4 g = splat(apg);
            const Float4 wA = flush4(g * vA + yA), wB = flush4(g * vB + yB);
            store4(allpass + size_t(allpassIndex_) * kLines, wA);
            store4(allpass + size_t(allpassIndex_) * kLines + 4, wB);
            oA = vA - g * wA;
            oB = vB - g * wB;
        }

        Float4 mA = oA, mB = oB;
        hadamard4x2(mA, mB);
        dampA = flush4(mA + (dampA - mA) * damp);
        dampB = flush4(mB + (dampB - mB) * damp);
        const float x = late_[size_t(n)];
        const Float4 ginA = allpassOn ? signsA * lateLevel_ : splat(0.35f);
        const Float4 ginB = allpassOn ? signsB * lateLevel_ : splat(0.35f);
        lineNewest_ = (lineNewest_ + 1) & lineMask_;
        store4(lines + size_t(lineNewest_) * kLines, flush4(ginA * x + dampA * feedbackA));
        store4(lines + size_t(lineNewest_) * kLines + 4, flush4(ginB * x + dampB * feedbackB));

        const Float4 pairs = oA + oB;
        const float lateL = 0.5f * (pairs[0] + pairs[2]);
        const float lateR = 0.5f * (pairs[1] + pairs[3]);
        const float el = earlyLateAt_[size_t(n)];
        const float wetL = earlyL_[size_t(n)] * (1.0f - el) + lateL * el;
        const float wetR = earlyR_[size_t(n)] * (1.0f - el) + lateR * el;
        const float mid = (wetL + wetR) * 0.5f, side = (wetL - wetR) * 0.5f * widthAt_[size_t(n)];
        const float l = filterL_.step(mid + side, t.lowCoeff, t.highCoeff);
        const float r = filterR_.step(mid - side, t.lowCoeff, t.highCoeff);
        const float mix = mixAt_[size_t(n)], outGain = outAt_[size_t(n)], dryGain = dryAt_[size_t(n)];
        outL[n] = dryL_[size_t(n)] * (1.0f - mix) * dryGain + l * outGain * mix;
        outR[n] = dryR_[size_t(n)] * (1.0f - mix) * dryGain + r * outGain * mix;
    }
    store4(&lfoSin_[0], sinA);
    store4(&lfoSin_[4], sinB);
    store4(&lfoCos_[0], cosA);
    store4(&lfoCos_[4], cosB);
    store4(&dampState_[0], dampA);
    store4(&dampState_[4], dampB);
    store4(&hqState_[0], hqA);
    store4(&hqState_[4], hqB);
}

} // namespace zdr
