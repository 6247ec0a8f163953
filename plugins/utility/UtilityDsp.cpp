#include "UtilityDsp.h"

#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdu {

namespace {

constexpr double kSmoothSeconds = 0.008;
constexpr double kFadeSeconds = 0.0015;
constexpr float kDcHz = 20.0f;
// The fade's depth at which a switch may change without a click.
constexpr float kSwitchDepth = 0.002f;
// Below this energy product the correlation is undefined: it reads 1.
constexpr double kSilentEnergy = 1e-12;

float polarity(float invert)
{
    return ondrel::zdp::isOn(invert) ? -1.0f : 1.0f;
}

// One first-order high-pass step on x with the one-pole state s.
float highPass(float x, float& s, float c)
{
    s = zdpdsp::flush(x + c * (s - x));
    return x - s;
}

} // namespace

void balanceGains(float pan, float& left, float& right)
{
    constexpr float kSqrt2 = std::numbers::sqrt2_v<float>;
    const float p = pan * 0.01f;
    const float theta = p < -1.0f ? 0.0f : (std::min(p, 1.0f) * 0.5f + 0.5f) * std::numbers::pi_v<float> * 0.5f;
    left = std::cos(theta) * kSqrt2;
    right = std::sin(theta) * kSqrt2;
    // Centred, the law gives 1 only to float rounding; the strip must be exact.
    if (p == 0.0f)
        left = right = 1.0f;
}

UtilityDsp::UtilityDsp() : params_(paramTable()) {}

void UtilityDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    rate_ = zdpdsp::preparedRate(sampleRate);
    const float smooth = zdpdsp::timeCoef(kSmoothSeconds, rate_);
    for (zdpdsp::Smoother* s : {&input_, &output_, &width_, &left_, &right_, &polarityL_, &polarityR_})
        s->coeff = smooth;
    fade_.coeff = zdpdsp::timeCoef(kFadeSeconds, rate_);
    dcCoef_ = zdpdsp::cornerCoef(kDcHz, rate_);
    monoBelowFor_ = -1.0f;
    reset();
}

void UtilityDsp::reset()
{
    float v[kParamCount];
    latchValues(v);
    setTargets(v);
    for (zdpdsp::Smoother* s : {&input_, &output_, &width_, &left_, &right_, &polarityL_, &polarityR_})
        s->settle();
    fade_.current = fade_.target = 1.0f;
    mode_ = channelModeOf(v[kChannel]);
    dcOn_ = ondrel::zdp::isOn(v[kDcFilter]);
    monoBassOn_ = ondrel::zdp::isOn(v[kMonoBass]);
    pending_ = false;
    dcStateL_ = dcStateR_ = monoStateA_ = monoStateB_ = 0.0f;
    for (int c = 0; c < 2; ++c) {
        inPeak_[c].store(0.0f, std::memory_order_relaxed);
        outPeak_[c].store(0.0f, std::memory_order_relaxed);
    }
    correlationState_ = 1.0f;
    correlation_.store(1.0f, std::memory_order_relaxed);
}

void UtilityDsp::setParameter(uint32_t id, float value)
{
    float stored;
    params_.set(id, value, stored);
}

void UtilityDsp::latchValues(float (&v)[kParamCount]) const
{
    if (!bypassed()) {
        params_.snapshot(v);
        return;
    }
    const ondrel::zdp::ZdpParamInfo* table = paramTable();
    for (int id = 0; id < kParamCount; ++id)
        v[id] = table[id].defaultValue;
}

void UtilityDsp::setTargets(const float (&v)[kParamCount])
{
    if (v[kPan] != balancePan_) {
        balancePan_ = v[kPan];
        balanceGains(balancePan_, balanceLeft_, balanceRight_);
    }
    input_.target = zdpdsp::dbToGain(v[kInput]);
    output_.target = zdpdsp::dbToGain(v[kOutput]);
    width_.target = v[kWidth] * 0.01f;
    left_.target = balanceLeft_;
    right_.target = balanceRight_;
    polarityL_.target = polarity(v[kInvertL]);
    polarityR_.target = polarity(v[kInvertR]);
}

