/*
 * Runs a stereo tape emulation over blocks cut into runs of at most 32 samples. Each run first
 * emphasises, drives and saturates both channels into their work buffers; a second pass finds one
 * read position per sample, shared by both channels, and takes the buffered signal through delay,
 * age filters, added noise and dry mix. controlStep turns the smoothed parameters into the ramp
 * ends, increments, coefficients and event odds this loop reads. prepare must come first, since it
 * sizes the buffers and ends in reset, which lands all glides. Phases, random state and the
 * position within a control step carry over between blocks.
 */
#include "TapeDsp.h"

#include "bessel.h"
#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdtp {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The shaper's offset adds even harmonics; the constant, tanh(0.015) rounded
// the way the design fixed it, takes the static offset back out.
constexpr float kShaperOffset = 0.015f;
constexpr float kShaperDc = 0.014998875f;

using SincTable = std::array<float, (SincDelay::kRows + 1) * SincDelay::kTaps>;

// Row j holds the taps for a fraction of j/256. The extra last row, for a fraction of 1, is what
// lets read() blend row 255 with its successor without a bounds check.
SincTable buildSincTable()
{
    SincTable table{};
    const double i0Beta = zdpdsp::besselI0(7.0);
    for (int j = 0; j <= SincDelay::kRows; ++j) {
        const double u = double(j) / SincDelay::kRows;
        double taps[SincDelay::kTaps];
        double sum = 0.0;
        for (int k = 0; k < SincDelay::kTaps; ++k) {
            const double x = double(k - 7) - u;
            const double h = std::fabs(x) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            // x runs from -8 to 8, so g stays within about 0.94 and the window is still above zero
            // at the outermost taps.
            const double g = x / 8.5;
            const double window = std::fabs(g) < 1.0 ? zdpdsp::besselI0(7.0 * std::sqrt(1.0 - g * g)) / i0Beta : 0.0;
            taps[k] = h * window;
            sum += taps[k];
        }
        // Dividing by the sum gives a constant input the same gain of 1 at each fraction;
        // otherwise a moving read position would also modulate the level.
        for (int k = 0; k < SincDelay::kTaps; ++k)
            table[size_t(j * SincDelay::kTaps + k)] = float(taps[k] / sum);
    }
    return table;
}

// Gives 1 for n of 1 or less. Powers of two let the ring buffers wrap with a mask: at 48 kHz the
// dry line asks for 1003 samples and gets 1024.
int nextPowerOfTwo(int n)
{
    int size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

float onePoleCoef(double hz, double rate)
{
    const double fs = rate > 0.0 ? rate : 48000.0;
    return float(std::min(0.9999, std::exp(-kTwoPi * hz / fs)));
}

// A single subtraction keeps the phase in [0, 1) only while the increment is between 0 and 1 cycle
// per sample.
void advance(double& phase, double inc)
{
    phase += inc;
    if (phase >= 1.0)
        phase -= 1.0;
}

} // namespace

const float* SincDelay::table()
{
    // A function-local static: built once, safely against a second thread.
    static const SincTable kTable = buildSincTable();
    return kTable.data();
}

// Building the table here spares the first read() that work. The furthest tap lies 8 places behind
// the whole part of the delay, which the 24 extra samples cover.
void SincDelay::prepare(int samples)
{
    table();
    const int size = nextPowerOfTwo(std::max(1, samples + 24));
    buffer_.assign(size_t(size), 0.0f);
    mask_ = size - 1;
    write_ = 0;
}

void SincDelay::reset()
{
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    write_ = 0;
}

float SincDelay::read(double delay) const
{
    // Tap 0 lies i - 7 places behind the newest sample, so a delay of at least 8 keeps all taps on
    // samples already written.
    const double d = std::max(delay, 8.0);
    const int i = int(d);
    // For a delay of 960.3, i is 960 and f is 76.8: rows 76 and 77 are blended with t = 0.8, over
    // the samples 953 to 968 places back.
    const double f = (d - i) * kRows;
    const int r = std::min(int(f), kRows - 1);
    const float t = float(f - r);
    const float* row = table() + r * kTaps;
    const float* next = row + kTaps;
    // Tap k reads the sample i - 7 + k places behind the newest one, which
    // sits one slot before the write index.
    const int newest = write_ - 1;
    float sum = 0.0f;
    for (int k = 0; k < kTaps; ++k) {
        const float tap = row[k] + (next[k] - row[k]) * t;
        // The index can be negative after the write index wraps; the mask brings it back into the
        // buffer because the size is a power of two.
        sum += tap * buffer_[size_t((newest - (i - 7 + k)) & mask_)];
    }
    return sum;
}

