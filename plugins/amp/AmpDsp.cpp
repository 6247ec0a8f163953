/*
 * Mixes the input to mono, gates it and drives it through cascaded clipping stages, a tone stack
 * and a power stage at four times the sample rate. Back at the base rate the signal passes a
 * cabinet convolution, two microphone low-passes and the output gain, and goes to both channels.
 * prepare sizes the buffers and builds the engines; until it has run, process writes silence.
 * process reads the parameters once per call and works in sub-blocks. User cabinets are built
 * outside process and reach it through pendingUser; replaced ones come back through retiredUser to
 * be freed.
 */
#include "AmpDsp.h"

#include "Cabinets.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdga {

namespace {

constexpr double kSmoothingSeconds = 0.025;
constexpr double kCouplingHz = 15.0;
constexpr double kPresenceHz = 3000.0;
// The preamp stages run biased, so they clip asymmetrically (even harmonics);
// the offset S(bias) is taken off again so silence stays silence.
constexpr double kBias = 0.25;

// drive0 and drive10 are the stage gains at the two ends of the gain knob; the render loop moves
// between them with the square of the knob.
struct StageRow {
    double highpassHz, lowpassHz, drive0, drive10;
};

struct Voicing {
    int stages;
    double inputHighpassHz;
    double shelfHz, shelfDb;
    StageRow rows[3];
    double outputLevel;
};

// Row order matters beyond this table: updateBlock gives row 0 its own tone stack parts and the
// other rows share a second set.
constexpr Voicing kVoicings[kVoicingCount] = {
    {1, 40, 1200, 0, {{20, 12000, 0.4, 6}, {}, {}}, 2.2},
    {2, 90, 900, 6, {{60, 14000, 1.2, 28}, {50, 12000, 1.0, 8}, {}}, 1.0},
    {3, 130, 800, 9, {{100, 14000, 2.0, 60}, {90, 11000, 1.5, 18}, {60, 9000, 1.2, 6}}, 0.9},
};

// The cookbook high shelf with slope 1 (Q = 1/sqrt 2).
void designShelf(zdpdsp::Biquad& shelf, double hz, double db, double rate)
{
    zdpdsp::biquadCoeffs(zdpdsp::kBiquadHighShelf, hz, db, std::numbers::sqrt2 / 2.0, rate, shelf.coeffs);
}

int roundedIndex(float value, int highest)
{
    return std::clamp(static_cast<int>(std::lround(value)), 0, highest);
}

} // namespace

double shape(double u) noexcept
{
    // The curve is exactly +-1 at +-3, so clamping first holds it there
    // without a branch in the oversampled loop.
    u = std::clamp(u, -3.0, 3.0);
    return u * (27.0 + u * u) / (27.0 + 9.0 * u * u);
}

void AmpDsp::OnePole::setCorner(double hz, double rate) noexcept
{
    // The corner is capped below half the rate. For 14 kHz at 48 kHz the exponent is about -1.83
    // and c about 0.84.
    c = 1.0 - std::exp(-2.0 * std::numbers::pi * std::min(hz, 0.45 * rate) / rate);
}

AmpDsp::AmpDsp() : params(paramTable()) {}

AmpDsp::~AmpDsp()
{
    // No other thread may still be using the object here, as currentUser is a plain pointer that
    // process reads without a lock.
    delete pendingUser.exchange(nullptr);
    delete retiredUser.exchange(nullptr);
    delete currentUser;
}

