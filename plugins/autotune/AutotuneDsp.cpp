/*
 * Corrects the pitch of a voice. process() feeds a mono mix to the detector, and each finished
 * estimate passes a gate, has octave slips repaired by trackPitch() and is drawn towards a scale
 * note, which yields a target ratio; the sample loop glides to that ratio and drives both shifters
 * with slightly delayed input. Key following writes back into the parameters: followSongKey()
 * before a block latches them, autoKeyHop() after an accepted estimate. prepare() must come first,
 * since it sizes the delay rings that process() indexes.
 */
#include "AutotuneDsp.h"

#include "dynamics.h"

#include <algorithm>
#include <cmath>

namespace zdat {

namespace {

// About -64 dB relative to full scale; compared with the detector's RMS and with the block peak.
constexpr float kLevelFloor = 0.0006f;
// Applied per accepted estimate, so silence does not age the histogram.
constexpr float kHistogramDecay = 0.99992298f; // a half-life of about 45 s of singing
// Octave, twelfth and double octave in semitones: a detector that locks onto a half, third or
// quarter of the frequency, or a multiple of it, is off by one of these.
constexpr float kOctaveSteps[] = {-24.0f, -19.02f, -12.0f, 12.0f, 19.02f, 24.0f};
// When an estimate arrives it describes audio about this much older than the
// marks the shifters cut at that moment (the detector's window, the hop and
// the ratio glide), so the shifters take the input this much later; else a
// hard-tuned vibrato keeps a share that grows with its rate.
constexpr double kAlignSeconds = 0.006;
constexpr double kGainGlideSeconds = 0.02;

int roundHalfAway(float x)
{
    return int(std::lround(x));
}

int degreeOf(int note, int root)
{
    // The remainder of a negative number is negative in C++, hence the second step: note 0 over
    // root 9 gives -9, then 3.
    return ((note - root) % 12 + 12) % 12;
}

bool inMask(uint32_t mask, int note, int root)
{
    return ((mask >> degreeOf(note, root)) & 1u) != 0;
}

// Bit j of the result is bit (j + to - from) of `mask`: the same absolute
// pitch classes, as degrees above the new root.
uint32_t rotateMask(uint32_t mask, int fromRoot, int toRoot)
{
    // Going from root 0 to root 2, the note at old degree 4 lands on new degree 2, so it stays the
    // same pitch.
    const int d = toRoot - fromRoot;
    uint32_t out = 0;
    for (int j = 0; j < 12; ++j)
        if ((mask >> (((j + d) % 12 + 24) % 12)) & 1u)
            out |= 1u << j;
    return out;
}

float inputDelayed(const zdpdsp::PsolaShifter& s)
{
    // Takes count - 1 as the newest sample, so call it after the shifter has processed the current
    // one. Until the latency has filled, the result is silence.
    const std::int64_t at = s.count - 1 - s.latency;
    return at >= 0 ? s.input[static_cast<size_t>(at & s.ringMask)] : 0.0f;
}

} // namespace

AutotuneDsp::AutotuneDsp() : params_(paramTable()) {}

void AutotuneDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    fs_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    alignDelay_ = std::max(1, int(std::lround(kAlignSeconds * fs_)));
    alignL_.assign(size_t(alignDelay_), 0.0f);
    alignR_.assign(size_t(alignDelay_), 0.0f);
    detector_.prepare(fs_, 40.0f, 1600.0f);
    left_.prepare(fs_, 40.0f, 1600.0f);
    right_.prepare(fs_, 40.0f, 1600.0f);
    // Set before applyInputType(), which configures the detector and shifters only when this is
    // true.
    prepared_ = true;
    ratioCoef_ = float(std::exp(-1.0 / std::max(1.0, 0.002 * fs_)));
    mix_.coef = gain_.coef = zdpdsp::timeCoef(kGainGlideSeconds, fs_);
    // A 5 Hz one-pole low-pass stepped once per estimate, used to separate the sung note from its
    // vibrato. The fallback is the same formula at 48000 steps per second.
    vibratoCoef_ = hop_ > 0.0 ? float(std::min(0.9999, std::exp(-2.0 * M_PI * 5.0 * hop_))) : 0.99934571566790531f;
    applyInputType(int(paramAt(kInputType)));
    reset();
}