// Shapes 64 points of one sine cycle of peak 0.25 and compares the RMS with the sine's own, 0.25 /
// sqrt(2) = 0.1768. At drive 0 the sine enters 12 dB down, and the answer is just under the
// ceiling of 4.
float autoGainFor(float driveGain)
{
    double s[64];
    double mean = 0.0;
    for (int i = 0; i < 64; ++i) {
        const double x = 0.25 * driveGain * std::sin(kTwoPi * (i + 0.5) / 64.0);
        s[i] = std::tanh(x + double(kShaperOffset)) - double(kShaperDc);
        mean += s[i];
    }
    mean /= 64.0;
    double power = 0.0;
    // The mean is left out because the offset shaper makes some DC, which process() filters away
    // before it applies this gain.
    for (double v : s)
        power += (v - mean) * (v - mean);
    const double rms = std::sqrt(power / 64.0);
    if (rms <= 1e-9)
        return 1.0f;
    return float(std::clamp(0.17677669529663687 / rms, 0.05, 4.0));
}

void TapeDsp::Smoother::step()
{
    if (current != target) {
        const float next = zdpdsp::flush(target + coef * (current - target));
        // Float rounding can stall the glide before it arrives: above 128, neighbouring floats are
        // more than 1e-5 apart, so the distance test below might not end it. A step that changes
        // nothing therefore jumps to the target.
        current = next == current ? target : next;
    }
    if (std::fabs(current - target) < 1e-5f)
        current = target;
}

// Call once per sample. highpass() goes through here too, so using both on one object would
// advance its state twice.
float TapeDsp::OnePole::lowpass(float x)
{
    state = zdpdsp::flush(x + coef * (state - x));
    return state;
}

// next() answers before it rotates, so the first value after set() is the sine of this very phase.
// process() advances the stored phase alongside, which keeps the two together until the next
// set().
void TapeDsp::Rotor::set(double phase, double inc)
{
    s = std::sin(kTwoPi * phase);
    c = std::cos(kTwoPi * phase);
    rs = std::sin(kTwoPi * inc);
    rc = std::cos(kTwoPi * inc);
}

TapeDsp::TapeDsp() : params_(paramTable())
{
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        smooth_[id].current = smooth_[id].target = params_.get(id);
}

// Writes only the store. The next controlStep takes the value as a smoother's target, so a change
// begins to glide within 32 samples of processing.
void TapeDsp::setParameter(uint32_t id, float value)
{
    float stored = 0.0f;
    params_.set(id, value, stored);
}

// No buffer depends on maxBlock, because process() slices its input into runs of at most
// kControlStep samples, the size the oversamplers are prepared for.
void TapeDsp::prepare(double sampleRate, int maxBlock)
{
    fs_ = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    maxBlock_ = maxBlock;
    baseDelay_ = int(std::lround(0.02 * fs_));
    for (Channel& c : ch_) {
        c.oversampler.prepare(kControlStep, zdpdsp::Oversampler::Factor::x2);
        // The read position stays within [16, 2L]; the line adds the
        // interpolator's reach behind it.
        c.line.prepare(2 * baseDelay_ + 16);
    }
    oversampleLatency_ = ch_[0].oversampler.latencySamples();
    // The dry path must wait for both the centre of the delay line and the oversampler, or mixing
    // it with the wet path would comb-filter.
    latency_ = baseDelay_ + oversampleLatency_;
    const int drySize = nextPowerOfTwo(latency_ + 2);
    for (Channel& c : ch_)
        c.dry.assign(size_t(drySize), 0.0f);
    dryMask_ = uint32_t(drySize - 1);
    // A time constant of 25 ms counted in control steps: 37.5 steps at 48 kHz, a coefficient of
    // about 0.974. The lower bound of one step serves very low rates.
    const float coef = float(std::exp(-1.0 / std::max(1.0, 0.025 * fs_ / kControlStep)));
    for (Smoother& s : smooth_)
        s.coef = coef;
    reset();
}

