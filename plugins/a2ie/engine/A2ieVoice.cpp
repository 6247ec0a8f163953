/*
 * Synthesises a note block by block from a bank of sine partials, filtered noise and the wavetable
 * layer. noteOn must come first: it resets the state, sets up tone and noise and evaluates their
 * levels at knot 0. pull then calls synthBlock whenever its buffer runs out, and synthBlock
 * evaluates the next knot and ramps tone and noise amplitudes towards it. Knots are the block
 * edges, knot_ * dt_ seconds from the start, and the end values of a block are the start values of
 * the next. Faded partials and noise are dropped until the next noteOn.
 */
#include "A2ieVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace a2ie {

namespace {

using Lanes = float __attribute__((vector_size(16)));
using IntLanes = int32_t __attribute__((vector_size(16)));

// sin and cos of 2 pi phase for four phases in 0..1: the quadrant nearest
// to 4 phase, then short series on the rest (|x| <= pi/4), chosen and signed
// by the quadrant without branches.
void sinCosCycles(Lanes phase, Lanes& s, Lanes& c)
{
    // Example: phase 0.3 gives p4 = 1.2, m = 1 and x = 0.314. m is odd, so the sine takes cx =
    // 0.951 and the cosine takes sx = 0.309 with its sign flipped.
    const Lanes p4 = 4.0f * phase;
    // Phases are never negative: truncation after adding a half rounds to nearest.
    const IntLanes m = __builtin_convertvector(p4 + 0.5f, IntLanes);
    const Lanes x = (p4 - __builtin_convertvector(m, Lanes)) * float(kPi / 2.0);
    const Lanes x2 = x * x;
    const Lanes sx = x * (1.0f - x2 / 6.0f * (1.0f - x2 / 20.0f * (1.0f - x2 / 42.0f * (1.0f - x2 / 72.0f))));
    const Lanes cx = 1.0f - x2 / 2.0f * (1.0f - x2 / 12.0f * (1.0f - x2 / 30.0f * (1.0f - x2 / 56.0f)));
    const IntLanes odd = (m & 1) != 0;
    const Lanes sinSign = ((m & 2) != 0) ? Lanes{} - 1.0f : Lanes{} + 1.0f;
    const Lanes cosSign = (((m + 1) & 2) != 0) ? Lanes{} - 1.0f : Lanes{} + 1.0f;
    s = (odd ? cx : sx) * sinSign;
    c = (odd ? sx : cx) * cosSign;
}

} // namespace

namespace detail {

// Output variance of the noise filter for white input of variance 1. It solves for the
// steady-state covariance P of the two filter states and returns D^2 + C P C^T. The matrices
// restate the per-sample loop in synthBlock, so a change to the filter there has to be made here
// as well, or noiseGain_ no longer fits.
double svfNoisePowerGain(double g, double k, double lp, double bp, double hp)
{
    const double a1 = 1.0 / (g * (g + k) + 1.0);
    const double a2 = g * a1;
    const double a3 = g * a2;
    // State update x' = A x + b u over (s, r); output y = C x + D u.
    const double A11 = 2.0 * a1 - 1.0, A12 = -2.0 * a2, A21 = 2.0 * a2, A22 = 1.0 - 2.0 * a3;
    const double b1 = 2.0 * a2, b2 = 2.0 * a3;
    const double Cs = (lp - hp) * a2 + k * (bp - hp) * a1;
    const double Cr = (lp - hp) * (1.0 - a3) - k * (bp - hp) * a2;
    const double D = hp * (1.0 - k * a2 - a3) + bp * k * a2 + lp * a3;
    // P = A P A^T + b b^T for the symmetric P = [[p11, p12], [p12, p22]].
    double m[3][4] = {
        {1.0 - A11 * A11, -2.0 * A11 * A12, -A12 * A12, b1 * b1},
        {-A11 * A21, 1.0 - (A11 * A22 + A12 * A21), -A12 * A22, b1 * b2},
        {-A21 * A21, -2.0 * A21 * A22, 1.0 - A22 * A22, b2 * b2},
    };
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 3; ++row)
            if (std::abs(m[row][col]) > std::abs(m[pivot][col]))
                pivot = row;
        // The negated test also sends a NaN pivot here, giving gain 1 instead of a division by
        // zero.
        if (!(std::abs(m[pivot][col]) >= 1e-300))
            return 1.0;
        if (pivot != col)
            std::swap(m[pivot], m[col]);
        for (int row = col + 1; row < 3; ++row) {
            const double f = m[row][col] / m[col][col];
            for (int c = col; c < 4; ++c)
                m[row][c] -= f * m[col][c];
        }
    }
    double p[3];
    for (int row = 2; row >= 0; --row) {
        double v = m[row][3];
        for (int c = row + 1; c < 3; ++c)
            v -= m[row][c] * p[c];
        p[row] = v / m[row][row];
    }
    return D * D + Cs * Cs * p[0] + 2.0 * Cs * Cr * p[1] + Cr * Cr * p[2];
}