// Expects a type already clamped to the table. Both shifters get the same range and ratio limit,
// which keeps the channels aligned and lets the latency be read from the left one alone.
void AutotuneDsp::rangeBlocks(int type, float minRatio)
{
    const InputTypeRow& row = inputTypeTable()[type];
    detector_.setRange(row.lowestHz, row.highestHz);
    // The detector's window in milliseconds: its length in decimated samples over the decimated
    // rate.
    keySettleMs_ = float(1000.0 * detector_.windowLength / detector_.decimatedRate);
    left_.setRange(row.lowestHz, row.highestHz, minRatio);
    right_.setRange(row.lowestHz, row.highestHz, minRatio);
}

// The lowest ratio the transposition alone calls for, kept within 0.5 to 1: -7 semitones gives
// about 0.67, and any upward shift gives 1.
float AutotuneDsp::transposeMinRatio() const
{
    const float t = paramAt(kTranspose);
    if (t < -12.0f)
        return 0.5f;
    return std::min(1.0f, std::exp2(std::min(t, 12.0f) / 12.0f));
}

void AutotuneDsp::applyInputType(int type)
{
    type = std::clamp(type, 0, kInputTypeCount - 1);
    // These two record what the blocks are configured for; process() compares them with the
    // parameters to decide when to configure again.
    appliedType_ = type;
    appliedTranspose_ = paramAt(kTranspose);
    if (prepared_)
        rangeBlocks(type, transposeMinRatio());
    // The alignment delay sits in front of the shifter, so the reported latency is the sum of
    // both.
    latency_.store(left_.latency + alignDelay_, std::memory_order_relaxed);
    period_ = 0.0f;
    voiced_ = false;
    targetRatio_ = 1.0f;
    ratio_ = 1.0f;
}

// Reuses the input type and ratio limit already in force. The key finder's histogram and timers
// are left alone, so what it has gathered survives a reset.
void AutotuneDsp::reset()
{
    // setRange is the blocks' way to clear their buffers and running state.
    if (prepared_ && appliedType_ >= 0)
        rangeBlocks(appliedType_, left_.minRatio);
    std::fill(alignL_.begin(), alignL_.end(), 0.0f);
    std::fill(alignR_.begin(), alignR_.end(), 0.0f);
    alignAt_ = 0;
    smoothedNote_ = 0.0f;
    corrected_ = 69.0f;
    ratio_ = 1.0f;
    targetRatio_ = 1.0f;
    period_ = 0.0f;
    previousNote_ = 69.0f;
    target_ = -1;
    heldMs_ = 0.0f;
    voiced_ = false;
    misses_ = 0;
    signalHold_ = 0.0f;
    for (auto& v : history_)
        v.store(0.0f, std::memory_order_relaxed);
    historyCount_.store(0, std::memory_order_relaxed);
    shownVoiced_.store(false, std::memory_order_relaxed);
    signalPresent_.store(false, std::memory_order_relaxed);
    deviation_.store(0.0f, std::memory_order_relaxed);
    blockPeak_.store(0.0f, std::memory_order_relaxed);
    // The first block starts on the values it finds, even those set after
    // this call.
    gainsSettled_ = false;
}

void AutotuneDsp::setParameter(uint32_t id, float value)
{
    if (id >= uint32_t(kParamCount) || !std::isfinite(value))
        return;
    // Rounding here keeps the later int() conversions, which truncate, from landing one step low.
    if (paramTable()[id].flags & ondrel::zdp::kParamStepped)
        value = std::round(value);
    float stored;
    params_.set(id, value, stored);
}

AutotuneDsp::HistoryEntry AutotuneDsp::historyAt(uint32_t index) const
{
    // Entries are triples of input, output and voiced flag. Wrapping by mask requires kHistorySize
    // to be a power of two.
    const size_t at = 3 * size_t(index & (kHistorySize - 1));
    return {history_[at].load(std::memory_order_relaxed), history_[at + 1].load(std::memory_order_relaxed),
            history_[at + 2].load(std::memory_order_relaxed)};
}

void AutotuneDsp::pushHistory(float input, float output, float voiced)
{
    const uint32_t count = historyCount_.load(std::memory_order_relaxed);
    const size_t at = 3 * size_t(count & (kHistorySize - 1));
    history_[at].store(input, std::memory_order_relaxed);
    history_[at + 1].store(output, std::memory_order_relaxed);
    history_[at + 2].store(voiced, std::memory_order_relaxed);
    // Stored last with release order, so a reader that acquires the count sees the three values
    // behind it. The plain load and store instead of an atomic increment allow for one writing
    // thread.
    historyCount_.store(count + 1, std::memory_order_release);
}

