/*
 * Filters one or two channels through one or two state-variable stages, with the cut-off moved by
 * an LFO and an envelope follower. Each block first turns the parameters into targets in
 * updateBlock; every 32 samples controlTick glides towards them and sets linear ramps for the
 * filter coefficients, which the sample loop then follows. Changes of sample rate go through
 * settle, which recomputes the rate-dependent coefficients and starts on the targets. responseDb
 * computes the matching magnitude curve without running any audio. Live values are published
 * through relaxed atomics.
 */
#include "FilterDsp.h"

#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdfl {
namespace {

constexpr double kPi = std::numbers::pi;
// Samples between two control updates, 0.67 ms at 48 kHz, and also the length of each coefficient
// ramp.
constexpr int kTick = 32;
// Resonance 100 % multiplies the Butterworth Q by this (18 / 0.7071).
constexpr double kResonanceSpan = 25.45584412271571;
constexpr double kButterworthQ = 0.7071067811865476;
// The 24 dB low- and high-pass: fourth-order Butterworth as two sections.
constexpr double kFourthOrderQ1 = 0.541196100146197;
constexpr double kFourthOrderQ2 = 1.3065629648763766;
constexpr double kFourthOrderK1 = 1.8477590650225735; // 1 / kFourthOrderQ1
// The generator states the LFO starts from at construction and in prepare,
// with the values of the state (current) and of the state before it.
constexpr uint32_t kConstructSeed = 0xE02E553Eu;
constexpr float kConstructCurrent = 0.75141394f;
constexpr float kConstructPrevious = -0.36681294f;
constexpr uint32_t kPrepareSeed = 0x797EF8DBu;
constexpr float kPrepareCurrent = -0.050812721f;
constexpr float kPreparePrevious = -0.79877925f;

bool isFourthOrderPair(int type, bool slope24)
{
    // Only these two types use different Qs for their stages; band-pass and notch at 24 dB run the
    // same section twice.
    return slope24 && (type == kLowPass || type == kHighPass);
}

double ceilingFor(double sampleRate)
{
    // tan(pi * f / fs) grows without bound towards half the sample rate; stopping at 45 % keeps it
    // below about 6.4. At 44.1 kHz the ceiling is 19845 Hz, at 48 kHz the 20 kHz cap applies.
    return std::min(sampleRate > 0.0 ? 0.45 * sampleRate : 21600.0, 20000.0);
}

void seedLfo(zdpdsp::Lfo& lfo, uint32_t state, float current, float previous)
{
    lfo.rngState = state;
    lfo.current = current;
    lfo.previous = previous;
}

// One factor of the analog prototype at normalised frequency w, read as the
// chosen type; 1e12 where the denominator vanishes.
double factor(int type, double w, double b)
{
    // Callers pass b = w / Q. At the cut-off w is 1, so o is 0 and u is 1 / Q: the low-pass gain
    // is Q itself, -3 dB for 0.7071, while the band-pass gives 1 and the notch 0.
    const double o = 1.0 - w * w;
    const double u = std::sqrt(b * b + o * o);
    if (u < 1e-12)
        return 1e12;
    switch (type) {
    case kHighPass:
        return w * w / u;
    case kBandPass:
        return b / u;
    case kNotch:
        return std::fabs(o) / u;
    default:
        return 1.0 / u;
    }
}

} // namespace

void stageQs(int type, bool slope24, float res, double& q1, double& q2)
{
    // Resonance acts as an exponent, so equal steps multiply Q equally: 0.7071 at 0, about 3.57 at
    // 0.5 and 18 at 1.
    const double m = std::pow(kResonanceSpan, std::clamp(double(res), 0.0, 1.0));
    if (isFourthOrderPair(type, slope24)) {
        q1 = kFourthOrderQ1;
        // Only the sharper section takes the resonance. It must be the second, because
        // channelFilter runs the second stage at either slope.
        q2 = kFourthOrderQ2 * m;
    } else {
        q1 = q2 = kButterworthQ * m;
    }
}