uint32_t fmix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// Depends only on seed and position, so no generator state is carried. The multiplier is odd, so
// the counter visits all 2^32 values before repeating. The result is spread evenly over -1..1,
// with variance 1/3. synthBlock has the same formula inline; a change belongs in both.
float noiseSample(uint32_t seed, uint64_t position)
{
    const uint32_t c = seed - 1640531535u * uint32_t(position);
    return float(int32_t(fmix32(c))) * (1.0f / 2147483648.0f);
}

} // namespace detail

double Voice::fade(double t) const
{
    return p_.lfoFade > 0.0 && t < p_.lfoFade ? t / p_.lfoFade : 1.0;
}

double Voice::releaseGain(double t) const
{
    return released_ && t >= releaseTime_ ? std::exp(-(t - releaseTime_) / p_.release) : 1.0;
}

double Voice::tremoloGain(double t) const
{
    if (p_.tremolo == 0.0)
        return 1.0;
    // Swings between 1 - tremolo and 1 once faded in, so a depth of 0.5 moves between 0.5 and 1
    // and never boosts.
    return 1.0 - 0.5 * p_.tremolo * fade(t) * (std::sin(lfoW_ * t) + 1.0);
}

// pitchDrop is the offset in semitones at t = 0 and dies away with time constant pitchTime: 12
// starts an octave up and is at 4.4 semitones after one pitchTime. Dividing vibrato by 100 turns
// cents into semitones.
SynthKnot Voice::synthKnotAt(double t) const
{
    const double s = std::sin(lfoW_ * t);
    double offset = 0.0;
    if (p_.pitchDrop != 0.0)
        offset += p_.pitchDrop * std::exp(-t / p_.pitchTime);
    if (p_.vibrato != 0.0)
        offset += s * fade(t) * p_.vibrato / 100.0;
    SynthKnot k;
    k.t = t;
    k.freq = f0_ * std::exp2(offset / 12.0);
    k.release = releaseGain(t);
    k.tremolo = tremoloGain(t);
    k.lfo = fade(t) * s;
    return k;
}

