#include "DelayDsp.h"

#include "dynamics.h"
#include "log_exp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zddl {

namespace {

// Where prepare starts the smoothers: the default settings, from which the
// first block glides to the current ones.
constexpr float kStartFeedback = 0.38f * 0.98f;
constexpr float kStartMix = 0.3f;
constexpr double kLineSeconds = 6.2;
constexpr int kLineSlack = 8;
constexpr double kGlideSeconds = 0.02;
constexpr double kPeakSeconds = 0.35;
constexpr float kMinDelayMs = 1.0f;
constexpr float kMaxDelayMs = 6100.0f;
// A time change smaller than this (samples) is not worth a cross-fade.
constexpr float kMoveThreshold = 0.05f;
constexpr double kButterworthQ = 0.70710678118654752;

bool on(float value)
{
    return value >= 0.5f;
}

float onePoleCoef(float hz, double fs)
{
    return float(std::min(0.9999, std::exp(-2.0 * std::numbers::pi * std::max(1.0f, hz) / fs)));
}

// The low-pass, then two one-pole high-passes: d - s1 - s2 is what is left
// after both take out the lows.
float onePoleChain(float& damp, float& cut1, float& cut2, float t, float cD, float cL)
{
    damp = zdpdsp::flush((1.0f - cD) * t + cD * damp);
    cut1 = zdpdsp::flush((1.0f - cL) * damp + cL * cut1);
    const float high = damp - cut1;
    cut2 = zdpdsp::flush((1.0f - cL) * high + cL * cut2);
    return damp - cut1 - cut2;
}

// flush() on all four lanes.
zdpdsp::Float4 flushAll(zdpdsp::Float4 s)
{
    const zdpdsp::Float4 magnitude = (zdpdsp::Float4)((zdpdsp::Uint4)s & 0x7fffffffu);
    return magnitude < zdpdsp::kFlushLevel ? zdpdsp::Float4{} : s;
}

// The Hermite read (or the linear one) at a fixed fraction is four fixed
// weights on the oldest to the newest of four samples.
void readWeights(float t, bool hermite, float w[4])
{
    if (hermite) {
        const float t2 = t * t, t3 = t2 * t;
        w[0] = -0.5f * t2 + 0.5f * t3;
        w[1] = 0.5f * t + 2.0f * t2 - 1.5f * t3;
        w[2] = 1.0f - 2.5f * t2 + 1.5f * t3;
        w[3] = -0.5f * t + t2 - 0.5f * t3;
    } else {
        w[0] = 0.0f;
        w[1] = t;
        w[2] = 1.0f - t;
        w[3] = 0.0f;
    }
}

} // namespace

float feedbackGain(float percent)
{
    return std::clamp(percent, 0.0f, 100.0f) * 0.01f * 0.98f;
}

float effectiveDelayMs(bool sync, float timeMs, int division, double bpm)
{
    float ms = timeMs;
    if (sync && std::isfinite(bpm) && bpm > 1.0) {
        const int row = std::clamp(division, 0, kDivisionCount - 1);
        ms = float(double(divisionTable()[size_t(row)].beats) * 60000.0 / bpm);
    }
    // NaN falls to the shortest time.
    return ms >= kMinDelayMs ? std::min(ms, kMaxDelayMs) : kMinDelayMs;
}

void steepDampingCoeffs(float hz, double sampleRate, zdpdsp::BiquadCoeffs& out)
{
    zdpdsp::biquadCoeffs(zdpdsp::kBiquadLowPass, std::clamp(hz, 1000.0f, 20000.0f), 0.0, kButterworthQ, sampleRate,
                         out);
}

void steepLowCutCoeffs(float hz, double sampleRate, zdpdsp::BiquadCoeffs& out)
{
    zdpdsp::biquadCoeffs(zdpdsp::kBiquadHighPass, std::clamp(hz, 20.0f, 1000.0f), 0.0, kButterworthQ, sampleRate, out);
}

float softClip(float x)
{
    const float a = std::fabs(x);
    if (a <= 0.7f)
        return x;
    return std::copysign(0.7f + 0.3f * std::tanh((a - 0.7f) / 0.3f), x);
}