float modulatedCutoffHz(float baseHz, float lfoOct, float envOct, double sampleRate)
{
    // Modulation adds up in octaves before it becomes a factor: +1 and +2 octaves take 1000 Hz to
    // 8000 Hz.
    const double f = double(baseHz) * std::exp2(double(lfoOct) + double(envOct));
    return float(std::clamp(f, 20.0, ceilingFor(sampleRate)));
}

float lfoShapeValue(int shape, float phase)
{
    if (shape < 0 || shape > 3)
        return 0.0f;
    zdpdsp::Lfo at;
    return at.valueAt(zdpdsp::Lfo::Shape(shape), phase);
}

float lfoValueAt(const zdpdsp::Lfo& lfo, int shape, float offset)
{
    // An unknown shape falls back to 0 here, whereas lfoShapeValue returns silence and knows no
    // shape above 3.
    const int s = shape >= 0 && shape <= 5 ? shape : 0;
    return lfo.valueAt(zdpdsp::Lfo::Shape(s), offset);
}

float envelope01(float level)
{
    // Maps -36..0 dB to 0..1; a level of 0.1 is -20 dB and gives about 0.44. The floor keeps the
    // logarithm finite for silence.
    const float db = 20.0f * std::log10(std::max(level, 1e-9f));
    return std::clamp(db / 36.0f + 1.0f, 0.0f, 1.0f);
}

float effectiveRateHz(bool sync, float rateHz, int division, double tempo)
{
    if (!sync)
        return std::clamp(rateHz, 0.02f, 20.0f);
    const Division& d = divisionTable()[size_t(std::clamp(division, 0, kDivisionCount - 1))];
    // A tempo outside this range, or not a number, counts as 120. A division of one beat then
    // lasts 0.5 s and gives 2 Hz.
    const double bpm = tempo > 1.0 && tempo < 1000.0 ? tempo : 120.0;
    const double period = double(d.beats) * 60.0 / bpm;
    return float(std::clamp(1.0 / std::max(period, 1e-6), 0.02, 40.0));
}

double responseDb(int type, bool slope24, float res, double cutoffHz, double freqHz, double sampleRate)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double fc = std::clamp(cutoffHz, 20.0, ceilingFor(fs));
    // Both frequencies go through the same tangent that gives runStage its g, so the curve bends
    // near half the sample rate just as the filter does. The upper limit stays short of the
    // tangent's pole.
    const double w = std::tan(kPi * std::clamp(freqHz, 0.01, 0.49999 * fs) / fs) / std::tan(kPi * fc / fs);
    const double m = res < 0.0f ? 1.0 : std::pow(kResonanceSpan, std::min(double(res), 1.0));
    const bool pair = isFourthOrderPair(type, slope24);
    double h = factor(type, w, w / ((pair ? kFourthOrderQ2 : kButterworthQ) * m));
    // At zero resonance the fourth-order pair still gives 0.5412 * 1.3066 = 0.7071, -3 dB at the
    // cut-off. The other types multiply in the same factor twice.
    if (slope24)
        h *= factor(type, w, pair ? w * kFourthOrderK1 : w / (kButterworthQ * m));
    // Deep notches end at -120 dB, not at minus infinity.
    return 20.0 * std::log10(std::max(h, 1e-6));
}

FilterDsp::FilterDsp() : params_(paramTable())
{
    seedLfo(lfo_, kConstructSeed, kConstructCurrent, kConstructPrevious);
    settle();
}

void FilterDsp::setParameter(uint32_t id, float value)
{
    // Only the parameter store changes; the engine picks the value up when the next block calls
    // updateBlock.
    float stored;
    params_.set(id, value, stored);
}

int FilterDsp::envSource() const
{
    const long source = std::lround(params_.get(kEnvSource));
    return source >= 0 && source <= 127 ? int(source) : -1;
}

float FilterDsp::resolvedRateHz() const
{
    return effectiveRateHz(params_.get(kLfoSync) > 0.5f, params_.get(kLfoRate),
                           int(std::lround(params_.get(kLfoDivision))), hostTempo());
}