void AutotuneDsp::applyBlockParams()
{
    const int scale = int(paramAt(kScale));
    const int mode = int(paramAt(kAutoKey));
    root_ = int(paramAt(kKey)) % 12;
    scaleMask_ = uint32_t(paramAt(kScaleMask)) & 4095u;
    // While the key is still being found, or the project has none, every
    // semitone is a target.
    if ((mode == kAutoKeyFind && (scale == kScaleMajor || scale == kScaleMinor)) || songKeyFlag_)
        scaleMask_ = 4095u;
    bypassMask_ = uint32_t(paramAt(kBypassMask)) & 4095u;
    // Used as the frequency in Hz of note 69, not as an offset.
    reference_ = paramAt(kDetune);
    transpose_ = paramAt(kTranspose);
    const float tracking = paramAt(kTracking) / 100.0f;
    // More tracking accepts less certain estimates: 0 asks for a confidence of 0.92, 50 for 0.685
    // and 100 for 0.45.
    threshold_ = tracking < 0.0f ? 0.92f : 0.92f - 0.47f * std::min(1.0f, tracking);
    const auto share = [this](uint32_t id) { return std::clamp(paramAt(id) / 100.0f, 0.0f, 1.0f); };
    speed_ = share(kRetuneSpeed);
    flex_ = share(kFlexTune);
    humanize_ = share(kHumanize);
    vibratoShare_ = share(kNaturalVibrato);
    // The full 100 moves the formants by 3.2 semitones, a factor of about 1.2.
    formant_ = std::exp2(paramAt(kFormant) / 100.0f * 3.2f / 12.0f);
    mix_.target = share(kMix);
    gain_.target = std::pow(10.0f, paramAt(kOutput) / 20.0f);
}

void AutotuneDsp::process(const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (!inL || !outL || n < 1)
        return;
    if (!inR)
        inR = inL;

    // The transposition sets the shifters' ratio limit, so a change of it needs a new setup as
    // well. The tolerance of 0.01 semitone ignores tiny differences.
    if (int(paramAt(kInputType)) != appliedType_ || std::fabs(paramAt(kTranspose) - appliedTranspose_) > 0.01f)
        applyInputType(int(paramAt(kInputType)));
    // Must run before applyBlockParams(), which reads the key, scale and mask parameters written
    // here and the missing-key flag.
    followSongKey();
    applyBlockParams();
    if (!gainsSettled_) {
        mix_.settle(mix_.target);
        gain_.settle(gain_.target);
        gainsSettled_ = true;
    }

    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float mono = (inL[i] + inR[i]) * 0.5f;
        if (detector_.push(mono))
            onNewEstimate();

        if (ratio_ != targetRatio_) {
            const float next = zdpdsp::flush(targetRatio_ + (ratio_ - targetRatio_) * ratioCoef_);
            // Once a float step no longer moves the ratio, it jumps to the target; otherwise the
            // glide could stall just short of it.
            ratio_ = (next == ratio_ && ratioCoef_ < 1.0f) ? targetRatio_ : next;
        }

        // Read before the slot is overwritten, so the value is alignDelay_ samples old: 288 at 48
        // kHz.
        const float lateL = alignL_[size_t(alignAt_)];
        const float lateR = alignR_[size_t(alignAt_)];
        alignL_[size_t(alignAt_)] = inL[i];
        alignR_[size_t(alignAt_)] = inR[i];
        if (++alignAt_ == alignDelay_)
            alignAt_ = 0;

        // The dry path is the shifter's own input history at its latency,
        // so dry and wet line up sample for sample.
        mix_.step();
        gain_.step();
        const float mix = mix_.current;
        const float gain = gain_.current;
        const float wetL = left_.process(lateL, period_, ratio_, formant_);
        const float dryL = inputDelayed(left_);
        // Both inputs at i have been read by now, so the outputs may share the input buffers. At
        // mix 0 the wet term vanishes and the dry signal remains.
        outL[i] = ((wetL - dryL) * mix + dryL) * gain;
        if (outR) {
            const float wetR = right_.process(lateR, period_, ratio_, formant_);
            const float dryR = inputDelayed(right_);
            outR[i] = ((wetR - dryR) * mix + dryR) * gain;
        }
        peak = std::max(peak, std::fabs(mono));
    }

    blockPeak_.store(peak, std::memory_order_relaxed);
    // A block above the floor while stopped keeps the flag up for 0.6 s; during playback the hold
    // just runs out.
    if (peak > kLevelFloor && !playing_.load(std::memory_order_relaxed))
        signalHold_ = 0.6f;
    else
        signalHold_ = std::max(0.0f, signalHold_ - float(n / fs_));
    signalPresent_.store(signalHold_ > 0.0f, std::memory_order_relaxed);
}

