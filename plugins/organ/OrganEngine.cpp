/*
 * Makes the organ's sound from free-running sine oscillators that the keys share: a key adds
 * weighted tones to the mix and owns no oscillator. prepare sets everything that depends on the
 * rate and ends in reset, which drops the notes. noteOn only marks key slots and starts percussion
 * and click; render runs the envelopes, sums the tones and sends the mix through vibrato, drive,
 * rotor and reverb in that order. These calls share the key slots, activeList and counters without
 * a lock, so they must not overlap.
 */
#include "OrganEngine.h"

#include "dynamics.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace organ {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kGolden = 0.6180339887;
// Levels at which a decaying part counts as silent: -80 dB for a released key and for the click,
// -120 dB for percussion.
constexpr float kReleaseFloor = 0.0001f;
constexpr float kPercussionFloor = 0.000001f;
constexpr float kClickFloor = 0.0001f;
constexpr float kFlush = 1e-20f;
constexpr float kMixGain = 0.12f;

// Replaces minute values by zero before they enter filters' delay lines or feedback, where
// decaying tails would otherwise become denormal numbers and slow the processor.
float flushed(float x)
{
    return std::fabs(x) < kFlush ? 0.0f : x;
}

// log(cosh u), written so that it neither overflows nor loses precision.
double logCosh(double u)
{
    // For large u only |u| - ln 2 remains: 1000 gives 999.307, where cosh itself would overflow.
    // At 0 the two logarithms cancel.
    const double a = std::fabs(u);
    return a + std::log1p(std::exp(-2.0 * a)) - std::numbers::ln2;
}

double fraction(double x)
{
    return x - std::floor(x);
}

} // namespace

float drawbarGain(float v)
{
    v = std::clamp(v, 0.0f, 8.0f);
    if (v <= 0.0f)
        return 0.0f;
    // 3 dB per step below 8: 8 gives 1, 7 gives 0.708 and 1 gives 0.089.
    float g = std::pow(10.0f, -3.0f * (8.0f - v) / 20.0f);
    // Below 1 the gain is also scaled by v, so it runs smoothly to zero instead of jumping from
    // about -21 dB to silence: 0.5 gives 0.075 * 0.5 = 0.037.
    if (v < 1.0f)
        g *= v;
    return g;
}

// Folds a pitch outside the tone range back by octaves, so high drawbars on high keys repeat lower
// tones. The range must span at least an octave, or the second loop could climb past the top
// again.
int toneIndex(int pitch)
{
    while (pitch > kHighestToneNote)
        pitch -= 12;
    while (pitch < kLowestToneNote)
        pitch += 12;
    return pitch - kLowestToneNote;
}

Engine::Engine()
{
    prepare(48000.0);
}

void Engine::prepare(double sampleRate)
{
    // Lines are sized from the rate, so it is held within 1 kHz .. 768 kHz;
    // no audio runs outside, and a denormal rate would make every
    // increment infinite.
    rate_ = zdpdsp::preparedRate(sampleRate);
    // Ten milliseconds plus 4 samples that leave room for the interpolating reads: 484 samples at
    // 48 kHz.
    const int shortLine = int(0.01 * rate_) + 4;
    for (zdpdsp::DelayLine* line : {&vibratoL_, &vibratoR_, &hornL_, &hornR_, &drumL_, &drumR_})
        line->resize(shortLine);
    preDelay_.resize(int(0.03 * rate_) + 4);

    // The cutoff is held at 0.45 of the rate so that it stays below half the rate at low rates.
    // Left and right share coefficients but keep separate filter states.
    zdpdsp::biquadCoeffs(zdpdsp::kBiquadLowPass, std::min(0.45 * rate_, kCrossoverHz), 0.0, kCrossoverQ, rate_,
                         lowL_.coeffs);
    zdpdsp::biquadCoeffs(zdpdsp::kBiquadHighPass, std::min(0.45 * rate_, kCrossoverHz), 0.0, kCrossoverQ, rate_,
                         highL_.coeffs);
    lowR_.coeffs = lowL_.coeffs;
    highR_.coeffs = highL_.coeffs;
    zdpdsp::biquadCoeffs(zdpdsp::kBiquadHighPass, std::min(0.45 * rate_, kClickHz), 0.0, kClickQ, rate_,
                         clickFilter_.coeffs);

    for (int i = 0; i < kReverbLines; ++i) {
        int length = int(kReverbDelays[i] * rate_);
        // At least 8 samples, so that the buffer is not empty when render indexes it.
        if (length < 9)
            length = 8;
        reverb_[size_t(i)].buffer.assign(size_t(length), 0.0f);
        reverb_[size_t(i)].feedback = kReverbFeedback[i];
        reverb_[size_t(i)].index = 0;
        reverb_[size_t(i)].damping = 0.0f;
    }
    reset();
}

