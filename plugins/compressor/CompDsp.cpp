#include "CompDsp.h"

#include "dynamics.h"

#include <algorithm>
#include <cmath>

namespace zdc {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr double kFallbackRate = 48000.0;
constexpr double kGlideSeconds = 0.012;
constexpr double kMaxLookAheadSeconds = 0.02;
constexpr double kAutoReleaseFactor = 8.0;

using zdpdsp::cornerCoef;
using zdpdsp::dbToGain;
using zdpdsp::flush;
using zdpdsp::kFloorDb;
using zdpdsp::levelDb;
using zdpdsp::msToFrames;
using zdpdsp::timeCoef;

void maxInto(float& peak, float v)
{
    peak = std::max(peak, std::fabs(v));
}

} // namespace

CompDsp::CompDsp() : params_(paramTable())
{
    const ondrel::zdp::ZdpParamInfo* table = paramTable();
    for (uint32_t id = 0; id < kParamCount; ++id)
        recomputeDerived(id, table[id].defaultValue);
}

void CompDsp::setParameter(uint32_t id, float value)
{
    float stored;
    if (params_.set(id, value, stored))
        recomputeDerived(id, stored);
}

float CompDsp::getParameter(uint32_t id) const
{
    return params_.get(id);
}

void CompDsp::recomputeDerived(uint32_t id, float value)
{
    // The bottom of the Wet and Dry ranges means off, not a very low level.
    const auto levelGain = [&] { return value <= paramTable()[id].minValue ? 0.0f : dbToGain(value); };
    switch (id) {
    case kThreshold:
    case kRatio:
    case kAutoMakeup:
    case kMakeup:
        makeupGain_.store(dbToGain(param(kMakeup) + autoMakeupDb()), kRelaxed);
        break;
    case kWet:
        wetGain_.store(levelGain(), kRelaxed);
        break;
    case kDry:
        dryGain_.store(levelGain(), kRelaxed);
        break;
    default:
        break;
    }
}

float CompDsp::autoMakeupDb() const
{
    if (!ondrel::zdp::isOn(param(kAutoMakeup)))
        return 0.0f;
    return -0.5f * param(kThreshold) * (1.0f - 1.0f / std::max(param(kRatio), 1.0f));
}

int CompDsp::sidechainSource() const
{
    const float channel = std::trunc(param(kDetector));
    return channel >= 0.0f && channel <= 127.0f ? int(channel) : -1;
}

int CompDsp::latencySamples() const
{
    return msToFrames(param(kPreComp), sampleRate_);
}

CompMeters CompDsp::meters() const
{
    return {inputPeakL_.load(kRelaxed),  inputPeakR_.load(kRelaxed),      outputPeakL_.load(kRelaxed),
            outputPeakR_.load(kRelaxed), gainReductionDb_.load(kRelaxed), detectorDb_.load(kRelaxed)};
}

void CompDsp::prepare(double sampleRate, int /*maxBlockSize*/)
{
    sampleRate_ = zdpdsp::preparedRate(sampleRate);
    wet_.coef = dry_.coef = makeup_.coef = timeCoef(kGlideSeconds, sampleRate_);
    const auto length = size_t(std::max(0, int(kMaxLookAheadSeconds * sampleRate_)) + 4);
    delayL_.prepare(length);
    delayR_.prepare(length);
    cachedHighpass_ = cachedLowpass_ = cachedRmsSize_ = -1.0f;
    reset();
}

void CompDsp::reset()
{
    wet_.settle(wetGain_.load(kRelaxed));
    dry_.settle(dryGain_.load(kRelaxed));
    makeup_.settle(makeupGain_.load(kRelaxed));
    left_.clear();
    right_.clear();
    meanSquareL_ = meanSquareR_ = 0.0f;
    gainDb_ = followerDb_ = 0.0f;
    delayL_.clear();
    delayR_.clear();
    for (auto* meter : {&inputPeakL_, &inputPeakR_, &outputPeakL_, &outputPeakR_, &gainReductionDb_})
        meter->store(0.0f, kRelaxed);
    detectorDb_.store(kFloorDb, kRelaxed);
}