// Turns one detector result into a new target ratio. The order matters: pitch repair, vibrato
// split, target choice, then retune glide, each working on the result before it. wasVoiced keeps
// the old state, because an onset starts smoothing, target and glide afresh.
void AutotuneDsp::onNewEstimate()
{
    const float f = detector_.pitchHz;
    const float c = detector_.confidence;
    // Written as a negation so that a NaN pitch or confidence also fails the gate.
    if (!(f > 1.0f && c >= threshold_ && detector_.rms > kLevelFloor)) {
        onFailedGate();
        return;
    }
    const bool wasVoiced = voiced_;
    misses_ = 0;
    const float note = trackPitch(12.0f * std::log2(f / reference_) + 69.0f, !wasVoiced);
    // Derived from the tracked note rather than from f, so an octave repaired by trackPitch()
    // reaches the shifters' period too.
    period_ = float(fs_ / (double(reference_) * std::exp2((double(note) - 69.0) / 12.0)));

    smoothedNote_ = wasVoiced ? zdpdsp::flush(note + (smoothedNote_ - note) * vibratoCoef_) : note;
    // A note counts as held while successive estimates stay within a third of a semitone; one
    // larger step restarts the count.
    if (wasVoiced && std::fabs(note - previousNote_) < 0.33f)
        heldMs_ += float(hop_ * 1000.0);
    else
        heldMs_ = 0.0f;
    previousNote_ = note;
    const float held = std::clamp(heldMs_ / 250.0f, 0.0f, 1.0f);

    // The share to be kept is taken out before the target is chosen and added back to the output
    // note, so correction does not flatten it.
    const float vibrato = vibratoShare_ * (note - smoothedNote_);
    const float m = note + transpose_ - vibrato;

    int candidate = roundHalfAway(m);
    // An empty mask leaves no note to find, so the nearest semitone stands. Otherwise the search
    // widens one semitone at a time, and a tie goes up: in C major, 61.0 becomes 62, while 60.9
    // becomes 60.
    if (scaleMask_ != 0 && !inMask(scaleMask_, candidate, root_)) {
        for (int k = 1; k <= 12; ++k) {
            const bool up = inMask(scaleMask_, candidate + k, root_);
            const bool down = inMask(scaleMask_, candidate - k, root_);
            if (up && down) {
                candidate = std::fabs(float(candidate + k) - m) <= std::fabs(float(candidate - k) - m) ? candidate + k
                                                                                                       : candidate - k;
                break;
            }
            if (up || down) {
                candidate = up ? candidate + k : candidate - k;
                break;
            }
        }
    }

    // Hysteresis against flicker between neighbours: with target 60, a pitch of 60.6 rounds to 61
    // but stays on 60, while 60.8 switches.
    if (!wasVoiced || target_ < 0 || candidate == target_ || std::fabs(m - float(target_)) > 0.7f)
        target_ = candidate;

    float amount = 1.0f;
    if (inMask(bypassMask_, target_, root_)) {
        // With amount 0 the goal is the sung pitch itself, so a bypassed note is still transposed
        // but not corrected.
        amount = 0.0f;
    } else if (flex_ > 0.0f) {
        // Pitches inside the zone are fully corrected, and the pull fades to nothing at half a
        // semitone. At flex 0.5 the zone is 0.25, so a distance of 0.375 gets half the correction.
        const float zone = (1.0f - flex_) * 0.5f;
        const float d = std::fabs(float(target_) - m);
        if (d > zone)
            amount = std::clamp(1.0f - (d - zone) / std::max(0.5f - zone, 1e-6f), 0.0f, 1.0f);
    }
    const float goal = m + amount * (float(target_) - m);

    // The square gives finer control at fast settings: speed 0.5 means 100 ms. Full humanize
    // stretches that to 400 ms once the note has held for 250 ms.
    const float retuneMs = 400.0f * speed_ * speed_ * (1.0f + 3.0f * humanize_ * held);
    // A new phrase glides from where it was sung, not from the last note of the previous one.
    if (!wasVoiced)
        corrected_ = m;
    if (retuneMs < 0.5f) {
        corrected_ = goal;
    } else if (corrected_ != goal) {
        const double perSecond = hop_ > 0.0 ? 1.0 / hop_ : 48000.0;
        const float k = float(std::exp(-1.0 / std::max(1.0, retuneMs * 0.001 * perSecond)));
        const float next = zdpdsp::flush(goal + (corrected_ - goal) * k);
        corrected_ = (next == corrected_ && k < 1.0f) ? goal : next;
    }

    const float outputNote = corrected_ + vibrato;
    // Relative to the untransposed note, so the ratio carries correction and transposition
    // together.
    targetRatio_ = std::exp2((outputNote - note) / 12.0f);
    voiced_ = true;
    // Until a note has held for one detector window, the window still holds
    // the note or silence before it and reads passing tones; the key finder
    // gets no weight from those estimates.
    autoKeyHop(note, heldMs_ >= keySettleMs_ ? c : 0.0f);

    pushHistory(note + transpose_, outputNote, 1.0f);
    shownVoiced_.store(true, std::memory_order_relaxed);
    shownInput_.store(note + transpose_, std::memory_order_relaxed);
    shownOutput_.store(outputNote, std::memory_order_relaxed);
    shownTarget_.store(target_, std::memory_order_relaxed);
    deviation_.store((m - float(target_)) * 100.0f, std::memory_order_relaxed);
}

