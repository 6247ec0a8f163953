#include "GateDsp.h"

#include "decibel_block.h"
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
constexpr double kPreOpenFadeSeconds = 0.02;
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

int32_t GateDsp::preOpenFrames(float ms, double rate) const
{
    const int32_t length = delayL_.size;
    return length < 3 ? 0 : std::clamp(msToFrames(ms, rate), 0, length - 2);
}

void GateDsp::delayFrame(float xL, float xR, float& zL, float& zR, int32_t wanted)
{
    const bool fading = preOpen_.step(wanted);
    delayL_.push(xL);
    delayR_.push(xR);
    // Whole-frame delays read exactly.
    zL = delayL_.readLinear(float(preOpen_.tap()));
    zR = delayR_.readLinear(float(preOpen_.tap()));
    if (fading) {
        const float from = float(preOpen_.from());
        zL = preOpen_.blend(delayL_.readLinear(from), zL);
        zR = preOpen_.blend(delayR_.readLinear(from), zR);
    }
}

void GateDsp::prepare(double sampleRate, int /*maxBlockSize*/)
{
    sampleRate_ = zdpdsp::preparedRate(sampleRate);
    wet_.coef = dry_.coef = output_.coef = timeCoef(kGlideSeconds, sampleRate_);
    const auto length = size_t(std::max(0, int(kMaxPreOpenSeconds * sampleRate_)) + 4);
    delayL_.resize(int(length));
    delayR_.resize(int(length));
    preOpen_.prepare(sampleRate_, kPreOpenFadeSeconds);
    rmsCoef_ = timeCoef(kRmsSeconds, sampleRate_);
    cachedHighpass_ = cachedLowpass_ = -1.0f;
    reset();
}

void GateDsp::reset()
{
    const float range = param(kRange);
    for (Channel& c : channels_) {
        c.filter.clear();
        c.meanSquare = 0.0f;
        c.open = false;
        c.hold = 0;
    }
    settleNext_ = true;
    for (zdpdsp::DelayLine* line : {&delayL_, &delayR_}) {
        std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
        line->writeIndex = 0;
    }
    outputPeakL_.store(0.0f, kRelaxed);
    outputPeakR_.store(0.0f, kRelaxed);
    gainReductionDb_.store(-range, kRelaxed);
    detectorDb_.store(kFloorDb, kRelaxed);
}

void GateDsp::detect(Channel& c, float* x, float* level, bool rms, int n) const
{
    zdpdsp::DetectorFilter filter = c.filter;
    for (int i = 0; i < n; ++i)
        x[i] = filter.run(x[i]);
    c.filter = filter;
    if (rms) {
        float meanSquare = c.meanSquare;
        const float coef = rmsCoef_;
        for (int i = 0; i < n; ++i) {
            const float y = x[i];
            meanSquare = flush((meanSquare - y * y) * coef + y * y);
            level[i] = std::sqrt(std::max(meanSquare, 0.0f));
        }
        c.meanSquare = meanSquare;
    } else {
        for (int i = 0; i < n; ++i)
            level[i] = std::fabs(x[i]);
    }
    zdpdsp::levelDbBlock(level, level, n);
}

