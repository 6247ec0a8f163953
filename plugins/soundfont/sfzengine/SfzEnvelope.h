#pragma once

// The SFZ v1 envelopes: delay, start level, attack, hold, decay, sustain and
// release. The amplitude envelope runs frame by frame: zero through its delay,
// a linear attack from the start level to full, full through the hold, then
// decay and release linear in dB, falling the stage depth of the voice's laws
// per stage time (decay stops at the sustain level, release ends the voice
// that far down, so a release from full lasts its stage time). The
// filter and pitch envelopes are read at a time: linear in every stage,
// release from the level the note was let go at.

#include "SfzShape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace ondrel::sfzengine {

// How far decay and release fall per stage time: e^-9 on the player SFZ
// files are voiced on, 96 dB for the translated bank programs.
inline constexpr double kSfzStageDb = 9.0 * 20.0 / std::numbers::ln10;
inline constexpr double kBankStageDb = 96.0;

constexpr double stageDb(Laws laws)
{
    return laws == Laws::Sfz ? kSfzStageDb : kBankStageDb;
}

// Times in seconds, start and sustain as fractions of full level.
struct EgTimes {
    double delay = 0.0;
    double start = 0.0;
    double attack = 0.0;
    double hold = 0.0;
    double decay = 0.0;
    double sustain = 1.0;
    double release = 0.0;
};

class AmpEnvelope {
public:
    enum class Stage : uint8_t { Off, Delay, Attack, Hold, Decay, Sustain, Release };

    void start(const EgTimes& times, double rate, Laws laws)
    {
        times_ = times;
        rate_ = rate;
        stageDb_ = stageDb(laws);
        floor_ = std::pow(10.0, -stageDb_ / 20.0);
        released_ = false;
        decayCoef_ = slope(times.decay);
        releaseCoef_ = slope(times.release);
        enter(Stage::Delay);
    }

    // New decay and release rates and sustain level while the note sounds: a
    // lower sustain is reached at the decay rate, a higher one at once.
    void follow(const EgTimes& times)
    {
        times_.decay = times.decay;
        times_.sustain = times.sustain;
        times_.release = times.release;
        decayCoef_ = slope(times.decay);
        if (stage_ != Stage::Release)
            releaseCoef_ = slope(times.release);
        if (stage_ == Stage::Sustain && times_.sustain < level_)
            stage_ = Stage::Decay;
        else if (stage_ == Stage::Sustain)
            level_ = times_.sustain;
    }

    // The level of the next frame.
    double next()
    {
        switch (stage_) {
        case Stage::Delay:
            if (--left_ <= 0)
                enter(Stage::Attack);
            break;
        case Stage::Attack:
            level_ += attackStep_;
            if (--left_ <= 0)
                enter(Stage::Hold);
            break;
        case Stage::Hold:
            if (--left_ <= 0)
                enter(Stage::Decay);
            break;
        case Stage::Decay:
            level_ *= decayCoef_;
            if (level_ <= times_.sustain || level_ <= floor_)
                enter(Stage::Sustain);
            break;
        case Stage::Release:
            level_ *= releaseCoef_;
            if (level_ <= floor_)
                stage_ = Stage::Off;
            break;
        case Stage::Sustain:
        case Stage::Off:
            break;
        }
        return level_;
    }

    void release()
    {
        released_ = true;
        if (stage_ != Stage::Off)
            stage_ = Stage::Release;
    }

    // Released to end within `seconds` at the latest.
    void releaseWithin(double seconds)
    {
        releaseCoef_ = std::min(releaseCoef_, slope(seconds));
        release();
    }

    // Released to end over `seconds`, whatever its own release time.
    void releaseOver(double seconds)
    {
        releaseCoef_ = slope(seconds);
        release();
    }

    void stop() { stage_ = Stage::Off; }

    Stage stage() const { return stage_; }
    double level() const { return level_; }
    bool released() const { return released_; }

private:
    // Per-frame factor that falls one stage depth over `seconds`.
    double slope(double seconds) const { return std::pow(10.0, -stageDb_ / 20.0 / std::max(seconds * rate_, 1.0)); }

    // Stages of zero length are passed through at once.
    void enter(Stage stage)
    {
        for (;;) {
            stage_ = stage;
            switch (stage) {
            case Stage::Delay:
                level_ = 0.0;
                left_ = std::llround(times_.delay * rate_);
                if (left_ > 0)
                    return;
                stage = Stage::Attack;
                break;
            case Stage::Attack:
                level_ = times_.start;
                left_ = std::llround(times_.attack * rate_);
                if (left_ > 0) {
                    attackStep_ = (1.0 - times_.start) / double(left_);
                    return;
                }
                stage = Stage::Hold;
                break;
            case Stage::Hold:
                level_ = 1.0;
                left_ = std::llround(times_.hold * rate_);
                if (left_ > 0)
                    return;
                stage = Stage::Decay;
                break;
            case Stage::Decay:
                if (level_ > times_.sustain && level_ > floor_)
                    return;
                stage = Stage::Sustain;
                break;
            case Stage::Sustain:
                level_ = times_.sustain;
                if (times_.sustain <= floor_)
                    stage_ = Stage::Off;
                return;
            case Stage::Release:
            case Stage::Off:
                return;
            }
        }
    }

    EgTimes times_;
    double rate_ = 48000.0;
    double stageDb_ = kSfzStageDb;
    double floor_ = 0.0; // one stage depth down, where a release ends (set by start)
    Stage stage_ = Stage::Off;
    bool released_ = false;
    int64_t left_ = 0; // frames to the end of a timed stage
    // In double: a float per-frame factor of a long stage (1 - 2.3e-6 for
    // 100 s) would miss its slope by about 1 %.
    double level_ = 0.0;
    double attackStep_ = 0.0;
    double decayCoef_ = 1.0;
    double releaseCoef_ = 1.0;
};

// A filter or pitch envelope, read at `t` seconds after the note's start.
class ModEnvelope {
public:
    void start(const EgTimes& times)
    {
        times_ = times;
        releasedAt_ = -1.0;
        atRelease_ = 0.0;
    }

    void release(double t)
    {
        if (releasedAt_ >= 0.0)
            return;
        atRelease_ = held(t);
        releasedAt_ = t;
    }

    double at(double t) const
    {
        if (releasedAt_ < 0.0)
            return held(t);
        const double since = t - releasedAt_;
        return since >= times_.release ? 0.0 : atRelease_ * (1.0 - since / times_.release);
    }

private:
    double held(double t) const
    {
        t -= times_.delay;
        if (t < 0.0)
            return 0.0;
        if (t < times_.attack)
            return times_.start + (1.0 - times_.start) * t / times_.attack;
        t -= times_.attack + times_.hold;
        if (t < 0.0)
            return 1.0;
        if (t < times_.decay)
            return 1.0 - (1.0 - times_.sustain) * t / times_.decay;
        return times_.sustain;
    }

    EgTimes times_;
    double releasedAt_ = -1.0; // seconds; negative while held
    double atRelease_ = 0.0;
};

} // namespace ondrel::sfzengine
