#include "LimiterDsp.h"

#include "dynamics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace zdl {
namespace {

using ondrel::zdp::isOn;

// Gains never fall below -120 dB; key peaks at or below it are silence.
constexpr float kMinGain = 0.000001f;
constexpr float kTiny = 1e-20f;
// At or below this the key high-pass is off (the default 20 Hz included).
constexpr float kKeyHpfOffHz = 21.0f;
constexpr double kClipWindowSeconds = 0.03;
constexpr double kLevellerRiseSeconds = 0.15;
constexpr double kFrameSeconds = 0.0015;
constexpr double kFallbackRate = 44100.0;
constexpr double kHighestRate = 768000.0;

float tinyToZero(float v)
{
    return std::fabs(v) < kTiny ? 0.0f : v;
}

uint64_t packFrame(float peak, float gain)
{
    return uint64_t(std::bit_cast<uint32_t>(peak)) | uint64_t(std::bit_cast<uint32_t>(gain)) << 32;
}

LimiterDsp::ScopeFrame unpackFrame(uint64_t bits)
{
    return {std::bit_cast<float>(uint32_t(bits)), std::bit_cast<float>(uint32_t(bits >> 32))};
}

// Delay lines and window cover the 30 ms Clip window at any rate.
int capacityFor(double sampleRate)
{
    return int(std::ceil(kClipWindowSeconds * sampleRate)) + 2;
}

} // namespace

LimiterDsp::LimiterDsp() : params_(paramTable())
{
    for (int c = 0; c < 2; ++c) {
        meterIn_[c].store(0.0f, std::memory_order_relaxed);
        meterOut_[c].store(0.0f, std::memory_order_relaxed);
    }
}

void LimiterDsp::setParameter(uint32_t id, float value)
{
    if (!std::isfinite(value))
        return;
    if (id == kSidechain)
        value = std::round(value);
    else if (id == kAutoRelease || id == kStyle)
        value = isOn(value) ? 1.0f : 0.0f;
    float stored;
    params_.set(id, value, stored);
}

float LimiterDsp::getParameter(uint32_t id) const
{
    return params_.get(id);
}

int LimiterDsp::sidechainSource() const
{
    return int(param(kSidechain));
}

int LimiterDsp::capacity() const
{
    return capacityFor(sampleRate_);
}

int LimiterDsp::lookaheadRequest() const
{
    return std::max(1, zdpdsp::msToFrames(param(kLookahead), sampleRate_));
}

int LimiterDsp::latencySamples() const
{
    if (isOn(param(kStyle)))
        return 0;
    return std::min(lookaheadRequest(), capacity() - 1);
}

void LimiterDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    sampleRate_ = sampleRate > 0.0 && std::isfinite(sampleRate) ? std::min(sampleRate, kHighestRate) : kFallbackRate;
    levelCoef_ = float(std::exp(-1.0 / (kLevellerRiseSeconds * sampleRate_)));
    const auto n = size_t(capacity());
    delayL_.assign(n, 0.0f);
    delayR_.assign(n, 0.0f);
    window_.assign(n, 1.0f);
    order_.assign(n, 0u);
    frameSamples_ = std::clamp(int32_t(kFrameSeconds * sampleRate_), 16, 512);
    builtRequest_ = -1;
    builtStyle_ = -1;
    builtClipRequest_ = -1;
    reset();
}

void LimiterDsp::reset()
{
    std::fill(delayL_.begin(), delayL_.end(), 0.0f);
    std::fill(delayR_.begin(), delayR_.end(), 0.0f);
    std::fill(window_.begin(), window_.end(), 1.0f);
    pos_ = 0;
    clearQueue();
    gain_ = lastGain_ = 1.0f;
    levelEnv_ = 0.0f;
    keyLow_[0] = keyLow_[1] = 0.0f;
    frameCount_ = 0;
    framePeak_ = 0.0f;
    frameGain_ = 1.0f;
    scopeFloor_.store(scopeWrite_.load(std::memory_order_relaxed), std::memory_order_release);
    publish(Peaks{});
}

