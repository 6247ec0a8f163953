#include "CompDsp.h"

#include "dynamics.h"

#include "log_exp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <emmintrin.h>

namespace zdc {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr double kFallbackRate = 48000.0;
constexpr double kGlideSeconds = 0.012;
constexpr double kMaxLookAheadSeconds = 0.02;
constexpr double kLookAheadFadeSeconds = 0.02;
constexpr double kAutoReleaseFactor = 8.0;

using zdpdsp::cornerCoef;
using zdpdsp::dbToGain;
using zdpdsp::kFloorDb;
using zdpdsp::kSilentLevel;
using zdpdsp::levelDb;
using zdpdsp::msToFrames;
using zdpdsp::timeCoef;

// The gain curve's slope above the knee, dB of reduction per dB over.
float ratioSlope(float ratio)
{
    return 1.0f / std::max(ratio, 1.0f) - 1.0f;
}

// dB per octave of amplitude, 20 log10 2, and its inverse.
constexpr float kDbPerOctave = float(20.0 * std::numbers::ln2 / std::numbers::ln10);
constexpr float kOctavesPerDb = float(std::numbers::ln10 / (20.0 * std::numbers::ln2));

// The largest of `peak` and |x| over n frames, four lanes at a time. A NaN
// frame leaves the peak as it was.
float peakAbs(const float* x, int n, float peak)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 m = _mm_set1_ps(peak);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        m = _mm_max_ps(_mm_andnot_ps(sign, _mm_loadu_ps(x + i)), m);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, m);
    float r = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < n; ++i)
        r = std::max(r, std::fabs(x[i]));
    return r;
}

// Filtered detector level per frame: |y| for peak detection, the mean
// square for RMS (its square root folds into the logarithm of the caller),
// and the preview sample. States are held in locals for the run.
template <bool kLouder, bool kRms>
void detect(zdpdsp::DetectorFilter& left, zdpdsp::DetectorFilter& right, float& squareL, float& squareR, float rmsCoef,
            const float* dL, const float* dR, float* level, float* preview, int n)
{
    zdpdsp::DetectorFilter l = left, r = right;
    float qL = squareL, qR = squareR;
    for (int i = 0; i < n; ++i) {
        if constexpr (kLouder) {
            const float yL = l.run(dL[i]);
            const float yR = r.run(dR[i]);
            if constexpr (kRms) {
                qL = (qL - yL * yL) * rmsCoef + yL * yL;
                qR = (qR - yR * yR) * rmsCoef + yR * yR;
                level[i] = std::max(qL, qR);
            } else {
                level[i] = std::max(std::fabs(yL), std::fabs(yR));
            }
            preview[i] = (yL + yR) / 2.0f;
        } else {
            const float y = l.run((dL[i] + dR[i]) * 0.5f);
            if constexpr (kRms) {
                qL = (qL - y * y) * rmsCoef + y * y;
                level[i] = qL;
            } else {
                level[i] = std::fabs(y);
            }
            preview[i] = y;
        }
    }
    left = l;
    right = r;
    squareL = qL;
    squareR = qR;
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
    wet_.coef = dry_.coef = makeup_.coef = threshold_.coef = slope_.coef = timeCoef(kGlideSeconds, sampleRate_);
    const auto length = size_t(std::max(0, int(kMaxLookAheadSeconds * sampleRate_)) + 4);
    delayL_.resize(int(length));
    delayR_.resize(int(length));
    lookAhead_.prepare(sampleRate_, kLookAheadFadeSeconds);
    cachedHighpass_ = cachedLowpass_ = cachedRmsSize_ = cachedAttack_ = cachedRelease_ = -1.0f;
    reset();
}

