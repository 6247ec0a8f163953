#include "GateDsp.h"

#include "dynamics.h"

#include <algorithm>
#include <cmath>

namespace zdg {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr double kFallbackRate = 48000.0;
constexpr double kGlideSeconds = 0.012;
constexpr double kRmsSeconds = 0.01;
constexpr double kMaxPreOpenSeconds = 0.02;
constexpr double kAutoReleaseFactor = 6.0;
// Soft mode: extra attenuation per dB beyond the threshold.
constexpr float kExpansionSlope = 2.0f;

using zdpdsp::cornerCoef;
using zdpdsp::dbToGain;
using zdpdsp::flush;
using zdpdsp::kFloorDb;
using zdpdsp::levelDb;
using zdpdsp::msToFrames;
using zdpdsp::timeCoef;

} // namespace

GateDsp::GateDsp() : params_(paramTable())
{
    const ondrel::zdp::ZdpParamInfo* table = paramTable();
    for (uint32_t id = 0; id < kParamCount; ++id)
        recomputeDerived(id, table[id].defaultValue);
}

void GateDsp::setParameter(uint32_t id, float value)
{
    float stored;
    if (params_.set(id, value, stored))
        recomputeDerived(id, stored);
}

float GateDsp::getParameter(uint32_t id) const
{
    return params_.get(id);
}

void GateDsp::recomputeDerived(uint32_t id, float value)
{
    // The bottom of the Wet and Dry ranges means off, not a very low level.
    const auto levelGain = [&] { return value <= paramTable()[id].minValue ? 0.0f : dbToGain(value); };
    switch (id) {
    case kWet:
        wetGain_.store(levelGain(), kRelaxed);
        break;
    case kDry:
        dryGain_.store(levelGain(), kRelaxed);
        break;
    case kOutput:
        outputGain_.store(dbToGain(value), kRelaxed);
        break;
    default:
        break;
    }
}

int GateDsp::sidechainSource() const
{
    const float channel = std::trunc(param(kDetector));
    return channel >= 0.0f && channel <= 127.0f ? int(channel) : -1;
}

int GateDsp::latencySamples() const
{
    return msToFrames(param(kPreOpen), sampleRate_);
}

GateMeters GateDsp::meters() const
{
    return {outputPeakL_.load(kRelaxed), outputPeakR_.load(kRelaxed), gainReductionDb_.load(kRelaxed),
            detectorDb_.load(kRelaxed)};
}

void GateDsp::prepare(double sampleRate, int /*maxBlockSize*/)
{
    sampleRate_ = zdpdsp::preparedRate(sampleRate);
    wet_.coef = dry_.coef = output_.coef = timeCoef(kGlideSeconds, sampleRate_);
    const auto length = size_t(std::max(0, int(kMaxPreOpenSeconds * sampleRate_)) + 4);
    delayL_.prepare(length);
    delayR_.prepare(length);
    rmsCoef_ = timeCoef(kRmsSeconds, sampleRate_);
    cachedHighpass_ = cachedLowpass_ = -1.0f;
    reset();
}

void GateDsp::reset()
{
    wet_.settle(wetGain_.load(kRelaxed));
    dry_.settle(dryGain_.load(kRelaxed));
    output_.settle(outputGain_.load(kRelaxed));
    const float range = param(kRange);
    for (Channel& c : channels_) {
        c.filter.clear();
        c.meanSquare = 0.0f;
        c.gainDb = c.slowDb = range;
        c.open = false;
        c.hold = 0;
    }
    delayL_.clear();
    delayR_.clear();
    outputPeakL_.store(0.0f, kRelaxed);
    outputPeakR_.store(0.0f, kRelaxed);
    gainReductionDb_.store(-range, kRelaxed);
    detectorDb_.store(kFloorDb, kRelaxed);
}

float GateDsp::detect(Channel& c, float y, bool rms) const
{
    if (!rms)
        return levelDb(std::fabs(y));
    c.meanSquare = flush((c.meanSquare - y * y) * rmsCoef_ + y * y);
    return levelDb(std::sqrt(std::max(c.meanSquare, 0.0f)));
}