void Voice::noteOn(int note, const Params& params, double rate, uint32_t seed)
{
    p_ = params;
    rate_ = rate > 0.0 ? rate : 48000.0;
    dt_ = kBlock / rate_;
    f0_ = 440.0 * std::exp2((note - 69) / 12.0);
    seed_ = seed;
    knot_ = 0;
    delivered = 0;
    // Marks the buffer as used up, so that the first pull synthesises a block.
    readPos = kBlock;
    buffer.fill(0.0f);
    released_ = false;
    releaseTime_ = 0.0;
    releaseKnot_ = -1;
    lfoW_ = 2.0 * kPi * p_.lfoRate;
    // Partials fade out between fadeStart_ and top_ to stay clear of aliasing; at 48 kHz that is
    // 14000 to 18000 Hz.
    top_ = std::min(0.45 * rate_, 18000.0);
    fadeStart_ = 7.0 / 9.0 * top_;
    pastAttack_ = false;
    phase_ = 0.0;
    weightFreq_ = -1.0;
    coefFreq_ = -1.0;
    count_ = 0;
    for (auto* a : {&q_, &sinW_, &ampStart_, &ampEnd_, &ratioF_, &log2Ratio_, &weight_})
        a->fill(0.0f);
    for (auto* a :
         {&ratio_, &base_, &largest_, &attack_, &decayRate_, &decayMul_, &decayVal_, &susVal_, &envStart_, &envEnd_})
        a->fill(0.0);
    started_.fill(0);
    fadeBand_.fill(0);

    setupTone();
    setupNoise();
    const SynthKnot k0 = synthKnotAt(0.0);
    layer.noteOn(f0_, p_.synth, p_, rate_, k0);
    curFreq_ = k0.freq;
    // Fills the end-of-block values for time 0, which synthBlock copies as the start of the first
    // block. setupTone has to run before this, since it fills the partial slots and count_.
    if (count_ > 0)
        toneKnot(0.0, curFreq_, ampEnd_.data(), envEnd_.data());
    if (noiseOn_)
        noiseKnot(0.0, noiseAmp_, noiseEnv_);
}

void Voice::setupTone()
{
    if (!(p_.toneLevel > 0.0))
        return;
    // The lowest and highest frequency factors that pitch drop and vibrato can reach. low decides
    // whether a partial ever comes below top_, high whether it ever enters the fade band.
    const double low = std::exp2(std::min(p_.pitchDrop, 0.0) / 12.0 - p_.vibrato / 1200.0);
    const double high = std::exp2(std::max(p_.pitchDrop, 0.0) / 12.0 + p_.vibrato / 1200.0);
    const double formantGain = std::pow(10.0, p_.formantGain / 20.0);
    double level[kMaxPartials], ratio[kMaxPartials];
    int n = 0;
    double sum = 0.0;
    for (int k = 1; n < kMaxPartials; ++k, ++n) {
        // Partials run increasingly sharp with k: stretch 0.0001 puts partial 10 at ratio 10.05.
        // The ratios rise with k as long as stretch is not negative, so the loop can stop at the
        // first one out of reach.
        const double r = k * std::sqrt(1.0 + p_.stretch * k * k);
        const double f = f0_ * r;
        if (!(f * low < top_))
            break;
        ratio[n] = r;
        level[n] = k == 1 ? std::pow(10.0, p_.fundamental / 20.0)
                          : std::pow(10.0, (-p_.tilt * std::log2(double(k)) + (k % 2 == 0 ? p_.even : 0.0)) / 20.0);
        double w = 1.0;
        if (p_.formantGain != 0.0) {
            // A bell in octaves around formant. Half of formantWidth away x is 1, b is 0.707 and b
            // * b is 0.5, so half the boost remains.
            const double x = 2.0 * std::log2(f / p_.formant) / p_.formantWidth;
            const double b = std::max(0.0, 1.0 - (1.0 - 1.0 / std::numbers::sqrt2) * x * x);
            w = 1.0 + (formantGain - 1.0) * b * b;
        }
        double c = 1.0;
        if (f >= top_)
            c = 0.0;
        else if (f > fadeStart_)
            c = (std::cos(kPi * (f - fadeStart_) / (top_ - fadeStart_)) + 1.0) / 2.0;
        const double e = level[n] * w * c;
        sum += e * e;
    }
    if (!(sum > 0.0))
        return;
    // Scales the root of the summed squares to toneLevel, which gives the tone the mean power of
    // one sine of that amplitude. Formant and fade weights count in the sum but are left out of
    // base_, because toneKnot applies them afresh as the pitch moves.
    const double norm = p_.toneLevel / std::sqrt(sum);
    double loudest = 0.0;
    for (int i = 0; i < n; ++i)
        loudest = std::max(loudest, level[i] * norm);
    // This is 100 dB below the loudest partial. One that stays under it even with the full formant
    // boost gets no slot.
    threshold_ = 1e-5 * loudest;
    const double reach = std::max(formantGain, 1.0);
    for (int i = 0; i < n; ++i) {
        const double a = level[i] * norm;
        if (!(reach * a >= threshold_))
            continue;
        const int k = i + 1;
        const double f = f0_ * ratio[i];
        const int s = count_++;
        ratio_[size_t(s)] = ratio[i];
        ratioF_[size_t(s)] = float(ratio[i]);
        log2Ratio_[size_t(s)] = float(std::log2(ratio[i]));
        base_[size_t(s)] = a;
        largest_[size_t(s)] = reach * a;
        attack_[size_t(s)] = p_.attack * std::pow(double(k), 1.5 * p_.swell);
        // The ring boost peaks at ringFreq, where ring 1 makes the decay 8 times as long; a third
        // of an octave away ringOct is 1 and the factor is 4.5.
        const double ringOct = 3.0 * std::log2(f / p_.ringFreq);
        const double decay =
            p_.decay * std::pow(double(k), -p_.damping) * (1.0 + 7.0 * p_.ring * std::exp2(-ringOct * ringOct));
        decayRate_[size_t(s)] = 1.0 / decay;
        decayMul_[size_t(s)] = std::exp(-dt_ / decay);
        decayVal_[size_t(s)] = 1.0;
        susVal_[size_t(s)] = 1.0;
        weight_[size_t(s)] = 1.0f;
        started_[size_t(s)] = 0;
        fadeBand_[size_t(s)] = f * high > fadeStart_ ? 1 : 0;
    }
    susLevel_ = std::clamp(p_.sustain, 0.0, 1.0);
    // An endless sustain gets rate 0, so its per-block multiplier is exp(0) = 1.
    invSusDecay_ = std::isinf(p_.sustainDecay) ? 0.0 : 1.0 / p_.sustainDecay;
    susMul_ = std::exp(-dt_ * invSusDecay_);
}