void TapeDsp::designFixedFilters()
{
    using namespace zdpdsp;
    const double rate = fs_;
    constexpr double kShelfQ = 0.70710678118654752; // shelf slope 1
    for (Channel& c : ch_) {
        // The two shelves share corner and Q with opposite gains, so treble meets the shaper 5 dB
        // hotter and is lowered again afterwards. Change them together.
        biquadCoeffs(kBiquadHighShelf, 3500.0, 5.0, kShelfQ, rate, c.preEmphasis.coeffs);
        biquadCoeffs(kBiquadHighShelf, 3500.0, -5.0, kShelfQ, rate, c.deEmphasis.coeffs);
        biquadCoeffs(kBiquadHighPass, 1800.0, 0.0, 1.3, rate, c.clickHpBiquad.coeffs);
        biquadCoeffs(kBiquadLowPass, 170.0, 0.0, 3.5, rate, c.thumpLp.coeffs);
        c.dcBlock.coef = onePoleCoef(8.0, rate);
        c.hissHp.coef = onePoleCoef(150.0, rate);
        c.clickHp.coef = onePoleCoef(400.0, rate);
        c.clickLp.coef = onePoleCoef(9000.0, rate);
        c.rumbleLp.coef = onePoleCoef(40.0, rate);
        c.crackleLp.coef = onePoleCoef(700.0, rate);
        c.crackleHp.coef = onePoleCoef(90.0, rate);
    }
}

void TapeDsp::designAgeFilters(float age)
{
    using namespace zdpdsp;
    const double p = std::clamp(double(age) / 100.0, 0.0, 1.0);
    // The corner falls from 20 kHz at age 0 through 8 kHz at 50 to 3.2 kHz at 100. The uses below
    // cap it at 0.45 of the rate, which at 44.1 kHz already bites at age 0.
    const double corner = 20000.0 * std::pow(0.16, p);
    const double highPass = 15.0 + 135.0 * std::sqrt(p);
    const double bumpDb = 3.0 * p;
    const double presenceDb = 6.0 * std::sqrt(p);
    const double smoothCorner = std::min(0.45 * fs_, 1.6 * corner);
    const float smoothCoef = float(std::min(0.9999, std::exp(-kTwoPi * std::max(1.0, smoothCorner) / fs_)));
    for (Channel& c : ch_) {
        biquadCoeffs(kBiquadHighPass, highPass, 0.0, 0.6, fs_, c.ageHp.coeffs);
        biquadCoeffs(kBiquadPeaking, 70.0, bumpDb, 1.1, fs_, c.headBump.coeffs);
        biquadCoeffs(kBiquadPeaking, 1800.0, presenceDb, 0.5, fs_, c.presence.coeffs);
        biquadCoeffs(kBiquadLowPass, std::min(corner, 0.45 * fs_), 0.0, 0.70710678118654752, fs_, c.ageLp.coeffs);
        c.ageSmooth.coef = smoothCoef;
    }
    // 1 bypasses both low-passes, 0 uses them fully. The blend starts to fall near age 1.4 (corner
    // 19.5 kHz) and reaches 0 near age 15.7 (15 kHz).
    ageBlend_ = float(std::clamp((corner - 15000.0) / 4500.0, 0.0, 1.0));
}

void TapeDsp::reset()
{
    designFixedFilters();
    for (Channel& c : ch_) {
        for (zdpdsp::Biquad* b : {&c.preEmphasis, &c.deEmphasis, &c.ageHp, &c.headBump, &c.presence, &c.ageLp,
                                  &c.clickHpBiquad, &c.thumpLp})
            b->reset();
        for (OnePole* o :
             {&c.dcBlock, &c.hissHp, &c.ageSmooth, &c.clickHp, &c.clickLp, &c.rumbleLp, &c.crackleLp, &c.crackleHp})
            o->state = 0.0f;
        c.oversampler.reset();
        c.line.reset();
        std::fill(c.dry.begin(), c.dry.end(), 0.0f);
        c.work.fill(0.0f);
    }
    dryWrite_ = 0;
    position_ = 0;
    phWow_ = 0.0;
    phFlutter_ = 0.0;
    phDrift1_ = 0.3165935277938843;
    phDrift2_ = 0.8757069706916809;
    phA_ = 0.4833001494407654;
    phB_ = 0.005915164947509766;
    // An xorshift state must not be zero, as it would then stay zero for good.
    random_ = 0x183A8B5u;
    tapeSeconds_ = 0.0;
    held_[0] = held_[1] = 0.0f;
    // Must follow the phase seeds and the fixed settings above, since the control step inside
    // reads the phases to set increments, rotors and the dropout level.
    land();
    settleNext_ = true;
}

