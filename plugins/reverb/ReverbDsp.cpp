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

void clearLine(zdpdsp::DelayLine& line)
{
    std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
    line.writeIndex = 0;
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
    // Three butterfly stages give the Sylvester (natural-order) matrix.
    float a[8];
    std::copy(std::begin(in), std::end(in), a);
    for (int span = 1; span < 8; span <<= 1)
        for (int i = 0; i < 8; i += span << 1)
            for (int j = i; j < i + span; ++j) {
                const float x = a[j], y = a[j + span];
                a[j] = x + y;
                a[j + span] = x - y;
            }
    for (int i = 0; i < 8; ++i)
        out[i] = a[i] * 0.35355338f;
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

float ReverbDsp::modulationOffset(int k) const
{
    return std::sin(2.0f * std::numbers::pi_v<float> * phase_[size_t(k)]) * work_[kModulation] * kModDepthSeconds *
           float(fs_);
}

void ReverbDsp::prepare(double sampleRate, int)
{
    if (sampleRate > 0.0)
        fs_ = sampleRate;
    const float fs = float(fs_);
    smooth_ = float(std::exp(-1.0 / (0.02 * fs_)));

    inputLength_ = int(0.55 * fs_) + 8;
    input_.resize(std::max(4, inputLength_));
    earlySum_.resize(int(0.2 * fs_) + 8);
    for (zdpdsp::DelayLine& line : lines_)
        line.resize(int(0.35 * fs_) + 8);
    for (int k = 0; k < kLines; ++k) {
        phase_[size_t(k)] = 0.125f * float(k);
        phaseStep_[size_t(k)] = kLfoRates[k] / fs;
        turnCos_[size_t(k)] = std::cos(2.0 * std::numbers::pi * double(phaseStep_[size_t(k)]));
        turnSin_[size_t(k)] = std::sin(2.0 * std::numbers::pi * double(phaseStep_[size_t(k)]));
        allpassDelay_[size_t(k)] = std::max(1, int(fs * kAllpassMs[k] * 0.001f + 0.5f));
    }

    buildKernels();

    const int allpassLength = powerOfTwoAtLeast(*std::max_element(allpassDelay_.begin(), allpassDelay_.end()) + 2);
    allpassMask_ = allpassLength - 1;
    for (std::vector<float>& buffer : allpass_)
        buffer.assign(size_t(allpassLength), 0.0f);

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
    const int ringLength = powerOfTwoAtLeast(span + 2);
    ringMask_ = ringLength - 1;
    for (std::vector<float>& ring : rings_)
        ring.assign(size_t(ringLength), 0.0f);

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
    clearLine(input_);
    clearLine(earlySum_);
    for (zdpdsp::DelayLine& line : lines_)
        clearLine(line);
    dampState_.fill(0.0f);
    hqState_.fill(0.0f);
    for (std::vector<float>& ring : rings_)
        std::fill(ring.begin(), ring.end(), 0.0f);
    ringIndex_ = 0;
    for (std::vector<float>& buffer : allpass_)
        std::fill(buffer.begin(), buffer.end(), 0.0f);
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

    const float lowCoeff = cutCoefficient(target_[kLowCut], fs_);
    const float highCoeff = cutCoefficient(target_[kHighCut], fs_);

    const float preDelayTarget = 0.001f * target_[kPreDelay] * fs;
    const float earlyLateTarget = target_[kEarlyLate];
    const float widthTarget = target_[kWidth];
    const float modTarget = target_[kModulation];
    const float mixTarget = target_[kMix];
    const float outTarget = dbToGain(target_[kOutput]);
    const float dryTarget = dbToGain(target_[kDry]);
    const float tailTarget = ondrel::zdp::isOn(target_[kTailOnly]) ? 1.0f : 0.0f;
    const float diffTarget = target_[kDiffusion];
    if (std::fabs(work_[kTailOnly] - tailTarget) <= 1e-5f)
        work_[kTailOnly] = tailTarget;
    if (std::fabs(work_[kDiffusion] - diffTarget) <= 1e-5f)
        work_[kDiffusion] = diffTarget;

    const bool highQuality = ondrel::zdp::isOn(target_[kHighQuality]);
    if (highQuality && !hqWasOn_)
        hqState_.fill(0.0f);
    hqWasOn_ = highQuality;

    const float step = 1.0f - smooth_;
    float diffusion = work_[kDiffusion], tail = work_[kTailOnly], preDelay = work_[kPreDelay];
    float earlyLate = work_[kEarlyLate], width = work_[kWidth], mod = work_[kModulation];
    float mix = work_[kMix], outGain = work_[kOutput], dryGain = work_[kDry];
    const float modScale = kModDepthSeconds * fs;
    const bool haveAllpass = !allpass_[0].empty();
    const int lineTop = lines_[0].size - 4;
    // Seeded in double from the block's start phase, the rotation stays
    // within float rounding of the sine over any block.
    double modSin[kLines], modCos[kLines];
    for (int k = 0; k < kLines; ++k) {
        const double angle = 2.0 * std::numbers::pi * double(phase_[size_t(k)]);
        modSin[k] = std::sin(angle);
        modCos[k] = std::cos(angle);
    }

    for (int n = 0; n < frames; ++n) {
        diffusion += (diffTarget - diffusion) * step;
        if (std::fabs(diffusion - diffTarget) <= 1e-5f)
            diffusion = diffTarget;
        tail += (tailTarget - tail) * step;
        preDelay += (preDelayTarget - preDelay) * step;
        earlyLate += (earlyLateTarget - earlyLate) * step;
        width += (widthTarget - width) * step;
        mod += (modTarget - mod) * step;

        // A sample that is not a number reads as silence, in the dry path too.
        const float dryL = std::isfinite(inL[n]) ? inL[n] : 0.0f;
        const float dryR = std::isfinite(inR[n]) ? inR[n] : 0.0f;
        input_.push((dryL + dryR) * 0.5f);

        float eL = 0.0f, eR = 0.0f;
        const float offset = (1.0f - tail) * preDelay;
        for (int t = 0; t < tapCount_; ++t) {
            const Tap& tp = taps_[size_t(t)];
            const float v = input_.readLinear(tp.delay + offset);
            eL += v * tp.left;
            eR += v * tp.right;
        }
        earlySum_.push(eL + eR);
        float x = input_.readLinear(preDelay) + 0.25f * earlySum_.readLinear(tail * preDelay);

        ringIndex_ = (ringIndex_ + 1) & ringMask_;
        rings_[0][size_t(ringIndex_)] = eL;
        rings_[1][size_t(ringIndex_)] = eR;
        rings_[2][size_t(ringIndex_)] = x;
        const bool diffuse = diffusion > 0.0f;
        if (diffuse) {
            const float k = std::sqrt(diffusion), j = std::sqrt(std::max(0.0f, 1.0f - diffusion));
            float* signals[3] = {&eL, &eR, &x};
            for (int r = 0; r < 3; ++r) {
                const DiffKernel& kernel = kernels_[size_t(r)];
                const float* ring = rings_[size_t(r)].data();
                float sum = 0.0f;
                for (int i = 0; i < kKernelTaps; ++i)
                    sum += ring[(ringIndex_ - kernel.delays[i]) & ringMask_] * kernel.gains[i];
                *signals[r] = j * *signals[r] + k * sum;
            }
        }
        const bool allpassOn = diffuse && haveAllpass;
        if (allpassOn)
            allpassIndex_ = (allpassIndex_ + 1) & allpassMask_;
        const float apg = 0.6f * diffusion;

        mix += (mixTarget - mix) * step;
        outGain += (outTarget - outGain) * step;
        dryGain += (dryTarget - dryGain) * step;

        float o[kLines];
        for (int k = 0; k < kLines; ++k) {
            float& phase = phase_[size_t(k)];
            phase += phaseStep_[size_t(k)];
            if (phase >= 1.0f)
                phase -= 1.0f;
            const double s = modSin[k] * turnCos_[size_t(k)] + modCos[k] * turnSin_[size_t(k)];
            modCos[k] = modCos[k] * turnCos_[size_t(k)] - modSin[k] * turnSin_[size_t(k)];
            modSin[k] = s;
            float position = baseDelay_[size_t(k)] + float(s) * mod * modScale;
            if (allpassOn)
                position -= float(allpassDelay_[size_t(k)]);
            const zdpdsp::DelayLine& line = lines_[size_t(k)];
            float y;
            if (highQuality) {
                // A first-order all-pass interpolator with its fraction kept
                // in [0.618, 1.618): a flat magnitude for the moving read.
                position = std::clamp(position, 2.0f, float(lineTop));
                const int i = int(position - 0.618f);
                const float f = position - float(i);
                const float a = (1.0f - f) / (1.0f + f);
                y = flush(a * line.readLinear(float(i)) + line.readLinear(float(i + 1)) - a * hqState_[size_t(k)]);
                hqState_[size_t(k)] = y;
            } else {
                y = line.readLinear(position);
            }
            if (allpassOn) {
                std::vector<float>& buffer = allpass_[size_t(k)];
                const float v = buffer[size_t((allpassIndex_ - allpassDelay_[size_t(k)]) & allpassMask_)];
                const float w = flush(apg * v + y);
                buffer[size_t(allpassIndex_)] = w;
                o[k] = -apg * w + v;
            } else {
                o[k] = y;
            }
        }

        float m[kLines];
        hadamard8(o, m);
        for (int k = 0; k < kLines; ++k) {
            float& s = dampState_[size_t(k)];
            s = flush(m[k] + (s - m[k]) * dampCoeff_);
            const float gin = allpassOn ? lateLevel_ * kInputSigns[k] : 0.35f;
            lines_[size_t(k)].push(flush(gin * x + s * feedback_[size_t(k)]));
        }

        const float lateL = 0.5f * (o[0] + o[2] + o[4] + o[6]);
        const float lateR = 0.5f * (o[1] + o[3] + o[5] + o[7]);
        const float wetL = eL * (1.0f - earlyLate) + lateL * earlyLate;
        const float wetR = eR * (1.0f - earlyLate) + lateR * earlyLate;
        const float mid = (wetL + wetR) * 0.5f, side = (wetL - wetR) * 0.5f * width;
        const float l = filterL_.step(mid + side, lowCoeff, highCoeff);
        const float r = filterR_.step(mid - side, lowCoeff, highCoeff);
        outL[n] = dryL * (1.0f - mix) * dryGain + l * outGain * mix;
        outR[n] = dryR * (1.0f - mix) * dryGain + r * outGain * mix;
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
}

} // namespace zdr