void Voice::setupNoise()
{
    noiseOn_ = p_.noiseLevel > 0.0;
    if (!noiseOn_)
        return;
    const double s = std::clamp(p_.noiseShape, 0.0, 1.0);
    nLp_ = s <= 0.5 ? 1.0 - 2.0 * s : 0.0;
    nBp_ = s <= 0.5 ? 2.0 * s : 2.0 - 2.0 * s;
    nHp_ = s <= 0.5 ? 0.0 : 2.0 * s - 1.0;
    nk_ = 2.0 * (1.0 - std::clamp(p_.noiseQ, 0.0, 0.95));
    const double fn = p_.noiseFreq < 20.0 ? 20.0 : std::min(p_.noiseFreq, 0.45 * rate_);
    const double g = std::tan(kPi * fn / rate_);
    const double power = detail::svfNoisePowerGain(g, nk_, nLp_, nBp_, nHp_);
    // The source has variance 1/3, so power / 3 is the filtered variance. The gain brings the
    // noise to an RMS of noiseLevel / sqrt(2), that of a sine with this amplitude. It is worked
    // out at noiseFreq without the sweep.
    noiseGain_ = p_.noiseLevel * std::sqrt(0.5 / (power / 3.0));
    noiseDecayVal_ = 1.0;
    noiseStarted_ = false;
    noiseMul_ = std::exp(-dt_ / p_.noiseDecay);
    noiseSus_ = std::clamp(p_.noiseSustain, 0.0, 1.0);
    noiseCutoff_ = -1.0;
    ns_ = 0.0f;
    nr_ = 0.0f;
    noiseAmp_ = 0.0f;
    noiseEnv_ = 0.0;
}

