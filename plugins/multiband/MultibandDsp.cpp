/*
 * Compresses a stereo signal in separate frequency bands and sums them again. prepare() sizes the
 * delay lines and sets the rate-dependent coefficients; process() then takes a snapshot of the
 * parameters per block, turns it into targets and moves towards them frame by frame. In each frame
 * both channels are split, one level per band drives one gain for both channels, and that gain is
 * applied to delayed audio so it can act ahead of a peak. Make-up and output gains, as well as the
 * meters, pass through relaxed atomics. After prepare() or reset() the next block starts directly
 * on its targets.
 */
#include "MultibandDsp.h"

#include "dynamics.h"

#include <algorithm>
#include <cmath>

namespace zdmb {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr double kFallbackRate = 48000.0;
constexpr double kGlideSeconds = 0.012;
constexpr double kRmsSeconds = 0.01;
constexpr double kMaxLookaheadSeconds = 0.01;
constexpr double kLookaheadFadeSeconds = 0.02;
constexpr double kSlowReleaseFactor = 8.0;
// Corners stay below this share of the rate, and the high corner at least
// this factor above the low one.
constexpr double kCornerShare = 0.45;
// effectiveCorners() applies the rate limit after this spacing, so close to the limit the spacing
// gives way.
constexpr double kCornerSpacing = 1.5;
constexpr double kLowestCorner = 10.0;
// A moving corner redesigns its crossovers every kCornerStep frames and
// covers 1 - 1/e of the way (in octaves) in kCornerGlideSeconds.
constexpr int32_t kCornerStep = 32;
// The corner glide also sets the pace for attack times, which move in the same steps.
constexpr double kCornerGlideSeconds = 0.02;
// Within a thousandth of an octave a glide on a log scale lands.
constexpr float kLandOctaves = 0.001f;

using zdpdsp::dbToGain;
using zdpdsp::flush;
using zdpdsp::levelDb;
using zdpdsp::msToFrames;
using zdpdsp::timeCoef;

} // namespace

float MultibandDsp::Band::follow(float levelDb)
{
    // Decibels over the threshold; the result is a gain in dB, zero or negative. At ratio 4 the
    // slope is -0.75, so 8 dB over asks for -6 dB.
    const float o = levelDb - threshold;
    float target;
    if (knee > 0.0f) {
        const float into = o + halfKnee;
        // The quadratic meets both straight parts without a step. With a 6 dB knee and slope
        // -0.75, 3 dB over gives 36 * -0.75 / 12 = -2.25, the same as 3 * -0.75; right at the
        // threshold it is about -0.56.
        target = o <= -halfKnee ? 0.0f : (o >= halfKnee ? o * slope : into * into * slope / (2.0f * knee));
    } else {
        target = o > 0.0f ? o * slope : 0.0f;
    }
    // Attack while more reduction is wanted, release otherwise. The slow
    // follower runs at its own pace both ways and the deeper of the two
    // wins, so recovery from long, heavy reduction is slow.
    const float c = target < applied ? attackCoef : releaseCoef;
    // The fast follower starts from the combined result, not from a history of its own. In release
    // it therefore recovers quickly until it meets the slow one, which then sets the pace.
    const float fast = flush((applied - target) * c + target);
    slow = flush((slow - target) * slowCoef + target);
    applied = std::min(fast, slow);
    return applied;
}

MultibandDsp::MultibandDsp() : params_(paramTable())
{
    const ondrel::zdp::ZdpParamInfo* table = paramTable();
    for (int b = 0; b < kBandCount; ++b) {
        makeupGain_[b].store(1.0f, kRelaxed);
        gainReductionDb_[b].store(0.0f, kRelaxed);
    }
    // Runs the defaults through the same path as later changes, so the derived gains match the
    // table before a host sets anything.
    for (uint32_t id = 0; id < kParamCount; ++id)
        recomputeDerived(id, table[id].defaultValue);
    reset();
}

void MultibandDsp::setParameter(uint32_t id, float value)
{
    float stored;
    // Derives from the value the store hands back, not from the argument, so gain and parameter
    // cannot disagree.
    if (params_.set(id, value, stored))
        recomputeDerived(id, stored);
}

float MultibandDsp::getParameter(uint32_t id) const
{
    return params_.get(id);
}