void AmpDsp::prepare(double sampleRate, int maxBlock)
{
    baseRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    highRate = 4.0 * baseRate;
    // This sizes the work buffers, and process cuts longer calls into pieces of this length, so a
    // host block above maxBlock still fits.
    subBlock = std::clamp(maxBlock, 64, 2048);

    oversampler.prepare(subBlock, zdpdsp::Oversampler::Factor::x4);
    latency = oversampler.latencySamples();
    for (auto* buffer : {&work, &cabinetOut, &fadeOut})
        buffer->assign(size_t(subBlock), 0.0f);

    // Slot 0 stays empty and means no cabinet. The impulses are made for baseRate, so a rate
    // change needs new engines.
    for (int k = 1; k < kUserCabinet; ++k)
        builtIn[size_t(k)] = std::make_unique<zdcv::ConvEngine>(cabinetIr(k, baseRate));
    // The user's impulse is kept at its own rate so that it can be converted again for each new
    // baseRate. The vectors are passed by value, so setUserCab can overwrite storedUser while
    // using them.
    if (!storedUser.left.empty())
        setUserCab(storedUser.left, storedUser.right, storedUser.sampleRate);

    fadeLength = std::max(32, static_cast<int>(0.02 * baseRate));
    const float highCoeff = zdpdsp::Smoother::coefficientFor(kSmoothingSeconds, highRate);
    gainSmoother.coeff = masterSmoother.coeff = highCoeff;
    outputSmoother.coeff = zdpdsp::Smoother::coefficientFor(kSmoothingSeconds, baseRate);
    // Time constants of the gate: the envelope falls over 60 ms, the gain opens over 2 ms and
    // closes over 80 ms.
    gateDecay = static_cast<float>(std::exp(-1.0 / (0.06 * baseRate)));
    gateAttack = static_cast<float>(1.0 - std::exp(-1.0 / (0.002 * baseRate)));
    gateRelease = static_cast<float>(1.0 - std::exp(-1.0 / (0.08 * baseRate)));

    // The -1 values mark the cached settings as stale, so updateBlock designs the filters again
    // for the new rate even if no knob has moved.
    voicing = -1;
    params.snapshot(values);
    cachedBass = cachedMiddle = cachedTreble = cachedPresence = cachedMic = -1.0f;
    updateBlock();
    gainSmoother.settle();
    masterSmoother.settle();
    outputSmoother.settle();

    cabinet = roundedIndex(values[kCabinet], kUserCabinet);
    outgoing = -1;
    prepared = true;
    reset();
}

// Clears signal history and leaves coefficients and parameters alone. A running cabinet fade is
// dropped, and settleNext makes the next process call start on its settings without a glide.
void AmpDsp::reset() noexcept
{
    oversampler.reset();
    for (OnePole* f : {&inputHighpass, &couplingHighpass, &mic1, &mic2})
        f->s = 0.0;
    for (Stage& s : stages)
        s.highpass.s = s.lowpass.s = 0.0;
    voicingShelf.reset();
    presenceShelf.reset();
    toneStackFilter.clear();
    gate = Gate{};
    // The cabinets restart their partition grids too, so a take after a
    // reset does not depend on how the blocks before it were cut.
    for (int c = 1; c <= kUserCabinet; ++c)
        if (zdcv::ConvEngine* engine = engineFor(c))
            engine->clear();
    outgoing = -1;
    settleNext = true;
}

void AmpDsp::setParameter(uint32_t id, float value) noexcept
{
    float stored;
    params.set(id, value, stored);
}

float AmpDsp::getParameter(uint32_t id) const noexcept
{
    return params.get(id);
}

void AmpDsp::configureModel(int v) noexcept
{
    const Voicing& row = kVoicings[v];
    voicing = v;
    stageCount = row.stages;
    inputHighpass.setCorner(row.inputHighpassHz, highRate);
    designShelf(voicingShelf, row.shelfHz, row.shelfDb, highRate);
    for (int i = 0; i < row.stages; ++i) {
        Stage& s = stages[size_t(i)];
        s.highpass.setCorner(row.rows[i].highpassHz, highRate);
        s.lowpass.setCorner(row.rows[i].lowpassHz, highRate);
        s.drive0 = row.rows[i].drive0;
        s.drive10 = row.rows[i].drive10;
    }
    couplingHighpass.setCorner(kCouplingHz, highRate);
    outputLevel = row.outputLevel;
    // The tone stack parts depend on the voicing, so this makes updateBlock redesign it. That
    // works because updateBlock calls configureModel before it compares the tone knobs.
    cachedBass = -1.0f;
}

void AmpDsp::updateBlock() noexcept
{
    const int v = roundedIndex(values[kAmp], kVoicingCount - 1);
    if (v != voicing)
        configureModel(v);

    gainSmoother.target = values[kGain] / 10.0f;
    masterSmoother.target = values[kMaster] / 10.0f;
    // The output setting is in decibels: -6 gives a factor of about 0.5.
    outputSmoother.target = static_cast<float>(std::pow(10.0, values[kOutput] / 20.0));

    const float b = values[kBass] / 10.0f, m = values[kMiddle] / 10.0f, t = values[kTreble] / 10.0f;
    if (b != cachedBass || m != cachedMiddle || t != cachedTreble) {
        cachedBass = b;
        cachedMiddle = m;
        cachedTreble = t;
        toneStackFilter.k = toneStack(voicing == 0 ? kAmericanParts : kBritishParts, b, m, t, highRate);
    }
    if (values[kPresence] != cachedPresence) {
        cachedPresence = values[kPresence];
        designShelf(presenceShelf, kPresenceHz, 1.2 * cachedPresence, highRate);
    }

    if (values[kMic] != cachedMic) {
        cachedMic = values[kMic];
        const double p = std::clamp(cachedMic, 0.0f, 100.0f) / 100.0;
        // The corner moves geometrically from 14000 Hz at 0 to 2600 Hz at 100, passing about 6030
        // Hz at 50. mic2 repeats the same filter for a steeper slope.
        mic1.setCorner(14000.0 * std::pow(13.0 / 70.0, p), baseRate);
        mic2.c = mic1.c;
    }
}