void FilterDsp::magnitudeResponseDb(float* out, int count, double fLo, double fHi, double cutoffHz) const
{
    if (!out || count <= 0)
        return;
    const double lo = std::max(fLo, 1.0);
    // Keeps the range rising even when the limits are equal or swapped. Points are spaced by
    // ratio: four from 20 to 20000 Hz fall on 20, 200, 2000 and 20000.
    const double hi = std::max(fHi, 1.001 * lo);
    const int type = std::clamp(int(std::lround(params_.get(kType))), 0, 3);
    const bool slope24 = params_.get(kSlope) > 0.5f;
    const float res = params_.get(kResonance) * 0.01f;
    for (int i = 0; i < count; ++i) {
        const double t = count > 1 ? double(i) / double(count - 1) : 0.0;
        out[i] = float(responseDb(type, slope24, res, cutoffHz, lo * std::pow(hi / lo, t), fs_));
    }
}

double FilterDsp::ceilingHz() const
{
    return ceilingFor(fs_);
}

void FilterDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    fs_ = zdpdsp::preparedRate(sampleRate);
    lfo_.prepare(fs_);
    // Seeded after lfo_.prepare, so these values stand whatever that call sets.
    seedLfo(lfo_, kPrepareSeed, kPrepareCurrent, kPreparePrevious);
    settle();
}

void FilterDsp::settle()
{
    const float coef = float(std::exp(-1.0 / std::max(0.02 * fs_, 1.0)));
    for (zdpdsp::Glide* s : smoothers())
        s->coef = coef;
    // The share of the remaining distance covered per control tick, for a 12 ms time constant:
    // about 5.4 % at 48 kHz. The per-sample smoothers above use 20 ms.
    tickCoef_ = 1.0 - std::exp(-double(kTick) / (0.012 * fs_));
    // The targets must be computed before landOnTargets jumps to them.
    updateBlock();
    landOnTargets();
    settleNext_ = true;
}

void FilterDsp::landOnTargets()
{
    for (zdpdsp::Glide* s : smoothers())
        s->settle(s->target);
    lnCutoff_ = targetLnCutoff_;
    res_ = targetRes_;
    lfoAmount_ = targetLfoAmount_;
    envAmount_ = targetEnvAmount_;
    stereo_ = targetStereo_;
    // Comes last, because it derives the filter coefficients from the cut-off and resonance just
    // set.
    clearRunning();
}

void FilterDsp::reset()
{
    // The LFO phase restarts, but its generator state carries on; only prepare seeds it again.
    clearRunning();
    // The first block starts on the values it finds, even those set after
    // this call.
    settleNext_ = true;
}

void FilterDsp::dampingTargets(double& kA, double& kB) const
{
    double q1, q2;
    // Uses the gliding resonance, not its target, so damping moves smoothly. The type and slope
    // must already be current. Damping is 1 / Q: 1.414 without resonance, 0.056 at a Q of 18.
    stageQs(type_, slope24_, float(res_), q1, q2);
    kA = 1.0 / q1;
    kB = 1.0 / q2;
}

void FilterDsp::clearRunning()
{
    lfo_.phase = 0.0f;
    // Makes the very next sample run controlTick, which replaces the zero increments set below.
    tick_ = 0;
    envLevel_ = 0.0f;
    for (int c = 0; c < 2; ++c)
        stageA_[c] = stageB_[c] = Stage{};
    const double f = std::clamp(std::exp(lnCutoff_), 20.0, ceilingHz());
    // Both channels start at the unmodulated cut-off; the first tick ramps away from it.
    g_[0] = g_[1] = std::tan(kPi * f / fs_);
    gInc_[0] = gInc_[1] = 0.0;
    dampingTargets(kA_, kB_);
    kAInc_ = kBInc_ = 0.0;
    for (auto& live : liveCutoff_)
        live.store(float(f), std::memory_order_relaxed);
    liveEnvelope_.store(0.0f, std::memory_order_relaxed);
    liveLfo_.store(0.0f, std::memory_order_relaxed);
}

