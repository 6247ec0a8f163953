#include "TransientDsp.h"

#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zdtr {

namespace {

constexpr double kLookaheadSeconds = 0.0015;
// Room behind the longest read, so the newest write never lands on it.
constexpr int32_t kDelaySpare = 8;
constexpr double kCaptureSeconds = 0.16;
constexpr double kGlideSeconds = 0.020;
constexpr double kGainGlideSeconds = 0.001;
constexpr float kDetectorCornerHz = 150.0f;
constexpr double kFastSeconds = 0.0015;
// Keeps the ratio finite on silence.
constexpr float kRatioGuard = 1e-9f;
// A capture arms on a rise at least this steep while the fast envelope is at
// least kArmLevel, so noise and very quiet material leave no picture.
constexpr float kArmRatio = 0.3f;
constexpr float kArmLevel = 0.0001f;
// The attack gain saturates towards 1 + kAttackGain / kAttackKnee.
constexpr float kAttackGain = 0.9f;
constexpr float kAttackKnee = 0.25f;
// How strongly a falling smoothed ratio turns into sustain gain.
constexpr float kSustainDepth = 6.0f;

// Four frames of the gain law side by side (GCC vector extension): the
// compiler does not vectorise the law as a loop, since its divisions sit in
// branches.
typedef float Lanes __attribute__((vector_size(16)));

// The shaping gain target from the rise ratio c, the attack and sustain
// amounts and the smoothed ratio r, for one frame (float) or four (Lanes).
// Both branches of each amount are computed and one is selected; an amount
// of 0 selects the neutral value itself, so a huge ratio cannot turn it into
// 0 x inf.
template <typename V> V shapingGain(V c, V attack, V sustain, V r)
{
    const V zero = c - c, one = zero + 1.0f;
    const V rise = c > zero ? c : zero;
    const V shaped = kAttackGain * rise / (1.0f + kAttackKnee * rise);
    const V up = 1.0f + shaped * attack;
    const V down = 1.0f / (1.0f + shaped * -attack);
    const V m = attack > zero ? up : attack < zero ? down : one;
    const V fall = r < zero ? -kSustainDepth * r : zero;
    const V longer = m * (1.0f + fall * sustain);
    const V shorter = m / (1.0f + fall * -sustain);
    return sustain > zero ? longer : sustain < zero ? shorter : m;
}

} // namespace

TransientDsp::TransientDsp() : params_(paramTable())
{
    updateBlock();
    settleGlides();
}

void TransientDsp::setParameter(uint32_t id, float value)
{
    float stored;
    params_.set(id, value, stored);
}

float TransientDsp::getParameter(uint32_t id) const
{
    return params_.get(id);
}

void TransientDsp::prepare(double sampleRate, int /*maxBlockSize*/)
{
    const double sr = zdpdsp::preparedRate(sampleRate);
    sampleRate_ = sr;
    lookahead_ = std::max(int32_t(std::lround(kLookaheadSeconds * sr)), int32_t(1));
    delayL_.prepare(std::size_t(lookahead_ + kDelaySpare));
    delayR_.prepare(std::size_t(lookahead_ + kDelaySpare));
    captureDecimation_ = std::max(int32_t(std::lround(kCaptureSeconds * sr / kCaptureFrames)), int32_t(1));
    captureStepMs_ = float(captureDecimation_ * 1000.0 / sr);

    glideCoef_ = zdpdsp::timeCoef(kGlideSeconds, sr);
    attack_.coef = sustain_.coef = mix_.coef = out_.coef = glideCoef_;
    gain_.coef = zdpdsp::timeCoef(kGainGlideSeconds, sr);
    const float hp = zdpdsp::cornerCoef(kDetectorCornerHz, sr);
    hpL1_.coef = hpL2_.coef = hpR1_.coef = hpR2_.coef = hp;

    reset();
    updateBlock();
    settleGlides();
}

void TransientDsp::reset()
{
    delayL_.clear();
    delayR_.clear();
    for (zdpdsp::OnePole* p : {&hpL1_, &hpL2_, &hpR1_, &hpR2_, &envFast_, &envMid_, &envSlow_, &ratioSmoothed_})
        p->state = 0.0f;
    gain_.settle(1.0f);
    captureIndex_ = -1;
    captureCount_ = 0;
    accPeak_ = accRatio_ = accRatioSmoothed_ = 0.0f;
}

void TransientDsp::settleGlides()
{
    for (zdpdsp::Glide* g : {&attack_, &sustain_, &mix_, &out_})
        g->settle(g->target);
}

