/*
 * Turns a region's shape parameters into one voice's pitch offset, gain and filter coefficients,
 * sub-block by sub-block. start() and follow() fill the controller sums that times(), depth(),
 * control() and advance() add to the region's values. The shape is kept by pointer, so start()
 * must come first and the shape must outlive the voice's use of it. The LFOs and the filter and
 * pitch envelopes are evaluated at a time t, while the caller steps the public amplitude envelope
 * itself.
 */
#include "SfzShapeRunner.h"

#include "svf_tpt.h"

#include <algorithm>
#include <cmath>

namespace ondrel::sfzengine {

void SfzShapeRunner::start(const SfzVoiceShape& shape, int key, int velocity, const float* controllers, double rate)
{
    shape_ = &shape;
    rate_ = rate;
    velocity_ = double(velocity) / 127.0;
    // Comes before the envelopes and LFOs start, since their times are read through the sums it
    // fills.
    follow(controllers);
    amp.start(times(ShapeEg::Amp), rate, shape.laws);
    filEg_.start(times(ShapeEg::Fil));
    pitchEg_.start(times(ShapeEg::Pitch));
    for (int i = 0; i < 3; ++i)
        lfo_[i].start(std::max(0.0, param(lfoParam(ShapeLfo(i), LfoField::Delay))),
                      std::max(0.0, param(lfoParam(ShapeLfo(i), LfoField::Fade))));
    // With a keytrack of 100, key 72 and a keycenter of 60 this adds 1200 cents, one octave.
    fixedCents_ =
        double(shape.value[kFilKeytrack]) * (key - shape.filKeycenter) + double(shape.value[kFilVeltrack]) * velocity_;
    filter_.setType(shape.filterType, shape.laws);
    filter_.reset();
    // No clamped cutoff or resonance is negative, so the first control() of a filtered voice must
    // set the coefficients.
    filterHz_ = -1.0;
    filterResonance_ = -1.0;
}

void SfzShapeRunner::follow(const float* controllers)
{
    // Rebuilt from zero at each call; several controllers on one parameter add up.
    std::fill(std::begin(ccAdd_), std::end(ccAdd_), 0.0f);
    for (const ShapeCc& m : shape_->ccs)
        ccAdd_[m.param] += m.amount * controllers[m.cc];
    if (shape_->ampegDynamic && amp.stage() != AmpEnvelope::Stage::Off)
        amp.follow(times(ShapeEg::Amp));
}

EgTimes SfzShapeRunner::times(ShapeEg eg) const
{
    const auto seconds = [&](EgField f) { return std::max(0.0, withVelocity(egParam(eg, f), egVel2Param(eg, f))); };
    EgTimes t;
    t.delay = seconds(EgField::Delay);
    t.start = std::clamp(param(egParam(eg, EgField::Start)), 0.0, 100.0) / 100.0;
    t.attack = seconds(EgField::Attack);
    t.hold = seconds(EgField::Hold);
    t.decay = seconds(EgField::Decay);
    t.sustain =
        std::clamp(withVelocity(egParam(eg, EgField::Sustain), egVel2Param(eg, EgField::Sustain)), 0.0, 100.0) / 100.0;
    t.release = seconds(EgField::Release);
    return t;
}

double SfzShapeRunner::depth(ShapeEg eg) const
{
    return withVelocity(egParam(eg, EgField::Depth), egVel2Param(eg, EgField::Depth));
}

void SfzShapeRunner::control(double t)
{
    // Modulators at depth 0 are not evaluated.
    const auto lfo = [&](ShapeLfo which) {
        const double d = param(lfoParam(which, LfoField::Depth));
        return d != 0.0 ? d * lfo_[int(which)].at(t) : 0.0;
    };
    const double pitchDepth = depth(ShapeEg::Pitch);
    pitchCents_ = (pitchDepth != 0.0 ? pitchDepth * pitchEg_.at(t) : 0.0) + lfo(ShapeLfo::Pitch);
    gainDb_ = lfo(ShapeLfo::Amp);
    if (!shape_->filter)
        return;
    const double filDepth = depth(ShapeEg::Fil);
    // The cutoff's controller sum is in cents, not Hz, so it goes in here and the base cutoff is
    // read without param().
    const double cents =
        fixedCents_ + double(ccAdd_[kCutoff]) + (filDepth != 0.0 ? filDepth * filEg_.at(t) : 0.0) + lfo(ShapeLfo::Fil);
    const double hz = std::clamp(double(shape_->value[kCutoff]) * std::exp2(cents / 1200.0),
                                 double(zdpdsp::SvfTpt::kMinCutoff), zdpdsp::SvfTpt::kMaxCutoffRatio * rate_);
    const double resonance = std::clamp(param(kResonance), 0.0, 40.0);
    // Coefficients are recomputed only when a clamped value has moved.
    if (hz != filterHz_ || resonance != filterResonance_) {
        filterHz_ = hz;
        filterResonance_ = resonance;
        filter_.setCoefficients(hz, resonance, rate_);
    }
}

void SfzShapeRunner::advance(double t, int frames)
{
    for (int i = 0; i < 3; ++i)
        lfo_[i].advance(t, frames, std::max(0.0, param(lfoParam(ShapeLfo(i), LfoField::Freq))), rate_);
}

// The filter and pitch envelopes leave their held stages once, at the first release.
void SfzShapeRunner::releaseModulators(double t)
{
    if (!amp.released()) {
        filEg_.release(t);
        pitchEg_.release(t);
    }
}

void SfzShapeRunner::release(double t)
{
    // Must precede the amplitude release: it tests amp.released() to recognise the first release.
    releaseModulators(t);
    amp.release();
}

void SfzShapeRunner::releaseWithin(double t, double seconds)
{
    releaseModulators(t);
    amp.releaseWithin(seconds);
}

void SfzShapeRunner::releaseOver(double t, double seconds)
{
    releaseModulators(t);
    amp.releaseOver(seconds);
}

} // namespace ondrel::sfzengine