// Evaluates the partials at the knot at t, writing amplitudes and, without tremolo or weights, the
// envelopes used for culling. Decay values advance by one block per call, so it must run once per
// knot, in order.
void Voice::toneKnot(double t, double f, float* amps, double* envLargest)
{
    if (f != weightFreq_) {
        const auto fadeOf = [this](double x) {
            if (x <= fadeStart_)
                return 1.0f;
            if (x >= top_)
                return 0.0f;
            return float((std::cos(kPi * (x - fadeStart_) / (top_ - fadeStart_)) + 1.0) / 2.0);
        };
        if (p_.formantGain != 0.0) {
            const float boost = float(std::pow(10.0, p_.formantGain / 20.0) - 1.0);
            const float offset = float(std::log2(f) - std::log2(p_.formant));
            const float width = float(p_.formantWidth);
            for (int i = 0; i < count_; ++i) {
                const float x = 2.0f * (offset + log2Ratio_[size_t(i)]) / width;
                // 0.29289323 is 1 - 1/sqrt(2); the curve must match the one in setupTone, or the
                // normalised level is off.
                const float b = std::max(0.0f, 1.0f - 0.29289323f * x * x);
                float w = 1.0f + boost * b * b;
                if (fadeBand_[size_t(i)])
                    w *= fadeOf(f * ratio_[size_t(i)]);
                weight_[size_t(i)] = w;
            }
        } else {
            for (int i = 0; i < count_; ++i)
                if (fadeBand_[size_t(i)])
                    weight_[size_t(i)] = fadeOf(f * ratio_[size_t(i)]);
        }
        weightFreq_ = f;
    }
    const double d = releaseGain(t);
    const double g = tremoloGain(t);
    const double s = susLevel_;
    if (pastAttack_) {
        for (int i = 0; i < count_; ++i) {
            decayVal_[size_t(i)] *= decayMul_[size_t(i)];
            susVal_[size_t(i)] *= susMul_;
        }
    }
    bool allPast = true;
    for (int i = 0; i < count_; ++i) {
        const size_t j = size_t(i);
        double u;
        if (pastAttack_) {
            u = s * susVal_[j] + (1.0 - s) * decayVal_[j];
        } else if (t < attack_[j]) {
            u = attackCurve(t / attack_[j]);
            allPast = false;
        } else {
            if (!started_[j]) {
                // The first knot after the attack uses the exact time since the attack ended,
                // which need not fall on a knot; later knots only multiply.
                decayVal_[j] = std::exp(-(t - attack_[j]) * decayRate_[j]);
                susVal_[j] = std::exp(-(t - attack_[j]) * invSusDecay_);
                started_[j] = 1;
            } else {
                decayVal_[j] *= decayMul_[j];
                susVal_[j] *= susMul_;
            }
            u = s * susVal_[j] + (1.0 - s) * decayVal_[j];
        }
        envLargest[j] = largest_[j] * u * d;
        const double a = double(weight_[j]) * base_[j] * u * d * g;
        amps[j] = a < 1e-20 ? 0.0f : float(a);
    }
    if (allPast)
        pastAttack_ = true;
}

// Follows the scheme of toneKnot with a single envelope, whose sustain part holds its level until
// the release. It too advances by one block per call.
void Voice::noiseKnot(double t, float& amp, double& envelope)
{
    double e;
    if (t < p_.noiseAttack) {
        e = attackCurve(t / p_.noiseAttack);
    } else {
        if (!noiseStarted_) {
            noiseDecayVal_ = std::exp(-(t - p_.noiseAttack) / p_.noiseDecay);
            noiseStarted_ = true;
        } else {
            noiseDecayVal_ *= noiseMul_;
        }
        e = (1.0 - noiseSus_) * noiseDecayVal_ + noiseSus_;
    }
    e *= releaseGain(t);
    envelope = e;
    const double a = e * noiseGain_ * tremoloGain(t);
    amp = a < 1e-20 ? 0.0f : float(a);
}