void FilterDsp::updateBlock()
{
    float p[kParamCount];
    params_.snapshot(p);
    // Type, slope and LFO shape switch at once at the block's start; the continuous values below
    // only set targets.
    type_ = std::clamp(int(std::lround(p[kType])), 0, 3);
    slope24_ = p[kSlope] > 0.5f;
    shape_ = std::clamp(int(std::lround(p[kLfoShape])), 0, 5);

    lfo_.setRate(effectiveRateHz(p[kLfoSync] > 0.5f, p[kLfoRate], int(std::lround(p[kLfoDivision])), hostTempo()));

    // Turns a time in milliseconds into a per-sample step: 10 ms at 48 kHz is 480 samples, a step
    // of about 0.0021. The minimum times prevent a division by zero.
    attackCoef_ = float(1.0 - std::exp(-1.0 / (std::max(double(p[kEnvAttack]), 0.05) * 0.001 * fs_)));
    releaseCoef_ = float(1.0 - std::exp(-1.0 / (std::max(double(p[kEnvRelease]), 1.0) * 0.001 * fs_)));
    sensitivity_ = float(std::pow(10.0, double(p[kEnvSensitivity]) / 20.0));
    envLinear_ = ondrel::zdp::isOn(p[kEnvLinear]);

    mix_.target = std::clamp(p[kMix], 0.0f, 100.0f) * 0.01f;
    outGain_.target = float(std::pow(10.0, double(p[kOutput]) / 20.0));
    const double drive = std::clamp(double(p[kDrive]), 0.0, 24.0);
    const double driveGain = std::pow(10.0, drive / 20.0);
    driveGain_.target = float(driveGain);
    // Takes back half of the drive in decibels: 12 dB gives a gain of 3.98 and a compensation of
    // 0.50.
    driveComp_.target = float(1.0 / std::sqrt(driveGain));
    // Fades the shaper in over the first 3 dB, so that raising drive from zero does not jump; 1.5
    // dB blends half.
    driveBlend_.target = float(std::min(drive / 3.0, 1.0));

    // Gliding on the logarithm makes a sweep move evenly in octaves, not in hertz.
    targetLnCutoff_ = std::log(std::clamp(double(p[kCutoff]), 20.0, 20000.0));
    targetRes_ = double(p[kResonance]) * 0.01;
    targetLfoAmount_ = double(p[kLfoAmount]) * 0.01;
    targetEnvAmount_ = double(p[kEnvAmount]) * 0.01;
    // Degrees become a fraction of an LFO cycle: 90 gives 0.25.
    targetStereo_ = double(p[kLfoStereo]) / 360.0;
}

void FilterDsp::controlTick()
{
    const double a = tickCoef_;
    lnCutoff_ += (targetLnCutoff_ - lnCutoff_) * a;
    res_ += (targetRes_ - res_) * a;
    lfoAmount_ += (targetLfoAmount_ - lfoAmount_) * a;
    envAmount_ += (targetEnvAmount_ - envAmount_) * a;
    stereo_ += (targetStereo_ - stereo_) * a;

    // Advancing first reads the LFO at the end of the coming 32 samples, which is when the ramps
    // arrive there.
    lfo_.advance(kTick);

    float e;
    double span;
    // The two modes scale differently: at an amount of 0.5 and a level of 0.5, the linear one
    // moves 0.5 * 8 * 0.5 = 2 octaves, the decibel one 0.5 * 5 * 0.83 = 2.1. Linear levels may
    // exceed 1 and are held at 4.
    if (envLinear_) {
        e = std::min(envLevel_, 4.0f);
        span = 8.0;
    } else {
        e = envelope01(envLevel_);
        span = 5.0;
    }
    const float envOct = float(envAmount_ * span * double(e));

    const float lfo[2] = {lfoValueAt(lfo_, shape_, 0.0f), lfoValueAt(lfo_, shape_, float(stereo_))};
    const float base = float(std::exp(lnCutoff_));
    for (int c = 0; c < 2; ++c) {
        const float f = modulatedCutoffHz(base, float(double(lfo[c]) * lfoAmount_ * 4.0), envOct, fs_);
        // The ramp starts from where g_ stands now, so rounding left by the previous ramp is
        // absorbed and does not build up.
        gInc_[c] = (std::tan(kPi * double(f) / fs_) - g_[c]) / kTick;
        liveCutoff_[c].store(f, std::memory_order_relaxed);
    }

    double kA, kB;
    dampingTargets(kA, kB);
    kAInc_ = (kA - kA_) / kTick;
    kBInc_ = (kB - kB_) / kTick;

    liveEnvelope_.store(e, std::memory_order_relaxed);
    liveLfo_.store(lfo[0], std::memory_order_relaxed);
}