void UtilityDsp::process(const float* const* in, float* const* out, int frames)
{
    if (!in || !out || !in[0] || !in[1] || !out[0] || !out[1] || frames < 1)
        return;
    float v[kParamCount];
    latchValues(v);
    setTargets(v);
    if (v[kMonoBelow] != monoBelowFor_) {
        monoCoef_ = zdpdsp::cornerCoef(v[kMonoBelow], rate_);
        monoBelowFor_ = v[kMonoBelow];
    }
    const int wantedMode = channelModeOf(v[kChannel]);
    const bool wantedDc = ondrel::zdp::isOn(v[kDcFilter]);
    const bool wantedMonoBass = ondrel::zdp::isOn(v[kMonoBass]);
    // Once asked for, a switch waits for the bottom of the fade even if the
    // value returns meanwhile.
    if (wantedMode != mode_ || wantedDc != dcOn_ || wantedMonoBass != monoBassOn_)
        pending_ = true;

    float peakInL = 0.0f, peakInR = 0.0f, peakOutL = 0.0f, peakOutR = 0.0f;
    double sumLR = 0.0, sumLL = 0.0, sumRR = 0.0;
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    for (int i = 0; i < frames; ++i) {
        for (zdpdsp::Smoother* s : {&input_, &output_, &width_, &left_, &right_, &polarityL_, &polarityR_})
            s->step();
        fade_.target = pending_ ? 0.0f : 1.0f;
        fade_.step();
        if (pending_ && fade_.current < kSwitchDepth) {
            mode_ = wantedMode;
            dcOn_ = wantedDc;
            monoBassOn_ = wantedMonoBass;
            dcStateL_ = dcStateR_ = monoStateA_ = monoStateB_ = 0.0f;
            pending_ = false;
        }

        float l = inL[i] * input_.current;
        float r = inR[i] * input_.current;
        peakInL = std::max(peakInL, std::fabs(l));
        peakInR = std::max(peakInR, std::fabs(r));
        if (dcOn_) {
            l = highPass(l, dcStateL_, dcCoef_);
            r = highPass(r, dcStateR_, dcCoef_);
        }
        l *= polarityL_.current;
        r *= polarityR_.current;

        float a = l, b = r;
        switch (mode_) {
        case kMono:
            a = b = (l + r) * 0.5f;
            break;
        case kSwap:
            a = r;
            b = l;
            break;
        case kLeftOnly:
            b = l;
            break;
        case kRightOnly:
            a = r;
            break;
        case kSideOnly:
            a = (l - r) * 0.5f;
            b = -a;
            break;
        default:
            break;
        }

        const float mid = (a + b) * 0.5f;
        float side = (a - b) * 0.5f * width_.current;
        if (monoBassOn_)
            side = highPass(highPass(side, monoStateA_, monoCoef_), monoStateB_, monoCoef_);

        const float g = output_.current * fade_.current;
        const float yl = (mid + side) * left_.current * g;
        const float yr = (mid - side) * right_.current * g;
        outL[i] = yl;
        outR[i] = yr;
        peakOutL = std::max(peakOutL, std::fabs(yl));
        peakOutR = std::max(peakOutR, std::fabs(yr));
        sumLR += double(yl) * yr;
        sumLL += double(yl) * yl;
        sumRR += double(yr) * yr;
    }

    inPeak_[0].store(peakInL, std::memory_order_relaxed);
    inPeak_[1].store(peakInR, std::memory_order_relaxed);
    outPeak_[0].store(peakOutL, std::memory_order_relaxed);
    outPeak_[1].store(peakOutR, std::memory_order_relaxed);
    const double d = std::sqrt(sumLL * sumRR);
    const float r = d > kSilentEnergy ? float(std::clamp(sumLR / d, -1.0, 1.0)) : 1.0f;
    correlationState_ += (r - correlationState_) * 0.25f;
    correlation_.store(correlationState_, std::memory_order_relaxed);
}

} // namespace zdu