void MultibandDsp::recomputeDerived(uint32_t id, float value)
{
    // Band parameters occupy the ids below kCrossLow in blocks of kBandStride: the remainder tells
    // which parameter it is, the quotient which band. Other ids need no derived value here.
    if (id == kOutput)
        outputGain_.store(dbToGain(value), kRelaxed);
    else if (id < kCrossLow && id % kBandStride == kMakeup)
        makeupGain_[id / kBandStride].store(dbToGain(value), kRelaxed);
}

int32_t MultibandDsp::lookaheadFrames(float ms) const
{
    // Keeps the read position, and the neighbour an interpolated read needs, inside the delay
    // line. The outer max keeps the clamp's bounds in order while the line is still empty.
    const int32_t longest = delays_[0].size - 2;
    return std::clamp(msToFrames(ms, sampleRate_), 0, std::max(longest, 0));
}

int MultibandDsp::latencySamples() const
{
    return msToFrames(params_.get(kLookahead), sampleRate_);
}

// Gives the deepest reduction of the last processed block as a positive number of dB; an unknown
// band reads 0.
float MultibandDsp::gainReductionDb(int band) const
{
    return band >= 0 && band < kBandCount ? gainReductionDb_[band].load(kRelaxed) : 0.0f;
}

void MultibandDsp::effectiveCorners(float low, float high, double sampleRate, float& outLow, float& outHigh)
{
    const double limit = sampleRate > 0.0 ? kCornerShare * sampleRate : kCornerShare * kFallbackRate;
    // At 48 kHz the limit is 21600 Hz, and corners of 1000 and 1200 Hz become 1000 and 1500. At
    // 44.1 kHz, 18000 and 19000 Hz become 18000 and 19845, because the limit is applied last.
    const double l = low < kLowestCorner ? kLowestCorner : std::min(limit, double(low));
    const double h = std::max(kCornerSpacing * l, double(high));
    outLow = float(l);
    outHigh = float(h < kLowestCorner ? kLowestCorner : std::min(limit, h));
}

void MultibandDsp::prepare(double sampleRate, int /*maxBlockSize*/)
{
    sampleRate_ = zdpdsp::preparedRate(sampleRate);
    for (zdpdsp::Crossover& x : crossovers_) {
        x.sampleRate = sampleRate_;
        x.reset();
        x.applyFrequencies();
    }
    mix_.coef = output_.coef = timeCoef(kGlideSeconds, sampleRate_);
    for (zdpdsp::Glide& g : makeup_)
        g.coef = mix_.coef;
    for (zdpdsp::Glide& g : thresholds_)
        g.coef = mix_.coef;
    // This coefficient is used once per kCornerStep frames, so it is computed for that lower rate.
    // At 48 kHz there are 1500 steps a second and the 20 ms constant spans 30 of them.
    cornerCoef_ = timeCoef(kCornerGlideSeconds, sampleRate_ / kCornerStep);
    // Room for the longest lookahead plus a few samples for interpolation: 484 at 48 kHz.
    const auto length = size_t(std::max(0, int(kMaxLookaheadSeconds * sampleRate_)) + 4);
    for (zdpdsp::DelayLine& line : delays_)
        line.resize(int(length));
    lookahead_.prepare(sampleRate_, kLookaheadFadeSeconds);
    rmsCoef_ = timeCoef(kRmsSeconds, sampleRate_);
    reset();
}

// Clears the signal history but leaves parameters and coefficients alone. Old audio in the delay
// lines or a held reduction would otherwise leak into the next passage.
void MultibandDsp::reset()
{
    for (zdpdsp::Crossover& x : crossovers_)
        x.reset();
    for (Band& band : bands_)
        band.applied = band.slow = band.power = 0.0f;
    for (zdpdsp::DelayLine& line : delays_) {
        std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
        line.writeIndex = 0;
    }
    for (auto& meter : gainReductionDb_)
        meter.store(0.0f, kRelaxed);
    cornerPhase_ = 0;
    // The targets are not known yet, so the jump onto them is left to the next process() call.
    settleNext_ = true;
}