DelayDsp::DelayDsp() : params_(paramTable())
{
    feedback_.settle(kStartFeedback);
    pingPong_.settle(0.0f);
    width_.settle(1.0f);
    mix_.settle(kStartMix);
    output_.settle(1.0f);
}

void DelayDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    fs_ = zdpdsp::preparedRate(sampleRate);
    const int length = int(std::trunc(double(float(fs_)) * kLineSeconds)) + kLineSlack;
    left_.resize(length);
    right_.resize(length);
    const float coef = zdpdsp::timeCoef(kGlideSeconds, fs_);
    const std::pair<zdpdsp::Glide*, float> starts[] = {
        {&feedback_, kStartFeedback}, {&pingPong_, 0.0f}, {&width_, 1.0f}, {&mix_, kStartMix}, {&output_, 1.0f}};
    for (const auto& [glide, start] : starts) {
        glide->settle(start);
        glide->coef = coef;
    }
    fadeStep_ = float(1.0 / std::max(1.0, kGlideSeconds * fs_));
    peakDecay_ = float(std::exp(-1.0 / (kPeakSeconds * fs_)));
    designedDamp_ = designedCut_ = coefDamp_ = coefCut_ = -1.0f;
    // The restarted smoothers dropped their targets.
    gainDb_ = std::numeric_limits<float>::quiet_NaN();
    reset();
    updateBlock();
}

void DelayDsp::reset()
{
    for (zdpdsp::DelayLine* line : {&left_, &right_}) {
        std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
        line->writeIndex = 0;
    }
    onePoleL_ = onePoleR_ = OnePoles{};
    for (zdpdsp::Biquad* b : {&dampL_, &dampR_, &cutL_, &cutR_})
        b->reset();
    slot_[0] = slot_[1] = currentReadPos();
    active_ = 0;
    fade_ = -1.0f;
    clock_ = 0.0f;
    echoes_ = 0;
    peak_ = 0.0f;
    echoPhase_.store(0.0f, std::memory_order_relaxed);
    echoCountOut_.store(0, std::memory_order_relaxed);
    level_.store(0.0f, std::memory_order_relaxed);
}

void DelayDsp::setParameter(uint32_t id, float value)
{
    float stored;
    params_.set(id, value, stored);
}

float DelayDsp::effectiveDelayMs() const
{
    return zddl::effectiveDelayMs(on(getParameter(kSync)), getParameter(kTime),
                                  int(std::lroundf(getParameter(kDivision))), tempo());
}

float DelayDsp::currentReadPos() const
{
    return readPosFor(effectiveDelayMs());
}

float DelayDsp::readPosFor(float ms) const
{
    // Each sample is read before the new input is written: one less.
    const double position = fs_ * double(ms) * 0.001 - 1.0;
    const double highest = left_.size >= 9 ? double(left_.size - 4) : 4.0;
    return float(std::clamp(position, 0.0, highest));
}

float DelayDsp::tap(const zdpdsp::DelayLine& line, float position) const
{
    return highQuality_ ? line.readHermite(position) : line.readLinear(position);
}

float DelayDsp::settledTap(const zdpdsp::DelayLine& line, float position) const
{
    const int whole = int(position);
    const float t = position - float(whole);
    // `back` samples before the next write; readPosFor keeps it within the line.
    const auto sample = [&line](int back) {
        const int k = line.writeIndex - back;
        return line.buffer[size_t(k < 0 ? k + line.size : k)];
    };
    if (t == 0.0f)
        return sample(whole + 1);
    float w[4];
    readWeights(t, highQuality_, w);
    return w[0] * sample(whole + 3) + w[1] * sample(whole + 2) + w[2] * sample(whole + 1) + w[3] * sample(whole);
}

void DelayDsp::seedSteepFilters()
{
    // Both designs start from what the one-poles hold, as if they had been
    // running on a steady signal: switching over makes no step.
    const auto seed = [](zdpdsp::Biquad& damp, zdpdsp::Biquad& cut, const OnePoles& s) {
        damp.x1 = damp.x2 = damp.y1 = damp.y2 = s.damp;
        cut.x1 = cut.x2 = s.damp;
        cut.y1 = cut.y2 = double(s.damp) - s.cut1 - s.cut2;
    };
    seed(dampL_, cutL_, onePoleL_);
    seed(dampR_, cutR_, onePoleR_);
}