double FilterDsp::runStage(Stage& s, double x, double g, double k) const
{
    // Solves the feedback loop for the current sample, with no delay in it. The divisor exceeds 1
    // for positive g and k, so it cannot vanish.
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double d = x - s.ic2;
    const double bp = a1 * s.ic1 + g * a1 * d;
    const double lp = s.ic2 + g * bp;
    // Both integrators follow the trapezoidal rule: the new state is twice the output minus the
    // old state.
    s.ic1 = 2.0 * bp - s.ic1;
    s.ic2 = 2.0 * lp - s.ic2;
    switch (type_) {
    case kHighPass:
        return x - k * bp - lp;
    case kBandPass:
        // Scaling by k holds the peak at 1 whatever the Q.
        return k * bp;
    case kNotch:
        return x - k * bp;
    default:
        return lp;
    }
}

double FilterDsp::channelFilter(int c, double x)
{
    const double blend = driveBlend_.current;
    if (blend > 0.0) {
        const double s = driveGain_.current * x;
        const double shaped = s >= 3.0 ? 1.0 : (s <= -3.0 ? -1.0 : s * (s * s + 27.0) / (9.0 * s * s + 27.0));
        x = x * (1.0 - blend) + blend * shaped * driveComp_.current;
    }
    if (slope24_)
        x = runStage(stageA_[c], x, g_[c], kA_);
    return runStage(stageB_[c], x, g_[c], kB_);
}

void FilterDsp::process(const float* inL, const float* inR, float* outL, float* outR, const float* const* sidechain,
                        int frames)
{
    if (!inL || !outL || frames < 1)
        return;
    updateBlock();
    if (settleNext_) {
        // Nothing has run since prepare or reset, so clearing again loses
        // nothing.
        landOnTargets();
        settleNext_ = false;
    }
    const bool stereo = inR && outR;
    // The sidechain counts only when both of its channels are present; otherwise the envelope
    // follows the input.
    const float* scL = sidechain && sidechain[0] && sidechain[1] ? sidechain[0] : nullptr;
    const float* scR = scL ? sidechain[1] : nullptr;

    for (int i = 0; i < frames; ++i) {
        // tick_ carries over between blocks, so control updates stay 32 samples apart whatever the
        // block size.
        if (tick_ == 0)
            controlTick();
        // Both inputs are read before either output is written, so the output may share the
        // input's buffers.
        const float dryL = inL[i];
        const float dryR = stereo ? inR[i] : dryL;

        float x = scL ? std::max(std::fabs(scL[i]), std::fabs(scR[i])) : std::max(std::fabs(dryL), std::fabs(dryR));
        x *= sensitivity_;
        // Rising levels use the attack step and falling ones the release step.
        envLevel_ += (x - envLevel_) * (x > envLevel_ ? attackCoef_ : releaseCoef_);

        // Stepping before filtering brings the coefficients to their targets on the tick's 32nd
        // sample.
        g_[0] += gInc_[0];
        g_[1] += gInc_[1];
        kA_ += kAInc_;
        kB_ += kBInc_;
        for (zdpdsp::Glide* s : smoothers())
            s->step();

        const float mix = mix_.current;
        const float gain = outGain_.current;
        const float wetL = float(channelFilter(0, dryL));
        // Output gain applies to the dry share too, so it still works with the mix at zero.
        outL[i] = (dryL * (1.0f - mix) + wetL * mix) * gain;
        if (stereo) {
            const float wetR = float(channelFilter(1, dryR));
            outR[i] = (dryR * (1.0f - mix) + wetR * mix) * gain;
        }
        tick_ = (tick_ + 1) % kTick;
    }
    blocks_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace zdfl
