#include "ShuffleDsp.h"

#include "ParamTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zdshuffle {

namespace {

constexpr double kFallbackRate = 48000.0;
constexpr double kFallbackTempo = 120.0;
// Delays are kept this far inside the ring, so the sinc's newer taps are
// always recorded samples.
constexpr int64_t kRingMargin = 72;
// A hold shorter than this is no loop worth hearing.
constexpr double kShortestHold = 64.0;
constexpr double kSnap = 1e-7;

int roundedSlot(float value, int top)
{
    return std::clamp(int(std::lround(value)), 0, top);
}

// Beats on a 1e-9 grid, so that a position a host computed in steps still
// reaches a grid line exactly.
double onBeatGrid(double beat)
{
    return std::round(beat * 1e9) / 1e9;
}

// The whole number nearest x, without a libm call per sample: adding and
// taking away 2^52 rounds to a whole number (halves to even, which the
// snapping below never meets); from 2^52 on every double is whole.
double nearestWhole(double x)
{
    if (!(std::abs(x) < 0x1p52))
        return x;
    const double m = std::copysign(0x1p52, x);
    return (x + m) - m;
}

double wrapped(double beat, double length)
{
    const double x = beat - std::floor(beat / length) * length;
    return x >= length ? 0.0 : x;
}

// One step of a one-pole towards `target`, landing on it once within kSnap.
template <typename T> T towards(T x, T target, T coefficient)
{
    const T next = target + (x - target) * coefficient;
    return std::abs(next - target) < T(kSnap) ? target : next;
}

} // namespace

double usableTempo(double tempo)
{
    return std::isfinite(tempo) && tempo > 1.0 ? tempo : kFallbackTempo;
}

ShuffleDsp::ShuffleDsp()
{
    const ondrel::zdp::ZdpParamInfo* table = paramTable();
    for (int id = 0; id < kParamCount; ++id)
        params_[size_t(id)].store(table[id].defaultValue, std::memory_order_relaxed);
    setBank(factory::defaultBank());
    prepare(kFallbackRate, 0);
}

ShuffleDsp::~ShuffleDsp()
{
    delete current_.exchange(nullptr);
}

void ShuffleDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    prepared_ = false;
    sampleRate_ = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : kFallbackRate;
    history_.prepare(sampleRate_);
    prepared_ = true;
    reset();
}

void ShuffleDsp::reset()
{
    history_.clear();
    jumpFloor_ = 0;
    wasPlaying_ = false;
    nextHostPosition_ = -1.0;
    beatClock_ = 0.0;
    holdRequested_ = false;
    pendingHold_ = -1;
    main_ = old_ = Head{};
    rateValid_ = havePrevious_ = fading_ = false;
    fadeCount_ = 0;
    fadeLength_ = 1;
    smoothedDelay_ = 0.0;
    holding_ = false;
    holdStart_ = 0;
    holdLength_ = holdPhase_ = 0.0;
    gain1_ = gain2_ = 1.0;
    startOnValues();
    // The first block starts on the values it finds, even those set after
    // this call.
    settleNext_ = true;
    chunkFill_ = 0;
    chunkIn_ = chunkOut_ = 0.0f;
}

void ShuffleDsp::startOnValues()
{
    for (SlotState* lane : {&time_, &volume_}) {
        const int slot = slotParam(lane == &time_ ? kTimeSlot : kVolumeSlot);
        *lane = SlotState{slot, slot, -1, 0.0, 0};
    }
    mix_ = getParameter(kMix) * 0.01f;
    output_ = float(std::pow(10.0, double(getParameter(kOutput)) / 20.0));
}

void ShuffleDsp::setParameter(uint32_t id, float value)
{
    float clamped;
    if (id < uint32_t(kParamCount) && ondrel::zdp::clampToRow(paramTable()[id], value, clamped))
        params_[id].store(clamped, std::memory_order_relaxed);
}

float ShuffleDsp::getParameter(uint32_t id) const
{
    return id < uint32_t(kParamCount) ? params_[id].load(std::memory_order_relaxed) : 0.0f;
}