void DelayDsp::updateBlock()
{
    float p[kParamCount];
    params_.snapshot(p);
    feedback_.target = feedbackGain(p[kFeedback]);
    pingPong_.target = std::clamp(p[kPingPong], 0.0f, 100.0f) * 0.01f;
    width_.target = std::clamp(p[kWidth], 0.0f, 200.0f) * 0.01f;
    mix_.target = std::clamp(p[kMix], 0.0f, 100.0f) * 0.01f;
    if (!(p[kOutput] == gainDb_)) {
        output_.target = std::pow(10.0f, 0.05f * p[kOutput]);
        gainDb_ = p[kOutput];
    }
    highQuality_ = on(p[kHighQuality]);
    everyEcho_ = on(p[kFilterEveryEcho]);
    pairs_ = on(p[kPingPongPairs]);
    filterOn_ = on(p[kFilter]);

    const double fs = fs_ > 0.0 ? fs_ : 48000.0;
    const float dampHz = std::clamp(p[kDamping], 1000.0f, 20000.0f);
    const float cutHz = std::clamp(p[kLowCut], 20.0f, 1000.0f);
    if (dampHz != coefDamp_) {
        dampCoef_ = onePoleCoef(dampHz, fs);
        coefDamp_ = dampHz;
    }
    if (cutHz != coefCut_) {
        cutCoef_ = onePoleCoef(cutHz, fs);
        coefCut_ = cutHz;
    }

    const bool steep = on(p[kSteepFilters]);
    if (steep) {
        if (dampHz != designedDamp_) {
            steepDampingCoeffs(dampHz, fs, dampL_.coeffs);
            dampR_.coeffs = dampL_.coeffs;
            designedDamp_ = dampHz;
        }
        if (cutHz != designedCut_) {
            steepLowCutCoeffs(cutHz, fs, cutL_.coeffs);
            cutR_.coeffs = cutL_.coeffs;
            designedCut_ = cutHz;
        }
        if (!steepBefore_)
            seedSteepFilters();
    }
    steepBefore_ = steep;

    const float ms = zddl::effectiveDelayMs(on(p[kSync]), p[kTime], int(std::lroundf(p[kDivision])), tempo());
    if (fade_ < 0.0f) {
        const float position = readPosFor(ms);
        if (std::fabs(position - slot_[active_]) > kMoveThreshold) {
            slot_[1 - active_] = position;
            fade_ = 0.0f;
        }
    }
    samplesPerEcho_ = float(std::max(1.0, fs * ms * 0.001));
}

void DelayDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames < 1)
        return;
    updateBlock();
    const bool stereoIn = inR && outR;
    if (!runSteady(inL, inR, outL, outR, stereoIn, frames))
        runGeneral(inL, inR, outL, outR, stereoIn, frames);

    // The echo clock, a whole block at a time.
    clock_ += float(frames);
    while (clock_ >= samplesPerEcho_) {
        clock_ -= samplesPerEcho_;
        ++echoes_;
    }
    echoPhase_.store(std::clamp(clock_ / samplesPerEcho_, 0.0f, 1.0f), std::memory_order_relaxed);
    echoCountOut_.store(echoes_, std::memory_order_relaxed);
    level_.store(std::min(1.0f, 4.0f * peak_), std::memory_order_relaxed);
}