// Moves the last partial into the gap, so order is not kept and the caller must test slot i again.
// The vacated slot is zeroed because renderPartials rounds up to groups of four and would
// otherwise sound it. A new per-partial array has to be added here and to the resets in noteOn.
void Voice::removePartial(int i)
{
    const size_t dst = size_t(i), src = size_t(count_ - 1);
    const auto move = [dst, src](auto& a) {
        a[dst] = a[src];
        a[src] = 0;
    };
    if (dst != src) {
        move(q_), move(sinW_), move(ampStart_), move(ampEnd_), move(ratioF_), move(log2Ratio_), move(weight_);
        move(ratio_), move(base_), move(largest_), move(attack_), move(decayRate_), move(decayMul_);
        move(decayVal_), move(susVal_), move(envStart_), move(envEnd_), move(started_), move(fadeBand_);
    } else {
        for (auto* a : {&q_, &sinW_, &ampStart_, &ampEnd_, &ratioF_, &log2Ratio_, &weight_})
            (*a)[src] = 0.0f;
        for (auto* a : {&ratio_, &base_, &largest_, &attack_, &decayRate_, &decayMul_, &decayVal_, &susVal_, &envStart_,
                        &envEnd_})
            (*a)[src] = 0.0;
        started_[src] = 0;
        fadeBand_[src] = 0;
    }
    --count_;
}