float GateDsp::gate(Channel& c, float v, const BlockSettings& s)
{
    // The state machine is the same in both modes when read as "triggered":
    // a gate is triggered while open, a ducker while ducking. A trigger
    // needs the open threshold; it lasts while the level stays at or above
    // the close threshold and for the hold time after that.
    bool triggered = s.duck ? !c.open : c.open;
    if (!triggered) {
        if (v > s.openDb) {
            triggered = true;
            c.hold = s.holdFrames;
        }
    } else if (v >= s.closeDb) {
        c.hold = s.holdFrames;
    } else if (c.hold > 0) {
        --c.hold;
    } else {
        triggered = false;
    }
    c.open = s.duck ? !triggered : triggered;

    float floor = s.rangeDb;
    if (s.soft) {
        const float beyond = s.duck ? -kExpansionSlope * (v - s.openDb) : kExpansionSlope * (v - s.closeDb);
        floor = beyond < s.rangeDb ? s.rangeDb : std::min(beyond, 0.0f);
    }
    const float target = c.open ? 0.0f : floor;

    const float a = target > c.gainDb ? s.attackCoef : s.releaseCoef;
    c.gainDb = flush((c.gainDb - target) * a + target);
    if (s.autoRelease) {
        c.slowDb = flush((c.slowDb - target) * s.autoCoef + target);
        c.gainDb = std::max(c.gainDb, c.slowDb);
    } else {
        c.slowDb = c.gainDb;
    }
    return c.gainDb;
}

void GateDsp::process(const float* const* in, float* const* out, const float* const* sidechain, int frames)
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
    output_.target = outputGain_.load(kRelaxed);

    float p[kParamCount];
    params_.snapshot(p);
    const double sr = sampleRate_ > 0.0 ? sampleRate_ : kFallbackRate;

    if (p[kHighpass] != cachedHighpass_) {
        const float a = cornerCoef(p[kHighpass], sr);
        for (Channel& c : channels_)
            c.filter.setHighpass(a);
        cachedHighpass_ = p[kHighpass];
    }
    if (p[kLowpass] != cachedLowpass_) {
        const float a = cornerCoef(p[kLowpass], sr);
        for (Channel& c : channels_)
            c.filter.setLowpass(a);
        cachedLowpass_ = p[kLowpass];
    }
    const int32_t length = delayL_.size();
    preOpen_ = length < 3 ? 0 : std::clamp(msToFrames(p[kPreOpen], sr), 0, length - 2);

    using ondrel::zdp::isOn;
    const BlockSettings s{p[kThreshold],
                          p[kThreshold] - p[kHysteresis],
                          p[kRange],
                          timeCoef(p[kAttack] * 0.001, sr),
                          timeCoef(p[kRelease] * 0.001, sr),
                          timeCoef(kAutoReleaseFactor * p[kRelease] * 0.001, sr),
                          msToFrames(p[kHold], sr),
                          isOn(p[kSoft]),
                          isOn(p[kAuto]),
                          isOn(p[kDuck]),
                          isOn(p[kRmsDetect])};
    const bool preview = isOn(p[kPreviewFilter]);
    const bool link = isOn(p[kStereoLink]);

    float peakL = 0.0f, peakR = 0.0f, maxReduction = 0.0f, lastLevelDb = kFloorDb;
    for (int i = 0; i < frames; ++i) {
        const float xL = inL ? inL[i] : 0.0f;
        const float xR = inR ? inR[i] : 0.0f;
        const float dL = detL ? detL[i] : 0.0f;
        const float dR = detR ? detR[i] : 0.0f;

        const float y0 = channels_[0].filter.run(link ? (dL + dR) * 0.5f : dL);
        lastLevelDb = detect(channels_[0], y0, s.rms);
        const float g0 = gate(channels_[0], lastLevelDb, s);
        float gainL = dbToGain(g0), gainR = gainL, reduction = -g0;
        if (!link) {
            Channel& right = channels_[1];
            const float g1 = gate(right, detect(right, right.filter.run(dR), s.rms), s);
            gainR = dbToGain(g1);
            reduction = -std::min(g0, g1);
        }
        maxReduction = std::max(maxReduction, reduction);

        const float zL = delayL_.push(xL, preOpen_);
        const float zR = delayR_.push(xR, preOpen_);
        wet_.step();
        dry_.step();
        output_.step();
        const float yL = preview ? y0 : output_.current * (wet_.current * gainL * zL + dry_.current * zL);
        const float yR = preview ? y0 : output_.current * (wet_.current * gainR * zR + dry_.current * zR);

        peakL = std::max(peakL, std::fabs(yL));
        peakR = std::max(peakR, std::fabs(yR));
        if (outL)
            outL[i] = yL;
        if (outR)
            outR[i] = yR;
    }

    outputPeakL_.store(peakL, kRelaxed);
    outputPeakR_.store(peakR, kRelaxed);
    gainReductionDb_.store(maxReduction, kRelaxed);
    detectorDb_.store(lastLevelDb, kRelaxed);
}

} // namespace zdg