void TapeDsp::land()
{
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        smooth_[id].current = smooth_[id].target = params_.get(id);
    // The -1 marks both caches as empty, so the control step below recomputes the automatic gain
    // and the age filters.
    cachedDrive_ = -1.0f;
    cachedAge_ = -1.0f;
    motionPrimed_ = false;
    controlStep();
    for (Ramp* r : {&mix_, &output_, &drive_, &autoGain_, &hiss_, &levelMod_})
        r->previous = r->current;
}

float TapeDsp::rndUnit()
{
    uint32_t s = random_;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    random_ = s;
    // The top 24 bits fit a float exactly, so the largest result is 1 - 2^-24; converting all 32
    // bits could round up to 1.
    return float(s >> 8) * (1.0f / 16777216.0f);
}

void TapeDsp::controlStep()
{
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id) {
        smooth_[id].target = params_.get(id);
        smooth_[id].step();
    }
    auto value = [this](ParamId id) { return smooth_[id].current; };

    // Amount scales the wear controls together but leaves mix, output, drift and the two rates
    // alone.
    const float amount = std::clamp(value(kAmount) / 100.0f, 0.0f, 1.0f);
    const float wow = value(kWow) * amount;
    const float flutter = value(kFlutter) * amount;
    const float drive = value(kDrive) * amount;
    const float hiss = value(kHiss) * amount;
    const float dust = value(kDust) * amount;
    const float pops = value(kPops) * amount;
    const float age = value(kAge) * amount;

    for (Ramp* r : {&mix_, &output_, &drive_, &autoGain_, &hiss_, &levelMod_})
        r->previous = r->current;
    mix_.current = std::clamp(value(kMix) / 100.0f, 0.0f, 1.0f);
    output_.current = float(std::pow(10.0, double(value(kOutput)) / 20.0));
    const double driveClamped = std::clamp(double(drive), 0.0, 100.0);
    // Drive 0, 40 and 100 give -12, 0 and +18 dB.
    drive_.current = float(std::pow(10.0, (0.3 * driveClamped - 12.0) / 20.0));
    if (drive != cachedDrive_) {
        cachedDrive_ = drive;
        cachedGain_ = autoGainFor(drive_.current);
    }
    autoGain_.current = cachedGain_;
    // Uniform noise in [-1, 1) has an RMS of 1 / sqrt(3), so the factor sqrt(3) makes the decibel
    // figure an RMS level: -55 dB at hiss 25, -30 dB at 100. Zero is a case of its own, as the
    // formula would leave -80 dB.
    hiss_.current =
        hiss <= 0.0f
            ? 0.0f
            : float(std::sqrt(3.0) * std::pow(10.0, (50.0 * std::sqrt(std::min(1.0, hiss / 100.0)) - 80.0) / 20.0));

    // Wow and flutter: peak speed deviations of 2.4 % w^2 and 1 % f^1.5,
    // their depths in samples held within the 20 ms budget. Drift reshapes
    // the wow's swing, so it too takes at least one wow period to cross.
    constexpr double kWowFull = 0.024, kFlutterFull = 0.01;
    const double w = std::clamp(double(wow) / 100.0, 0.0, 1.0);
    const double f = std::clamp(double(flutter) / 100.0, 0.0, 1.0);
    const double driftTarget = std::clamp(double(value(kDrift)) / 100.0, 0.0, 1.0);
    const double wowSpeed = kWowFull * w * w, wowPeriod = 1.0 / double(value(kWowRate));
    const double flutterSpeed = kFlutterFull * std::pow(f, 1.5), flutterPeriod = 1.0 / double(value(kFlutterRate));
    if (motionPrimed_) {
        const double seconds = kControlStep / fs_;
        wow_.step(wowSpeed, wowPeriod, kWowFull, seconds);
        flutter_.step(flutterSpeed, flutterPeriod, kFlutterFull, seconds);
        drift_ = slew(drift_, driftTarget, seconds / wow_.period);
    } else {
        wow_.settle(wowSpeed, wowPeriod);
        flutter_.settle(flutterSpeed, flutterPeriod);
        drift_ = driftTarget;
    }
    const double d = drift_;
    const double rw = 1.0 / wow_.period;
    const double rf = 1.0 / flutter_.period;
    const double budget = baseDelay_;
    for (Sweep* s : {&wowDepth_, &flutterDepth_, &driftShape_})
        s->previous = s->current;
    // With depths held to 0.42 and 0.2 of the base delay, 403.2 and 192 samples at 48 kHz, the
    // largest shapes in process(), about 1.327 and 1.3, swing the position by some 785 samples,
    // short of the 944 between the centre and the lower limit of 16.
    wowDepth_.current = wow_.depth(fs_, 0.42 * budget);
    flutterDepth_.current = flutter_.depth(fs_, 0.2 * budget);
    driftShape_.current = d;
    if (!motionPrimed_) {
        for (Sweep* s : {&wowDepth_, &flutterDepth_, &driftShape_})
            s->previous = s->current;
        motionPrimed_ = true;
    }
    wowInc_ = rw * (1.0 + 0.3 * d * std::sin(kTwoPi * phDrift1_)) / fs_;
    flutterInc_ = rf * (1.0 + 0.12 * d * std::sin(kTwoPi * phDrift2_)) / fs_;
    incDrift1_ = 0.37 * rw / fs_;
    incDrift2_ = 0.61 * rw / fs_;
    incA_ = 0.23 * rw / fs_;
    incB_ = 1.53 * rw / fs_;
    rotWow_.set(phWow_, wowInc_);
    rotFlutter_.set(phFlutter_, flutterInc_);
    rotDrift1_.set(phDrift1_, incDrift1_);
    rotDrift2_.set(phDrift2_, incDrift2_);
    rotA_.set(phA_, incA_);
    // This rotor turns five times per cycle of phB_. The factor must stay whole, or the sine would
    // jump when phB_ wraps.
    rotB_.set(5.0 * phB_, 5.0 * incB_);

    // The comparison is with the age last designed for, not the previous step's, so a slow glide
    // still adds up to a redesign.
    if (std::fabs(age - cachedAge_) > 0.002f) {
        cachedAge_ = age;
        designAgeFilters(age);
    }

    // Dropouts when the two auxiliary cycles peak together, and a slow wobble.
    const double g = std::clamp(double(age) / 100.0, 0.0, 1.0);
    const double z = (std::sin(kTwoPi * 3.0 * phA_) + std::sin(kTwoPi * 2.0 * phB_)) / 2.0;
    // Only the top of z counts: 0.45 gives 0 and 1 gives 1. Dropouts start above age 35 and reach
    // -14 dB at age 100.
    const double v = std::clamp((z - 0.45) / 0.55, 0.0, 1.0);
    const double drop = g > 0.35 ? -14.0 * std::pow((g - 0.35) / 0.65, 1.5) : 0.0;
    levelMod_.current = float(std::pow(10.0, (drop * v * v + 0.25 * g * std::sin(2.0 * kTwoPi * phDrift2_)) / 20.0));

    const double qd = std::clamp(double(dust) / 100.0, 0.0, 1.0);
    // Odds per sample: dust 25 gives 16.75 events a second, 100 gives 113. Zero needs its own case
    // because the formula starts at 3 a second.
    dustProb_ = qd > 0.0 ? float((3.0 + 110.0 * std::pow(qd, 1.5)) / fs_) : 0.0f;
    const double dustClamped = std::clamp(double(dust), 0.0, 100.0);
    clickAmp_ = float(1.6835017 * std::pow(10.0, (0.34 * dustClamped - 62.0) / 20.0));
    // A one-pole low-pass at corner fc cuts white noise power to about pi fc / rate. The divisors
    // undo this for the 40 Hz and 700 Hz filters, hence 20 and 350 under 2 pi, and must change
    // with those corners.
    if (qd > 0.0) {
        rumbleLevel_ =
            float(std::sqrt(3.0) * std::pow(10.0, (24.0 * qd - 74.0) / 20.0) / std::sqrt(kTwoPi * 20.0 / fs_));
        crackleLevel_ =
            float(std::sqrt(3.0) * std::pow(10.0, (26.0 * qd - 76.0) / 20.0) / std::sqrt(kTwoPi * 350.0 / fs_));
    } else {
        rumbleLevel_ = 0.0f;
        crackleLevel_ = 0.0f;
    }

    const double qp = std::clamp(double(pops) / 100.0, 0.0, 1.0);
    popProb_ = qp > 0.0 ? float((1.5 * qp * qp + 0.05) / fs_) : 0.0f;
    const double popsClamped = std::clamp(double(pops), 0.0, 100.0);
    popAmp_ = float(1.6835017 * std::pow(10.0, (0.26 * popsClamped - 40.0) / 20.0));
}