void Engine::reset()
{
    keys.fill(KeySlot{});
    activeCount = 0;
    heldCount = 0;

    for (int k = 0; k < kTones; ++k) {
        // Cycles per sample in equal temperament; tone 45 is 440 Hz and tone 33 is 220 Hz.
        increment_[k] = 440.0 * std::pow(2.0, (k - 45) / 12.0) / rate_;
        // Multiples of the golden ratio scatter the starting phases evenly, so the tones do not
        // peak together. The second bank starts 0.37 of a turn ahead of the first.
        const double a = fraction((k + 1) * kGolden);
        const double b = fraction(a + 0.37);
        bankA_.cosine[k] = std::cos(kTwoPi * a);
        bankA_.sine[k] = std::sin(kTwoPi * a);
        bankB_.cosine[k] = std::cos(kTwoPi * b);
        bankB_.sine[k] = std::sin(kTwoPi * b);
        bankA_.tone[k] = 0.0f;
        bankB_.tone[k] = 0.0f;
    }
    // A factor that no power of two can equal, so the next render recomputes the steps. This is
    // needed because the increments may have changed with the rate.
    bankA_.factor = -1.0;
    bankB_.factor = -1.0;

    for (zdpdsp::DelayLine* line : {&vibratoL_, &vibratoR_, &hornL_, &hornR_, &drumL_, &drumR_, &preDelay_})
        std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
    for (zdpdsp::Biquad* f : {&clickFilter_, &lowL_, &lowR_, &highL_, &highR_})
        f->reset();
    for (ReverbLine& line : reverb_) {
        std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
        line.damping = 0.0f;
    }

    idle_ = true;
    scannerPhase_ = 0.0;
    hornPhase_ = 0.0;
    drumPhase_ = 0.25;
    // The speeds start at render's slow targets, so slow mode begins without a run-up.
    hornSpeed_ = 0.83;
    drumSpeed_ = 0.68;
    driveValid_ = false;
    percussionEnvelope_ = 0.0f;
    clickLevel_ = 0.0f;
    std::fill(std::begin(gains_), std::end(gains_), 0.0f);
    firstBlock_ = true;
}

void Engine::noteOn(int note, float velocity)
{
    if (note < 0 || note >= kKeys)
        return;
    // Three cases: a silent key joins activeList, a key still fading is held again without a
    // second list entry, which would sound it twice, and a key already held is a restrike that
    // keeps its age. The envelope is not reset, so a fading key rises from its present level.
    KeySlot& slot = keys[size_t(note)];
    bool restrike = false;
    if (!slot.active) {
        activeList[size_t(activeCount++)] = note;
        ++heldCount;
    } else if (slot.released) {
        ++heldCount;
    } else {
        restrike = true;
    }
    slot.active = true;
    slot.released = false;
    slot.heldByPedal = false;
    // Written so that NaN counts as 0.
    const float v = velocity > 0.0f ? std::min(velocity, 1.0f) : 0.0f;
    // At a velocity setting of 0.4, half velocity gives 1 - 0.4 * 0.5 = 0.8; at 0 the gain is 1
    // for any stroke.
    slot.velocityGain = 1.0f - settings.velocity * (1.0f - v);

    if (!restrike) {
        slot.age = 0;
        // Gives each drawbar of the key its own random contact delay, from 0 up to 4 ms times the
        // click setting, which is 192 samples at 48 kHz and full click. The state carried over
        // makes the same key differ from stroke to stroke.
        uint32_t x = (uint32_t(note) * 0x9E3779B1u) ^ contactState_;
        const float spread = settings.click * 0.004f * float(rate_);
        for (int k = 0; k < kDrawbars; ++k) {
            x = 1664525u * x + 1013904223u;
            slot.contactDelay[k] = int32_t(float(x >> 8) * 0x1p-24f * spread);
        }
        contactState_ = x;
    }

    // Percussion restarts only if render saw a sample with no key held. Notes within 25 ms of that
    // first one, 1200 samples at 48 kHz, count as the same chord and share it; later notes played
    // over held ones get none.
    if (idle_) {
        percussionEnvelope_ = 1.0f;
        idle_ = false;
        chordCounter_ = 0;
    }
    slot.percussionEligible = chordCounter_ < int32_t(0.025 * rate_);
    clickLevel_ = std::max(settings.click, clickLevel_);
}

