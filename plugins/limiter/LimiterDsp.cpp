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

// Auto Release scales the release time by 2 - 1.667 depth, depth = 1 - gain:
// twice as slow as set near unity, three times as fast under deep reduction.
constexpr double kAutoAtZero = 2.0 - 1.667;
constexpr double kAutoSlope = 1.667;
// Up to this 1 / n the rational form of the release share holds.
constexpr double kRationalLimit = 0.1;

// The share 1 - exp(-u) of the remaining distance a release step covers,
// u = 1 / n; a release shorter than a sample (n < 1) lands at once.
float releaseShare(double u)
{
    return u > 1.0 ? 1.0f : float(-std::expm1(-u));
}

// One step of the running maximum over the last `len` key peaks (van Herk /
// Gil-Werman). The window ending at slot j holds the current run's slots
// 0..j and the previous run's j + 1..len - 1, so its maximum is the run's
// prefix maximum against the previous run's suffix maximum from j + 1
// (suffix[len] stays 0). A finished run leaves its suffix maxima for the
// next. NaN peaks never win a compare, so they are ignored.
struct WindowMax {
    float* segment;
    float* suffix;
    float prefix;
    int32_t len;

    float push(float p, int32_t slot)
    {
        segment[slot] = p;
        prefix = p > prefix ? p : prefix;
        const float before = suffix[slot + 1];
        const float m = before > prefix ? before : prefix;
        if (slot + 1 == len) {
            float run = 0.0f;
            for (int32_t k = len - 1; k >= 0; --k) {
                run = segment[k] > run ? segment[k] : run;
                suffix[k] = run;
            }
            prefix = 0.0f;
        }
        return m;
    }
};

// The key's one-pole high-pass (input minus its low-pass part), its state
// held in locals for the block; a coefficient of 0 leaves the key alone.
struct KeyHighPass {
    float a;
    float low[2];

    void apply(float& kL, float& kR)
    {
        if (a <= 0.0f)
            return;
        low[0] = tinyToZero(a * low[0] + (1.0f - a) * kL);
        low[1] = tinyToZero(a * low[1] + (1.0f - a) * kR);
        kL -= low[0];
        kR -= low[1];
    }
};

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

float LimiterDsp::AutoShare::operator()(float gain) const
{
    if (rational)
        return (n0 + n1 * gain) / ((d0 + d1 * gain) + d2 * (gain * gain));
    return releaseShare(rate / float(kAutoAtZero + kAutoSlope * gain));
}

// The block's meters and the scope frame being gathered, held in locals
// while the block runs.
struct LimiterDsp::Metering {
    float in[2] = {0.0f, 0.0f};
    float out[2] = {0.0f, 0.0f};
    float minGain = 1.0f;
    bool scopeOn;
    int32_t frameSamples, frameCount;
    float framePeak, frameGain;

    // Gain g on the pair (yL, yR), clamped at the ceiling, times the output
    // gain into oL/oR; meters it with the frame's input (xL, xR). Answers
    // whether a scope frame is complete.
    bool frame(float g, float yL, float yR, float xL, float xR, float ceiling, float gOut, float& oL, float& oR)
    {
        const float vL = std::clamp(g * yL, -ceiling, ceiling) * gOut;
        const float vR = std::clamp(g * yR, -ceiling, ceiling) * gOut;
        oL = tinyToZero(vL);
        oR = tinyToZero(vR);
        const float aL = std::fabs(xL), aR = std::fabs(xR);
        in[0] = std::max(in[0], aL);
        in[1] = std::max(in[1], aR);
        out[0] = std::max(out[0], std::fabs(vL));
        out[1] = std::max(out[1], std::fabs(vR));
        minGain = std::min(minGain, g);
        if (!scopeOn)
            return false;
        framePeak = std::max(framePeak, std::max(aL, aR));
        frameGain = std::min(frameGain, g);
        return ++frameCount >= frameSamples;
    }

    void restartFrame()
    {
        frameCount = 0;
        framePeak = 0.0f;
        frameGain = 1.0f;
    }
};

LimiterDsp::Metering LimiterDsp::startMetering() const
{
    Metering m;
    m.scopeOn = scopeOn_;
    m.frameSamples = frameSamples_;
    m.frameCount = frameCount_;
    m.framePeak = framePeak_;
    m.frameGain = frameGain_;
    return m;
}