zdcv::ConvEngine* AmpDsp::engineFor(int c) const noexcept
{
    if (c == kUserCabinet)
        return currentUser;
    // A null result covers no cabinet as well as a user slot without an engine; runCabinet then
    // copies its input through.
    return c > 0 ? builtIn[size_t(c)].get() : nullptr;
}

void AmpDsp::takePendingUserEngine() noexcept
{
    // The swap waits until the last retired engine has been collected, since storing over that
    // pointer would leak it. The audio thread thus hands engines back and does not free them.
    if (pendingUser.load(std::memory_order_acquire) == nullptr ||
        retiredUser.load(std::memory_order_acquire) != nullptr)
        return;
    // The pointer is taken again by exchange because setUserCab may have replaced the pending
    // engine since the check above.
    if (zdcv::ConvEngine* next = pendingUser.exchange(nullptr, std::memory_order_acq_rel)) {
        // Release pairs with the UI thread's acquiring exchange before it frees.
        retiredUser.store(currentUser, std::memory_order_release);
        currentUser = next;
    }
}

void AmpDsp::runCabinet(int c, float* out, int k) noexcept
{
    // The cabinets are mono: only the left channel is ever heard.
    if (zdcv::ConvEngine* engine = engineFor(c))
        engine->processLeft(work.data(), out, k);
    else
        std::copy_n(work.data(), k, out);
}

void AmpDsp::process(const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    if (inL == nullptr || outL == nullptr || n < 1)
        return;
    if (!prepared) {
        std::fill_n(outL, n, 0.0f);
        if (outR != nullptr)
            std::fill_n(outR, n, 0.0f);
        return;
    }

    params.snapshot(values);
    updateBlock();
    takePendingUserEngine();
    const int wanted = roundedIndex(values[kCabinet], kUserCabinet);
    if (settleNext) {
        // The first block after prepare or reset starts on the values it
        // finds, even those a host set after that call: no glide, no
        // cabinet cross-fade (reset cleared every engine).
        for (zdpdsp::Smoother* s : {&gainSmoother, &masterSmoother, &outputSmoother})
            s->settle();
        cabinet = wanted;
        settleNext = false;
    }
    // A change made during a fade is held back: outgoing is still set, so the new choice is picked
    // up by the first call after the fade ends.
    if (wanted != cabinet && outgoing < 0) {
        outgoing = cabinet;
        cabinet = wanted;
        fadePos = 0;
        // An engine left idle still holds what it last heard; coming back to
        // it must not replay that.
        if (zdcv::ConvEngine* engine = engineFor(cabinet))
            engine->clear();
    }

    gateThreshold = static_cast<float>(std::pow(10.0, values[kGate] / 20.0));

    int clipped = 0;
    for (int done = 0; done < n;) {
        const int k = std::min(subBlock, n - done);
        renderSubBlock(inL + done, inR != nullptr ? inR + done : nullptr, outL + done,
                       outR != nullptr ? outR + done : nullptr, k, clipped);
        done += k;
    }
    // The share of oversampled first-stage samples that were driven past 1: with n = 64 there are
    // 256 of them, and 64 clipped ones give 0.25.
    clip.store(static_cast<float>(double(clipped) / (4.0 * double(n))), std::memory_order_relaxed);
}

