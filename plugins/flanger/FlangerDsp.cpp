#include "FlangerDsp.h"

#include "dynamics.h"
#include "sine_cycle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <emmintrin.h>
#include <numbers>
#include <type_traits>

namespace zdfl {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kTwoPiF = 2.0f * std::numbers::pi_v<float>;
constexpr float kShortestMs = 0.5f;
constexpr float kLongestMs = 10.0f;
constexpr float kManualMaxMs = 7.0f;
constexpr float kLoopGain = 0.95f;
// The fed-back signal is soft-limited above this level.
constexpr float kKnee = 0.7f;
// Manual, depth and the stereo offset move the delays: each passes two
// glides of this time in a row, so the delays start moving without a jump
// in their speed and never faster than about a ninth of real time; each
// pass round the feedback loop shifts a tone by that speed again, so a
// faster move throws its recirculations above 5 kHz.
constexpr double kSlowGlideSec = 0.03;
constexpr double kFastGlideSec = 0.015;

float frac(float x)
{
    return x - std::floor(x);
}

// The sweep's sine in 4096 steps: within 4e-7 of the exact sine with the
// float rounding, far below what moves a delay read.
const zdpdsp::SineCycle<4096> kSineCycle;

double glideCoef(double seconds, double fs)
{
    return std::exp(-1.0 / std::max(seconds * fs, 1.0));
}

float lowCutCoef(float hz, double fs)
{
    return float(std::min(std::exp(-kTwoPi * std::max(double(hz), 1.0) / fs), 0.9999));
}

float limit(float y)
{
    const float m = std::fabs(y);
    if (m <= kKnee)
        return y;
    return std::copysign(kKnee + (1.0f - kKnee) * std::tanh((m - kKnee) / (1.0f - kKnee)), y);
}

} // namespace

float feedbackGain(float percent)
{
    if (!std::isfinite(percent))
        return 0.0f;
    if (percent < -100.0f)
        return -kLoopGain;
    return std::min(percent, 100.0f) * 0.01f * kLoopGain;
}

float effectiveRateHz(bool sync, float rateHz, int division, double tempo)
{
    float rate = std::clamp(rateHz, 0.02f, 10.0f);
    if (sync && tempo > 1.0 && tempo < 10000.0) {
        const double beats = double(divisionTable()[size_t(std::clamp(division, 0, kDivisionCount - 1))].beats);
        const double period = beats * 60.0 / tempo;
        if (period > 1e-6)
            rate = float(std::min(1.0 / period, 50.0));
    }
    return rate;
}

float sweepSine(double phase)
{
    return kSineCycle.at(phase);
}

void channelDelays(float manualMs, float depth01, float stereoCycles, float phase, float& leftMs, float& rightMs)
{
    const float m = std::clamp(manualMs, kShortestMs, kManualMaxMs);
    const float s = (kLongestMs - m) * std::clamp(depth01, 0.0f, 1.0f) * 0.5f;
    leftMs = (std::sin(kTwoPiF * frac(phase)) + 1.0f) * s + m;
    rightMs = (std::sin(kTwoPiF * frac(phase + stereoCycles)) + 1.0f) * s + m;
}

void combMagnitudeDb(const CombSpec& spec, const float* freqsHz, int count, float* outDb)
{
    if (count <= 0 || !freqsHz || !outDb)
        return;
    using C = std::complex<double>;
    const double fs = spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0;
    const double D = std::clamp(double(spec.delayMs) * fs * 0.001, 1.0, 1e6);
    const double N = std::floor(D);
    const double f = D - N;
    const double m = std::clamp(double(spec.mix), 0.0, 1.0);
    const double s = spec.invert ? -m : m;
    const double fb = std::clamp(double(spec.feedback), -0.95, 0.95);
    const double g = std::min(std::exp(-kTwoPi * std::max(double(spec.lowCutHz), 1.0) / fs), 0.9999);
    for (int i = 0; i < count; ++i) {
        const double F = double(freqsHz[i]);
        if (!(F > 0.0)) {
            outDb[i] = -90.0f;
            continue;
        }
        const double w = kTwoPi * F / fs;
        const C z1 = std::polar(1.0, -w); // z^-1
        const C dl = std::polar(1.0, -w * N) * ((1.0 - f) + f * z1);
        const C hpDen = 1.0 - g * z1;
        const C den = 1.0 - fb * dl;
        C wet(0.0, 0.0);
        if (std::norm(hpDen) > 1e-300 && std::norm(den) > 1e-300) {
            const C hp = g * (1.0 - z1) / hpDen;
            wet = s * hp * hp * dl / den;
        }
        const C h = (1.0 - m) + wet;
        outDb[i] = float(10.0 * std::log10(std::max(std::norm(h), 1e-9)));
    }
}

