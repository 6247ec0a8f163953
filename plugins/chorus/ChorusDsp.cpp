#include "ChorusDsp.h"

#include "dynamics.h"
#include "sine_cycle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdch {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// The line holds the longest reachable delay (about 21.4 ms) with room to
// spare; 0.04 rounded up to the next float.
constexpr float kLineSeconds = 0.04000000283f;
constexpr int kLineGuard = 4;
constexpr float kMinCentreMs = 5.0f;
constexpr float kCentreOverDepthMs = 0.6f;
constexpr double kGlideSeconds = 0.02;
constexpr float kHissPeak = 0.002f;
constexpr float kDrivePerBbd = 1.6f;

float frac(float x)
{
    return x - std::floor(x);
}

uint32_t xorshift(uint32_t& s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Uniform in [-1, 1) from the generator's top 24 bits.
float bipolar(uint32_t& s)
{
    return 2.0f * float(xorshift(s) >> 8) * 0x1p-24f - 1.0f;
}

// One sine cycle for the per-sample sweep: 2048 steps keep the error within
// 1.2e-6, a thousandth of a sample at the deepest sweep.
const zdpdsp::SineCycle<2048> kSineCycle;

// sin(2 pi p) for p in [0, 1].
float sineOfCycle(float p)
{
    return kSineCycle.at(p);
}

} // namespace

int voiceLayout(int voices, float spread, float depthMs, float phase, float* delaysMs, float* pans)
{
    const int n = std::clamp(voices, kMinVoices, kMaxVoices);
    if (!delaysMs || !pans)
        return n;
    const float s = std::clamp(spread, 0.0f, 1.0f);
    const float centre = std::max(depthMs + kCentreOverDepthMs, kMinCentreMs);
    for (int k = 0; k < n; ++k) {
        delaysMs[k] = centre + depthMs * std::sin(kTwoPi * frac(phase + float(k) * s / float(n)));
        pans[k] = 2.0f * float(k) / float(n - 1) - 1.0f;
    }
    return n;
}

float softClip(float x)
{
    // Where the rational reaches 1; beyond it tanh lies within 1e-4 of 1.
    constexpr float kKnee = 4.97178686f;
    const float c = std::clamp(x, -kKnee, kKnee);
    const float c2 = c * c;
    const float y = c * (135135.0f + c2 * (17325.0f + c2 * (378.0f + c2))) /
                    (135135.0f + c2 * (62370.0f + c2 * (3150.0f + 28.0f * c2)));
    // Float rounding near the knee can overshoot 1 by an ulp.
    return std::clamp(y, -1.0f, 1.0f);
}

float bbdCutoffHz(float bbd)
{
    constexpr float kOpen = 18000.0f;
    constexpr float kClosedRatio = 0.30555555f; // 5.5 kHz / 18 kHz
    if (!(bbd >= 0.0f))
        return kOpen;
    return kOpen * std::pow(kClosedRatio, std::min(bbd, 1.0f));
}

ChorusDsp::ChorusDsp() : params_(paramTable())
{
    // Usable unprepared: the glides sit at the defaults and the taps read
    // silence from the empty line.
    settleGlides();
    updateBlock();
}

void ChorusDsp::settleGlides()
{
    const float a = zdpdsp::timeCoef(kGlideSeconds, sampleRate_);
    for (zdpdsp::Glide* g : {&spread_, &bbd_, &noise_, &width_, &mix_, &gain_, &colour_})
        g->coef = a;
    depthIn_.coef = depth_.coef = zdpdsp::timeCoef(kGlideSeconds, sampleRate_);
    const ondrel::zdp::ZdpParamInfo* t = paramTable();
    depthIn_.settle(t[kDepth].defaultValue);
    depth_.settle(t[kDepth].defaultValue);
    colour_.settle(zdpdsp::cornerCoef(bbdCutoffHz(t[kBbd].defaultValue), sampleRate_));
    spread_.settle(t[kSpread].defaultValue * 0.01f);
    bbd_.settle(t[kBbd].defaultValue);
    noise_.settle(t[kNoise].defaultValue);
    width_.settle(t[kWidth].defaultValue * 0.01f);
    mix_.settle(t[kMix].defaultValue * 0.01f);
    gain_.settle(zdpdsp::dbToGain(t[kOutput].defaultValue));
}

void ChorusDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    sampleRate_ = zdpdsp::preparedRate(sampleRate);
    line_.resize(std::max(0, int(float(sampleRate_) * kLineSeconds)) + kLineGuard);
    settleGlides();
    phase_ = 0.0f;
    for (zdpdsp::OnePole* f : {&colourL_, &colourR_, &lowCut1L_, &lowCut2L_, &lowCut1R_, &lowCut2R_})
        f->state = 0.0f;
    published_.store(0.0f, std::memory_order_relaxed);
    updateBlock();
}

void ChorusDsp::reset()
{
    std::fill(line_.buffer.begin(), line_.buffer.end(), 0.0f);
    line_.writeIndex = 0;
    phase_ = 0.0f;
    for (zdpdsp::OnePole* f : {&colourL_, &colourR_, &lowCut1L_, &lowCut2L_, &lowCut1R_, &lowCut2R_})
        f->state = 0.0f;
    published_.store(0.0f, std::memory_order_relaxed);
}

void ChorusDsp::setParameter(uint32_t id, float value)
{
    float stored;
    params_.set(id, value, stored);
}

float ChorusDsp::getParameter(uint32_t id) const
{
    return params_.get(id);
}