void CompDsp::reset()
{
    wet_.settle(wetGain_.load(kRelaxed));
    dry_.settle(dryGain_.load(kRelaxed));
    makeup_.settle(makeupGain_.load(kRelaxed));
    threshold_.settle(param(kThreshold));
    slope_.settle(ratioSlope(param(kRatio)));
    left_.clear();
    right_.clear();
    meanSquareL_ = meanSquareR_ = 0.0f;
    gainDb_ = followerDb_ = 0.0f;
    gainLin_ = 1.0f;
    for (zdpdsp::DelayLine* line : {&delayL_, &delayR_}) {
        std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
        line->writeIndex = 0;
    }
    const int32_t length = delayL_.size;
    lookAhead_.reset(length < 3 ? 0 : std::clamp(msToFrames(param(kPreComp), sampleRate_), 0, length - 2));
    for (auto* meter : {&inputPeakL_, &inputPeakR_, &outputPeakL_, &outputPeakR_, &gainReductionDb_})
        meter->store(0.0f, kRelaxed);
    detectorDb_.store(kFloorDb, kRelaxed);
    settleNext_ = true;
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
    const int32_t length = delayL_.size;
    const int32_t lookAhead = length < 3 ? 0 : std::clamp(msToFrames(p[kPreComp], sr), 0, length - 2);
    if (p[kAttack] != cachedAttack_) {
        attackCoef_ = timeCoef(p[kAttack] * 0.001, sr);
        cachedAttack_ = p[kAttack];
    }
    if (p[kRelease] != cachedRelease_) {
        releaseCoef_ = timeCoef(p[kRelease] * 0.001, sr);
        autoReleaseCoef_ = timeCoef(kAutoReleaseFactor * p[kRelease] * 0.001, sr);
        cachedRelease_ = p[kRelease];
    }

    Block b;
    b.soft = ondrel::zdp::isOn(p[kSoft]) && p[kKnee] > 0.0f;
    b.knee = p[kKnee];
    b.halfKnee = b.knee / 2.0f;
    slope_.target = ratioSlope(p[kRatio]);
    threshold_.target = p[kThreshold];
    b.louder = ondrel::zdp::isOn(p[kLouderSide]);
    b.rms = p[kRmsSize] > 0.0f;
    b.classic = ondrel::zdp::isOn(p[kClassic]);
    b.autoRelease = ondrel::zdp::isOn(p[kAuto]);
    b.preview = ondrel::zdp::isOn(p[kPreviewFilter]);
    b.limit = ondrel::zdp::isOn(p[kLimitOutput]);
    b.lookAhead = lookAhead;
    if (settleNext_) {
        // The first block after prepare or reset starts on the values it
        // finds, even those a host set after that call.
        for (zdpdsp::Glide* g : {&wet_, &dry_, &makeup_, &threshold_, &slope_})
            g->settle(g->target);
        lookAhead_.reset(lookAhead);
        settleNext_ = false;
    }

    // The ballistics state lives in the domain the mode steps it in; a mode
    // change converts it once.
    if (b.classic != linearState_) {
        if (b.classic)
            gainLin_ = dbToGain(gainDb_);
        else
            gainDb_ = levelDb(gainLin_);
        linearState_ = b.classic;
    }

    static constexpr float kSilence[kChunk] = {};
    Peaks peaks;
    for (int done = 0; done < frames; done += kChunk) {
        const int n = std::min(kChunk, frames - done);
        const auto at = [&](const float* channel) { return channel ? channel + done : kSilence; };
        runChunk(b, at(inL), at(inR), at(detL), at(detR), outL ? outL + done : nullptr, outR ? outR + done : nullptr, n,
                 peaks);
    }
    inputPeakL_.store(peaks.inL, kRelaxed);
    inputPeakR_.store(peaks.inR, kRelaxed);
    outputPeakL_.store(peaks.outL, kRelaxed);
    outputPeakR_.store(peaks.outR, kRelaxed);
    gainReductionDb_.store(peaks.reduction, kRelaxed);
    detectorDb_.store(peaks.lastLevelDb, kRelaxed);
}