float GateDsp::gateBlock(Channel& channel, const float* levelDb, float* gainDb, const BlockSettings& s, int n)
{
    Channel c = channel;
    float lowest = 0.0f;
    for (int i = 0; i < n; ++i) {
        gainDb[i] = gate(c, levelDb[i], s);
        lowest = std::min(lowest, gainDb[i]);
    }
    channel = c;
    return lowest;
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
    const int32_t preOpen = preOpenFrames(p[kPreOpen], sr);
    if (settleNext_) {
        // The first block after prepare or reset starts on the values it
        // finds, even those a host set after that call: levels, Pre-open and
        // a closed gate at Range.
        wet_.settle(wet_.target);
        dry_.settle(dry_.target);
        output_.settle(output_.target);
        preOpen_.reset(preOpen);
        for (Channel& c : channels_)
            c.gainDb = c.slowDb = p[kRange];
        settleNext_ = false;
    }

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

    float peakL = 0.0f, peakR = 0.0f, lowestGainDb = 0.0f, lastLevelDb = kFloorDb;
    // Per chunk: each detector over the chunk into a buffer, its level in
    // dB, the gate's gain curve, the curve as linear gains, then the audio.
    // The chunk's detector input is read before any output is written, so
    // `out` may alias `in` or `sidechain`.
    float detected[kChunk], levelDb[2][kChunk], gainDb[2][kChunk], gain[2][kChunk];
    for (int at = 0; at < frames; at += kChunk) {
        const int n = std::min(kChunk, frames - at);
        for (int i = 0; i < n; ++i) {
            const float dL = detL ? detL[at + i] : 0.0f;
            const float dR = detR ? detR[at + i] : 0.0f;
            detected[i] = link ? (dL + dR) * 0.5f : dL;
        }
        detect(channels_[0], detected, levelDb[0], s.rms, n);
        lastLevelDb = levelDb[0][n - 1];
        lowestGainDb = std::min(lowestGainDb, gateBlock(channels_[0], levelDb[0], gainDb[0], s, n));
        zdpdsp::dbToGainBlock(gainDb[0], gain[0], n);
        const float* gainR = gain[0];
        if (!link) {
            // The right detector's filtered signal is not needed after its level.
            for (int i = 0; i < n; ++i)
                gainDb[1][i] = detR ? detR[at + i] : 0.0f;
            detect(channels_[1], gainDb[1], levelDb[1], s.rms, n);
            lowestGainDb = std::min(lowestGainDb, gateBlock(channels_[1], levelDb[1], gainDb[1], s, n));
            zdpdsp::dbToGainBlock(gainDb[1], gain[1], n);
            gainR = gain[1];
        }

        // The levels are spent: their buffers take the delayed audio.
        float* zL = levelDb[0];
        float* zR = levelDb[1];
        for (int i = 0; i < n; ++i)
            delayFrame(inL ? inL[at + i] : 0.0f, inR ? inR[at + i] : 0.0f, zL[i], zR[i], preOpen);
        // The gains in dB are spent too: they stand in for a missing output.
        float* yL = outL ? outL + at : gainDb[0];
        float* yR = outR ? outR + at : gainDb[1];
        if (preview) {
            std::copy_n(detected, n, yL);
            std::copy_n(detected, n, yR);
            // The levels glide on unheard, as they would under the gate.
            for (int i = 0; i < n; ++i) {
                wet_.step();
                dry_.step();
                output_.step();
            }
        } else if (wet_.current == wet_.target && dry_.current == dry_.target && output_.current == output_.target) {
            // Settled glides stay settled for the block: constant levels.
            const float w = wet_.current, d = dry_.current, o = output_.current;
            for (int i = 0; i < n; ++i) {
                yL[i] = o * (w * gain[0][i] * zL[i] + d * zL[i]);
                yR[i] = o * (w * gainR[i] * zR[i] + d * zR[i]);
            }
        } else {
            zdpdsp::Glide wet = wet_, dry = dry_, output = output_;
            for (int i = 0; i < n; ++i) {
                wet.step();
                dry.step();
                output.step();
                yL[i] = output.current * (wet.current * gain[0][i] * zL[i] + dry.current * zL[i]);
                yR[i] = output.current * (wet.current * gainR[i] * zR[i] + dry.current * zR[i]);
            }
            wet_ = wet;
            dry_ = dry;
            output_ = output;
        }
        for (int i = 0; i < n; ++i) {
            peakL = std::max(peakL, std::fabs(yL[i]));
            peakR = std::max(peakR, std::fabs(yR[i]));
        }
    }
    const float maxReduction = 0.0f - lowestGainDb;

    outputPeakL_.store(peakL, kRelaxed);
    outputPeakR_.store(peakR, kRelaxed);
    gainReductionDb_.store(maxReduction, kRelaxed);
    detectorDb_.store(lastLevelDb, kRelaxed);
}

} // namespace zdg