void TransientDsp::updateBlock()
{
    float p[kParamCount];
    params_.snapshot(p);
    listen_ = ondrel::zdp::isOn(p[kListen]);
    speedMs_ = std::clamp(p[kSpeed], 5.0f, 200.0f);
    attack_.target = std::clamp(p[kAttack] / 100.0f, -1.0f, 1.0f);
    sustain_.target = std::clamp(p[kSustain] / 100.0f, -1.0f, 1.0f);
    mix_.target = std::clamp(p[kMix] / 100.0f, 0.0f, 1.0f);
    out_.target = zdpdsp::dbToGain(std::clamp(p[kOutput], -24.0f, 24.0f));

    const double sr = sampleRate_;
    const double speed = double(speedMs_) / 1000.0;
    envFast_.coef = zdpdsp::timeCoef(kFastSeconds, sr);
    envMid_.coef = zdpdsp::timeCoef(speed / 12.0, sr);
    envSlow_.coef = zdpdsp::timeCoef(speed, sr);
    ratioSmoothed_.coef = zdpdsp::timeCoef(std::max(speed / 4.0, 0.005), sr);
}

void TransientDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames < 1)
        return;
    updateBlock();
    // A mono source still fills a right output, so the host never hears
    // what its buffer held before.
    const bool stereo = outR != nullptr;
    if (!inR)
        inR = inL;
    const bool capture = captureWanted_.load(std::memory_order_relaxed);
    if (!capture)
        captureIndex_ = -1;

    for (int done = 0; done < frames; done += kChunk) {
        const int n = std::min(kChunk, frames - done);
        runChunk(inL + done, stereo ? inR + done : nullptr, outL + done, stereo ? outR + done : nullptr, n, capture);
    }
}

void TransientDsp::runChunk(const float* inL, const float* inR, float* outL, float* outR, int n, bool capture)
{
    // Pass by pass over the chunk: the recursive followers and glides stay
    // serial, the ratio, the gain law and the output run four frames at a
    // time. All inputs are read before the first output is written.
    alignas(16) float fast[kChunk], ratio[kChunk], smoothed[kChunk];
    alignas(16) float attack[kChunk], sustain[kChunk], mix[kChunk], level[kChunk], gain[kChunk];
    alignas(16) float xd[kChunk], yd[kChunk];

    {
        // A non-finite sample would poison every follower for good; the
        // detector hears silence instead while the audio passes as it is.
        zdpdsp::OnePole l1 = hpL1_, l2 = hpL2_, r1 = hpR1_, r2 = hpR2_;
        zdpdsp::OnePole ef = envFast_, em = envMid_, es = envSlow_, rs = ratioSmoothed_;
        for (int i = 0; i < n; ++i) {
            const float x = std::isfinite(inL[i]) ? inL[i] : 0.0f;
            const float hx = x - l1.lowpass(x);
            float rect = std::fabs(hx - l2.lowpass(hx));
            if (inR) {
                const float y = std::isfinite(inR[i]) ? inR[i] : 0.0f;
                const float hy = y - r1.lowpass(y);
                rect = std::max(rect, std::fabs(hy - r2.lowpass(hy)));
            }
            fast[i] = ef.lowpass(rect);
            em.lowpass(ef.state);
            es.lowpass(ef.state);
            const float c = (em.state - es.state) / (es.state + kRatioGuard);
            ratio[i] = c;
            smoothed[i] = rs.lowpass(c);
        }
        hpL1_ = l1, hpL2_ = l2, hpR1_ = r1, hpR2_ = r2;
        envFast_ = ef, envMid_ = em, envSlow_ = es, ratioSmoothed_ = rs;
    }

    // The parameter glides, per frame only while one of them moves.
    const auto settled = [](const zdpdsp::Glide& g) { return g.current == g.target; };
    if (settled(attack_) && settled(sustain_) && settled(mix_) && settled(out_)) {
        std::fill(attack, attack + n, attack_.current);
        std::fill(sustain, sustain + n, sustain_.current);
        std::fill(mix, mix + n, mix_.current);
        std::fill(level, level + n, out_.current);
    } else {
        zdpdsp::Glide a = attack_, s = sustain_, w = mix_, o = out_;
        for (int i = 0; i < n; ++i) {
            a.step();
            s.step();
            w.step();
            o.step();
            attack[i] = a.current;
            sustain[i] = s.current;
            mix[i] = w.current;
            level[i] = o.current;
        }
        attack_ = a, sustain_ = s, mix_ = w, out_ = o;
    }

    // The gain law four frames at a time; the rest one by one.
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes c, a, su, r;
        std::memcpy(&c, ratio + i, sizeof c);
        std::memcpy(&a, attack + i, sizeof a);
        std::memcpy(&su, sustain + i, sizeof su);
        std::memcpy(&r, smoothed + i, sizeof r);
        const Lanes m = shapingGain(c, a, su, r);
        std::memcpy(gain + i, &m, sizeof m);
    }
    for (; i < n; ++i)
        gain[i] = shapingGain(ratio[i], attack[i], sustain[i], smoothed[i]);

    {
        // The glide step of Glide::step without its branches: at the target
        // the step lands on it anyway, and the gain never nears the flush
        // level (the law keeps it above 1 / 33).
        float g = gain_.current;
        const float coef = gain_.coef;
        const bool lands = coef < 1.0f;
        float target = gain_.target;
        for (int i = 0; i < n; ++i) {
            target = gain[i];
            const float next = (g - target) * coef + target;
            g = next == g && lands ? target : next;
            gain[i] = g;
        }
        gain_.current = g;
        gain_.target = target;
    }

    delayL_.run(inL, xd, n, lookahead_);
    if (inR)
        delayR_.run(inR, yd, n, lookahead_);
    const auto shape = [&](const float* d, float* out) {
        if (listen_) {
            for (int i = 0; i < n; ++i)
                out[i] = (gain[i] - 1.0f) * d[i] * level[i];
        } else {
            for (int i = 0; i < n; ++i)
                out[i] = (d[i] * (1.0f - mix[i]) + gain[i] * d[i] * mix[i]) * level[i];
        }
    };
    if (capture) {
        for (int i = 0; i < n; ++i) {
            const float peak = inR ? std::max(std::fabs(xd[i]), std::fabs(yd[i])) : std::fabs(xd[i]);
            captureSample(peak, ratio[i], smoothed[i], fast[i]);
        }
    }
    shape(xd, outL);
    if (inR)
        shape(yd, outR);
}