FlangerDsp::FlangerDsp() : params_(paramTable()) {}

void FlangerDsp::setParameter(uint32_t id, float value)
{
    float stored;
    params_.set(id, value, stored);
}

float FlangerDsp::effectiveRateHz() const
{
    return zdfl::effectiveRateHz(params_.get(kSync) > 0.5f, params_.get(kRate),
                                 int(std::lround(params_.get(kDivision))), hostTempo());
}

CombSpec FlangerDsp::combSpecAt(float delayMs) const
{
    CombSpec c;
    c.delayMs = std::clamp(delayMs, kShortestMs, kLongestMs);
    c.feedback = feedbackGain(params_.get(kFeedback));
    c.mix = std::clamp(params_.get(kMix), 0.0f, 100.0f) / 100.0f;
    c.lowCutHz = params_.get(kLowCut);
    c.invert = params_.get(kInvert) > 0.5f;
    c.sampleRate = fs_;
    return c;
}

void FlangerDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    fs_ = zdpdsp::preparedRate(sampleRate);
    // 10 ms of sweep plus headroom for the interpolation's second tap.
    const int n = int(float(fs_) * 0.012f) + 8;
    lineL_.assign(size_t(n), 0.0f);
    lineR_.assign(size_t(n), 0.0f);
    left_ = right_ = Channel{};
    phase_ = 0.0;

    const float slow = float(glideCoef(kSlowGlideSec, fs_));
    const float fast = float(glideCoef(kFastGlideSec, fs_));
    manualIn_.coef = depthIn_.coef = stereoIn_.coef = manual_.coef = depth_.coef = stereo_.coef = slow;
    feedback_.coef = mix_.coef = output_.coef = lowCut_.coef = invert_.coef = fast;

    // Every smoothed control starts at its parameter's default, so the
    // engine eases into the current settings instead of jumping.
    const ondrel::zdp::ZdpParamInfo* t = paramTable();
    manualIn_.settle(t[kManual].defaultValue);
    depthIn_.settle(t[kDepth].defaultValue / 100.0f);
    stereoIn_.settle(t[kStereo].defaultValue / 360.0f);
    manual_.settle(manualIn_.current);
    depth_.settle(depthIn_.current);
    stereo_.settle(stereoIn_.current);
    feedback_.settle(feedbackGain(t[kFeedback].defaultValue));
    mix_.settle(t[kMix].defaultValue / 100.0f);
    output_.settle(float(std::pow(10.0, double(t[kOutput].defaultValue) / 20.0)));
    lowCut_.settle(t[kLowCut].defaultValue);
    invert_.settle(t[kInvert].defaultValue > 0.5f ? -1.0f : 1.0f);
    livePhase_.store(0.0f, std::memory_order_relaxed);
    updateBlock();
}

void FlangerDsp::reset()
{
    std::fill(lineL_.begin(), lineL_.end(), 0.0f);
    std::fill(lineR_.begin(), lineR_.end(), 0.0f);
    left_ = right_ = Channel{};
    phase_ = 0.0;
    livePhase_.store(0.0f, std::memory_order_relaxed);
}

