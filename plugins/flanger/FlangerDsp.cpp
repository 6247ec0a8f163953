#include "FlangerDsp.h"

#include "dynamics.h"
#include "sine_cycle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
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
constexpr double kSlowGlideSec = 0.03; // delay, depth and stereo offset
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
    manual_.coef = depth_.coef = stereo_.coef = slow;
    feedback_.coef = mix_.coef = output_.coef = lowCut_.coef = invert_.coef = fast;

    // Every smoothed control starts at its parameter's default, so the
    // engine eases into the current settings instead of jumping.
    const ondrel::zdp::ZdpParamInfo* t = paramTable();
    manual_.settle(t[kManual].defaultValue);
    depth_.settle(t[kDepth].defaultValue / 100.0f);
    stereo_.settle(t[kStereo].defaultValue / 360.0f);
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

    manual_.target = std::clamp(p[kManual], kShortestMs, kManualMaxMs);
    depth_.target = std::clamp(p[kDepth], 0.0f, 100.0f) / 100.0f;
    stereo_.target = std::clamp(p[kStereo], 0.0f, 180.0f) / 360.0f;
    feedback_.target = feedbackGain(p[kFeedback]);
    mix_.target = std::clamp(p[kMix], 0.0f, 100.0f) / 100.0f;
    output_.target = float(std::pow(10.0, double(p[kOutput]) / 20.0));
    lowCut_.target = std::clamp(p[kLowCut], 20.0f, 800.0f);
    invert_.target = p[kInvert] > 0.5f ? -1.0f : 1.0f;

    increment_ = std::max(double(zdfl::effectiveRateHz(sync, p[kRate], division, hostTempo())), 0.0) / fs_;
    // Follows the smoothed Low Cut block by block.
    lowCutCoef_ = lowCutCoef(lowCut_.current, fs_);
}

float FlangerDsp::runChannel(float* line, int n, Channel& ch, float input, float delaySamples, int longest,
                             const FrameControls& k)
{
    const float d = std::clamp(delaySamples, 1.0f, float(longest));
    const int whole = int(d);
    const float f = d - float(whole);
    // The newest stored sample sits one behind the write index.
    int i0 = ch.write - whole;
    if (i0 < 0)
        i0 += n;
    const int i1 = i0 == 0 ? n - 1 : i0 - 1;
    const float y = line[i0] * (1.0f - f) + line[i1] * f;

    line[ch.write] = input + limit(y) * k.feedback;
    if (++ch.write == n)
        ch.write = 0;

    const float c = k.lowCut;
    ch.a = c * ch.a + (1.0f - c) * y;
    const float h = y - ch.a;
    ch.b = c * ch.b + (1.0f - c) * h;
    const float wet = h - ch.b;
    return (input * k.dry + wet * k.wet) * k.gain;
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

void FlangerDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames < 1)
        return;
    updateBlock();
    if (lineL_.empty()) {
        // Not prepared: nothing to read from or write to.
        return;
    }
    const bool stereo = inR && outR;
    const float ms = float(fs_ * 0.001);
    const int n = int(lineL_.size());
    const int longest = n < 9 ? 4 : n - 4;
    float* lineL = lineL_.data();
    float* lineR = lineR_.data();
    // Filter states and controls live in locals for the block, where the
    // line writes cannot force them back to memory every frame.
    Channel left = left_, right = right_;
    double phase = phase_;

    const auto run = [&](auto gliding) {
        FrameControls k = frameControls();
        for (int i = 0; i < frames; ++i) {
            if constexpr (decltype(gliding)::value) {
                for (zdpdsp::Glide* s : smoothers())
                    s->step();
                k = frameControls();
            }
            phase += increment_;
            if (phase >= 1.0)
                phase -= std::floor(phase);

            const float dL = ((sweepSine(phase) + 1.0f) * k.sweep + k.manual) * ms;
            // Read the right input before the left output is written: a mono
            // host may hand one buffer for every channel.
            const float xR = stereo ? inR[i] : 0.0f;
            outL[i] = runChannel(lineL, n, left, inL[i], dL, longest, k);
            if (stereo) {
                double phaseR = phase + k.stereo;
                if (phaseR >= 1.0)
                    phaseR -= 1.0;
                const float dR = ((sweepSine(phaseR) + 1.0f) * k.sweep + k.manual) * ms;
                outR[i] = runChannel(lineR, n, right, xR, dR, longest, k);
            }
        }
    };
    // Settled smoothers stay settled until the next block's targets.
    const auto glides = smoothers();
    if (std::any_of(glides.begin(), glides.end(), [](const zdpdsp::Glide* g) { return g->current != g->target; }))
        run(std::true_type{});
    else
        run(std::false_type{});

    left_ = left;
    right_ = right;
    phase_ = phase;
    livePhase_.store(float(phase_), std::memory_order_relaxed);
}

} // namespace zdfl