void LimiterDsp::clearQueue()
{
    queueFront_ = 0;
    queueSize_ = 0;
}

float LimiterDsp::slideMin(float v)
{
    const auto n = uint32_t(order_.size());
    const auto slot = uint32_t(pos_);
    // The slot being overwritten is the oldest, so it can only be the front.
    if (queueSize_ > 0 && order_[queueFront_] == slot) {
        queueFront_ = queueFront_ + 1 == n ? 0 : queueFront_ + 1;
        --queueSize_;
    }
    window_[slot] = v;
    while (queueSize_ > 0) {
        uint32_t back = queueFront_ + queueSize_ - 1;
        back = back >= n ? back - n : back;
        if (window_[order_[back]] < v)
            break;
        --queueSize_;
    }
    uint32_t end = queueFront_ + queueSize_;
    order_[end >= n ? end - n : end] = slot;
    ++queueSize_;
    return window_[order_[queueFront_]];
}

float LimiterDsp::releaseCoefficient(const Block& b) const
{
    double t = std::max(double(b.releaseMs), 1.0);
    if (b.autoRelease) {
        // Twice as slow as set near unity, up to three times as fast under
        // deep reduction.
        const float depth = 1.0f - std::clamp(lastGain_, 0.0f, 1.0f);
        const double f = depth < 0.0f ? 2.0 : 2.0 - 1.667 * std::min(double(depth), 1.0);
        t *= std::clamp(f, 0.33, 2.0);
    }
    const double n = t * 0.001 * sampleRate_;
    return n < 1.0 ? 0.0f : float(std::exp(-1.0 / n));
}

LimiterDsp::Block LimiterDsp::blockValues() const
{
    Block b;
    b.gIn = zdpdsp::dbToGain(param(kInput));
    b.gOut = zdpdsp::dbToGain(param(kOutput));
    b.ceiling = zdpdsp::dbToGain(param(kCeiling));
    b.threshold = zdpdsp::dbToGain(param(kThreshold));
    b.releaseMs = param(kRelease);
    b.autoRelease = isOn(param(kAutoRelease));
    const float hpf = param(kKeyHpf);
    b.keyCoef = hpf > kKeyHpfOffHz ? float(std::exp(-2.0 * std::numbers::pi * hpf / sampleRate_)) : 0.0f;
    return b;
}

void LimiterDsp::keyFilter(float& kL, float& kR, float a)
{
    if (a <= 0.0f)
        return;
    float* k[2] = {&kL, &kR};
    for (int c = 0; c < 2; ++c) {
        keyLow_[c] = tinyToZero(a * keyLow_[c] + (1.0f - a) * *k[c]);
        *k[c] -= keyLow_[c];
    }
}

void LimiterDsp::process(const float* const* in, float* const* out, const float* const* sidechain, int frames)
{
    if (!in || !out || frames < 1 || !in[0] || !out[0] || window_.empty())
        return;
    const float* inL = in[0];
    const float* inR = in[1] ? in[1] : in[0];
    float* outL = out[0];
    float* outR = out[1];
    const float* scL = sidechain && sidechain[0] ? sidechain[0] : nullptr;
    const float* scR = scL && sidechain[1] ? sidechain[1] : scL;
    const bool scopeOn = scopeWanted_.load(std::memory_order_relaxed);
    if (!scopeOn) {
        // A scope frame begun before the editor went is never finished.
        frameCount_ = 0;
        framePeak_ = 0.0f;
        frameGain_ = 1.0f;
    }
    scopeOn_ = scopeOn;
    if (isOn(param(kStyle)))
        processClip(inL, inR, outL, outR, scL, scR, frames);
    else
        processBrickwall(inL, inR, outL, outR, scL, scR, frames);
}