void LimiterDsp::endMetering(const Metering& m)
{
    frameCount_ = m.frameCount;
    framePeak_ = m.framePeak;
    frameGain_ = m.frameGain;
    publish(m.in, m.out, m.minGain);
}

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
    levelRise_ = releaseShare(1.0 / (kLevellerRiseSeconds * sampleRate_));
    const auto n = size_t(capacity());
    delayL_.assign(n, 0.0f);
    delayR_.assign(n, 0.0f);
    segment_.assign(n, 0.0f);
    suffix_.assign(n + 1, 0.0f);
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
    clearWindow();
    gain_ = 1.0;
    levelEnv_ = 0.0;
    keyLow_[0] = keyLow_[1] = 0.0f;
    frameCount_ = 0;
    framePeak_ = 0.0f;
    frameGain_ = 1.0f;
    scopeFloor_.store(scopeWrite_.load(std::memory_order_relaxed), std::memory_order_release);
    const float none[2] = {0.0f, 0.0f};
    publish(none, none, 1.0f);
}

void LimiterDsp::clearWindow()
{
    std::fill(segment_.begin(), segment_.end(), 0.0f);
    std::fill(suffix_.begin(), suffix_.end(), 0.0f);
    prefix_ = 0.0f;
    pos_ = 0;
}

LimiterDsp::Block LimiterDsp::blockValues() const
{
    Block b;
    b.gIn = zdpdsp::dbToGain(param(kInput));
    b.gOut = zdpdsp::dbToGain(param(kOutput));
    b.ceiling = zdpdsp::dbToGain(param(kCeiling));
    b.threshold = zdpdsp::dbToGain(param(kThreshold));
    const float hpf = param(kKeyHpf);
    b.keyCoef = hpf > kKeyHpfOffHz ? float(std::exp(-2.0 * std::numbers::pi * hpf / sampleRate_)) : 0.0f;
    // 1 / n for the set release, n = Release in samples.
    const double rate = 1.0 / (std::max(double(param(kRelease)), 1.0) * 0.001 * sampleRate_);
    b.autoRelease = isOn(param(kAutoRelease));
    b.releaseShare = releaseShare(rate);
    // 1 - exp(-u) in its [1/2] Pade form u / (1 + u / 2 + u^2 / 12), exact
    // to u^4 / 720 relative, with u = rate / f, f = a + s gain: over f^2 it
    // is rate f / (f^2 + rate f / 2 + rate^2 / 12), two polynomials in the
    // gain, so a step forms it with one division.
    const double a = kAutoAtZero, s = kAutoSlope;
    AutoShare& share = b.autoShare;
    share.rate = float(rate);
    share.n0 = float(rate * a);
    share.n1 = float(rate * s);
    share.d0 = float(a * a + rate * a / 2.0 + rate * rate / 12.0);
    share.d1 = float(2.0 * a * s + rate * s / 2.0);
    share.d2 = float(s * s);
    share.rational = rate / a <= kRationalLimit;
    return b;
}

void LimiterDsp::process(const float* const* in, float* const* out, const float* const* sidechain, int frames)
{
    if (!in || !out || frames < 1 || !in[0] || !out[0] || segment_.empty())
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
    const int d = std::min(request, int(segment_.size()) - 1);
    windowLen_ = d + 1;
    attackCoef_ = float(1.0 - std::exp(-1.0 / std::max(1.0, d / 5.0)));
    std::fill(delayL_.begin(), delayL_.end(), 0.0f);
    std::fill(delayR_.begin(), delayR_.end(), 0.0f);
    clearWindow();
    gain_ = 1.0;
    builtRequest_ = request;
    builtStyle_ = 0;
}