void DelayDsp::runGeneral(const float* inL, const float* inR, float* outL, float* outR, bool stereoIn, int frames)
{
    const bool steep = steepBefore_;
    const float cD = dampCoef_, cL = cutCoef_;
    for (int i = 0; i < frames; ++i) {
        for (zdpdsp::Glide* glide : {&feedback_, &pingPong_, &width_, &mix_, &output_})
            glide->step();
        const float xL = inL[i];
        const float xR = stereoIn ? inR[i] : xL;

        float tL, tR;
        if (fade_ < 0.0f) {
            const float position = slot_[active_];
            tL = settledTap(left_, position);
            tR = settledTap(right_, position);
        } else {
            // Equal power: the squared gains sum to 1 all the way.
            const float c = fade_;
            const float u = (3.0f - 2.0f * c) * c * c;
            const float oldGain = std::sqrt(1.0f - u), newGain = std::sqrt(u);
            const float from = slot_[active_], to = slot_[1 - active_];
            tL = tap(left_, from) * oldGain + tap(left_, to) * newGain;
            tR = tap(right_, from) * oldGain + tap(right_, to) * newGain;
            fade_ += fadeStep_;
            if (fade_ >= 1.0f) {
                active_ = 1 - active_;
                fade_ = -1.0f;
            }
        }

        // The one-poles always run, so switching the filters over is smooth.
        float fL = onePoleChain(onePoleL_.damp, onePoleL_.cut1, onePoleL_.cut2, tL, cD, cL);
        float fR = onePoleChain(onePoleR_.damp, onePoleR_.cut1, onePoleR_.cut2, tR, cD, cL);
        if (steep) {
            fL = float(cutL_.processDouble(dampL_.processDouble(tL)));
            fR = float(cutR_.processDouble(dampR_.processDouble(tR)));
        }
        const float yL = filterOn_ ? fL : tL, yR = filterOn_ ? fR : tR;
        const float wL = everyEcho_ ? yL : tL, wR = everyEcho_ ? yR : tR;

        const float pp = pingPong_.current, g = feedback_.current;
        left_.push(g * softClip((1.0f - pp) * yL + pp * yR) + (1.0f - pp) * xL + pp * 0.5f * (xL + xR));
        right_.push(pairs_ ? (1.0f - pp) * xR + softClip(g * (1.0f - pp) * yR + pp * yL)
                           : (1.0f - pp) * xR + g * softClip((1.0f - pp) * yR + pp * yL));

        // The steady blocks' arithmetic, so either path gives the same samples.
        const float m = mix_.current, gain = output_.current;
        const float dryOut = (1.0f - m) * gain, wetMid = 0.5f * m * gain, wetSide = 0.5f * m * width_.current * gain;
        const float sum = wL + wR, difference = wL - wR;
        outL[i] = dryOut * xL + wetMid * sum + wetSide * difference;
        if (outR)
            outR[i] = dryOut * xR + wetMid * sum - wetSide * difference;

        const float q = std::max({std::fabs(wL), std::fabs(wR), std::fabs(xL)});
        peak_ = q > peak_ ? q : peak_ * peakDecay_;
    }
}