void TransientDsp::process(const float* const* in, float* const* out, int frames)
{
    if (!in || !out)
        return;
    process(in[0], in[1], out[0], out[1], frames);
}

void TransientDsp::captureSample(float peak, float ratio, float ratioSmoothed, float envelope)
{
    if (captureIndex_ < 0) {
        if (!(envelope >= kArmLevel && ratio >= kArmRatio))
            return;
        captureIndex_ = 0;
        captureCount_ = 0;
        accPeak_ = accRatio_ = accRatioSmoothed_ = 0.0f;
    }
    accPeak_ = std::max(accPeak_, peak);
    if (std::fabs(ratio) > std::fabs(accRatio_)) {
        accRatio_ = ratio;
        accRatioSmoothed_ = ratioSmoothed;
    }
    if (++captureCount_ < captureDecimation_)
        return;
    SharedFrame& f = banks_[writeBank_][captureIndex_];
    f.peak.store(accPeak_, std::memory_order_relaxed);
    f.ratio.store(accRatio_, std::memory_order_relaxed);
    f.ratioSmoothed.store(accRatioSmoothed_, std::memory_order_relaxed);
    captureCount_ = 0;
    accPeak_ = accRatio_ = accRatioSmoothed_ = 0.0f;
    if (++captureIndex_ == kCaptureFrames)
        publishCapture();
}

void TransientDsp::publishCapture()
{
    generation_.fetch_add(1, std::memory_order_release);
    // Pairs with the reader's acquire fence: a reader that sees any frame
    // written into the bank from now on also sees the new generation, and so
    // knows its copy may be torn.
    std::atomic_thread_fence(std::memory_order_release);
    writeBank_ ^= 1;
    captureIndex_ = -1;
}

bool TransientDsp::readCapture(HitFrame* out, int maxFrames, int32_t* copied) const
{
    if (!out || maxFrames < 1)
        return false;
    const int32_t before = generation_.load(std::memory_order_acquire);
    if (before == 0)
        return false;
    const int bank = readyBank(before);
    const int n = std::min(maxFrames, kCaptureFrames);
    for (int i = 0; i < n; ++i) {
        const SharedFrame& f = banks_[bank][i];
        out[i] = {f.peak.load(std::memory_order_relaxed), f.ratio.load(std::memory_order_relaxed),
                  f.ratioSmoothed.load(std::memory_order_relaxed)};
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    // The bank is rewritten only after the next completion; while the count
    // stands still, the copy holds one capture whole.
    if (generation_.load(std::memory_order_relaxed) != before)
        return false;
    if (copied)
        *copied = before;
    return true;
}

} // namespace zdtr
