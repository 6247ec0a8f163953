#include "TransientDsp.h"

#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <emmintrin.h>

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

// Four frames side by side (GCC vector extension): the compiler does not
// vectorise the gain law as a plain loop, since its divisions sit in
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
    // The first block starts on the values it finds, even those set after
    // this call.
    settleNext_ = true;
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
    // The exponentials run only when their inputs moved: at small blocks
    // they would cost more than a frame's shaping.
    const float outputDb = std::clamp(p[kOutput], -24.0f, 24.0f);
    if (outputDb != derivedOutputDb_) {
        out_.target = zdpdsp::dbToGain(outputDb);
        derivedOutputDb_ = outputDb;
    }
    const double sr = sampleRate_;
    if (speedMs_ == derivedSpeedMs_ && sr == derivedRate_)
        return;
    const double speed = double(speedMs_) / 1000.0;
    envFast_.coef = zdpdsp::timeCoef(kFastSeconds, sr);
    envMid_.coef = zdpdsp::timeCoef(speed / 12.0, sr);
    envSlow_.coef = zdpdsp::timeCoef(speed, sr);
    ratioSmoothed_.coef = zdpdsp::timeCoef(std::max(speed / 4.0, 0.005), sr);
    derivedSpeedMs_ = speedMs_;
    derivedRate_ = sr;
}

void TransientDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames < 1)
        return;
    updateBlock();
    if (settleNext_) {
        settleGlides();
        settleNext_ = false;
    }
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
    // Pass by pass over the chunk: the sanitised detector input, the
    // parameter glides, one serial loop for everything recursive, then the
    // delay and the output as vector copies and products. All inputs are read
    // before the first output is written.
    alignas(16) float fast[kChunk], ratio[kChunk], smoothed[kChunk];
    alignas(16) float attack[kChunk], sustain[kChunk], mix[kChunk], level[kChunk], law[kChunk], gain[kChunk];
    alignas(16) float dx[kChunk], dy[kChunk], xd[kChunk], yd[kChunk];

    // A non-finite sample would poison every follower for good; the
    // detector hears silence instead while the audio passes as it is.
    const auto finiteOrSilence = [n](const float* in, float* d) {
        for (int i = 0; i < n; ++i)
            d[i] = std::fabs(in[i]) <= std::numeric_limits<float>::max() ? in[i] : 0.0f;
    };
    finiteOrSilence(inL, dx);
    if (inR)
        finiteOrSilence(inR, dy);

    // Neither amount shapes anywhere in the chunk and the gain rests at 1:
    // the law answers 1 and the glide stays on it, so both are left out.
    const bool atRest = attack_.current == 0.0f && attack_.target == 0.0f && sustain_.current == 0.0f &&
                        sustain_.target == 0.0f && gain_.current == 1.0f;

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

    // The detector, its followers and the ratio in one serial loop with every
    // state in locals, so their recursions overlap; in stereo the left and
    // right high-pass stages run side by side in the two low lanes of one
    // vector.
    zdpdsp::OnePole ef = envFast_, em = envMid_, es = envSlow_, rs = ratioSmoothed_;
    const auto follow = [&](int i, float rect) {
        fast[i] = ef.lowpass(rect);
        em.lowpass(ef.state);
        es.lowpass(ef.state);
        const float c = (em.state - es.state) / (es.state + kRatioGuard);
        ratio[i] = c;
        smoothed[i] = rs.lowpass(c);
    };
    if (inR) {
        const __m128 sign = _mm_set1_ps(-0.0f);
        const __m128 c1 = _mm_setr_ps(hpL1_.coef, hpR1_.coef, 0.0f, 0.0f);
        const __m128 c2 = _mm_setr_ps(hpL2_.coef, hpR2_.coef, 0.0f, 0.0f);
        __m128 s1 = _mm_setr_ps(hpL1_.state, hpR1_.state, 0.0f, 0.0f);
        __m128 s2 = _mm_setr_ps(hpL2_.state, hpR2_.state, 0.0f, 0.0f);
        for (int i = 0; i < n; ++i) {
            const __m128 x = _mm_unpacklo_ps(_mm_load_ss(dx + i), _mm_load_ss(dy + i));
            s1 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(s1, x), c1), x);
            const __m128 h = _mm_sub_ps(x, s1);
            s2 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(s2, h), c2), h);
            const __m128 d = _mm_andnot_ps(sign, _mm_sub_ps(h, s2));
            follow(i, _mm_cvtss_f32(_mm_max_ss(d, _mm_shuffle_ps(d, d, 1))));
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, s1);
        hpL1_.state = lanes[0], hpR1_.state = lanes[1];
        _mm_store_ps(lanes, s2);
        hpL2_.state = lanes[0], hpR2_.state = lanes[1];
    } else {
        zdpdsp::OnePole l1 = hpL1_, l2 = hpL2_;
        for (int i = 0; i < n; ++i) {
            const float h = dx[i] - l1.lowpass(dx[i]);
            follow(i, std::fabs(h - l2.lowpass(h)));
        }
        hpL1_ = l1, hpL2_ = l2;
    }
    envFast_ = ef, envMid_ = em, envSlow_ = es, ratioSmoothed_ = rs;

    if (atRest) {
        std::fill(gain, gain + n, 1.0f);
        gain_.target = 1.0f;
    } else {
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            Lanes c, a, su, r;
            std::memcpy(&c, ratio + i, sizeof c);
            std::memcpy(&a, attack + i, sizeof a);
            std::memcpy(&su, sustain + i, sizeof su);
            std::memcpy(&r, smoothed + i, sizeof r);
            const Lanes m = shapingGain(c, a, su, r);
            std::memcpy(law + i, &m, sizeof m);
        }
        for (; i < n; ++i)
            law[i] = shapingGain(ratio[i], attack[i], sustain[i], smoothed[i]);
        glideGain(law, gain, n);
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

void TransientDsp::glideGain(const float* target, float* gain, int n)
{
    // Glide::step without its branches: at the target the step lands on it
    // anyway, and the gain never nears the flush level (the law keeps it above
    // 1 / 33). The landing rule only changes a frame where the step stalls
    // short of a target it has not reached. That is rare, so the recursion
    // first runs without the rule, and runs again with it when a frame
    // stalled.
    const float coef = gain_.coef;
    float g = gain_.current;
    bool stalled = false;
    for (int i = 0; i < n; ++i) {
        const float next = (g - target[i]) * coef + target[i];
        stalled |= (next == g) & (g != target[i]);
        g = next;
        gain[i] = g;
    }
    if (stalled && coef < 1.0f) {
        g = gain_.current;
        for (int i = 0; i < n; ++i) {
            const float next = (g - target[i]) * coef + target[i];
            g = next == g ? target[i] : next;
            gain[i] = g;
        }
    }
    gain_.current = g;
    gain_.target = target[n - 1];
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