bool DelayDsp::runSteady(const float* inL, const float* inR, float* outL, float* outR, bool stereoIn, int frames)
{
    if (fade_ >= 0.0f)
        return false;
    for (const zdpdsp::Glide* glide : {&feedback_, &pingPong_, &width_, &mix_, &output_})
        if (glide->current != glide->target)
            return false;
    const float position = slot_[active_];
    const int whole = int(position);
    const int size = left_.size;
    // The oldest sample the first frame reads (three behind the one `whole`
    // back from the newest); the reads must not wrap round the buffer.
    int base = left_.writeIndex - whole - 3;
    if (base < 0)
        base += size;
    if (whole < frames || size < 8 || base < 0 || base + frames + 3 > size)
        return false;

    const float t = position - float(whole);
    float w[4];
    readWeights(t, highQuality_, w);

    const float* readL = left_.buffer.data() + base;
    const float* readR = right_.buffer.data() + base;
    const float* inRight = stereoIn ? inR : inL;
    const float cD = dampCoef_, cL = cutCoef_;
    // Both channels' one-pole chains, each stage in a register of its own
    // holding left, right, left, right, each lane the scalar chain's
    // operations in its order: a step takes frame k's taps into the damping
    // stage and frame k - 1 through both low-cut stages. No stage waits on a
    // shuffle of another, so a step is one multiply and one add long.
    using zdpdsp::Float4;
    const Float4 vD = Float4{} + cD, vL = Float4{} + cL, gD = 1.0f - vD, gL = 1.0f - vL;
    Float4 damp = {onePoleL_.damp, onePoleR_.damp, onePoleL_.damp, onePoleR_.damp};
    Float4 cut1 = {onePoleL_.cut1, onePoleR_.cut1, onePoleL_.cut1, onePoleR_.cut1};
    Float4 cut2 = {onePoleL_.cut2, onePoleR_.cut2, onePoleL_.cut2, onePoleR_.cut2};
    float peak = peak_;
    const float decay = peakDecay_;
    Feedback fb;
    fb.pp = pingPong_.current;
    fb.g = feedback_.current;
    fb.dryIn = 1.0f - fb.pp;
    fb.halfPp = fb.pp * 0.5f;
    fb.gDryIn = fb.g * fb.dryIn;
    fb.pairs = pairs_;
    const float m = mix_.current, gain = output_.current;
    fb.dryOut = (1.0f - m) * gain;
    fb.wetMid = 0.5f * m * gain;
    fb.wetSide = 0.5f * m * width_.current * gain;

    // A chunk at a time: the taps, left and right of a frame side by side
    // (no recursion, so four frames at a time), the loop filters and the
    // peak (the recursions), then the feedback writes and the outputs four
    // frames at a time. Heard taps that are the raw taps give the peak its
    // frames' levels before the recursions.
    const bool heardRaw = !(everyEcho_ && filterOn_);
    float taps[2 * kChunk], filtered[2 * kChunk], level[kChunk];
    const float* y = filterOn_ ? filtered : taps;
    const float* heard = heardRaw ? taps : y;
    const auto magnitude = [](Float4 v) { return (Float4)((zdpdsp::Uint4)v & 0x7fffffffu); };
    const auto larger = [](Float4 a, Float4 b) { return a < b ? b : a; };
    // One step: frame k's taps in (both halves), frame k - 1's filtered taps
    // out (both halves). The states are stepped unflushed, and again state
    // by state only when one came out small enough to flush (above the flush
    // level the flush is the identity).
    const auto chain = [&](Float4 x) {
        const Float4 damp0 = damp, cut10 = cut1, cut20 = cut2;
        damp = gD * x + vD * damp;
        cut1 = gL * damp0 + vL * cut1;
        Float4 high = damp0 - cut1;
        cut2 = gL * high + vL * cut2;
        const Float4 least = magnitude(damp) < magnitude(cut1) ? magnitude(damp) : magnitude(cut1);
        const zdpdsp::Int4 tiny = (least < magnitude(cut2) ? least : magnitude(cut2)) < zdpdsp::kFlushLevel;
#if defined(__SSE2__)
        const bool any = _mm_movemask_ps(__m128(tiny)) != 0;
#else
        const bool any = (tiny[0] | tiny[1] | tiny[2] | tiny[3]) != 0;
#endif
        if (__builtin_expect(any, 0)) {
            damp = flushAll(gD * x + vD * damp0);
            cut1 = flushAll(gL * damp0 + vL * cut10);
            high = damp0 - cut1;
            cut2 = flushAll(gL * high + vL * cut20);
        }
        return high - cut2;
    };
    const auto pair = [](const float* p) {
#if defined(__SSE2__)
        // One eight-byte load: a vector built in memory would stall the
        // chain on a store that cannot be forwarded.
        return Float4(_mm_castpd_ps(_mm_load1_pd(reinterpret_cast<const double*>(p))));
#else
        return Float4{p[0], p[1], p[0], p[1]};
#endif
    };
    for (int done = 0; done < frames; done += kChunk) {
        const int n = std::min(kChunk, frames - done);
        const float* rl = readL + done;
        const float* rr = readR + done;
        const float* xl = inL + done;
        const float* xr = inRight + done;
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            Float4 l, r;
            if (t == 0.0f) {
                // A whole-sample delay reads the sample itself.
                l = zdpdsp::loadFloat4(rl + i + 2);
                r = zdpdsp::loadFloat4(rr + i + 2);
            } else {
                l = w[0] * zdpdsp::loadFloat4(rl + i) + w[1] * zdpdsp::loadFloat4(rl + i + 1) +
                    w[2] * zdpdsp::loadFloat4(rl + i + 2) + w[3] * zdpdsp::loadFloat4(rl + i + 3);
                r = w[0] * zdpdsp::loadFloat4(rr + i) + w[1] * zdpdsp::loadFloat4(rr + i + 1) +
                    w[2] * zdpdsp::loadFloat4(rr + i + 2) + w[3] * zdpdsp::loadFloat4(rr + i + 3);
            }
            zdpdsp::storeFloat4(taps + 2 * i, __builtin_shuffle(l, r, zdpdsp::Int4{0, 4, 1, 5}));
            zdpdsp::storeFloat4(taps + 2 * i + 4, __builtin_shuffle(l, r, zdpdsp::Int4{2, 6, 3, 7}));
            zdpdsp::storeFloat4(level + i,
                                larger(larger(magnitude(l), magnitude(r)), magnitude(zdpdsp::loadFloat4(xl + i))));
        }
        for (; i < n; ++i) {
            const float l =
                t == 0.0f ? rl[i + 2] : w[0] * rl[i] + w[1] * rl[i + 1] + w[2] * rl[i + 2] + w[3] * rl[i + 3];
            const float r =
                t == 0.0f ? rr[i + 2] : w[0] * rr[i] + w[1] * rr[i + 1] + w[2] * rr[i + 2] + w[3] * rr[i + 3];
            taps[2 * i] = l;
            taps[2 * i + 1] = r;
            level[i] = std::max({std::fabs(l), std::fabs(r), std::fabs(xl[i])});
        }

        // The recursions, with the loop's choices made once per chunk. Step k
        // filters frame k - 1; the first step only starts frame 0 and one
        // more step finishes frame n - 1.
        const auto recurse = [&]<bool steep, bool raw>() {
            const auto frame = [&](int k) {
                if constexpr (steep) {
                    filtered[2 * k] = float(cutL_.processDouble(dampL_.processDouble(taps[2 * k])));
                    filtered[2 * k + 1] = float(cutR_.processDouble(dampR_.processDouble(taps[2 * k + 1])));
                }
                if constexpr (raw)
                    peak = level[k] > peak ? level[k] : peak * decay;
            };
            const auto out = [&](int k, Float4 f) {
                if constexpr (!steep) {
#if defined(__SSE2__)
                    _mm_storel_pi(reinterpret_cast<__m64*>(filtered + 2 * k), __m128(f));
#else
                    filtered[2 * k] = f[0];
                    filtered[2 * k + 1] = f[1];
#endif
                }
            };
            const Float4 cut1Before = cut1, cut2Before = cut2;
            chain(pair(taps));
            cut1 = cut1Before;
            cut2 = cut2Before;
            frame(0);
            for (int k = 1; k < n; ++k) {
                out(k - 1, chain(pair(taps + 2 * k)));
                frame(k);
            }
            const Float4 dampAfter = damp;
            out(n - 1, chain(Float4{}));
            damp = dampAfter;
            if constexpr (!raw) {
                for (int k = 0; k < n; ++k) {
                    const float q = std::max({std::fabs(heard[2 * k]), std::fabs(heard[2 * k + 1]), std::fabs(xl[k])});
                    peak = q > peak ? q : peak * decay;
                }
            }
        };
        if (steepBefore_)
            heardRaw ? recurse.operator()<true, true>() : recurse.operator()<true, false>();
        else
            heardRaw ? recurse.operator()<false, true>() : recurse.operator()<false, false>();

        // The writes in at most two runs round the end of the lines.
        const int write = left_.writeIndex;
        const int first = std::min(n, left_.size - write);
        const Run run{xl, xr, y, heard, outL + done, outR ? outR + done : nullptr};
        feedBack(fb, run, 0, first, left_.buffer.data() + write, right_.buffer.data() + write);
        feedBack(fb, run, first, n, left_.buffer.data() - first, right_.buffer.data() - first);
        left_.writeIndex = right_.writeIndex = n > first ? n - first : (write + n == left_.size ? 0 : write + n);
    }
    onePoleL_ = {damp[0], cut1[0], cut2[0]};
    onePoleR_ = {damp[1], cut1[1], cut2[1]};
    peak_ = peak;
    return true;
}