void ShuffleDsp::setTransport(double tempo, double samplePosition, bool playing, bool hasMusicalPosition,
                              double musicalPosition)
{
    tempo_ = tempo;
    samplePosition_ = samplePosition;
    playing_ = playing;
    hasMusicalPosition_ = hasMusicalPosition;
    musicalPosition_ = musicalPosition;
}

int ShuffleDsp::slotParam(uint32_t id) const
{
    return roundedSlot(getParameter(id), kSlots - 1);
}

double ShuffleDsp::gridQuarters() const
{
    const auto grid = quantizeTable();
    return grid[size_t(roundedSlot(getParameter(kSwitchOn), int(grid.size()) - 1))].quarters;
}

double ShuffleDsp::nextGrid(double beat) const
{
    const double g = gridQuarters();
    return g > 0.0 ? std::ceil(beat / g - 1e-9) * g : beat;
}

void ShuffleDsp::setBank(const Bank& bank)
{
    auto compiled = std::make_unique<CompiledBank>();
    compile(bank, *compiled);
    CompiledBank* previous = current_.exchange(compiled.release());
    if (previous)
        retired_.push_back({std::unique_ptr<CompiledBank>(previous), blockCounter_.load()});
    collectGarbage();
}

void ShuffleDsp::collectGarbage()
{
    if (retired_.empty())
        return;
    if (!inProcess_.load()) {
        retired_.clear();
        return;
    }
    // A block that loaded a replaced bank ends at most one count past its
    // stamp.
    const uint64_t now = blockCounter_.load();
    std::erase_if(retired_, [now](const Retired& r) { return r.stamp + 1 < now; });
}

void ShuffleDsp::request(SlotState& lane, int slot, double startBeat)
{
    if (slot == lane.requested)
        return;
    lane.requested = slot;
    if (slot == lane.active) {
        lane.pending = -1;
        return;
    }
    lane.pending = slot;
    lane.switchBeat = nextGrid(startBeat);
}

void ShuffleDsp::passThrough(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    std::memmove(outL, inL, size_t(frames) * sizeof(float));
    if (outR)
        std::memmove(outR, inR ? inR : inL, size_t(frames) * sizeof(float));
}

void ShuffleDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames < 1)
        return;
    inProcess_.exchange(true);
    if (!prepared_) {
        passThrough(inL, inR, outL, outR, frames);
        blockCounter_.fetch_add(1);
        inProcess_.exchange(false);
        return;
    }
    const CompiledBank* bank = current_.load();
    const double tempo = usableTempo(tempo_);
    const double samplesPerBeat = 60.0 * sampleRate_ / tempo;
    const bool playing = playing_;

    const double startBeat = !playing              ? beatClock_
                             : hasMusicalPosition_ ? musicalPosition_
                                                   : samplePosition_ / samplesPerBeat;
    const bool exactBeats = playing && !hasMusicalPosition_;
    const auto beatAt = [&](int i) {
        return exactBeats ? (samplePosition_ + i) / samplesPerBeat : onBeatGrid(startBeat + double(i) / samplesPerBeat);
    };
    // Switches are timed from the first sample's beat as the loop reads it,
    // so that "Now" lands on that very sample.
    const double firstBeat = beatAt(0);

    if (playing) {
        if (!wasPlaying_ || !(std::abs(samplePosition_ - nextHostPosition_) <= 0.5)) {
            // Audio from before a start or a jump is never played across it.
            jumpFloor_ = history_.written;
            if (!holding_)
                history_.validFrom = history_.written;
            if (time_.pending >= 0)
                time_.switchBeat = nextGrid(firstBeat);
            if (volume_.pending >= 0)
                volume_.switchBeat = nextGrid(firstBeat);
            if (pendingHold_ >= 0)
                holdSwitchBeat_ = nextGrid(firstBeat);
        }
        nextHostPosition_ = samplePosition_ + frames;
        wasPlaying_ = true;
    } else {
        nextHostPosition_ = -1.0;
        wasPlaying_ = false;
    }

    if (settleNext_) {
        startOnValues();
        settleNext_ = false;
    }
    request(time_, slotParam(kTimeSlot), firstBeat);
    request(volume_, slotParam(kVolumeSlot), firstBeat);
    const bool wantHold = getParameter(kHold) > 0.5f;
    if (wantHold != holdRequested_) {
        holdRequested_ = wantHold;
        if (wantHold == holding_) {
            pendingHold_ = -1;
        } else {
            pendingHold_ = wantHold ? 1 : 0;
            holdSwitchBeat_ = nextGrid(firstBeat);
        }
    }

    const double sr = sampleRate_;
    const int fadeLength = std::max(1, int(std::lround(double(getParameter(kJumpFade)) * 0.001 * sr)));
    const double timeSmooth = getParameter(kTimeSmooth);
    const double a = timeSmooth > 0.0 ? std::exp(-1.0 / std::max(1.0, timeSmooth * 0.001 * sr)) : 0.0;
    const double volumeSmooth = getParameter(kVolumeSmooth);
    const double b = volumeSmooth > 0.0 ? std::exp(-1.0 / std::max(1.0, volumeSmooth * 0.5 * 0.001 * sr)) : 0.0;
    const float c = float(std::exp(-1.0 / std::max(1.0, 0.02 * sr)));
    const float mixTarget = getParameter(kMix) * 0.01f;
    const float outputTarget = float(std::pow(10.0, double(getParameter(kOutput)) / 20.0));
    const double depth = double(getParameter(kVolumeDepth)) * 0.01;
    const double delayLimit = double(history_.size - 73);
    const double barLength = double(std::llround(4.0 * samplesPerBeat));
    bool recorded = false;

    // Nothing moves: both patterns neutral, no switch or hold ahead, no
    // fade, the head live and every smoother settled. Each sample would be
    // the input recorded and passed on at the output gain.
    const bool quiet = !holding_ && pendingHold_ < 0 && time_.pending < 0 && volume_.pending < 0 && !fading_ &&
                       bank->patterns[size_t(time_.active)].neutral &&
                       bank->patterns[size_t(kSlots + volume_.active)].neutral && smoothedDelay_ == 0.0 &&
                       havePrevious_ && rateValid_ && main_.rate == 1.0 && main_.pos == double(history_.written - 1) &&
                       gain1_ == 1.0 && gain2_ == 1.0 && mix_ == mixTarget && output_ == outputTarget;
    if (quiet) {
        quietBlock(inL, inR ? inR : inL, outL, outR, frames, beatAt);
        recorded = true;
        lastBehind_ = 0.0;
        lastGain_ = 1.0f;
    }

    for (int i = 0; i < frames && !quiet; ++i) {
        const double beat = beatAt(i);

        if (time_.pending >= 0 && time_.switchBeat <= beat) {
            time_.active = time_.pending;
            time_.pending = -1;
            time_.cursor = 0;
        }
        if (volume_.pending >= 0 && volume_.switchBeat <= beat) {
            volume_.active = volume_.pending;
            volume_.pending = -1;
            volume_.cursor = 0;
        }
        if (pendingHold_ >= 0 && holdSwitchBeat_ <= beat) {
            const int64_t written = history_.written;
            if (pendingHold_ == 1 && !holding_) {
                const int64_t oldest = std::max(jumpFloor_, written - history_.size + kRingMargin);
                const double length = std::min(double(written - oldest), barLength);
                if (length >= kShortestHold) {
                    holding_ = true;
                    holdStart_ = written;
                    holdLength_ = length;
                    holdPhase_ = 0.0;
                }
            } else if (pendingHold_ == 0 && holding_) {
                holding_ = false;
                jumpFloor_ = history_.validFrom = written;
            }
            pendingHold_ = -1;
        }

        const float inLeft = inL[i];
        const float inRight = inR ? inR[i] : inLeft;

        double position;
        int64_t newest;
        if (holding_) {
            position = double(holdStart_) - holdLength_ + holdPhase_;
            holdPhase_ += 1.0;
            if (holdPhase_ >= holdLength_)
                holdPhase_ -= holdLength_;
            newest = history_.written - 1;
        } else {
            history_.write(inLeft, inRight);
            recorded = true;
            newest = history_.written - 1;
            const CompiledPattern& pattern = bank->patterns[size_t(time_.active)];
            double delay = 0.0;
            if (!pattern.neutral) {
                const double behind = evaluate(pattern, wrapped(beat, pattern.length), time_.cursor);
                lastBehind_ = behind;
                delay = std::min(delayLimit, behind * samplesPerBeat);
                const double whole = nearestWhole(delay);
                if (std::abs(delay - whole) < 1e-6)
                    delay = whole;
                if (double(newest) - delay < double(jumpFloor_))
                    delay = 0.0;
            } else {
                lastBehind_ = 0.0;
            }
            if (a > 0.0) {
                double next = smoothedDelay_ + std::clamp((delay - smoothedDelay_) * (1.0 - a), -3.0, 3.0);
                if (std::abs(next - delay) < kSnap)
                    next = delay;
                delay = next;
            }
            smoothedDelay_ = delay;
            position = double(newest) - delay;
        }

        // A head that moves otherwise than it did hides the jump under a
        // cross-fade from where it would have gone on.
        if (!havePrevious_) {
            havePrevious_ = true;
            main_.rate = 1.0;
            rateValid_ = true;
        } else {
            const double rate = position - main_.pos;
            const bool farJump = !(std::abs(rate - 1.0) <= 8.0);
            if (farJump || (rateValid_ && std::abs(rate - main_.rate) > 0.25)) {
                if (!(fading_ && 2 * fadeCount_ < fadeLength_)) {
                    old_ = main_;
                    if (!(std::abs(old_.rate) <= 4.0))
                        old_.rate = 1.0;
                }
                fading_ = true;
                fadeCount_ = 0;
                fadeLength_ = fadeLength;
            }
            main_.rate = farJump ? 1.0 : rate;
            rateValid_ = !farJump;
        }
        main_.pos = position;

        float wetL, wetR;
        if (holding_ || fading_ || position != double(newest)) {
            history_.read(position, main_.rate, wetL, wetR);
        } else {
            wetL = inLeft;
            wetR = inRight;
        }
        if (fading_) {
            const double floorPos = holding_
                                        ? double(holdStart_) - holdLength_
                                        : double(std::max(jumpFloor_, history_.written - history_.size + kRingMargin));
            old_.pos = std::clamp(old_.pos + old_.rate, floorPos, double(newest));
            float oldL, oldR;
            history_.read(old_.pos, old_.rate, oldL, oldR);
            const double theta = (fadeCount_ + 0.5) / fadeLength_ * (std::numbers::pi / 2.0);
            const double fadeOut = std::cos(theta), fadeIn = std::sin(theta);
            wetL = float(oldL * fadeOut + wetL * fadeIn);
            wetR = float(oldR * fadeOut + wetR * fadeIn);
            if (++fadeCount_ >= fadeLength_)
                fading_ = false;
        }

        const CompiledPattern& volumePattern = bank->patterns[size_t(kSlots + volume_.active)];
        const double v =
            volumePattern.neutral ? 1.0 : evaluate(volumePattern, wrapped(beat, volumePattern.length), volume_.cursor);
        double gain = 1.0 - depth * (1.0 - v);
        if (b > 0.0) {
            gain2_ = towards(gain2_, gain, b);
            gain1_ = towards(gain1_, gain2_, b);
            gain = gain1_;
        } else {
            gain1_ = gain2_ = gain;
        }
        if (gain != 1.0) {
            wetL = float(wetL * gain);
            wetR = float(wetR * gain);
        }
        lastGain_ = float(gain);

        mix_ = towards(mix_, mixTarget, c);
        output_ = towards(output_, outputTarget, c);
        float yL = mix_ >= 1.0f ? wetL : (mix_ <= 0.0f ? inLeft : inLeft + mix_ * (wetL - inLeft));
        float yR = mix_ >= 1.0f ? wetR : (mix_ <= 0.0f ? inRight : inRight + mix_ * (wetR - inRight));
        if (output_ != 1.0f) {
            yL *= output_;
            yR *= output_;
        }
        outL[i] = yL;
        if (outR)
            outR[i] = yR;

        if (chunkFill_ == 0)
            chunkBeat_ = beat;
        chunkIn_ = std::max({chunkIn_, std::abs(inLeft), std::abs(inRight)});
        chunkOut_ = std::max({chunkOut_, std::abs(yL), std::abs(outR ? yR : yL)});
        if (++chunkFill_ == DisplayTap::kChunk)
            pushTap();
    }

    beatClock_ = startBeat + frames / samplesPerBeat;
    if (!recorded)
        lastBehind_ = 0.0;
    publish(beatClock_);
    blockCounter_.fetch_add(1);
    inProcess_.exchange(false);
}