void LimiterDsp::rebuildWindow(int request)
{
    const int d = std::min(request, int(window_.size()) - 1);
    windowLen_ = d + 1;
    attackCoef_ = float(1.0 - std::exp(-1.0 / std::max(1.0, d / 5.0)));
    std::fill(delayL_.begin(), delayL_.end(), 0.0f);
    std::fill(delayR_.begin(), delayR_.end(), 0.0f);
    std::fill(window_.begin(), window_.end(), 1.0f);
    pos_ = 0;
    clearQueue();
    gain_ = 1.0f;
    builtRequest_ = request;
    builtStyle_ = 0;
}

void LimiterDsp::rebuildClipWindow(int request)
{
    const int w = std::min(request, int(window_.size()) - 1);
    windowLen_ = w + 1;
    std::fill(window_.begin(), window_.end(), 0.0f);
    pos_ = 0;
    clearQueue();
    gain_ = 1.0f;
    levelEnv_ = 0.0f;
    builtClipRequest_ = request;
    builtStyle_ = 1;
    // A return to Brickwall rebuilds its window, clearing the delay lines.
    builtRequest_ = -1;
}

void LimiterDsp::processBrickwall(const float* inL, const float* inR, float* outL, float* outR, const float* scL,
                                  const float* scR, int frames)
{
    const Block b = blockValues();
    const float target = std::min(b.ceiling, b.threshold);
    const int request = lookaheadRequest();
    if (request != builtRequest_ || builtStyle_ != 0)
        rebuildWindow(request);

    Peaks block;
    for (int i = 0; i < frames; ++i) {
        const float xL = inL[i] * b.gIn;
        const float xR = inR[i] * b.gIn;
        float kL = scL ? scL[i] : xL;
        float kR = scL ? scR[i] : xR;
        keyFilter(kL, kR, b.keyCoef);
        const float p = std::max(std::fabs(kL), std::fabs(kR));
        const float v = p > target && p > kMinGain ? target / p : 1.0f;
        const float m = slideMin(v);

        float g = gain_;
        // A gain already at its target needs no release step, and skipping it
        // spares the exponential the automatic release costs per sample.
        if (m < g)
            g = std::max(g + (m - g) * attackCoef_, m);
        else if (m > g)
            g = tinyToZero(m + (g - m) * releaseCoefficient(b));
        g = std::clamp(g, kMinGain, 1.0f);
        gain_ = lastGain_ = g;

        const int next = pos_ + 1 == windowLen_ ? 0 : pos_ + 1;
        const float yL = delayL_[size_t(next)];
        const float yR = delayR_[size_t(next)];
        delayL_[size_t(pos_)] = xL;
        delayR_[size_t(pos_)] = xR;
        pos_ = next;

        float unheard;
        writeFrame(g, yL, yR, xL, xR, b, outL[i], outR ? outR[i] : unheard, block);
    }
    publish(block);
}

void LimiterDsp::processClip(const float* inL, const float* inR, float* outL, float* outR, const float* scL,
                             const float* scR, int frames)
{
    const Block b = blockValues();
    const int request = std::max(1, int(std::lround(kClipWindowSeconds * sampleRate_)));
    if (builtStyle_ != 1 || request != builtClipRequest_)
        rebuildClipWindow(request);

    Peaks block;
    for (int i = 0; i < frames; ++i) {
        const float xL = inL[i] * b.gIn;
        const float xR = inR[i] * b.gIn;
        float kL = scL ? scL[i] : xL;
        float kR = scL ? scR[i] : xR;
        keyFilter(kL, kR, b.keyCoef);
        // The window holds negated peaks, so its minimum is the largest peak.
        const float peak = -slideMin(-std::max(std::fabs(kL), std::fabs(kR)));
        pos_ = pos_ + 1 == windowLen_ ? 0 : pos_ + 1;

        if (peak != levelEnv_) {
            const float coef = peak > levelEnv_ ? levelCoef_ : releaseCoefficient(b);
            levelEnv_ = tinyToZero(peak + (levelEnv_ - peak) * coef);
        }
        const float g = levelEnv_ > b.threshold ? b.threshold / levelEnv_ : 1.0f;
        gain_ = lastGain_ = g;

        float unheard;
        writeFrame(g, xL, xR, xL, xR, b, outL[i], outR ? outR[i] : unheard, block);
    }
    publish(block);
}

