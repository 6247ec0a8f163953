#include "DeEsserDsp.h"

#include "DeEsserBands.h"
#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zdde {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Twice the Q of each section of a sixth-order Butterworth, lowest first.
constexpr double kSectionTwoQ[3] = {1.035276180410083, 1.414213562373095, 3.8637033051562737};
// The gain computer's knee: -1.5 dB and +1.5 dB around the threshold.
constexpr float kKneeLow = 0.8413951f;
constexpr float kKneeHigh = 1.1885022f;
constexpr double kPowerSeconds = 0.003;
constexpr double kOutputSeconds = 0.012;
// The split may not come closer to Nyquist than this share of the rate.
constexpr double kHighestSplitShare = 0.45;
constexpr double kLowestSplitHz = 10.0;
constexpr float kDeepestReductionDb = 120.0f;

// One smoothing step towards `target`; a step that no longer moves the
// value (float resolution) lands on the target, so glides always end.
float glideStep(float current, float target, float coeff)
{
    const float next = zdpdsp::flush(target + (current - target) * coeff);
    return next == current && coeff < 1.0f ? target : next;
}

// The gain for a band at x times the threshold: above +1.5 dB it holds the
// band at the threshold (1/x, an infinite ratio), below -1.5 dB it leaves it
// alone, and a smoothstep blends the two across the knee.
float holdAtThreshold(float x)
{
    if (x >= kKneeHigh)
        return 1.0f / x;
    if (x <= kKneeLow)
        return 1.0f;
    const float t = (x - kKneeLow) / std::max(kKneeHigh - kKneeLow, 1e-9f);
    return 1.0f + (1.0f / x - 1.0f) * t * t * (3.0f - 2.0f * t);
}

} // namespace

DeEsserDsp::DeEsserDsp() : params_(paramTable())
{
    powerCoeff_ = zdpdsp::timeCoef(kPowerSeconds, sampleRate_);
    outputCoeff_ = zdpdsp::timeCoef(kOutputSeconds, sampleRate_);
    outputGain_ = outputTarget_ = zdpdsp::dbToGain(getParameter(kOutput));
}

void DeEsserDsp::setParameter(uint32_t id, float value)
{
    float stored;
    params_.set(id, value, stored);
}

float DeEsserDsp::getParameter(uint32_t id) const
{
    return params_.get(id);
}

DeEsserMeters DeEsserDsp::meters() const
{
    return {reductionDb_.load(kRelaxed), bandLevelDb_.load(kRelaxed), inputPeak_.load(kRelaxed)};
}

void DeEsserDsp::prepare(double sampleRate, int /*maxBlockSize*/)
{
    sampleRate_ = zdpdsp::preparedRate(sampleRate);
    for (zdpdsp::Crossover2* x : {&crossoverLeft_, &crossoverRight_}) {
        x->sampleRate = sampleRate_;
        x->applyFrequency();
    }
    powerCoeff_ = zdpdsp::timeCoef(kPowerSeconds, sampleRate_);
    outputCoeff_ = zdpdsp::timeCoef(kOutputSeconds, sampleRate_);
    clearRunningState();
    updateBlock();
}

void DeEsserDsp::reset()
{
    clearRunningState();
}

void DeEsserDsp::clearRunningState()
{
    for (int s = 0; s < kSections; ++s) {
        bandHighpass_[s].reset();
        bandLowpass_[s].reset();
    }
    crossoverLeft_.reset();
    crossoverRight_.reset();
    bandPower_ = 0.0f;
    gain_ = 1.0f;
    outputGain_ = outputTarget_ = zdpdsp::dbToGain(getParameter(kOutput));
    reductionDb_.store(0.0f, kRelaxed);
    bandLevelDb_.store(zdpdsp::kFloorDb, kRelaxed);
    inputPeak_.store(0.0f, kRelaxed);
}