template <int Groups> void Voice::renderGroups(int group, Lanes (&acc)[kBlock])
{
    const auto load = [](const float* p) {
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    Lanes y[Groups], v[Groups], a[Groups], da[Groups], q[Groups];
    for (int g = 0; g < Groups; ++g) {
        const size_t first = size_t(4 * (group + g));
        Lanes phase;
        for (size_t l = 0; l < 4; ++l) {
            // Phases are never negative: truncation is the floor.
            const double cycles = phase_ * ratio_[first + l];
            phase[l] = float(cycles - double(int64_t(cycles)));
        }
        Lanes c;
        sinCosCycles(phase, y[g], c);
        q[g] = load(&q_[first]);
        // v is the step from the previous sample to this one. With q = 2 - 2 cos w the updates
        // below give y[n+1] = 2 cos w y[n] - y[n-1], a sine without calls to sin. Restarting from
        // phase_ in each block keeps rounding errors from building up.
        v[g] = load(&sinW_[first]) * c + 0.5f * q[g] * y[g];
        a[g] = load(&ampStart_[first]);
        da[g] = (load(&ampEnd_[first]) - a[g]) / float(kBlock);
    }
    for (int n = 0; n < kBlock; ++n) {
        Lanes sum = acc[n];
        for (int g = 0; g < Groups; ++g) {
            sum += a[g] * y[g];
            v[g] -= q[g] * y[g];
            y[g] += v[g];
            a[g] += da[g];
        }
        acc[n] = sum;
    }
}

void Voice::renderPartials(double f)
{
    if (f != coefFreq_) {
        for (int i = 0; i < count_; ++i) {
            // h is half the phase step in cycles, so q is 4 sin^2(w/2) and sinW is sin w.
            // removePartial moves both along with their partial, so only a pitch change calls for
            // new ones.
            const double h = double(ratioF_[size_t(i)]) * f / (2.0 * rate_);
            const double s = std::sin(2.0 * kPi * h), c = std::cos(2.0 * kPi * h);
            q_[size_t(i)] = float(4.0 * s * s);
            sinW_[size_t(i)] = float(2.0 * s * c);
        }
        coefFreq_ = f;
    }
    Lanes acc[kBlock] = {};
    const int groups = (count_ + 3) / 4;
    int g = 0;
    for (; g + 4 <= groups; g += 4)
        renderGroups<4>(g, acc);
    for (; g + 2 <= groups; g += 2)
        renderGroups<2>(g, acc);
    for (; g < groups; ++g)
        renderGroups<1>(g, acc);
    for (int n = 0; n < kBlock; ++n)
        buffer[size_t(n)] += (acc[n][0] + acc[n][1]) + (acc[n][2] + acc[n][3]);
}

void Voice::synthBlock()
{
    const double t0 = double(knot_) * dt_;
    const double t1 = double(knot_ + 1) * dt_;
    buffer.fill(0.0f);
    const double c0 = releaseGain(t0);
    const SynthKnot k1 = synthKnotAt(t1);

    if (count_ > 0) {
        ampStart_ = ampEnd_;
        envStart_ = envEnd_;
        for (int i = 0; i < count_;) {
            const size_t j = size_t(i);
            // A partial still in its attack may have a low envelope, so only started ones are
            // judged by it; the second test looks at the release gain alone and applies to both.
            if ((started_[j] && envStart_[j] < threshold_) || largest_[j] * c0 < threshold_)
                removePartial(i);
            else
                ++i;
        }
        if (count_ > 0) {
            toneKnot(t1, k1.freq, ampEnd_.data(), envEnd_.data());
            // The block runs at the pitch of its first knot and phase_ advances by that same
            // pitch, so the next block joins on. curFreq_ may change only afterwards.
            renderPartials(curFreq_);
            phase_ += curFreq_ * kBlock / rate_;
        }
    }
    curFreq_ = k1.freq;

    // The envelope test waits for the end of the attack, since the noise may still be rising from
    // silence before it.
    if (noiseOn_ && ((noiseEnv_ < 1e-5 && t0 >= p_.noiseAttack) || c0 < 1e-5))
        noiseOn_ = false;
    if (noiseOn_) {
        const float from = noiseAmp_;
        noiseKnot(t1, noiseAmp_, noiseEnv_);
        const float step = (noiseAmp_ - from) / float(kBlock);
        double cutoff = p_.noiseFreq;
        // A sweep of 2 starts at four times noiseFreq and settles with the time constant of the
        // noise decay.
        if (p_.noiseSweep != 0.0)
            cutoff *= std::exp2(p_.noiseSweep * std::exp(-t0 / p_.noiseDecay));
        cutoff = cutoff < 20.0 ? 20.0 : std::min(cutoff, 0.45 * rate_);
        if (cutoff != noiseCutoff_) {
            noiseCutoff_ = cutoff;
            const double g = std::tan(kPi * cutoff / rate_);
            const double a1 = 1.0 / (g * (g + nk_) + 1.0);
            n1_ = float(a1);
            n2_ = float(g * a1);
            n3_ = float(g * g * a1);
            // The high-pass output is x - k * band - low; folding it in leaves one weight each for
            // x, band and low.
            nCHp_ = float(nHp_);
            nCBand_ = float(nk_ * (nBp_ - nHp_));
            nCLow_ = float(nLp_ - nHp_);
        }
        float s = ns_, r = nr_, amp = from;
        const uint32_t first = uint32_t(knot_ * kBlock);
        for (int n = 0; n < kBlock; ++n) {
            const uint32_t c = seed_ - 1640531535u * (first + uint32_t(n));
            const float x = float(int32_t(detail::fmix32(c))) * (1.0f / 2147483648.0f);
            const float d = x - r;
            const float band = n1_ * s + n2_ * d;
            const float low = r + n2_ * s + n3_ * d;
            s = 2.0f * band - s;
            r = 2.0f * low - r;
            buffer[size_t(n)] += (nCHp_ * x + nCLow_ * low + nCBand_ * band) * amp;
            amp += step;
        }
        ns_ = s;
        nr_ = r;
    }

    if (layer.active())
        layer.block(synthKnotAt(t0), k1, buffer.data());
    ++knot_;
}

void Voice::release()
{
    if (released_)
        return;
    released_ = true;
    // Rounds up to the next block edge, since a block already being read was made without release.
    // The next block starts at that edge with a release gain of 1, so the release joins without a
    // step.
    releaseKnot_ = int64_t((delivered + kBlock - 1) / kBlock);
    releaseTime_ = double(releaseKnot_) * dt_;
}

// Serves requests of any length from whole blocks, so the split into calls does not change the
// samples. delivered counts what was handed out and places the release.
void Voice::pull(float* dst, int n)
{
    while (n > 0) {
        if (readPos >= kBlock) {
            synthBlock();
            readPos = 0;
        }
        const int m = std::min(kBlock - readPos, n);
        std::copy_n(buffer.data() + readPos, m, dst);
        readPos += m;
        delivered += uint64_t(m);
        dst += m;
        n -= m;
    }
}

} // namespace a2ie