void LimiterDsp::rebuildClipWindow(int request)
{
    const int w = std::min(request, int(segment_.size()) - 1);
    windowLen_ = w + 1;
    clearWindow();
    gain_ = 1.0;
    levelEnv_ = 0.0;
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

    // State in locals for the block: the gain recursion is the one serial
    // chain, and everything else overlaps with it.
    WindowMax window{segment_.data(), suffix_.data(), prefix_, windowLen_};
    KeyHighPass key{b.keyCoef, {keyLow_[0], keyLow_[1]}};
    Metering meter = startMetering();
    float* const dL = delayL_.data();
    float* const dR = delayR_.data();
    const int32_t len = windowLen_;
    const float attack = attackCoef_;
    int32_t pos = pos_;
    double g = gain_;
    for (int i = 0; i < frames; ++i) {
        const float xL = inL[i] * b.gIn;
        const float xR = inR[i] * b.gIn;
        float kL = scL ? scL[i] : xL;
        float kR = scL ? scR[i] : xR;
        key.apply(kL, kR);
        // The window's smallest target / peak is the target over its
        // largest peak: division keeps the order of its divisors.
        const float peak = window.push(std::max(std::fabs(kL), std::fabs(kR)), pos);
        const float reach = target / std::max(peak, kMinGain);
        const float m = peak > target && peak > kMinGain ? reach : 1.0f;

        // Attack toward m, never past it; a release step covers its share
        // and cannot pass m either. Both shares are formed and one picked,
        // so the direction costs no branch.
        const float release = b.autoRelease ? b.autoShare(float(g)) : b.releaseShare;
        const float share = m > g ? release : attack;
        const double floor = std::max(std::min(double(m), g), double(kMinGain));
        g = std::min(std::max(g + (m - g) * share, floor), 1.0);

        const int32_t next = pos + 1 == len ? 0 : pos + 1;
        const float yL = dL[next];
        const float yR = dR[next];
        dL[pos] = xL;
        dR[pos] = xR;
        pos = next;

        float unheard;
        if (meter.frame(float(g), yL, yR, xL, xR, b.ceiling, b.gOut, outL[i], outR ? outR[i] : unheard)) {
            pushScope(meter.framePeak, meter.frameGain);
            meter.restartFrame();
        }
    }
    prefix_ = window.prefix;
    pos_ = pos;
    gain_ = g;
    keyLow_[0] = key.low[0];
    keyLow_[1] = key.low[1];
    endMetering(meter);
}

void LimiterDsp::processClip(const float* inL, const float* inR, float* outL, float* outR, const float* scL,
                             const float* scR, int frames)
{
    const Block b = blockValues();
    const int request = std::max(1, int(std::lround(kClipWindowSeconds * sampleRate_)));
    if (builtStyle_ != 1 || request != builtClipRequest_)
        rebuildClipWindow(request);

    WindowMax window{segment_.data(), suffix_.data(), prefix_, windowLen_};
    KeyHighPass key{b.keyCoef, {keyLow_[0], keyLow_[1]}};
    Metering meter = startMetering();
    const int32_t len = windowLen_;
    const float level = b.threshold;
    int32_t pos = pos_;
    double env = levelEnv_;
    float g = float(gain_);
    for (int i = 0; i < frames; ++i) {
        const float xL = inL[i] * b.gIn;
        const float xR = inR[i] * b.gIn;
        float kL = scL ? scL[i] : xL;
        float kR = scL ? scR[i] : xR;
        key.apply(kL, kR);
        const float peak = window.push(std::max(std::fabs(kL), std::fabs(kR)), pos);
        pos = pos + 1 == len ? 0 : pos + 1;

        float share = levelRise_;
        if (peak <= env)
            share = b.autoRelease ? b.autoShare(g) : b.releaseShare;
        env += (peak - env) * share;
        env = std::fabs(env) < kTiny ? 0.0 : env;
        g = env > level ? float(level / env) : 1.0f;

        float unheard;
        if (meter.frame(g, xL, xR, xL, xR, b.ceiling, b.gOut, outL[i], outR ? outR[i] : unheard)) {
            pushScope(meter.framePeak, meter.frameGain);
            meter.restartFrame();
        }
    }
    prefix_ = window.prefix;
    pos_ = pos;
    levelEnv_ = env;
    gain_ = g;
    keyLow_[0] = key.low[0];
    keyLow_[1] = key.low[1];
    endMetering(meter);
}

void LimiterDsp::publish(const float in[2], const float out[2], float minGain)
{
    for (int c = 0; c < 2; ++c) {
        meterIn_[c].store(in[c], std::memory_order_relaxed);
        meterOut_[c].store(out[c], std::memory_order_relaxed);
    }
    meterGain_.store(minGain, std::memory_order_relaxed);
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