// Must run after process() has set the targets. It also computes the attack coefficients, which
// process() leaves to this method and glideAttacks().
void MultibandDsp::settleOnTargets(int32_t lookahead)
{
    mix_.settle(mix_.target);
    output_.settle(output_.target);
    for (int b = 0; b < kBandCount; ++b) {
        makeup_[b].settle(makeup_[b].target);
        thresholds_[b].settle(thresholds_[b].target);
        attackLog_[b] = attackLogTarget_[b];
        bands_[b].attackCoef = timeCoef(attackMs_[b] * 0.001, sampleRate_);
    }
    cornerLow_ = cornerLowTarget_;
    cornerHigh_ = cornerHighTarget_;
    applyCorners();
    lookahead_.reset(lookahead);
    settleNext_ = false;
}

void MultibandDsp::applyCorners()
{
    for (zdpdsp::Crossover& x : crossovers_) {
        // A corner that has landed uses the exact frequency, not one that went through log2 and
        // back with rounding. Both channels get the same corners, so their bands stay matched.
        x.lowFrequency = cornerLow_ == cornerLowTarget_ ? lowHz_ : std::exp2(double(cornerLow_));
        x.highFrequency = cornerHigh_ == cornerHighTarget_ ? highHz_ : std::exp2(double(cornerHigh_));
        x.applyFrequencies();
    }
}

void MultibandDsp::glideAttacks()
{
    for (int b = 0; b < kBandCount; ++b) {
        float& at = attackLog_[b];
        const float target = attackLogTarget_[b];
        if (at == target)
            continue;
        // Moves in log2 of milliseconds, so going from 10 to 40 ms passes 20 ms at the halfway
        // point. Landing on the exact target lets the test above skip the band from then on.
        at = std::fabs(at - target) < kLandOctaves ? target : (at - target) * cornerCoef_ + target;
        const float ms = at == target ? attackMs_[b] : std::exp2(at);
        bands_[b].attackCoef = timeCoef(ms * 0.001, sampleRate_);
    }
}

void MultibandDsp::glideCorners()
{
    // Redesigning the filters is needed only while a corner is moving.
    if (cornerLow_ == cornerLowTarget_ && cornerHigh_ == cornerHighTarget_)
        return;
    const auto step = [this](float& at, float target) {
        at = std::fabs(at - target) < kLandOctaves ? target : (at - target) * cornerCoef_ + target;
    };
    step(cornerLow_, cornerLowTarget_);
    step(cornerHigh_, cornerHighTarget_);
    applyCorners();
}

