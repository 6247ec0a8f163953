#include "PumpDsp.h"

#include "ParamTable.h"
#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zdpump {

namespace {

// Depth, output gain, Attack, Release and Curve reach a new value without
// zipper noise or a step.
constexpr double kGlideSeconds = 0.02;
// Attack, Release and Curve glide through two stages of this each.
constexpr double kShapeStageSeconds = 0.01;
// A host tempo at or below this is no tempo; a beat then lasts as at 120 BPM.
constexpr double kLowestTempo = 1.0;
constexpr double kFallbackBeatSeconds = 0.5;
constexpr float kLowestRate = 0.0001f;

bool usableTempo(double tempo)
{
    return tempo > 0.0 && std::isfinite(tempo);
}

} // namespace

static_assert(std::atomic<double>::is_always_lock_free);

double cyclePeriodSeconds(float rate, float sync, float division, double tempo)
{
    if (!ondrel::zdp::isOn(sync))
        return 1.0 / std::max(rate, kLowestRate);
    const auto divisions = divisionTable();
    const long index = std::clamp(std::lround(division), 0L, long(divisions.size()) - 1);
    const double beatSeconds = tempo > kLowestTempo ? 60.0 / tempo : kFallbackBeatSeconds;
    return beatSeconds * divisions[size_t(index)].beats;
}

PumpDsp::PumpDsp() : params_(paramTable()) {}

void PumpDsp::prepare(double sampleRate, int /*maxBlockSize*/)
{
    sampleRate_ = zdpdsp::preparedRate(sampleRate);
    const float coef = zdpdsp::timeCoef(kGlideSeconds, sampleRate_);
    depth_.coef = coef;
    gain_.coef = coef;
    // From the default depth and unity; the first block glides to the real values.
    depth_.settle(0.75f);
    gain_.settle(1.0f);
    const float stage = zdpdsp::timeCoef(kShapeStageSeconds, sampleRate_);
    for (zdpdsp::Glide* g : {&attack_, &release_, &curve_, &attackSmooth_, &releaseSmooth_, &curveSmooth_})
        g->coef = stage;
    // The first block's shape is taken as it is: nothing was heard before.
    shapeSettled_ = false;
    reset();
}

void PumpDsp::reset()
{
    phase_ = 0.0;
    displayPhase_.store(1.0f, std::memory_order_relaxed);
}

void PumpDsp::setTransport(double tempo, double samplePosition, bool playing)
{
    setTempo(tempo);
    samplePosition_ = samplePosition;
    playing_ = playing;
}

void PumpDsp::setTempo(double tempo)
{
    if (usableTempo(tempo))
        tempo_.store(tempo, std::memory_order_relaxed);
}

void PumpDsp::setParameter(uint32_t id, float value)
{
    float stored;
    params_.set(id, value, stored);
}

float PumpDsp::getParameter(uint32_t id) const
{
    return params_.get(id);
}

double PumpDsp::effectivePeriodSeconds() const
{
    return cyclePeriodSeconds(param(kRate), param(kSync), param(kDivision), tempo());
}

float PumpDsp::effectiveRateHz() const
{
    const double period = effectivePeriodSeconds();
    return period > 1e-9 ? float(1.0 / period) : 0.0f;
}

PumpShape PumpDsp::currentShape() const
{
    return pumpShape(param(kAttack), param(kRelease), param(kCurve), effectivePeriodSeconds());
}

float PumpDsp::effectiveDepth01() const
{
    return param(kDepth) * 0.01f * param(kMix) * 0.01f;
}

void PumpDsp::process(const float* const* in, float* const* out, int frames)
{
    if (!in || !out)
        return;
    process(in[0], in[1], out[0], out[1], frames);
}

void PumpDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames < 1)
        return;

    float p[kParamCount];
    params_.snapshot(p);
    const double period = cyclePeriodSeconds(p[kRate], p[kSync], p[kDivision], tempo());
    attack_.target = p[kAttack];
    release_.target = p[kRelease];
    curve_.target = p[kCurve];
    if (!shapeSettled_) {
        for (zdpdsp::Glide* g : {&attack_, &release_, &curve_})
            g->settle(g->target);
        attackSmooth_.settle(attack_.target);
        releaseSmooth_.settle(release_.target);
        curveSmooth_.settle(curve_.target);
        shapeSettled_ = true;
    }
    const PumpShape settled = pumpShape(p[kAttack], p[kRelease], p[kCurve], period);

    depth_.target = p[kDepth] * 0.01f * p[kMix] * 0.01f;
    if (std::fabs(depth_.current - depth_.target) < 1e-6f)
        depth_.current = depth_.target;
    gain_.target = float(std::pow(10.0, 0.05 * p[kOutput]));
    if (std::fabs(gain_.current - gain_.target) < 1e-6f)
        gain_.current = gain_.target;

    const double cycleFrames = std::max(period * sampleRate_, 1.0);
    // The position is the timeline sample of this block's first frame, so
    // phase 0 lands on the beat whatever the block sizes. A host position
    // that is not a number keeps the free-running phase.
    if (playing_ && std::isfinite(samplePosition_)) {
        double at = std::fmod(samplePosition_, cycleFrames);
        if (at < 0.0)
            at += cycleFrames;
        phase_ = std::min(at / cycleFrames, std::nextafter(1.0, 0.0));
    }

    const double step = 1.0 / cycleFrames;
    double phase = phase_;
    for (int i = 0; i < frames; ++i) {
        for (auto [first, second] : {std::pair{&attack_, &attackSmooth_}, std::pair{&release_, &releaseSmooth_},
                                     std::pair{&curve_, &curveSmooth_}}) {
            first->step();
            second->target = first->current;
            second->step();
        }
        // The shape is formed anew only while one of them glides.
        const bool moving = attackSmooth_.current != attack_.target || releaseSmooth_.current != release_.target ||
                            curveSmooth_.current != curve_.target;
        const PumpShape shape =
            moving ? pumpShape(attackSmooth_.current, releaseSmooth_.current, curveSmooth_.current, period) : settled;
        const float w = envelopeAt(shape, float(phase));
        depth_.step();
        gain_.step();
        const float g = (1.0f - depth_.current * (1.0f - w)) * gain_.current;
        const float left = inL[i];
        const float right = inR ? inR[i] : left;
        outL[i] = left * g;
        if (outR)
            outR[i] = g * right;
        phase += step;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    phase_ = phase;
    displayPhase_.store(float(phase), std::memory_order_relaxed);
}

} // namespace zdpump