void FlangerDsp::updateBlock()
{
    float p[kParamCount];
    params_.snapshot(p);
    const bool sync = p[kSync] > 0.5f;
    const int division = std::clamp(int(std::lround(p[kDivision])), 0, kDivisionCount - 1);

    manualIn_.target = std::clamp(p[kManual], kShortestMs, kManualMaxMs);
    depthIn_.target = std::clamp(p[kDepth], 0.0f, 100.0f) / 100.0f;
    stereoIn_.target = std::clamp(p[kStereo], 0.0f, 180.0f) / 360.0f;
    feedback_.target = feedbackGain(p[kFeedback]);
    mix_.target = std::clamp(p[kMix], 0.0f, 100.0f) / 100.0f;
    output_.target = float(std::pow(10.0, double(p[kOutput]) / 20.0));
    lowCut_.target = std::clamp(p[kLowCut], 20.0f, 800.0f);
    invert_.target = p[kInvert] > 0.5f ? -1.0f : 1.0f;

    increment_ = std::max(double(zdfl::effectiveRateHz(sync, p[kRate], division, hostTempo())), 0.0) / fs_;
    // Follows the smoothed Low Cut block by block.
    lowCutCoef_ = lowCutCoef(lowCut_.current, fs_);
}

FlangerDsp::FrameControls FlangerDsp::frameControls() const
{
    FrameControls k;
    k.manual = std::clamp(manual_.current, kShortestMs, kManualMaxMs);
    k.sweep = (kLongestMs - k.manual) * std::clamp(depth_.current, 0.0f, 1.0f) * 0.5f;
    k.stereo = double(stereo_.current);
    k.feedback = feedback_.current;
    k.dry = 1.0f - mix_.current;
    // The sign is +-1, so folding it into the mix keeps every product exact.
    k.wet = invert_.current * mix_.current;
    k.gain = output_.current;
    k.lowCut = lowCutCoef_;
    return k;
}