void DelayDsp::feedBack(const Feedback& fb, const Run& r, int from, int to, float* lineL, float* lineR)
{
    using zdpdsp::Float4;
    using zdpdsp::Int4;
    // Locals, so the stores through the line and output pointers do not
    // make every frame reload the settings.
    const float* xl = r.xl;
    const float* xr = r.xr;
    const float* y = r.y;
    const float* heard = r.heard;
    float* outL = r.outL;
    float* outR = r.outR;
    const Float4 pp = Float4{} + fb.pp, g = Float4{} + fb.g, dryIn = Float4{} + fb.dryIn;
    const Float4 halfPp = Float4{} + fb.halfPp, crossIn = Float4{} + (fb.pairs ? fb.gDryIn : fb.dryIn);
    const Float4 gainR = Float4{} + (fb.pairs ? 1.0f : fb.g);
    const Float4 dryOut = Float4{} + fb.dryOut, wetMid = Float4{} + fb.wetMid, wetSide = Float4{} + fb.wetSide;
    const Float4 knee = Float4{} + 0.7f;
    int i = from;
    for (; i + 4 <= to; i += 4) {
        const Float4 xL = zdpdsp::loadFloat4(xl + i), xR = zdpdsp::loadFloat4(xr + i);
        const Float4 y01 = zdpdsp::loadFloat4(y + 2 * i), y23 = zdpdsp::loadFloat4(y + 2 * i + 4);
        const Float4 yL = __builtin_shuffle(y01, y23, Int4{0, 2, 4, 6}),
                     yR = __builtin_shuffle(y01, y23, Int4{1, 3, 5, 7});
        Float4 intoL = dryIn * yL + pp * yR;
        Float4 intoR = crossIn * yR + pp * yL;
        const Float4 magnitudeL = (Float4)((zdpdsp::Uint4)intoL & 0x7fffffffu);
        const Float4 magnitudeR = (Float4)((zdpdsp::Uint4)intoR & 0x7fffffffu);
        const Int4 loud = (magnitudeL > knee) | (magnitudeR > knee);
#if defined(__SSE2__)
        const bool anyLoud = _mm_movemask_ps(__m128(loud)) != 0;
#else
        const bool anyLoud = (loud[0] | loud[1] | loud[2] | loud[3]) != 0;
#endif
        if (anyLoud) {
            for (int j = 0; j < 4; ++j) {
                intoL[j] = softClip(intoL[j]);
                intoR[j] = softClip(intoR[j]);
            }
        }
        zdpdsp::storeFloat4(lineL + i, g * intoL + dryIn * xL + halfPp * (xL + xR));
        zdpdsp::storeFloat4(lineR + i, dryIn * xR + gainR * intoR);
        const Float4 w01 = zdpdsp::loadFloat4(heard + 2 * i), w23 = zdpdsp::loadFloat4(heard + 2 * i + 4);
        const Float4 wL = __builtin_shuffle(w01, w23, Int4{0, 2, 4, 6}),
                     wR = __builtin_shuffle(w01, w23, Int4{1, 3, 5, 7});
        const Float4 sum = wL + wR, difference = wL - wR;
        zdpdsp::storeFloat4(outL + i, dryOut * xL + wetMid * sum + wetSide * difference);
        if (outR)
            zdpdsp::storeFloat4(outR + i, dryOut * xR + wetMid * sum - wetSide * difference);
    }
    for (; i < to; ++i) {
        const float xL = r.xl[i], xR = r.xr[i], yL = r.y[2 * i], yR = r.y[2 * i + 1];
        lineL[i] = fb.g * softClip(fb.dryIn * yL + fb.pp * yR) + fb.dryIn * xL + fb.halfPp * (xL + xR);
        lineR[i] = fb.pairs ? fb.dryIn * xR + softClip(fb.gDryIn * yR + fb.pp * yL)
                            : fb.dryIn * xR + fb.g * softClip(fb.dryIn * yR + fb.pp * yL);
        const float wL = r.heard[2 * i], wR = r.heard[2 * i + 1];
        const float sum = wL + wR, difference = wL - wR;
        r.outL[i] = fb.dryOut * xL + fb.wetMid * sum + fb.wetSide * difference;
        if (r.outR)
            r.outR[i] = fb.dryOut * xR + fb.wetMid * sum - fb.wetSide * difference;
    }
}

} // namespace zddl