float ChorusDsp::effectiveRateHz() const
{
    return std::clamp(params_.get(kRate), 0.25f, 4.0f) * voicingTable()[modeIndex(params_.get(kMode))].rateHz;
}

float ChorusDsp::effectiveDepthMs() const
{
    return std::clamp(params_.get(kDepth), 0.25f, 4.0f) * voicingTable()[modeIndex(params_.get(kMode))].depthMs;
}

void ChorusDsp::updateBlock()
{
    float p[kParamCount];
    params_.snapshot(p);

    mode_ = modeIndex(p[kMode]);
    voices_ = int(std::clamp(std::lround(p[kVoices]), long(kMinVoices), long(kMaxVoices)));

    depthIn_.target = std::clamp(p[kDepth], 0.25f, 4.0f);
    spread_.target = std::clamp(p[kSpread], 0.0f, 100.0f) * 0.01f;
    bbd_.target = std::clamp(p[kBbd], 0.0f, 1.0f);
    noise_.target = std::clamp(p[kNoise], 0.0f, 1.0f);
    width_.target = std::clamp(p[kWidth], 0.0f, 200.0f) * 0.01f;
    mix_.target = std::clamp(p[kMix], 0.0f, 100.0f) * 0.01f;
    gain_.target = zdpdsp::dbToGain(p[kOutput]);

    const float rateHz = std::clamp(p[kRate], 0.25f, 4.0f) * voicingTable()[mode_].rateHz;
    increment_ = float(std::max(0.0f, rateHz) / sampleRate_);

    colour_.target = zdpdsp::cornerCoef(bbdCutoffHz(bbd_.target), sampleRate_);
    const float lowCut = zdpdsp::cornerCoef(std::clamp(p[kLowCut], 20.0f, 400.0f), sampleRate_);
    lowCut1L_.coef = lowCut2L_.coef = lowCut1R_.coef = lowCut2R_.coef = lowCut;

    float delays[kMaxVoices];
    float pans[kMaxVoices];
    const int n = voiceLayout(voices_, 0.0f, 0.0f, 0.0f, delays, pans);
    const float norm = 1.0f / std::sqrt(float(n));
    for (int k = 0; k < n; ++k) {
        const float theta = (std::clamp(pans[k], -1.0f, 1.0f) * 0.5f + 0.5f) * (0.5f * std::numbers::pi_v<float>);
        panL_[k] = std::cos(theta) * norm;
        panR_[k] = std::sin(theta) * norm;
    }
}

void ChorusDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames <= 0)
        return;
    updateBlock();
    const bool stereo = inR && outR;
    const float modeDepthMs = voicingTable()[mode_].depthMs;
    const float samplesPerMs = float(sampleRate_) * 0.001f;

    for (int i = 0; i < frames; ++i) {
        for (zdpdsp::Glide* g : {&spread_, &bbd_, &noise_, &width_, &mix_, &gain_, &colour_})
            g->step();
        depthIn_.step();
        depth_.target = depthIn_.current;
        depth_.step();
        colourL_.coef = colourR_.coef = colour_.current;

        const float dryL = inL[i];
        const float dryR = stereo ? inR[i] : dryL;
        line_.push((dryL + dryR) * 0.5f);

        phase_ += increment_;
        if (phase_ >= 1.0f)
            phase_ -= std::floor(phase_);

        // The voice law of voiceLayout, with the sweep read from the table.
        const float depthMs = depth_.current * modeDepthMs;
        const float centreMs = std::max(depthMs + kCentreOverDepthMs, kMinCentreMs);
        const float offset = std::clamp(spread_.current, 0.0f, 1.0f) / float(voices_);
        float wetL = 0.0f;
        float wetR = 0.0f;
        for (int k = 0; k < voices_; ++k) {
            // Phase and offset each lie in [0, 1): one subtraction wraps
            // the sum exactly, where floor would be a libm call.
            const float p = phase_ + float(k) * offset;
            const float delayMs = centreMs + depthMs * sineOfCycle(p >= 1.0f ? p - 1.0f : p);
            const float tap = line_.readLinear(delayMs * samplesPerMs);
            wetL += tap * panL_[k];
            wetR += tap * panR_[k];
        }

        wetL = colourL_.lowpass(wetL);
        wetR = colourR_.lowpass(wetR);
        if (bbd_.current > 0.0f) {
            const float g = 1.0f + kDrivePerBbd * bbd_.current;
            wetL = softClip(wetL * g) / g;
            wetR = softClip(wetR * g) / g;
        }
        if (noise_.current > 0.0f) {
            const float level = noise_.current * kHissPeak;
            wetL += level * bipolar(hiss_);
            wetR += level * bipolar(hiss_);
        }

        const float hL = wetL - lowCut1L_.lowpass(wetL);
        wetL = hL - lowCut2L_.lowpass(hL);
        const float hR = wetR - lowCut1R_.lowpass(wetR);
        wetR = hR - lowCut2R_.lowpass(hR);

        const float mid = (wetL + wetR) * 0.5f;
        const float side = (wetL - wetR) * 0.5f * width_.current;
        const float m = mix_.current;
        const float g = gain_.current;
        outL[i] = g * (dryL * (1.0f - m) + m * (mid + side));
        if (stereo)
            outR[i] = g * (dryR * (1.0f - m) + m * (mid - side));
    }
    published_.store(phase_, std::memory_order_relaxed);
}

} // namespace zdch
