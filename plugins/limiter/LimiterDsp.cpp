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
// A Lookahead change cross-fades over this time; a gain glides through two
// stages of half of it each.
constexpr double kGlideSeconds = 0.02;
constexpr double kGainStageSeconds = kGlideSeconds / 2.0;
// A falling Ceiling reaches the clamp this many times slower than the gain
// computer, so the gain, which follows at its attack, is down before the
// clamp and the clamp never clips the glide.
constexpr double kClampLagFactor = 2.0;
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
    blockValues();
    settleGains();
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
    for (DbGlide* g : {&gains_.in, &gains_.out, &gains_.ceiling, &gains_.threshold})
        g->setTime(kGainStageSeconds, sampleRate_);
    gains_.clamp.setTime(kClampLagFactor * kGainStageSeconds, sampleRate_);
    fadeFrames_ = std::max(1, int(std::lround(kGlideSeconds * sampleRate_)));
    const auto n = size_t(capacity());
    delayL_.assign(n, 0.0f);
    delayR_.assign(n, 0.0f);
    keys_.assign(n, 0.0f);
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
    std::fill(keys_.begin(), keys_.end(), 0.0f);
    write_ = 0;
    clearWindow();
    // A fade in progress ends at its new tap; the window was just emptied.
    if (fadeLeft_ > 0)
        endLookaheadFade();
    blockValues();
    settleGains();
    // The first block starts on the values it finds, even those set after
    // this call.
    settleNext_ = true;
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

void LimiterDsp::settleGains()
{
    for (DbGlide* g : {&gains_.in, &gains_.out, &gains_.ceiling, &gains_.threshold, &gains_.clamp})
        g->settle();
}

// Sets the gains' targets and answers the rest of the block's values.
LimiterDsp::Block LimiterDsp::blockValues()
{
    gains_.in.db.target = param(kInput);
    gains_.out.db.target = param(kOutput);
    gains_.ceiling.db.target = param(kCeiling);
    gains_.clamp.db.target = param(kCeiling);
    gains_.threshold.db.target = param(kThreshold);
    Block b;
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
    if (settleNext_) {
        blockValues();
        settleGains();
        settleNext_ = false;
    }
    if (isOn(param(kStyle)))
        processClip(inL, inR, outL, outR, scL, scR, frames);
    else
        processBrickwall(inL, inR, outL, outR, scL, scR, frames);
}

// The Brickwall window from scratch (after prepare, or back from Clip, whose
// blocks leave the delay lines stale): silent lines, unity gain.
void LimiterDsp::rebuildWindow(int request)
{
    tap_ = std::min(request, capacity() - 1);
    fadeLeft_ = 0;
    std::fill(delayL_.begin(), delayL_.end(), 0.0f);
    std::fill(delayR_.begin(), delayR_.end(), 0.0f);
    std::fill(keys_.begin(), keys_.end(), 0.0f);
    write_ = 0;
    fitWindow(tap_ + 1, tap_);
    gain_ = 1.0;
    builtRequest_ = request;
    builtStyle_ = 0;
}

// A new Lookahead while Brickwall runs: the output fades to the new tap,
// the window covers both taps' samples and the attack is quick enough for
// the nearer one, so no peak reaches either tap unabsorbed.
void LimiterDsp::startLookaheadFade(int request)
{
    builtRequest_ = request;
    const int32_t d = std::min(request, capacity() - 1);
    if (d == tap_)
        return;
    fadeFrom_ = tap_;
    tap_ = d;
    fadeLeft_ = fadeFrames_;
    fitWindow(std::max(fadeFrom_, tap_) + 1, std::min(fadeFrom_, tap_));
}

void LimiterDsp::endLookaheadFade()
{
    fadeLeft_ = 0;
    fitWindow(tap_ + 1, tap_);
}

// Resizes the sliding maximum to `length` slots over the key peaks already
// heard, so it goes on as if it had always had that length, and sets the
// attack for a look-ahead of `shortest` samples. The next push fills slot 0
// of a new run; the run before is the last length samples heard.
void LimiterDsp::fitWindow(int32_t length, int32_t shortest)
{
    windowLen_ = length;
    attackCoef_ = float(1.0 - std::exp(-1.0 / std::max(1.0, shortest / 5.0)));
    const int32_t size = int32_t(keys_.size());
    float run = 0.0f;
    suffix_[size_t(length)] = 0.0f;
    for (int32_t k = length - 1; k >= 0; --k) {
        int32_t at = write_ - (length - k);
        at = at < 0 ? at + size : at;
        run = keys_[size_t(at)] > run ? keys_[size_t(at)] : run;
        suffix_[size_t(k)] = run;
    }
    prefix_ = 0.0f;
    pos_ = 0;
}