// Left and right run as lanes 0 and 1 of one SIMD register; the lines'
// reads and writes go lane by lane, everything else on the pair. Without
// Stereo lane 1 is computed from silence and nothing of it is kept.
template <bool Stereo, bool Gliding>
void FlangerDsp::runBlock(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    const float ms = float(fs_ * 0.001);
    const int n = int(lineL_.size());
    const float longest = float(n < 9 ? 4 : n - 4);
    float* lineL = lineL_.data();
    float* lineR = lineR_.data();
    // Filter states and controls live in registers for the block, where the
    // line writes cannot force them back to memory every frame.
    int writeL = left_.write, writeR = right_.write;
    __m128 a = _mm_setr_ps(left_.a, right_.a, 0.0f, 0.0f);
    __m128 b = _mm_setr_ps(left_.b, right_.b, 0.0f, 0.0f);
    double phase = phase_;
    const double increment = increment_;
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 lowest = _mm_set1_ps(1.0f);
    const __m128 highest = _mm_set1_ps(longest);
    const __m128 knee = _mm_set1_ps(kKnee);
    const __m128 sign = _mm_set1_ps(-0.0f);

    FrameControls k = frameControls();
    __m128 sweep, manual, feedback, dry, wet, gain, c, rest;
    double stereo;
    const auto broadcast = [&] {
        sweep = _mm_set1_ps(k.sweep);
        manual = _mm_set1_ps(k.manual);
        feedback = _mm_set1_ps(k.feedback);
        dry = _mm_set1_ps(k.dry);
        wet = _mm_set1_ps(k.wet);
        gain = _mm_set1_ps(k.gain);
        c = _mm_set1_ps(k.lowCut);
        rest = _mm_set1_ps(1.0f - k.lowCut);
        stereo = k.stereo;
    };
    broadcast();

    for (int i = 0; i < frames; ++i) {
        if constexpr (Gliding) {
            for (zdpdsp::Glide* s : smoothers())
                s->step();
            manual_.target = manualIn_.current;
            depth_.target = depthIn_.current;
            stereo_.target = stereoIn_.current;
            k = frameControls();
            broadcast();
        }
        phase += increment;
        if (phase >= 1.0)
            phase -= std::floor(phase);
        float sineR = 0.0f;
        if constexpr (Stereo) {
            double phaseR = phase + stereo;
            if (phaseR >= 1.0)
                phaseR -= 1.0;
            sineR = sweepSine(phaseR);
        }
        // Read the right input before the left output is written: a mono
        // host may hand one buffer for every channel.
        const __m128 x = _mm_setr_ps(inL[i], Stereo ? inR[i] : 0.0f, 0.0f, 0.0f);
        const __m128 sine = _mm_setr_ps(sweepSine(phase), sineR, 0.0f, 0.0f);
        const __m128 delay = _mm_min_ps(
            _mm_max_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(sine, one), sweep), manual), _mm_set1_ps(ms)),
                       lowest),
            highest);
        const __m128i whole = _mm_cvttps_epi32(delay);
        const __m128 f = _mm_sub_ps(delay, _mm_cvtepi32_ps(whole));

        // The newest stored sample sits one behind the write index.
        int newL = writeL - _mm_cvtsi128_si32(whole);
        if (newL < 0)
            newL += n;
        int newR = writeR - _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
        if (newR < 0)
            newR += n;
        const int oldL = newL == 0 ? n - 1 : newL - 1;
        const int oldR = newR == 0 ? n - 1 : newR - 1;
        const __m128 newer = _mm_unpacklo_ps(_mm_load_ss(lineL + newL), _mm_load_ss(lineR + newR));
        const __m128 older = _mm_unpacklo_ps(_mm_load_ss(lineL + oldL), _mm_load_ss(lineR + oldR));
        const __m128 y = _mm_add_ps(_mm_mul_ps(newer, _mm_sub_ps(one, f)), _mm_mul_ps(older, f));

        __m128 limited = y;
        if (_mm_movemask_ps(_mm_cmpgt_ps(_mm_andnot_ps(sign, y), knee)) & 3) {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, y);
            limited = _mm_setr_ps(limit(lanes[0]), limit(lanes[1]), 0.0f, 0.0f);
        }
        const __m128 stored = _mm_add_ps(x, _mm_mul_ps(limited, feedback));
        _mm_store_ss(lineL + writeL, stored);
        if (++writeL == n)
            writeL = 0;
        if constexpr (Stereo) {
            _mm_store_ss(lineR + writeR, _mm_shuffle_ps(stored, stored, 1));
            if (++writeR == n)
                writeR = 0;
        }

        a = _mm_add_ps(_mm_mul_ps(c, a), _mm_mul_ps(rest, y));
        const __m128 h = _mm_sub_ps(y, a);
        b = _mm_add_ps(_mm_mul_ps(c, b), _mm_mul_ps(rest, h));
        const __m128 out = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(x, dry), _mm_mul_ps(_mm_sub_ps(h, b), wet)), gain);
        _mm_store_ss(outL + i, out);
        if constexpr (Stereo)
            _mm_store_ss(outR + i, _mm_shuffle_ps(out, out, 1));
    }

    alignas(16) float lanes[4];
    _mm_store_ps(lanes, a);
    left_.a = lanes[0];
    if constexpr (Stereo)
        right_.a = lanes[1];
    _mm_store_ps(lanes, b);
    left_.b = lanes[0];
    if constexpr (Stereo) {
        right_.b = lanes[1];
        right_.write = writeR;
    }
    left_.write = writeL;
    phase_ = phase;
}

void FlangerDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames < 1)
        return;
    updateBlock();
    if (lineL_.empty()) {
        // Not prepared: nothing to read from or write to.
        return;
    }
    // Settled smoothers stay settled until the next block's targets.
    const auto glides = smoothers();
    const bool gliding =
        std::any_of(glides.begin(), glides.end(), [](const zdpdsp::Glide* g) { return g->current != g->target; });
    if (inR && outR) {
        if (gliding)
            runBlock<true, true>(inL, inR, outL, outR, frames);
        else
            runBlock<true, false>(inL, inR, outL, outR, frames);
    } else {
        if (gliding)
            runBlock<false, true>(inL, inR, outL, outR, frames);
        else
            runBlock<false, false>(inL, inR, outL, outR, frames);
    }
    livePhase_.store(float(phase_), std::memory_order_relaxed);
}

} // namespace zdfl