void LimiterDsp::writeFrame(float g, float yL, float yR, float xL, float xR, const Block& b, float& outL, float& outR,
                            Peaks& block)
{
    const float oL = std::clamp(g * yL, -b.ceiling, b.ceiling) * b.gOut;
    const float oR = std::clamp(g * yR, -b.ceiling, b.ceiling) * b.gOut;
    outL = tinyToZero(oL);
    outR = tinyToZero(oR);
    block.in[0] = std::max(block.in[0], std::fabs(xL));
    block.in[1] = std::max(block.in[1], std::fabs(xR));
    block.out[0] = std::max(block.out[0], std::fabs(oL));
    block.out[1] = std::max(block.out[1], std::fabs(oR));
    meter(std::max(std::fabs(xL), std::fabs(xR)), g, block);
}

void LimiterDsp::meter(float peak, float gain, Peaks& block)
{
    block.minGain = std::min(block.minGain, gain);
    if (!scopeOn_)
        return;
    framePeak_ = std::max(framePeak_, peak);
    frameGain_ = std::min(frameGain_, gain);
    if (++frameCount_ >= frameSamples_) {
        pushScope(framePeak_, frameGain_);
        frameCount_ = 0;
        framePeak_ = 0.0f;
        frameGain_ = 1.0f;
    }
}

void LimiterDsp::publish(const Peaks& block)
{
    for (int c = 0; c < 2; ++c) {
        meterIn_[c].store(block.in[c], std::memory_order_relaxed);
        meterOut_[c].store(block.out[c], std::memory_order_relaxed);
    }
    meterGain_.store(block.minGain, std::memory_order_relaxed);
}

LimiterDsp::Meters LimiterDsp::meters() const
{
    return {meterIn_[0].load(std::memory_order_relaxed), meterIn_[1].load(std::memory_order_relaxed),
            meterOut_[0].load(std::memory_order_relaxed), meterOut_[1].load(std::memory_order_relaxed),
            meterGain_.load(std::memory_order_relaxed)};
}

void LimiterDsp::pushScope(float peak, float gain)
{
    const uint32_t w = scopeWrite_.load(std::memory_order_relaxed);
    // Release: a reader that sees this frame also sees the count before it,
    // which is how it learns the slot was overwritten under it.
    scope_[w % kScopeSlots].store(packFrame(peak, gain), std::memory_order_release);
    scopeWrite_.store(w + 1, std::memory_order_release);
}

int LimiterDsp::drainScope(ScopeFrame* out, int max)
{
    if (!out || max < 1)
        return 0;
    uint32_t r = scopeRead_.load(std::memory_order_relaxed);
    const uint32_t floor = scopeFloor_.load(std::memory_order_acquire);
    if (int32_t(floor - r) > 0)
        r = floor;
    const uint32_t w = scopeWrite_.load(std::memory_order_acquire);
    if (int32_t(w - r) < 0)
        r = w;
    if (w - r > kScopeKept)
        r = w - kScopeKept;
    uint32_t n = std::min(uint32_t(max), w - r);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = unpackFrame(scope_[(r + i) % kScopeSlots].load(std::memory_order_relaxed));

    // Frames from before oldestIntact may have been overwritten while they
    // were copied; they are dropped rather than handed out of order.
    std::atomic_thread_fence(std::memory_order_acquire);
    const uint32_t oldestIntact = scopeWrite_.load(std::memory_order_relaxed) - kScopeSlots + 1;
    if (int32_t(oldestIntact - r) > 0) {
        const uint32_t lost = std::min(n, oldestIntact - r);
        std::copy(out + lost, out + n, out);
        n -= lost;
        r += lost;
    }
    scopeRead_.store(r + n, std::memory_order_relaxed);
    return int(n);
}

} // namespace zdl
