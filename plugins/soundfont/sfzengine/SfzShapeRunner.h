#pragma once

// One voice's shape while it sounds: its envelopes, LFOs and filter, from the
// region's SfzVoiceShape, the note and the controllers (0..1 each).
//
// Envelope times, start and sustain take their velocity and controller moves
// when the note starts (with ampeg_dynamic the amplitude envelope's decay,
// sustain and release follow their controllers while it sounds); LFO delay
// and fade likewise. Envelope depths, LFO depths and frequencies, cutoff and
// resonance follow their controllers every sub-block. The cutoff moves in
// cents by fil_keytrack x (key - fil_keycenter), fil_veltrack x velocity /
// 127, its controllers, the filter envelope and the filter LFO.
//
// Drive per sub-block: advance() over the frames since the last one,
// follow() when a controller changed, control(t) for the sub-block starting t
// seconds into the note, then the amplitude envelope frame by frame and
// filter() on the sub-block's frames (in as many pieces as it comes in),
// flushFilter() now and then.
// Nothing here allocates.

#include "SfzEnvelope.h"
#include "SfzFilter.h"
#include "SfzLfo.h"
#include "SfzShape.h"

namespace ondrel::sfzengine {

class SfzShapeRunner {
public:
    void start(const SfzVoiceShape& shape, int key, int velocity, const float* controllers, double rate);
    void follow(const float* controllers);
    void control(double t);
    void advance(double t, int frames);
    void release(double t);
    // Released to end within `seconds` at the latest.
    void releaseWithin(double t, double seconds);
    // Released to end over `seconds`, whatever the amplitude envelope's release.
    void releaseOver(double t, double seconds);

    bool filtered() const { return shape_->filter; }
    void filter(float* left, float* right, int n) { filter_.process(left, right, n); }
    void flushFilter() { filter_.flush(); }

    // Set by control().
    double pitchCents() const { return pitchCents_; }
    double gainDb() const { return gainDb_; }
    double cutoffHz() const { return filterHz_; }

    AmpEnvelope amp;

private:
    double param(int p) const { return double(shape_->value[p]) + double(ccAdd_[p]); }
    double withVelocity(int p, int vel2) const { return param(p) + double(shape_->value[vel2]) * velocity_; }
    EgTimes times(ShapeEg eg) const;
    double depth(ShapeEg eg) const;
    void releaseModulators(double t);

    const SfzVoiceShape* shape_ = nullptr;
    double rate_ = 48000.0;
    double velocity_ = 0.0; // 0..1
    float ccAdd_[kShapeParams] = {};
    ModEnvelope filEg_, pitchEg_;
    SfzLfo lfo_[3];
    SfzFilter filter_;
    double fixedCents_ = 0.0; // key and velocity tracking of the cutoff
    double pitchCents_ = 0.0, gainDb_ = 0.0;
    double filterHz_ = -1.0, filterResonance_ = -1.0;
};

} // namespace ondrel::sfzengine