void AmpDsp::renderSubBlock(const float* inL, const float* inR, float* outL, float* outR, int k, int& clipped) noexcept
{
    const bool gateOff = values[kGate] <= -89.5f;
    for (int i = 0; i < k; ++i) {
        float x = inR != nullptr ? (inL[i] + inR[i]) * 0.5f : inL[i];
        if (gateOff) {
            // The gate is held open while off, so switching it on starts from full gain instead of
            // fading in.
            gate.gain = 1.0f;
            gate.open = true;
        } else {
            // The envelope jumps up to a peak at once and then decays. Closing at 0.63 of the
            // opening level keeps the gate from chattering: with a threshold of 0.01 it shuts
            // below 0.0063.
            gate.envelope = std::max(gate.envelope * gateDecay, std::fabs(x));
            if (gate.open)
                gate.open = gate.envelope >= 0.63f * gateThreshold;
            else
                gate.open = gate.envelope > gateThreshold;
            const float target = gate.open ? 1.0f : 0.0f;
            gate.gain += (target - gate.gain) * (target > gate.gain ? gateAttack : gateRelease);
            x *= gate.gain;
        }
        // The whole sub-block is copied into work before output is written, so input and output
        // may be the same buffers.
        work[size_t(i)] = x;
    }

    float* high = oversampler.upsample(work.data(), k);
    const double bias = shape(kBias);
    for (int j = 0; j < 4 * k; ++j) {
        const double g = gainSmoother.step();
        double y = voicingShelf.processDouble(inputHighpass.highpass(high[j]));
        for (int s = 0; s < stageCount; ++s) {
            Stage& stage = stages[size_t(s)];
            // Squaring g gives finer control at low gain. For the second voicing's first stage,
            // half gain means 1.2 + 26.8 * 0.25 = 7.9.
            const double v = (stage.drive0 + (stage.drive10 - stage.drive0) * g * g) * stage.highpass.highpass(y);
            if (s == 0 && std::fabs(v) > 1.0)
                ++clipped;
            y = stage.lowpass.lowpass(shape(v + kBias) - bias);
        }
        y = toneStackFilter.run(couplingHighpass.highpass(y)) * 1.5;
        const double m = masterSmoother.step();
        const double p = presenceShelf.processDouble(y);
        // Master sets both the drive into the curve and the level after it. At 0 they are 0.35 and
        // 0.28, so the amp gets quieter but not silent; at 1 they are 2.75 and 0.40.
        high[j] = static_cast<float>((0.12 * m + 0.28) * shape((2.4 * m * m + 0.35) * p) * outputLevel);
    }
    oversampler.downsample(work.data(), k);

    // During a fade both cabinets read work, so each writes to a buffer of its own.
    runCabinet(cabinet, cabinetOut.data(), k);
    if (outgoing >= 0) {
        runCabinet(outgoing, fadeOut.data(), k);
        for (int i = 0; i < k; ++i) {
            // A linear blend: at 48 kHz the fade lasts 960 samples, and sample 240 takes a quarter
            // from the new cabinet. The limit of 1 covers the rest of a sub-block that runs past
            // the end.
            const float w = std::min(1.0f, float(fadePos + i) / float(fadeLength));
            cabinetOut[size_t(i)] = w * cabinetOut[size_t(i)] + (1.0f - w) * fadeOut[size_t(i)];
        }
        fadePos += k;
        if (fadePos >= fadeLength)
            outgoing = -1;
    }

    // Choice 0 skips the microphone filters as well as the convolution. While a fade runs, the new
    // cabinet decides this for the mix of both.
    const bool miked = cabinet != 0;
    for (int i = 0; i < k; ++i) {
        double y = cabinetOut[size_t(i)];
        if (miked)
            y = mic2.lowpass(mic1.lowpass(y));
        const float out = static_cast<float>(y) * outputSmoother.step();
        outL[i] = out;
        if (outR != nullptr)
            outR[i] = out;
    }
}

void AmpDsp::freeRetired() noexcept
{
    // Call this from the thread that loads cabinets, not from process, as deleting an engine
    // returns memory. A null pointer is fine here.
    delete retiredUser.exchange(nullptr, std::memory_order_acq_rel);
}

void AmpDsp::setUserCab(std::vector<float> left, std::vector<float> right, double rate)
{
    storedUser.left = std::move(left);
    // left has already been moved, so its stored size is compared. A right channel of another
    // length is replaced by a copy of the left.
    if (right.size() == storedUser.left.size())
        storedUser.right = std::move(right);
    else if (storedUser.left.empty())
        storedUser.right.clear();
    else
        storedUser.right = storedUser.left;
    storedUser.sampleRate = rate > 0.0 ? rate : 48000.0;

    auto engine = std::make_unique<zdcv::ConvEngine>(userCabinetIr(storedUser, baseRate));
    // The exchange gives each engine a single owner. A pointer that comes back here was not yet
    // taken by the audio thread, so it can be deleted at once.
    delete pendingUser.exchange(engine.release(), std::memory_order_acq_rel);
    freeRetired();
    hasUserCabinet = true;
}

void AmpDsp::clearUserCab()
{
    storedUser = zdcv::IrData{};
    hasUserCabinet = false;
    freeRetired();
}

} // namespace zdga