void LimiterDsp::rebuildClipWindow(int request)
{
    const int w = std::min(request, int(segment_.size()) - 1);
    windowLen_ = w + 1;
    fadeLeft_ = 0;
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
    const int request = lookaheadRequest();
    if (builtStyle_ != 0)
        rebuildWindow(request);

    Metering meter = startMetering();
    for (int at = 0; at < frames;) {
        // A change made during a fade starts the sample that fade ends.
        if (request != builtRequest_ && fadeLeft_ == 0)
            startLookaheadFade(request);
        const int n = fadeLeft_ > 0 ? std::min(frames - at, int(fadeLeft_)) : frames - at;
        const float* kL = scL ? scL + at : nullptr;
        const float* kR = scR ? scR + at : nullptr;
        float* oR = outR ? outR + at : nullptr;
        if (fadeLeft_ > 0) {
            runBrickwall<true>(b, meter, inL + at, inR + at, outL + at, oR, kL, kR, n);
            if (fadeLeft_ == 0)
                endLookaheadFade();
        } else {
            runBrickwall<false>(b, meter, inL + at, inR + at, outL + at, oR, kL, kR, n);
        }
        at += n;
    }
    endMetering(meter);
}

template <bool kFading>
void LimiterDsp::runBrickwall(const Block& b, Metering& meter, const float* inL, const float* inR, float* outL,
                              float* outR, const float* scL, const float* scR, int frames)
{
    // State in locals for the run: the gain recursion is the one serial
    // chain, and everything else overlaps with it.
    WindowMax window{segment_.data(), suffix_.data(), prefix_, windowLen_};
    KeyHighPass key{b.keyCoef, {keyLow_[0], keyLow_[1]}};
    Gains gains = gains_;
    float* const dL = delayL_.data();
    float* const dR = delayR_.data();
    float* const keys = keys_.data();
    const int32_t size = int32_t(delayL_.size());
    const int32_t len = windowLen_;
    const int32_t tap = tap_, from = fadeFrom_;
    const float attack = attackCoef_;
    const float fadeStep = 1.0f / float(fadeFrames_);
    int32_t left = fadeLeft_;
    int32_t pos = pos_;
    int32_t w = write_;
    double g = gain_;
    for (int i = 0; i < frames; ++i) {
        gains.step();
        const float xL = inL[i] * gains.in.gain;
        const float xR = inR[i] * gains.in.gain;
        float kL = scL ? scL[i] : xL;
        float kR = scL ? scR[i] : xR;
        key.apply(kL, kR);
        // The window's smallest target / peak is the target over its
        // largest peak: division keeps the order of its divisors.
        const float keyPeak = std::max(std::fabs(kL), std::fabs(kR));
        keys[w] = keyPeak;
        const float peak = window.push(keyPeak, pos);
        pos = pos + 1 == len ? 0 : pos + 1;
        const float target = std::min(gains.ceiling.gain, gains.threshold.gain);
        const float reach = target / std::max(peak, kMinGain);
        const float m = peak > target && peak > kMinGain ? reach : 1.0f;

        // Attack toward m, never past it; a release step covers its share
        // and cannot pass m either. Both shares are formed and one picked,
        // so the direction costs no branch.
        const float release = b.autoRelease ? b.autoShare(float(g)) : b.releaseShare;
        const float share = m > g ? release : attack;
        const double floor = std::max(std::min(double(m), g), double(kMinGain));
        g = std::min(std::max(g + (m - g) * share, floor), 1.0);

        dL[w] = xL;
        dR[w] = xR;
        const int32_t r = w - tap < 0 ? w - tap + size : w - tap;
        float yL = dL[r];
        float yR = dR[r];
        if constexpr (kFading) {
            const int32_t o = w - from < 0 ? w - from + size : w - from;
            const float u = 1.0f - float(left--) * fadeStep;
            const float s = u * u * (3.0f - 2.0f * u);
            yL = dL[o] + (yL - dL[o]) * s;
            yR = dR[o] + (yR - dR[o]) * s;
        }
        w = w + 1 == size ? 0 : w + 1;

        float unheard;
        const float clamp = std::max(gains.ceiling.gain, gains.clamp.gain);
        if (meter.frame(float(g), yL, yR, xL, xR, clamp, gains.out.gain, outL[i], outR ? outR[i] : unheard)) {
            pushScope(meter.framePeak, meter.frameGain);
            meter.restartFrame();
        }
    }
    prefix_ = window.prefix;
    pos_ = pos;
    write_ = w;
    fadeLeft_ = left;
    gain_ = g;
    gains_ = gains;
    keyLow_[0] = key.low[0];
    keyLow_[1] = key.low[1];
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
    Gains gains = gains_;
    const int32_t len = windowLen_;
    int32_t pos = pos_;
    double env = levelEnv_;
    float g = float(gain_);
    for (int i = 0; i < frames; ++i) {
        gains.step();
        const float xL = inL[i] * gains.in.gain;
        const float xR = inR[i] * gains.in.gain;
        const float level = gains.threshold.gain;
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
        if (meter.frame(g, xL, xR, xL, xR, gains.ceiling.gain, gains.out.gain, outL[i], outR ? outR[i] : unheard)) {
            pushScope(meter.framePeak, meter.frameGain);
            meter.restartFrame();
        }
    }
    prefix_ = window.prefix;
    pos_ = pos;
    gains_ = gains;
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