void AutotuneDsp::onFailedGate()
{
    // Up to eight misses (about 40 ms) are bridged with the last pitch.
    if (voiced_ && misses_ <= 7) {
        ++misses_;
        pushHistory(shownInput_.load(std::memory_order_relaxed), shownOutput_.load(std::memory_order_relaxed), 1.0f);
        return;
    }
    // Period 0 and ratio 1 end the shift, and clearing voiced_ makes the next accepted estimate an
    // onset.
    period_ = 0.0f;
    targetRatio_ = 1.0f;
    voiced_ = false;
    misses_ = 0;
    target_ = -1;
    heldMs_ = 0.0f;
    pushHistory(0.0f, 0.0f, 0.0f);
    shownVoiced_.store(false, std::memory_order_relaxed);
}

// Guards against detector slips. Moves of up to 3 semitones pass at once; a larger jump must be
// seen repeatedly before it is believed, and meanwhile the caller gets the folded or last accepted
// note.
float AutotuneDsp::trackPitch(float x, bool first)
{
    if (first) {
        lastAccepted_ = x;
        confirmations_ = 0;
        estimates_ = 0;
        return x;
    }
    const int sinceOnset = estimates_++;
    if (std::fabs(x - lastAccepted_) <= 3.0f) {
        lastAccepted_ = x;
        confirmations_ = 0;
        return x;
    }

    float folded = x;
    float e = std::fabs(x - lastAccepted_);
    // Picks the step that brings x closest to the last accepted note: after 60, an estimate of
    // 72.4 folds to 60.4 and leaves e at 0.4.
    for (float step : kOctaveSteps)
        if (std::fabs(x + step - lastAccepted_) < e) {
            folded = x + step;
            e = std::fabs(folded - lastAccepted_);
        }

    // Sightings must agree with the first one within a semitone; a different pitch starts the
    // count over.
    if (confirmations_ == 0 || std::fabs(x - candidateNote_) > 1.0f) {
        candidateNote_ = x;
        confirmations_ = 1;
        if (e <= 1.5f)
            lastAccepted_ = folded;
        return lastAccepted_;
    }

    // A jump that no octave step explains is held back on its second sighting and accepted on the
    // third.
    const int before = confirmations_++;
    if (e <= 1.5f) {
        // An octave-like jump is believed after 2 sightings near the onset, 8 later.
        const int limit = sinceOnset < 5 ? 2 : 8;
        if (confirmations_ < limit) {
            lastAccepted_ = folded;
            return folded;
        }
    } else if (before == 1) {
        return lastAccepted_;
    }
    lastAccepted_ = x;
    confirmations_ = 0;
    return x;
}