void TapeDsp::process(const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (inR == nullptr)
        inR = inL;
    float peak[2] = {0.0f, 0.0f};
    float speed = 0.0f;
    double previousD = 0.0;
    const double lo = 16.0;
    const double hi = 2.0 * baseDelay_;
    if (settleNext_) {
        // The first block after prepare or reset starts on the values it
        // finds, even those a host set after that call.
        land();
        settleNext_ = false;
    }

    for (int done = 0; done < n;) {
        if (position_ >= kControlStep) {
            controlStep();
            position_ = 0;
        }
        // A run never crosses a control step, and position_ outlives the block. With blocks of 20,
        // the second block runs 12 samples, takes a control step, then runs 8.
        const int run = std::min(kControlStep - position_, n - done);
        const float* runIn[2] = {inL + done, inR + done};
        for (int c = 0; c < 2; ++c) {
            Channel& chan = ch_[size_t(c)];
            for (int k = 0; k < run; ++k) {
                // t goes from 1/32 to 1, so the last sample of a step lands on the ramp's end and
                // the next step continues from there.
                const float t = float(position_ + k + 1) / kControlStep;
                chan.work[size_t(k)] = chan.preEmphasis.process(runIn[c][k]) * drive_.at(t);
            }
            // Shaping at twice the rate lets the downsampler remove harmonics that would otherwise
            // fold back into the audible band.
            float* high = chan.oversampler.upsample(chan.work.data(), run);
            for (int k = 0; k < 2 * run; ++k)
                high[k] = std::tanh(high[k] + kShaperOffset) - kShaperDc;
            chan.oversampler.downsample(chan.work.data(), run);
        }

        for (int k = 0; k < run; ++k) {
            const int at = done + k;
            const float sw = rotWow_.next();
            const float sf = rotFlutter_.next();
            const float s1 = rotDrift1_.next();
            const float s2 = rotDrift2_.next();
            const float sa = rotA_.next();
            const float sb = rotB_.next();
            advance(phWow_, wowInc_);
            advance(phFlutter_, flutterInc_);
            advance(phDrift1_, incDrift1_);
            advance(phDrift2_, incDrift2_);
            const float t = float(position_ + k + 1) / kControlStep;
            const double d = driftShape_.at(t);
            const double wowShape =
                (1.0 - 0.6 * d) * sw + 0.6 * d * (0.6 * (0.55 * s1 + 0.45 * sa) + 0.7 * sw * (1.0 + 0.35 * s2));
            const double readAt = std::clamp(
                baseDelay_ + wowDepth_.at(t) * wowShape + flutterDepth_.at(t) * sf * (1.0 + 0.3 * d * sb), lo, hi);
            // Percent deviation from nominal speed: a delay that shrinks by 0.01 sample per sample
            // plays 1 % fast. A block's first sample has no predecessor here and counts as
            // nominal.
            if (at > 0)
                speed = float((previousD - readAt) * 100.0);
            previousD = readAt;
            tapeSeconds_ += (1.0 + speed / 100.0) / fs_;
            advance(phA_, incA_);
            advance(phB_, incB_);

            // Random events, always drawn in this order so that a reset
            // replays them exactly.
            const float crackleCommon = crackleLevel_ > 0.0f ? 0.7f * crackleLevel_ * rnd() : 0.0f;
            float click[2] = {0.0f, 0.0f};
            float thumpIn = 0.0f;
            if (dustProb_ > 0.0f && rndUnit() < dustProb_) {
                // Spreads the click by up to 15 dB either way, a factor of about 0.18 to 5.6. Pops
                // below spread by 6 dB.
                float amp = clickAmp_ * float(std::pow(10.0, (rndUnit() - 0.5) * 1.5));
                if (rndUnit() < 0.5f)
                    amp = -amp;
                // Half of the clicks reach both channels, a quarter only the left and a quarter
                // only the right.
                const float route = rndUnit();
                if (route < 0.5f) {
                    click[0] = amp;
                    click[1] = amp * (0.6f + 0.4f * rndUnit());
                } else if (route < 0.75f) {
                    click[0] = amp;
                } else {
                    click[1] = amp;
                }
            }
            if (popProb_ > 0.0f && rndUnit() < popProb_) {
                float g = popAmp_ * float(std::pow(10.0, (rndUnit() - 0.5) * 0.6));
                if (rndUnit() < 0.5f)
                    g = -g;
                click[0] += g;
                click[1] += (0.75f + 0.25f * rndUnit()) * g;
                thumpIn = 0.9f * g;
            }

            const float gain = autoGain_.at(t);
            const float hiss = hiss_.at(t);
            const float level = levelMod_.at(t);
            const float mix = mix_.at(t);
            const float output = output_.at(t);
            const float* in[2] = {inL, inR};
            float* out[2] = {outL, outR};
            for (int c = 0; c < 2; ++c) {
                Channel& chan = ch_[size_t(c)];
                chan.dry[dryWrite_] = in[c][at];
                // The unsigned subtraction may wrap, which the mask absorbs: with 1024 slots, 0 -
                // 1001 lands on slot 23.
                const float dry = chan.dry[(dryWrite_ - uint32_t(latency_)) & dryMask_];

                float tape = chan.dcBlock.highpass(chan.deEmphasis.process(chan.work[size_t(k)])) * gain;
                // Hiss joins before the delay line, so wow, flutter and the age filters act on it;
                // rumble, crackle, clicks and pops are added behind them.
                if (hiss > 0.0f)
                    tape += chan.hissHp.highpass(hiss * rnd());
                chan.line.write(tape);
                tape = chan.line.read(readAt);

                const float y1 = chan.ageHp.process(tape);
                const float y2 = chan.headBump.process(y1);
                const float y3 = chan.presence.process(y2);
                const float y4 = chan.ageLp.process(y3);
                const float s = chan.ageSmooth.lowpass(y4);
                float wet = (s + ageBlend_ * (y3 - s)) * level;

                if (rumbleLevel_ > 0.0f) {
                    wet += chan.rumbleLp.lowpass(rumbleLevel_ * rnd());
                    // A shared and a private part of 0.7 each keep the total power near 1 (0.49 +
                    // 0.49) while the channels are half correlated.
                    const float band = chan.crackleLp.lowpass(0.7f * crackleLevel_ * rnd() + crackleCommon);
                    wet += chan.crackleHp.highpass(band);
                }
                // Runs even without a click, so the filters can ring out after the single-sample
                // impulse.
                wet += chan.clickLp.lowpass(chan.clickHp.highpass(chan.clickHpBiquad.process(click[c])));
                wet += chan.thumpLp.process(thumpIn);

                const float mixed = mix >= 1.0f ? wet : mix <= 0.0f ? dry : dry + (wet - dry) * mix;
                const float y = mixed * output;
                out[c][at] = y;
                peak[c] = std::max(peak[c], std::fabs(y));
            }
            dryWrite_ = (dryWrite_ + 1) & dryMask_;
        }
        position_ += run;
        done += run;
    }

    // The held peak rises at once and falls with a 0.3 s time constant whatever the block length.
    const float decay = float(std::exp(-std::max(1, n) / (0.3 * fs_)));
    for (int c = 0; c < 2; ++c) {
        held_[c] = std::max(held_[c] * decay, peak[c]);
        levelDb_[c].store(held_[c] <= 1e-6f ? -120.0f : 20.0f * std::log10(held_[c]), std::memory_order_relaxed);
    }
    speed_.store(speed, std::memory_order_relaxed);
    tapePos_.store(float(tapeSeconds_), std::memory_order_relaxed);
    // Comes last, with release order: an editor that reads the new count through blockCount() also
    // sees the values stored above.
    blocks_.fetch_add(1, std::memory_order_release);
}

} // namespace zdtp