void MultibandDsp::process(const float* const* in, float* const* out, int frames)
{
    if (!out || frames < 1 || (!out[0] && !out[1]))
        return;
    // Every output channel the host passes is written in every block, each
    // with its own channel. A missing input array or left channel reads as
    // silence, so the host never gets back whatever its buffer held before;
    // a missing right channel is a mono source and the left feeds both.
    const float* inL = in ? in[0] : nullptr;
    // Both channels may point at the same input, but each has its own crossover and delay lines.
    const float* inR = in ? (in[1] ? in[1] : in[0]) : nullptr;
    float* outL = out[0];
    float* outR = out[1];

    float p[kParamCount];
    // The block works on this one copy, so a parameter in it cannot change halfway through the
    // frames.
    params_.snapshot(p);

    effectiveCorners(p[kCrossLow], p[kCrossHigh], sampleRate_, lowHz_, highHz_);
    cornerLowTarget_ = std::log2(lowHz_);
    cornerHighTarget_ = std::log2(highHz_);

    const double r = sampleRate_ > 0.0 ? sampleRate_ : kFallbackRate;
    const int32_t wanted = lookaheadFrames(p[kLookahead]);

    using ondrel::zdp::isOn;
    bool audible[kBandCount], bypassed[kBandCount];
    bool anySolo = false;
    // Needs a pass of its own, since whether a band is heard depends on the solo switches of all
    // the others.
    for (int b = 0; b < kBandCount; ++b)
        anySolo = anySolo || isOn(p[bandParam(b, kSolo)]);
    for (int b = 0; b < kBandCount; ++b) {
        Band& band = bands_[b];
        thresholds_[b].target = p[bandParam(b, kThreshold)];
        band.knee = p[bandParam(b, kKnee)];
        band.halfKnee = 0.5f * band.knee;
        // Ratios under 1 count as 1, giving a slope of 0 and no gain change, so the band never
        // expands.
        band.slope = 1.0f / std::max(p[bandParam(b, kRatio)], 1.0f) - 1.0f;
        const double release = p[bandParam(b, kRelease)] * 0.001;
        attackMs_[b] = p[bandParam(b, kAttack)];
        attackLogTarget_[b] = std::log2(attackMs_[b]);
        band.releaseCoef = timeCoef(release, r);
        // With a 100 ms release the slow follower takes 800 ms.
        band.slowCoef = timeCoef(kSlowReleaseFactor * release, r);
        bypassed[b] = isOn(p[bandParam(b, kBypass)]);
        audible[b] = !anySolo || isOn(p[bandParam(b, kSolo)]);
        makeup_[b].target = makeupGain_[b].load(kRelaxed);
    }
    const bool rms = isOn(p[kDetector]);
    mix_.target = p[kMix] * 0.01f;
    output_.target = outputGain_.load(kRelaxed);
    // The first block after prepare or reset starts on the values it finds,
    // even those a host set after that call.
    if (settleNext_)
        settleOnTargets(wanted);

    float reduction[kBandCount] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < frames; ++i) {
        if (cornerPhase_ == 0) {
            glideCorners();
            glideAttacks();
        }
        // The phase carries over between blocks, so the glides keep their pace whatever block size
        // the host uses.
        cornerPhase_ = cornerPhase_ + 1 == kCornerStep ? 0 : cornerPhase_ + 1;
        // Advances once per frame, before the reads below. All delay lines share the result, which
        // keeps bands and channels aligned. While the delay changes, each read blends the old and
        // new positions.
        const bool fading = lookahead_.step(wanted);
        const auto delayed = [&](zdpdsp::DelayLine& line, float x) {
            line.push(x);
            const float now = line.readLinear(float(lookahead_.tap()));
            return fading ? lookahead_.blend(line.readLinear(float(lookahead_.from())), now) : now;
        };
        float l[kBandCount], rt[kBandCount];
        crossovers_[0].split(inL ? inL[i] : 0.0f, l);
        crossovers_[1].split(inR ? inR[i] : 0.0f, rt);
        mix_.step();
        const float mix = mix_.current;

        float sumL = 0.0f, sumR = 0.0f;
        for (int b = 0; b < kBandCount; ++b) {
            Band& band = bands_[b];
            float level;
            if (rms) {
                // One power for both channels, averaged, and below in peak mode the louder of the
                // two. Sharing a level gives both sides the same gain and keeps the stereo image
                // in place.
                const float power = (l[b] * l[b] + rt[b] * rt[b]) * 0.5f;
                band.power = flush((band.power - power) * rmsCoef_ + power);
                level = std::sqrt(std::max(band.power, 0.0f));
            } else {
                level = std::max(std::fabs(l[b]), std::fabs(rt[b]));
            }
            thresholds_[b].step();
            band.threshold = thresholds_[b].current;
            const float applied = band.follow(levelDb(level));
            makeup_[b].step();
            const float dl = delayed(delays_[b], l[b]);
            // The first kBandCount lines hold the left bands, the rest the right ones.
            const float dr = delayed(delays_[kBandCount + b], rt[b]);
            // Skips a muted band only after its follower, glides and delay lines have run, so it
            // comes back with current state when the solo changes.
            if (!audible[b])
                continue;
            // A bypassed band still goes through the delay, so it stays in time with the
            // compressed ones.
            if (bypassed[b]) {
                sumL += dl;
                sumR += dr;
                continue;
            }
            // The dry share is the same delayed band sample, so blending causes no comb filtering.
            // At a mix of 0.5, -6 dB of gain and no make-up this is about 0.5 + 0.25 = 0.75.
            const float wet = (1.0f - mix) + mix * dbToGain(applied) * makeup_[b].current;
            sumL += dl * wet;
            sumR += dr * wet;
            // Muted and bypassed bands do not get here, so their meters read 0.
            reduction[b] = std::max(reduction[b], -applied);
        }

        output_.step();
        if (outL)
            outL[i] = sumL * output_.current;
        if (outR)
            outR[i] = sumR * output_.current;
    }

    for (int b = 0; b < kBandCount; ++b)
        gainReductionDb_[b].store(reduction[b], kRelaxed);
}

} // namespace zdmb