void CompDsp::delayChunk(const float* xL, const float* xR, float* zL, float* zR, int n, int32_t wanted)
{
    for (int i = 0; i < n; ++i) {
        const bool fading = lookAhead_.step(wanted);
        delayL_.push(xL[i]);
        delayR_.push(xR[i]);
        // Whole-frame delays read exactly.
        const float d = float(lookAhead_.tap());
        zL[i] = delayL_.readLinear(d);
        zR[i] = delayR_.readLinear(d);
        if (fading) {
            const float from = float(lookAhead_.from());
            zL[i] = lookAhead_.blend(delayL_.readLinear(from), zL[i]);
            zR[i] = lookAhead_.blend(delayR_.readLinear(from), zR[i]);
        }
    }
}

void CompDsp::runChunk(const Block& b, const float* xL, const float* xR, const float* dL, const float* dR, float* outL,
                       float* outR, int n, Peaks& peaks)
{
    // The detector, the level, the gain curve and the output each run over
    // the chunk as a pass of their own: only the recursive parts stay serial,
    // and the logarithms and powers between them vectorise.
    alignas(16) float level[kChunk], preview[kChunk], targetDb[kChunk], target[kChunk], gain[kChunk];
    alignas(16) float zL[kChunk], zR[kChunk];

    if (b.louder)
        b.rms ? detect<true, true>(left_, right_, meanSquareL_, meanSquareR_, rmsCoef_, dL, dR, level, preview, n)
              : detect<true, false>(left_, right_, meanSquareL_, meanSquareR_, rmsCoef_, dL, dR, level, preview, n);
    else
        b.rms ? detect<false, true>(left_, right_, meanSquareL_, meanSquareR_, rmsCoef_, dL, dR, level, preview, n)
              : detect<false, false>(left_, right_, meanSquareL_, meanSquareR_, rmsCoef_, dL, dR, level, preview, n);

    // The vector passes run whole groups of four frames, the last group
    // padded with silence.
    using zdpdsp::Float4;
    const int padded = (n + 3) & ~3;
    const auto load = [](const float* p) {
        Float4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    const auto store = [](float* p, Float4 v) { std::memcpy(p, &v, sizeof v); };
    std::fill(level + n, level + padded, 0.0f);

    // Level in dB: a mean square is the squared level, so half the dB per
    // octave, and silence is its square.
    const Float4 silent = Float4{} + (b.rms ? kSilentLevel * kSilentLevel : kSilentLevel);
    const Float4 floorDb = Float4{} + kFloorDb, one = Float4{} + 1.0f, zero = {};
    const float dbPerOctave = b.rms ? kDbPerOctave / 2.0f : kDbPerOctave;
    for (int i = 0; i < padded; i += 4) {
        const Float4 x = load(level + i);
        const auto loud = x > silent;
        store(level + i, loud ? dbPerOctave * zdpdsp::log2Approx(loud ? x : one) : floorDb);
    }
    peaks.lastLevelDb = level[n - 1];

    // Threshold and the ratio's slope glide per frame; at rest every frame
    // holds the set values.
    alignas(16) float threshold[kChunk], slope[kChunk];
    for (int i = 0; i < n; ++i) {
        threshold_.step();
        slope_.step();
        threshold[i] = threshold_.current;
        slope[i] = slope_.current;
    }
    std::fill(threshold + n, threshold + padded, threshold_.current);
    std::fill(slope + n, slope + padded, slope_.current);
    const float knee = b.knee, halfKnee = b.halfKnee;
    for (int i = 0; i < padded; i += 4) {
        const Float4 over = load(level + i) - load(threshold + i);
        const Float4 above = over * load(slope + i);
        if (b.soft) {
            const Float4 inKnee = (over + halfKnee) * (over + halfKnee) * load(slope + i) / (2.0f * knee);
            store(targetDb + i, over <= -halfKnee ? zero : over >= halfKnee ? above : inKnee);
        } else {
            store(targetDb + i, over > zero ? above : zero);
        }
    }

    // Attack while more reduction is needed, else release. Both steps run
    // and one is kept, so the comparison does not delay the recursion.
    const float attack = attackCoef_, release = releaseCoef_;
    const auto ballistics = [attack, release](float state, float t) {
        const float attacked = (state - t) * attack + t;
        const float released = (state - t) * release + t;
        return state > t ? attacked : released;
    };
    if (b.classic) {
        // Linear ballistics run on gains: the targets become gains in one
        // vector pass, the state is the gain itself, and since 10^(x/20)
        // rises with x every dB comparison holds on the gains.
        for (int i = 0; i < padded; i += 4)
            store(target + i, zdpdsp::exp2Approx(load(targetDb + i) * kOctavesPerDb));
        float v = gainLin_, lowest = 1.0f;
        if (b.autoRelease) {
            // The follower's recursion and its power of ten sit beside the
            // gain's recursion, off its path.
            float f = followerDb_;
            const float coef = autoReleaseCoef_;
            for (int i = 0; i < n; ++i) {
                f = (f - targetDb[i]) * coef + targetDb[i];
                // The dB state floors at -120 dB.
                v = std::min(zdpdsp::exp2Approx(f * kOctavesPerDb), std::max(ballistics(v, target[i]), kSilentLevel));
                gain[i] = v;
                lowest = std::min(lowest, v);
            }
            followerDb_ = f;
        } else {
            for (int i = 0; i < n; ++i) {
                v = std::max(ballistics(v, target[i]), kSilentLevel);
                gain[i] = v;
                lowest = std::min(lowest, v);
            }
            followerDb_ = levelDb(v);
        }
        gainLin_ = v;
        if (lowest < 1.0f)
            peaks.reduction = std::max(peaks.reduction, -kDbPerOctave * std::log2(lowest));
    } else {
        float g = gainDb_, lowest = 0.0f;
        if (b.autoRelease) {
            float f = followerDb_;
            const float coef = autoReleaseCoef_;
            for (int i = 0; i < n; ++i) {
                f = (f - targetDb[i]) * coef + targetDb[i];
                g = std::min(f, ballistics(g, targetDb[i]));
                gain[i] = g;
                lowest = std::min(lowest, g);
            }
            followerDb_ = f;
        } else {
            for (int i = 0; i < n; ++i) {
                g = ballistics(g, targetDb[i]);
                gain[i] = g;
                lowest = std::min(lowest, g);
            }
            followerDb_ = g;
        }
        gainDb_ = g;
        peaks.reduction = std::max(peaks.reduction, -lowest);
        std::fill(gain + n, gain + padded, 0.0f);
        for (int i = 0; i < padded; i += 4)
            store(gain + i, zdpdsp::exp2Approx(load(gain + i) * kOctavesPerDb));
    }

    delayChunk(xL, xR, zL, zR, n, b.lookAhead);
    peaks.inL = peakAbs(xL, n, peaks.inL);
    peaks.inR = peakAbs(xR, n, peaks.inR);

    if (makeup_.current == makeup_.target && wet_.current == wet_.target && dry_.current == dry_.target) {
        const float scale = wet_.current * makeup_.current, dry = dry_.current;
        for (int i = 0; i < n; ++i)
            gain[i] = scale * gain[i] + dry;
    } else {
        zdpdsp::Glide makeup = makeup_, wet = wet_, dry = dry_;
        for (int i = 0; i < n; ++i) {
            makeup.step();
            wet.step();
            dry.step();
            gain[i] = wet.current * makeup.current * gain[i] + dry.current;
        }
        makeup_ = makeup;
        wet_ = wet;
        dry_ = dry;
    }

    if (b.preview) {
        std::copy(preview, preview + n, zL);
        std::copy(preview, preview + n, zR);
    } else {
        for (int i = 0; i < n; ++i) {
            zL[i] *= gain[i];
            zR[i] *= gain[i];
        }
    }
    if (b.limit) {
        for (int i = 0; i < n; ++i) {
            zL[i] = std::min(std::max(zL[i], -1.0f), 1.0f);
            zR[i] = std::min(std::max(zR[i], -1.0f), 1.0f);
        }
    }
    peaks.outL = peakAbs(zL, n, peaks.outL);
    peaks.outR = peakAbs(zR, n, peaks.outR);
    if (outL)
        std::copy(zL, zL + n, outL);
    if (outR)
        std::copy(zR, zR + n, outR);
}

} // namespace zdc