void ShuffleDsp::pushTap()
{
    const uint32_t n = tap_.count.load(std::memory_order_relaxed);
    const size_t at = n & (DisplayTap::kEntries - 1);
    tap_.inPeak[at].store(chunkIn_, std::memory_order_relaxed);
    tap_.outPeak[at].store(chunkOut_, std::memory_order_relaxed);
    tap_.beat[at].store(chunkBeat_, std::memory_order_relaxed);
    tap_.count.store(n + 1, std::memory_order_release);
    chunkFill_ = 0;
    chunkIn_ = chunkOut_ = 0.0f;
}

template <typename BeatAt>
void ShuffleDsp::quietBlock(const float* inL, const float* inR, float* outL, float* outR, int frames, BeatAt&& beatAt)
{
    // Recorded in at most two runs around the ring's end.
    for (int done = 0; done < frames;) {
        const size_t at = size_t(history_.written & history_.mask);
        const int n = int(std::min<int64_t>(frames - done, history_.size - int64_t(at)));
        std::memcpy(history_.left.data() + at, inL + done, size_t(n) * sizeof(float));
        std::memcpy(history_.right.data() + at, inR + done, size_t(n) * sizeof(float));
        history_.written += n;
        done += n;
    }
    main_.pos = double(history_.written - 1);

    const float o = output_;
    for (int i = 0; i < frames;) {
        if (chunkFill_ == 0)
            chunkBeat_ = beatAt(i);
        const int n = std::min(frames - i, DisplayTap::kChunk - chunkFill_);
        float peakIn = chunkIn_, peakOut = chunkOut_;
        for (int k = i; k < i + n; ++k) {
            const float l = inL[k], r = inR[k];
            const float yL = o == 1.0f ? l : l * o;
            const float yR = o == 1.0f ? r : r * o;
            outL[k] = yL;
            if (outR)
                outR[k] = yR;
            peakIn = std::max(peakIn, std::max(std::abs(l), std::abs(r)));
            peakOut = std::max(peakOut, std::max(std::abs(yL), std::abs(outR ? yR : yL)));
        }
        chunkIn_ = peakIn;
        chunkOut_ = peakOut;
        chunkFill_ += n;
        i += n;
        if (chunkFill_ == DisplayTap::kChunk)
            pushTap();
    }
}

void ShuffleDsp::publish(double endBeat)
{
    double until = 0.0;
    if (time_.pending >= 0)
        until = std::max(until, time_.switchBeat - endBeat);
    if (volume_.pending >= 0)
        until = std::max(until, volume_.switchBeat - endBeat);
    if (pendingHold_ >= 0)
        until = std::max(until, holdSwitchBeat_ - endBeat);
    constexpr auto relaxed = std::memory_order_relaxed;
    display_.timeSlot.store(time_.active, relaxed);
    display_.volumeSlot.store(volume_.active, relaxed);
    display_.pendingTime.store(time_.pending, relaxed);
    display_.pendingVolume.store(volume_.pending, relaxed);
    display_.pendingHold.store(pendingHold_, relaxed);
    display_.beat.store(endBeat, relaxed);
    display_.beatsToSwitch.store(until, relaxed);
    display_.behind.store(lastBehind_, relaxed);
    display_.rate.store(main_.rate, relaxed);
    display_.gain.store(lastGain_, relaxed);
    display_.holding.store(holding_, relaxed);
    display_.playing.store(playing_, relaxed);
}

} // namespace zdshuffle