// Takes a position in activeList, not a note. The last entry fills the gap, so a loop over the
// list must visit the same position again. heldCount is left alone.
void Engine::releaseSlot(int position)
{
    keys[size_t(activeList[size_t(position)])] = KeySlot{};
    activeList[size_t(position)] = activeList[size_t(--activeCount)];
}

// Precomputes each tone's rotation per sample. The first bank is divided by the detune and the
// second multiplied by it, so full spread puts them 6 cents below and above the pitch.
void Engine::updateSteps(double bendFactor, double detune)
{
    for (int k = 0; k < kTones; ++k) {
        const double w = kTwoPi * increment_[k] * bendFactor;
        bankA_.stepCos[k] = std::cos(w / detune);
        bankA_.stepSin[k] = std::sin(w / detune);
        bankB_.stepCos[k] = std::cos(w * detune);
        bankB_.stepSin[k] = std::sin(w * detune);
    }
    // The two factor fields remember this call's arguments, the bend in one and the detune in the
    // other, so render can tell when a new computation is due.
    bankA_.factor = bendFactor;
    bankB_.factor = detune;
}

void Engine::render(float* left, float* right, int frames)
{
    const double rate = rate_;
    const Settings& s = settings;

    float target[kDrawbars];
    for (int j = 0; j < kDrawbars; ++j)
        target[j] = drawbarGain(s.drawbar[j]);
    // After a reset the drawbar gains start at their targets; later changes glide with a time
    // constant of 10 ms.
    if (firstBlock_) {
        std::copy(std::begin(target), std::end(target), gains_);
        firstBlock_ = false;
    }
    const float smoothing = 1.0f - float(std::exp(-1.0 / (0.01 * rate)));

    const double attackSamples = double(s.attackMs) * 0.001 * rate;
    const float attackStep = attackSamples > 1.0 ? float(1.0 / attackSamples) : 1.0f;
    const double releaseSamples = double(s.releaseMs) * 0.001 * rate;
    // exp(-6.9) is about 0.001, so the level falls by 60 dB in the release time. The slot is freed
    // at -80 dB, after about 1.33 times that.
    const float releaseFactor = float(releaseSamples > 1.0 ? std::exp(-6.9 / releaseSamples) : std::exp(-6.9));

    const float percussionDecay = float(std::exp(-6.9 / ((s.percussionSlow ? 1.4 : 0.36) * rate)));
    const float percussionLevel = !s.percussionOn ? 0.0f : s.percussionNormal ? 4.0f : 2.0f;
    // Semitones above the key: 12 is the octave, the second harmonic, and 19 the octave and a
    // fifth, the third.
    const int percussionOffset = s.percussionHarmonic == 1 ? 19 : 12;
    const float clickDecay = float(std::exp(-1.0 / (0.0025 * rate)));

    const double bendFactor = std::pow(2.0, double(bend) / 12.0);
    const float spread = std::clamp(s.spread, 0.0f, 1.0f);
    const double detune = std::pow(2.0, 6.0 * spread / 1200.0);
    if (bendFactor != bankA_.factor || detune != bankB_.factor)
        updateSteps(bendFactor, detune);
    const bool twoBanks = spread > 0.0f;

    const float outputGain = std::pow(10.0f, s.volumeDb / 20.0f) * expression;

    const bool vibratoOn = s.vibrato > 0;
    const bool chorus = s.vibrato >= 4;
    // Settings 4 to 6 are chorus forms that use the depths of 1 to 3, so 5 takes depth 2. The
    // product with the rate turns seconds into samples.
    const double scanDepth = vibratoOn ? kScanDepth[std::clamp(chorus ? s.vibrato - 3 : s.vibrato, 1, 3)] * rate : 0.0;

    // Mode 0 bypasses the rotor. Mode 1 keeps it in the path with target speed 0, so it coasts to
    // rest. The wheel can choose between slow and fast only from mode 2 upward.
    int rotary = std::clamp(int(s.rotaryMode), 0, 3);
    if (rotary >= 2 && wheelOwnsRotary)
        rotary = wheelFast ? 3 : 2;
    const double hornTarget = rotary == 3 ? 6.8 : rotary == 2 ? 0.83 : 0.0;
    const double drumTarget = rotary == 3 ? 5.9 : rotary == 2 ? 0.68 : 0.0;
    // The horn changes speed within about a second, while the heavier drum has time constants of
    // 3.5 s up and 4.5 s down.
    const double hornFactor = std::exp(-1.0 / ((hornTarget > hornSpeed_ ? 0.45 : 0.8) * rate));
    const double drumFactor = std::exp(-1.0 / ((drumTarget > drumSpeed_ ? 3.5 : 4.5) * rate));

    const bool driveOn = s.drive > 0.0f;
    const double driveK = 4.0 * double(s.drive) * s.drive + 0.2;
    const double driveBias = 0.2 * double(s.drive);
    const double driveT = std::tanh(driveBias);
    // Scales the curve to unit slope around silence, so quiet signals keep their level as drive
    // rises. Subtracting driveT later removes the offset caused by the bias.
    const double driveNorm = 1.0 / ((1.0 - driveT * driveT) * driveK);
    if (!driveOn)
        driveValid_ = false;

    const float crossfeed = twoBanks ? 0.15f : 0.0f;
    const float hornDepth = float(0.00062 * rate);
    const float drumDepth = float(0.00028 * rate);
    const float preDelay = float(0.012 * rate);
    const float reverbSend = 0.6f * s.reverb;
    const bool reverbOn = s.reverb > 0.0f;
    const int32_t chordCap = kChordCounterCap;

    for (int n = 0; n < frames; ++n) {
        // Turns each sine and cosine pair by its step, a rotation that needs no sine call per
        // sample. Tones advance even when no key sounds, so a new note meets them at any phase.
        for (int k = 0; k < kTones; ++k) {
            const double c = bankA_.cosine[k], si = bankA_.sine[k];
            bankA_.cosine[k] = c * bankA_.stepCos[k] - si * bankA_.stepSin[k];
            bankA_.sine[k] = si * bankA_.stepCos[k] + c * bankA_.stepSin[k];
            bankA_.tone[k] = float(bankA_.sine[k]);
        }
        if (twoBanks) {
            for (int k = 0; k < kTones; ++k) {
                const double c = bankB_.cosine[k], si = bankB_.sine[k];
                bankB_.cosine[k] = c * bankB_.stepCos[k] - si * bankB_.stepSin[k];
                bankB_.sine[k] = si * bankB_.stepCos[k] + c * bankB_.stepSin[k];
                bankB_.tone[k] = float(bankB_.sine[k]);
            }
        }
        for (int j = 0; j < kDrawbars; ++j)
            gains_[j] += (target[j] - gains_[j]) * smoothing;

        float totalA = 0.0f, totalB = 0.0f;
        const float percussion = percussionEnvelope_ * percussionLevel;
        for (int i = 0; i < activeCount;) {
            const int note = activeList[size_t(i)];
            KeySlot& slot = keys[size_t(note)];
            if (slot.released) {
                slot.envelope *= releaseFactor;
                if (slot.envelope < kReleaseFloor) {
                    releaseSlot(i);
                    // Without advancing i, because releaseSlot has moved another key into this
                    // position.
                    continue;
                }
            } else {
                slot.envelope = std::min(slot.envelope + attackStep, 1.0f);
            }
            float sumA = 0.0f, sumB = 0.0f;
            for (int j = 0; j < kDrawbars; ++j) {
                // This drawbar's contact has not closed yet.
                if (slot.contactDelay[j] > slot.age)
                    continue;
                const int t = toneIndex(note + kDrawbarSemis[j]);
                sumA += gains_[j] * bankA_.tone[t];
                if (twoBanks)
                    sumB += gains_[j] * bankB_.tone[t];
            }
            if (slot.percussionEligible && percussionLevel > 0.0f) {
                const int t = toneIndex(note + percussionOffset);
                sumA += percussion * bankA_.tone[t];
                if (twoBanks)
                    sumB += percussion * bankB_.tone[t];
            }
            const float level = slot.envelope * slot.velocityGain;
            totalA += sumA * level;
            totalB += sumB * level;
            // Stops at the maximum, since overflow would make the age negative and close the
            // contacts' gate again.
            if (slot.age < INT32_MAX)
                ++slot.age;
            ++i;
        }

        if (percussionEnvelope_ > 0.0f) {
            percussionEnvelope_ *= percussionDecay;
            if (percussionEnvelope_ < kPercussionFloor)
                percussionEnvelope_ = 0.0f;
        }
        if (chordCounter_ < chordCap)
            ++chordCounter_;
        // Keys that are merely fading do not count, so the next stroke after all are let go brings
        // percussion back.
        if (heldCount == 0)
            idle_ = true;

        const float rightSource = twoBanks ? totalB : totalA;
        float l = (1.0f - crossfeed) * totalA + crossfeed * rightSource;
        float r = (1.0f - crossfeed) * rightSource + crossfeed * totalA;
        if (clickLevel_ > kClickFloor) {
            noiseState_ = 1664525u * noiseState_ + 1013904223u;
            // The upper 23 bits, shifted to be centred on zero, give noise from -1 up to just
            // below 1.
            const float white = float(int32_t(noiseState_ >> 9) - (1 << 22)) * 0x1p-22f;
            const float burst = clickFilter_.process(white) * clickLevel_ * 0.9f;
            l += burst;
            r += burst;
            clickLevel_ *= clickDecay;
        }
        l *= kMixGain;
        r *= kMixGain;

        // The lines are fed even with vibrato off, so switching it on reads recent sound.
        vibratoL_.push(l);
        vibratoR_.push(r);
        if (vibratoOn) {
            scannerPhase_ += kScannerHz / rate;
            if (scannerPhase_ >= 1.0)
                scannerPhase_ -= 1.0;
            // The delay swings between 1 sample and 1 plus twice the depth. Chorus mixes it with
            // the direct sound; plain vibrato uses the delayed sound alone.
            const float d = float((std::sin(kTwoPi * scannerPhase_) + 1.0) * scanDepth + 1.0);
            const float dl = vibratoL_.readHermite(d);
            const float dr = vibratoR_.readHermite(d);
            l = chorus ? 0.625f * (l + dl) : dl;
            r = chorus ? 0.625f * (r + dr) : dr;
        }

        if (driveOn) {
            float* channel[2] = {&l, &r};
            for (int c = 0; c < 2; ++c) {
                const double u = driveK * double(*channel[c]) + driveBias;
                const double f = logCosh(u);
                if (!driveValid_) {
                    drivePrevArg_[c] = u;
                    drivePrevF_[c] = f;
                }
                const double du = u - drivePrevArg_[c];
                // The mean of tanh between two samples, from the difference of its integral log
                // cosh, which aliases less than shaping each sample alone. When the two nearly
                // coincide the division would lose precision, so tanh at their midpoint stands in;
                // the first sample after a restart takes that path.
                const double y =
                    std::fabs(du) > 0.000001 ? (f - drivePrevF_[c]) / du : std::tanh((u + drivePrevArg_[c]) * 0.5);
                drivePrevArg_[c] = u;
                drivePrevF_[c] = f;
                *channel[c] = float((y - driveT) * driveNorm);
            }
            // Set after both channels, so that each has primed its history.
            driveValid_ = true;
        }

        if (rotary != 0) {
            hornSpeed_ += (hornTarget - hornSpeed_) * (1.0 - hornFactor);
            drumSpeed_ += (drumTarget - drumSpeed_) * (1.0 - drumFactor);
            hornPhase_ += hornSpeed_ / rate;
            if (hornPhase_ >= 1.0)
                hornPhase_ -= 1.0;
            drumPhase_ += drumSpeed_ / rate;
            if (drumPhase_ >= 1.0)
                drumPhase_ -= 1.0;
            hornL_.push(flushed(highL_.process(l)));
            drumL_.push(flushed(lowL_.process(l)));
            hornR_.push(flushed(highR_.process(r)));
            drumR_.push(flushed(lowR_.process(r)));
            const float chL = float(std::cos(kTwoPi * hornPhase_));
            const float cdL = float(std::cos(kTwoPi * drumPhase_));
            // The right microphone sits half a turn away: its cosines change sign.
            const float chR = -chL;
            const float cdR = -cdL;
            // The cosine drives both loudness and delay. For the horn, 1 gives gain 1 at 2 samples
            // and -1 gives gain 0.44 at about 61.5 samples at 48 kHz; the changing delay bends the
            // pitch as a passing source does.
            l = (1.0f - 0.28f * (1.0f - chL)) * hornL_.readHermite(2.0f + (1.0f - chL) * hornDepth) +
                (1.0f - 0.17f * (1.0f - cdL)) * drumL_.readHermite(2.0f + (1.0f - cdL) * drumDepth);
            r = (1.0f - 0.28f * (1.0f - chR)) * hornR_.readHermite(2.0f + (1.0f - chR) * hornDepth) +
                (1.0f - 0.17f * (1.0f - cdR)) * drumR_.readHermite(2.0f + (1.0f - cdR) * drumDepth);
        }

        if (reverbOn) {
            preDelay_.push(0.5f * (l + r));
            const float x = 0.35f * preDelay_.readHermite(preDelay);
            float c[kReverbLines];
            float sum = 0.0f;
            for (int i = 0; i < kReverbLines; ++i) {
                c[i] = reverb_[size_t(i)].buffer[size_t(reverb_[size_t(i)].index)];
                sum += c[i];
            }
            // Subtracting half the sum from each of four lines mixes them without changing their
            // energy: (1, 0, 0, 0) becomes (0.5, -0.5, -0.5, -0.5). The factor fits four lines
            // only; decay comes from the feedback gains and the damping.
            const float m = 0.5f * sum;
            for (int i = 0; i < kReverbLines; ++i) {
                ReverbLine& line = reverb_[size_t(i)];
                const float v = (c[i] - m) * line.feedback + x;
                line.damping = flushed(line.damping + 0.5f * (v - line.damping));
                // Written where c[i] was just read, so the delay is the full buffer length.
                line.buffer[size_t(line.index)] = line.damping;
                if (++line.index >= int(line.buffer.size()))
                    line.index = 0;
            }
            l += reverbSend * (c[0] + c[2]);
            r += reverbSend * (c[1] + c[3]);
        }

        left[n] = l * outputGain;
        right[n] = r * outputGain;
    }

    // Rounding in the repeated rotations slowly changes the amplitudes, so the pairs are brought
    // back to length 1 once per block.
    for (Bank* bank : {&bankA_, &bankB_}) {
        for (int k = 0; k < kTones; ++k) {
            const double norm = std::hypot(bank->cosine[k], bank->sine[k]);
            bank->cosine[k] /= norm;
            bank->sine[k] /= norm;
        }
    }
}

} // namespace organ