void DeEsserDsp::updateBlock()
{
    split_ = std::lround(getParameter(kMode)) == 1;
    listen_ = getParameter(kListen) >= 0.5f;

    float lowHz, highHz;
    detectorBand(getParameter(kFrequency), lowHz, highHz);
    for (int s = 0; s < kSections; ++s) {
        const double q = kSectionTwoQ[s] / 2.0;
        zdpdsp::biquadCoeffs(zdpdsp::kBiquadHighPass, lowHz, 0.0, q, sampleRate_, bandHighpass_[s].coeffs);
        zdpdsp::biquadCoeffs(zdpdsp::kBiquadLowPass, highHz, 0.0, q, sampleRate_, bandLowpass_[s].coeffs);
    }

    const double split = crossoverHz(getParameter(kFrequency));
    for (zdpdsp::Crossover2* x : {&crossoverLeft_, &crossoverRight_}) {
        const double target = std::max(kLowestSplitHz, std::min(kHighestSplitShare * x->sampleRate, split));
        if (target != x->frequency) {
            x->frequency = target;
            x->applyFrequency();
        }
    }

    thresholdGain_ = zdpdsp::dbToGain(getParameter(kThreshold));
    const float range = getParameter(kRange);
    floorGain_ = range > 0.0f ? zdpdsp::dbToGain(-range) : 1.0f;
    attackCoeff_ = zdpdsp::timeCoef(getParameter(kAttack) * 0.001, sampleRate_);
    releaseCoeff_ = zdpdsp::timeCoef(getParameter(kRelease) * 0.001, sampleRate_);
    outputTarget_ = zdpdsp::dbToGain(getParameter(kOutput));
}

void DeEsserDsp::process(const float* const* in, float* const* out, int frames)
{
    if (in && out)
        process(in[0], in[1], out[0], out[1], frames);
}

void DeEsserDsp::process(const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (!inL || !outL || n < 1)
        return;
    const bool stereo = inR && outR;
    updateBlock();

    float smallestGain = std::numeric_limits<float>::infinity();
    float largestRms = 0.0f;
    float largestInput = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float l = inL[i];
        const float r = stereo ? inR[i] : l;

        float band = (l + r) * 0.5f;
        for (zdpdsp::Biquad& s : bandHighpass_)
            band = s.process(band);
        for (zdpdsp::Biquad& s : bandLowpass_)
            band = s.process(band);
        const float square = band * band;
        bandPower_ = zdpdsp::flush(square + (bandPower_ - square) * powerCoeff_);

        const float rms = std::sqrt(bandPower_);
        const float s = bandPower_ > 0.0f ? holdAtThreshold(rms / thresholdGain_) : 1.0f;
        const float target = std::max(floorGain_, s);
        gain_ = glideStep(gain_, target, target < gain_ ? attackCoeff_ : releaseCoeff_);
        if (outputGain_ != outputTarget_)
            outputGain_ = glideStep(outputGain_, outputTarget_, outputCoeff_);

        float left, right;
        if (listen_) {
            left = right = band * outputGain_;
        } else if (split_) {
            float lo, hi;
            crossoverLeft_.split(l, lo, hi);
            left = (lo + hi * gain_) * outputGain_;
            right = left;
            if (stereo) {
                crossoverRight_.split(r, lo, hi);
                right = (lo + hi * gain_) * outputGain_;
            }
        } else {
            left = l * gain_ * outputGain_;
            right = r * gain_ * outputGain_;
        }
        outL[i] = left;
        if (outR)
            outR[i] = right;

        smallestGain = std::min(smallestGain, gain_);
        largestRms = std::max(largestRms, rms);
        largestInput = std::max(largestInput, std::max(std::fabs(l), std::fabs(r)));
    }

    reductionDb_.store(smallestGain > zdpdsp::kSilentLevel ? -20.0f * std::log10(smallestGain) : kDeepestReductionDb,
                       kRelaxed);
    bandLevelDb_.store(zdpdsp::levelDb(largestRms), kRelaxed);
    inputPeak_.store(largestInput, kRelaxed);
}

} // namespace zdde