void AutotuneDsp::followSongKey()
{
    songKeyFlag_ = false;
    songKeyMissing_.store(false, std::memory_order_relaxed);
    const ProjectKeyFn fn = projectKey_.load(std::memory_order_relaxed);
    if (int(paramAt(kAutoKey)) != kAutoKeySong || !fn)
        return;
    int32_t out[3] = {0, 0, 0};
    // A failed call or an empty mask leaves the stored key and scale untouched; the flag makes
    // applyBlockParams() open all semitones for this block instead.
    if (fn(out) == 0 || (uint32_t(out[1]) & 4095u) == 0) {
        songKeyFlag_ = true;
        songKeyMissing_.store(true, std::memory_order_relaxed);
        return;
    }
    const uint32_t mask = uint32_t(out[1]) & 4095u;
    int scale = kScaleCustom;
    for (int row = 0; row < kScaleCustom; ++row)
        if (scaleTable()[row].mask == mask) {
            scale = row;
            break;
        }

    // A negative root from the host still names a pitch class.
    const int root = (out[0] % 12 + 12) % 12;
    const int oldRoot = int(paramAt(kKey)) % 12;
    // The bypass mask counts degrees above the root, so it has to be rotated by the old root when
    // the key changes, or other notes would be bypassed.
    if (root != oldRoot) {
        const uint32_t bypass = uint32_t(paramAt(kBypassMask)) & 4095u;
        if (bypass != 0)
            setParameter(kBypassMask, float(rotateMask(bypass, oldRoot, root)));
        setParameter(kKey, float(root));
    }
    if (int(paramAt(kScale)) != scale)
        setParameter(kScale, float(scale));
    if ((uint32_t(paramAt(kScaleMask)) & 4095u) != mask)
        setParameter(kScaleMask, float(mask));
}

void AutotuneDsp::autoKeyHop(float note, float weight)
{
    const int mode = int(paramAt(kAutoKey));
    if (mode != previousMode_) {
        // Entering Find from Manual starts with no evidence. Other mode changes keep the
        // histogram, which fills in all modes.
        if (previousMode_ == kAutoKeyManual && mode == kAutoKeyFind) {
            std::fill(std::begin(histogram_), std::end(histogram_), 0.0);
            totalWeight_ = 0.0;
            voicedSecondsAcc_ = 0.0f;
            keyTimer_ = 0.0f;
        }
        previousMode_ = mode;
    }

    for (double& bin : histogram_)
        bin *= kHistogramDecay;
    totalWeight_ *= kHistogramDecay;
    // With weight 0 the histogram still decays and the timer runs, but no singing time is
    // credited.
    if (weight > 0.0f) {
        histogram_[(roundHalfAway(note) % 12 + 12) % 12] += weight;
        totalWeight_ += weight;
        voicedSecondsAcc_ += float(hop_);
    }
    keyTimer_ += float(hop_);
    shownVoicedSeconds_.store(voicedSecondsAcc_, std::memory_order_relaxed);

    // The first estimate after 6 s of singing, then one every 2 s.
    if (voicedSecondsAcc_ < 6.0f || keyTimer_ < 2.0f)
        return;
    keyTimer_ = 0.0f;
    keyest::Estimate found;
    if (!(totalWeight_ > 0.0) || !keyest::best(histogram_, found))
        return;
    // The root sits in the low four bits with 1 for major or 2 for minor above them, so A minor is
    // 9 + 32 = 41. It is published even in modes that do not apply it.
    estimate_.store(found.root | ((found.minor ? 2 : 1) << 4), std::memory_order_relaxed);

    if (mode == kAutoKeyManual || mode == kAutoKeySong)
        return;
    const int key = int(paramAt(kKey));
    const int scale = int(paramAt(kScale));
    // In Follow, a new key must cover the histogram better by at least 0.06: 0.85 against 0.80
    // changes nothing.
    if (mode == kAutoKeyFollow && keyest::coverage(histogram_, key, scale == kScaleMinor) + 0.06 >
                                      keyest::coverage(histogram_, found.root, found.minor))
        return;

    const uint32_t bypass = uint32_t(paramAt(kBypassMask)) & 4095u;
    if (bypass != 0)
        setParameter(kBypassMask, float(rotateMask(bypass, key, found.root)));
    setParameter(kKey, float(found.root));
    // With any other scale just the root moves; the chosen scale and its mask stay.
    if (scale == kScaleMajor || scale == kScaleMinor) {
        const int row = found.minor ? kScaleMinor : kScaleMajor;
        setParameter(kScale, float(row));
        setParameter(kScaleMask, float(scaleTable()[row].mask));
    }
    // Ends Find, so the next block uses the scale's own mask again and later changes must pass the
    // coverage margin.
    setParameter(kAutoKey, float(kAutoKeyFollow));
}

} // namespace zdat