void CompDsp::process(const float* const* in, float* const* out, const float* const* sidechain, int frames)
{
    if (!out || frames < 1 || (!out[0] && !out[1]))
        return;
    // Every output channel the host passes is written in every block. A
    // missing input array or channel reads as silence, so the host never
    // gets back whatever its buffer held before.
    const float* inL = in ? in[0] : nullptr;
    const float* inR = in ? in[1] : nullptr;
    const bool useSidechain = sidechain && sidechain[0] && sidechain[1];
    const float* detL = useSidechain ? sidechain[0] : inL;
    const float* detR = useSidechain ? sidechain[1] : inR;
    float* outL = out[0];
    float* outR = out[1];

    wet_.target = wetGain_.load(kRelaxed);
    dry_.target = dryGain_.load(kRelaxed);
    makeup_.target = makeupGain_.load(kRelaxed);

    float p[kParamCount];
    params_.snapshot(p);
    const double sr = sampleRate_ > 0.0 ? sampleRate_ : kFallbackRate;

    if (p[kHighpass] != cachedHighpass_) {
        const float a = cornerCoef(p[kHighpass], sr);
        left_.setHighpass(a);
        right_.setHighpass(a);
        cachedHighpass_ = p[kHighpass];
    }
    if (p[kLowpass] != cachedLowpass_) {
        const float a = cornerCoef(p[kLowpass], sr);
        left_.setLowpass(a);
        right_.setLowpass(a);
        cachedLowpass_ = p[kLowpass];
    }
    if (p[kRmsSize] != cachedRmsSize_) {
        rmsCoef_ = timeCoef(p[kRmsSize] * 0.001, sr);
        cachedRmsSize_ = p[kRmsSize];
    }
    const int32_t length = delayL_.size();
    lookAhead_ = length < 3 ? 0 : std::clamp(msToFrames(p[kPreComp], sr), 0, length - 2);
    attackCoef_ = timeCoef(p[kAttack] * 0.001, sr);
    releaseCoef_ = timeCoef(p[kRelease] * 0.001, sr);
    autoReleaseCoef_ = timeCoef(kAutoReleaseFactor * p[kRelease] * 0.001, sr);

    const bool soft = ondrel::zdp::isOn(p[kSoft]) && p[kKnee] > 0.0f;
    const float knee = p[kKnee];
    const float halfKnee = knee / 2.0f;
    const float slope = 1.0f / std::max(p[kRatio], 1.0f) - 1.0f;
    const float threshold = p[kThreshold];
    const bool louder = ondrel::zdp::isOn(p[kLouderSide]);
    const bool rms = p[kRmsSize] > 0.0f;
    const bool classic = ondrel::zdp::isOn(p[kClassic]);
    const bool autoRelease = ondrel::zdp::isOn(p[kAuto]);
    const bool preview = ondrel::zdp::isOn(p[kPreviewFilter]);
    const bool limit = ondrel::zdp::isOn(p[kLimitOutput]);

    const auto meanSquare = [this](float& q, float y) {
        q = flush((q - y * y) * rmsCoef_ + y * y);
        return std::sqrt(std::max(q, 0.0f));
    };

    float peakInL = 0.0f, peakInR = 0.0f, peakOutL = 0.0f, peakOutR = 0.0f, maxReduction = 0.0f;
    float lastLevelDb = kFloorDb;
    for (int i = 0; i < frames; ++i) {
        const float xL = inL ? inL[i] : 0.0f;
        const float xR = inR ? inR[i] : 0.0f;
        const float dL = detL ? detL[i] : 0.0f;
        const float dR = detR ? detR[i] : 0.0f;

        float level, previewSample;
        if (louder) {
            const float yL = left_.run(dL);
            const float yR = right_.run(dR);
            level = rms ? std::max(meanSquare(meanSquareL_, yL), meanSquare(meanSquareR_, yR))
                        : std::max(std::fabs(yL), std::fabs(yR));
            previewSample = (yL + yR) / 2.0f;
        } else {
            const float y = left_.run((dL + dR) * 0.5f);
            level = rms ? meanSquare(meanSquareL_, y) : std::fabs(y);
            previewSample = y;
        }

        lastLevelDb = levelDb(level);
        const float over = lastLevelDb - threshold;
        float target;
        if (soft)
            target = over <= -halfKnee  ? 0.0f
                     : over >= halfKnee ? over * slope
                                        : (over + halfKnee) * (over + halfKnee) * slope / (2.0f * knee);
        else
            target = over > 0.0f ? over * slope : 0.0f;

        const float a = gainDb_ > target ? attackCoef_ : releaseCoef_;
        if (classic) {
            const float targetGain = dbToGain(target);
            gainDb_ = levelDb(flush((dbToGain(gainDb_) - targetGain) * a + targetGain));
        } else {
            gainDb_ = flush((gainDb_ - target) * a + target);
        }
        if (autoRelease) {
            followerDb_ = flush((followerDb_ - target) * autoReleaseCoef_ + target);
            gainDb_ = std::min(followerDb_, gainDb_);
        } else {
            followerDb_ = gainDb_;
        }

        const float zL = delayL_.push(xL, lookAhead_);
        const float zR = delayR_.push(xR, lookAhead_);
        makeup_.step();
        wet_.step();
        dry_.step();
        const float gain = wet_.current * makeup_.current * dbToGain(gainDb_) + dry_.current;
        float yL = preview ? previewSample : zL * gain;
        float yR = preview ? previewSample : zR * gain;
        if (limit) {
            yL = std::clamp(yL, -1.0f, 1.0f);
            yR = std::clamp(yR, -1.0f, 1.0f);
        }

        maxInto(peakInL, xL);
        maxInto(peakInR, xR);
        maxInto(peakOutL, yL);
        maxInto(peakOutR, yR);
        maxReduction = std::max(maxReduction, -gainDb_);
        if (outL)
            outL[i] = yL;
        if (outR)
            outR[i] = yR;
    }

    inputPeakL_.store(peakInL, kRelaxed);
    inputPeakR_.store(peakInR, kRelaxed);
    outputPeakL_.store(peakOutL, kRelaxed);
    outputPeakR_.store(peakOutR, kRelaxed);
    gainReductionDb_.store(maxReduction, kRelaxed);
    detectorDb_.store(lastLevelDb, kRelaxed);
}

} // namespace zdc
