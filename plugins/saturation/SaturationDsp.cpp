/*
 * Turns input into saturated output through a fixed relay of shared buffers. process() takes in
 * the parameters once per call through updateBlock(), then cuts the block into pieces for
 * runChunk(). That first writes the drive, bias and Focus plan both sides share, then sends each
 * side through wetPath() and mixes the result with a delayed dry copy, so smoothers and ring
 * position advance once per piece, not once per side. settle() relies on targets that
 * updateBlock() has set. HarmonicAnalyser plays a sine through an engine of its own and measures
 * what comes out.
 */
#include "SaturationDsp.h"

#include "dynamics.h"
#include "tanh_approx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace zdsa {
namespace {

using Factor = zdpdsp::Oversampler::Factor;

// Turns Bias in percent into an offset at the curve's input: 100 becomes 0.7 and -50 becomes
// -0.35.
constexpr float kBiasScale = 0.01f * 0.7f;
constexpr double kFocusCorner = 800.0;
constexpr double kDcCorner = 15.0;
constexpr double kSmoothSeconds = 0.02;
constexpr int kGainPoints = 64;
// Wraps an index into Channel::dry, so it must stay that array's size minus one, and the size a
// power of two. The longest delay has to remain below 64 samples.
constexpr int kDryMask = 63;

// One cycle of a half-scale sine, the auto-gain measurement's signal.
std::array<float, kGainPoints> makeGainProbe()
{
    std::array<float, kGainPoints> r{};
    for (int k = 0; k < kGainPoints; ++k)
        r[size_t(k)] = float(0.5 * std::sin(2.0 * std::numbers::pi * k / kGainPoints));
    return r;
}

const std::array<float, kGainPoints> kGainProbe = makeGainProbe();

int roundIndex(float v)
{
    return int(std::lround(v));
}

// An index outside 0..2 lands on the nearer end, so prepare() can pass its rounded value
// unclamped.
Factor factorFor(int o)
{
    return o == 1 ? Factor::x2 : (o < 1 ? Factor::x1 : Factor::x4);
}

using zdpdsp::Float4;
using zdpdsp::Uint4;

// Joins the magnitude bits of one operand to the sign bit of the other. With 1.0 as the sign
// source it gives the absolute value, which is how Tape and Diode fold the input before the knee
// and unfold it afterwards.
Float4 withSignOf(Float4 magnitude, Float4 x)
{
    constexpr uint32_t kSign = 0x80000000u;
    return (Float4)(((Uint4)magnitude & ~kSign) | ((Uint4)x & kSign));
}

Float4 splat(float v)
{
    return Float4{v, v, v, v};
}

// The four curves, four samples at a time; one sample runs the same lanes.
template <int C> inline Float4 curve(Float4 x)
{
    if constexpr (C == kTube) {
        return zdpdsp::tanhApprox(x);
    } else if constexpr (C == kTape) {
        // Straight up to 0.5, then a tanh knee that starts there with slope 1 and approaches 1, so
        // there is no corner at the join. At a = 1 the knee gives about 0.88.
        const Float4 a = withSignOf(x, splat(1.0f));
        const Float4 knee = 0.5f + 0.5f * zdpdsp::tanhApprox(2.0f * (a - 0.5f));
        return a <= 0.5f ? x : withSignOf(knee, x);
    } else if constexpr (C == kTransformer) {
        // The cubic peaks at x = 1 with 1 - 1/3 = 2/3 and would fall again beyond it, so both ends
        // are held at that height.
        const Float4 cubic = x - x * x * x / 3.0f;
        const Float4 upper = x >= 1.0f ? splat(2.0f / 3.0f) : cubic;
        return x <= -1.0f ? splat(-2.0f / 3.0f) : upper;
    } else {
        const Float4 a = withSignOf(x, splat(1.0f));
        // The knee meets both neighbours: at a = 1/3, t is 1 and (3 - 1) / 6 = 1/3 continues the
        // straight part; at a = 2/3, t is 0 and the result is the ceiling of 0.5.
        const Float4 t = 2.0f - 3.0f * a;
        const Float4 knee = a >= 2.0f / 3.0f ? splat(0.5f) : (3.0f - t * t) / 6.0f;
        return a < 1.0f / 3.0f ? x : withSignOf(knee, x);
    }
}

template <int C> inline float curve(float x)
{
    return curve<C>(splat(x))[0];
}

} // namespace

float shapeSample(float x, int character)
{
    switch (character) {
    case kTube:
        return curve<kTube>(x);
    case kTape:
        return curve<kTape>(x);
    case kTransformer:
        return curve<kTransformer>(x);
    default:
        return curve<kDiode>(x);
    }
}

// The mean is taken out before the root, so an offset from an asymmetric curve does not count as
// loudness. With Tape, drive 1 and bias 0 the probe never passes 0.5, the curve leaves it alone
// and the gain is 1.
float shaperRmsGain(float drive, int character, float biasPercent)
{
    const float d = std::clamp(biasPercent, -100.0f, 100.0f) * kBiasScale;
    const float f = shapeSample(d, character);
    double sum = 0.0, sumSq = 0.0, rSq = 0.0;
    for (float r : kGainProbe) {
        const double u = double(shapeSample(drive * r + d, character) - f);
        sum += u;
        sumSq += u * u;
        rSq += double(r) * r;
    }
    const double rms = std::sqrt(rSq / kGainPoints);
    if (rms <= 1e-12)
        return 1.0f;
    const double mean = sum / kGainPoints;
    return float(std::sqrt(std::max(0.0, sumSq / kGainPoints - mean * mean)) / rms);
}

float autoGainFor(float drive, int character, float biasPercent)
{
    const float g = shaperRmsGain(drive, character, biasPercent);
    // The negated comparison also catches NaN. A vanishing gain gets the same 8 that the clamp
    // below would give; otherwise a gain of 4 yields 0.25, and one of 0.1 yields 10, held at 8.
    if (!(g > 1e-6f))
        return 8.0f;
    return std::clamp(1.0f / g, 0.05f, 8.0f);
}

int latencyForOversample(float oversample)
{
    // The integer part of (v + 0.5), as the host's readout rounds.
    const int k = int(std::floor(oversample + 0.5f));
    // A value of 0.5 already counts as 2x and 1.5 as 4x; larger values stay at 4x.
    return k >= 1 ? zdpdsp::Oversampler::latencyFor(factorFor(std::min(k, 2))) : 0;
}

FocusShelves focusShelves(float focusDb, double sampleRate)
{
    // Slope-1 shelves: the cookbook's Q of 1/sqrt(2).
    const double q = std::numbers::sqrt2 / 2.0;
    const double corner = std::min(kFocusCorner, 0.49 * sampleRate);
    FocusShelves s;
    // The pair after the curve repeats this one with opposite gains at the same corner and Q, so
    // each shelf cancels its partner: at Focus 6 the lows drop by 6 dB here and regain 6 dB there.
    // Changing corner or Q on one side alone would leave a tilt in the output.
    zdpdsp::biquadCoeffs(zdpdsp::kBiquadLowShelf, corner, -focusDb, q, sampleRate, s.preLow);
    zdpdsp::biquadCoeffs(zdpdsp::kBiquadHighShelf, corner, focusDb, q, sampleRate, s.preHigh);
    zdpdsp::biquadCoeffs(zdpdsp::kBiquadLowShelf, corner, focusDb, q, sampleRate, s.postLow);
    zdpdsp::biquadCoeffs(zdpdsp::kBiquadHighShelf, corner, -focusDb, q, sampleRate, s.postHigh);
    return s;
}

void SaturationDsp::Channel::clear()
{
    preLow.reset();
    preHigh.reset();
    postLow.reset();
    postHigh.reset();
    oversampler.reset();
    dcState = 0.0f;
    dry.fill(0.0f);
}

SaturationDsp::SaturationDsp() : params_(paramTable()) {}

// Only the store changes here; the engine takes the value up in the next updateBlock().
void SaturationDsp::setParameter(uint32_t id, float value)
{
    float stored;
    params_.set(id, value, stored);
}

void SaturationDsp::prepare(double sampleRate, int maxBlock)
{
    fs_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    blockSize_ = std::max(1, maxBlock);
    const int o = roundIndex(params_.get(kOversample));
    for (Channel& c : channels_)
        c.oversampler.prepare(blockSize_, factorFor(o));
    // Coefficient of the one-pole average in wetPath(), about 0.998 at 48 kHz. The cap keeps it
    // below 1 at extreme rates.
    dcCoef_ = float(std::min(0.9999, std::exp(-2.0 * std::numbers::pi * kDcCorner / fs_)));
    oversampleIndex_ = std::clamp(o, 0, 2);
    const float coef = float(std::exp(-1.0 / std::max(1.0, kSmoothSeconds * fs_)));
    for (zdpdsp::Glide* g : {&drive_, &bias_, &mix_, &output_, &autoGain_})
        g->coef = coef;
    // focus_ steps once per grid step, not once per frame, so its time is counted in grid steps:
    // 960 frames at 48 kHz become 30.
    focus_.coef = float(std::exp(-1.0 / std::max(1.0, kSmoothSeconds * fs_ / kFocusGrid)));
    // NaN differs from every value, so the next planFocus() designs the shelves again. A new rate
    // needs that even when Focus has not moved.
    shelfFocus_ = NAN;
    const float drive = zdpdsp::dbToGain(params_.get(kDrive));
    drive_.settle(drive);
    bias_.settle(params_.get(kBias) * kBiasScale);
    mix_.settle(params_.get(kMix) * 0.01f);
    output_.settle(zdpdsp::dbToGain(params_.get(kOutput)));
    autoGain_.settle(autoGainFor(drive, roundIndex(params_.get(kCharacter)), params_.get(kBias)));
    focus_.settle(std::clamp(params_.get(kFocus), -12.0f, 12.0f));
    for (std::vector<float>* b : {&driveAt_, &biasAt_, &shapedBias_, &work_, &wetL_, &wetR_})
        b->assign(size_t(blockSize_), 0.0f);
    // Sized for the worst split, a piece that opens with the last frame of one grid step and
    // closes one frame into another. 34 frames can split as 1 + 32 + 1, and 34 / 32 + 2 is exactly
    // those three runs.
    focusRuns_.assign(size_t(blockSize_ / kFocusGrid + 2), FocusRun{});
    reset();
    updateBlock();
}

void SaturationDsp::reset()
{
    for (Channel& c : channels_)
        c.clear();
    dryAt_ = 0;
    // With no frames left, the very next frame opens a grid step and can bring a new design.
    focusCountdown_ = 0;
    settleNext_ = true;
}

void SaturationDsp::updateBlock()
{
    character_ = std::clamp(roundIndex(params_.get(kCharacter)), 0, kCharacterCount - 1);
    const int o = std::clamp(roundIndex(params_.get(kOversample)), 0, 2);
    if (o != oversampleIndex_) {
        oversampleIndex_ = o;
        // A new factor clears that side's histories; the dry delay follows
        // the new latency at once, a short step that a factor change allows.
        for (Channel& c : channels_)
            c.oversampler.setFactor(factorFor(o));
    }
    const float bias = params_.get(kBias);
    drive_.target = zdpdsp::dbToGain(params_.get(kDrive));
    bias_.target = std::clamp(bias, -100.0f, 100.0f) * kBiasScale;
    mix_.target = std::clamp(params_.get(kMix), 0.0f, 100.0f) * 0.01f;
    output_.target = zdpdsp::dbToGain(params_.get(kOutput));
    // The gain is worked out from the targets, not from the gliding values, so autoGain_ heads for
    // its final value while drive and bias are still on their way.
    if (drive_.target != gainDrive_ || bias != gainBias_ || character_ != gainCharacter_) {
        gainDrive_ = drive_.target;
        gainBias_ = bias;
        gainCharacter_ = character_;
        autoGain_.target = autoGainFor(drive_.target, character_, bias);
    }

    focus_.target = std::clamp(params_.get(kFocus), -12.0f, 12.0f);
}

void SaturationDsp::settle()
{
    for (zdpdsp::Glide* g : {&drive_, &bias_, &mix_, &output_, &autoGain_, &focus_})
        g->settle(g->target);
}

// The grid runs on across pieces and blocks through focusCountdown_. With 12 frames left and n =
// 50 the runs start at 0, 12 and 44, and 26 frames stay open for the next piece. The first of them
// keeps the design already in shelves_.
void SaturationDsp::planFocus(int n)
{
    focusRunCount_ = 0;
    for (int at = 0; at < n;) {
        if (focusCountdown_ == 0) {
            focusCountdown_ = kFocusGrid;
            focus_.step();
            if (focus_.current != shelfFocus_) {
                shelfFocus_ = focus_.current;
                shelves_ = focusShelves(shelfFocus_, fs_);
            }
        }
        FocusRun& run = focusRuns_[size_t(focusRunCount_++)];
        run.start = at;
        // At Focus 0 each shelf is flat (its zeros sit on its poles), so
        // skipping them changes no sample beyond double rounding.
        run.tilted = shelfFocus_ != 0.0f;
        // Each run holds a copy because shelves_ may be redesigned later in the same piece, while
        // the plan is replayed before and after the curve and for each side.
        run.shelves = shelves_;
        const int length = std::min(focusCountdown_, n - at);
        focusCountdown_ -= length;
        at += length;
    }
}

namespace {

// A skipped flat shelf's state follows its input as running it would, so
// the shelf can come back in without a step.
void follow(zdpdsp::Biquad& b, const float* x, int from, int to)
{
    // The history reaches back two samples, so earlier ones can be passed over; a run of one frame
    // shifts it by one.
    for (int i = std::max(from, to - 2); i < to; ++i) {
        b.x2 = b.x1;
        b.x1 = x[i];
        b.y2 = b.y1;
        b.y1 = x[i];
    }
}

} // namespace

void SaturationDsp::preShelves(Channel& c, const float* in, int n)
{
    for (int r = 0; r < focusRunCount_; ++r) {
        const FocusRun& run = focusRuns_[size_t(r)];
        const int end = r + 1 < focusRunCount_ ? focusRuns_[size_t(r + 1)].start : n;
        if (run.tilted) {
            // Only the coefficients are swapped; the filter's history carries over from the run
            // before, which a gliding Focus needs to stay smooth.
            c.preLow.coeffs = run.shelves.preLow;
            c.preHigh.coeffs = run.shelves.preHigh;
            for (int i = run.start; i < end; ++i)
                work_[size_t(i)] = c.preHigh.process(c.preLow.process(in[i])) * driveAt_[size_t(i)];
        } else {
            for (int i = run.start; i < end; ++i)
                work_[size_t(i)] = in[i] * driveAt_[size_t(i)];
            follow(c.preLow, in, run.start, end);
            follow(c.preHigh, in, run.start, end);
        }
    }
}

void SaturationDsp::postShelves(Channel& c, float* wet, int n)
{
    for (int r = 0; r < focusRunCount_; ++r) {
        const FocusRun& run = focusRuns_[size_t(r)];
        const int end = r + 1 < focusRunCount_ ? focusRuns_[size_t(r + 1)].start : n;
        if (run.tilted) {
            c.postLow.coeffs = run.shelves.postLow;
            c.postHigh.coeffs = run.shelves.postHigh;
            for (int i = run.start; i < end; ++i)
                wet[i] = c.postHigh.process(c.postLow.process(wet[i]));
        } else {
            follow(c.postLow, wet, run.start, end);
            follow(c.postHigh, wet, run.start, end);
        }
    }
}

void SaturationDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames <= 0)
        return;
    if (!inR)
        inR = inL;
    if (work_.empty()) {
        std::fill(outL, outL + frames, 0.0f);
        if (outR)
            std::fill(outR, outR + frames, 0.0f);
        return;
    }
    // Done once per call, so all pieces share the same targets: 1200 frames with a piece size of
    // 512 run as 512, 512 and 176.
    updateBlock();
    if (settleNext_) {
        // The first block after prepare or reset starts on the values it
        // finds, even those a host set after that call.
        settle();
        settleNext_ = false;
    }
    for (int at = 0; at < frames; at += blockSize_) {
        const int n = std::min(blockSize_, frames - at);
        runChunk(inL + at, inR + at, outL + at, outR ? outR + at : nullptr, n);
    }
}

template <int Character> void SaturationDsp::shape(float* x, int n, int ratio) const
{
    // Four high-rate samples at a time, each with its own frame's bias; the
    // ratio is 1, 2 or 4, so a sample's frame is a shift away.
    const int shift = ratio >= 4 ? 2 : ratio - 1;
    const int total = n * ratio;
    int k = 0;
    // At rest the first entry of both arrays stands for every frame. This loop uses up the full
    // groups of four, so the next one finds none.
    if (biasResting_) {
        const Float4 bias = splat(biasAt_[0]);
        const Float4 shapedBias = splat(shapedBias_[0]);
        for (; k + 4 <= total; k += 4) {
            Float4 v;
            std::memcpy(&v, x + k, sizeof v);
            v = curve<Character>(v + bias) - shapedBias;
            std::memcpy(x + k, &v, sizeof v);
        }
    }
    for (; k + 4 <= total; k += 4) {
        Float4 bias;
        Float4 shapedBias;
        for (int lane = 0; lane < 4; ++lane) {
            // At 2x, samples 4 to 7 belong to frames 2, 2, 3 and 3; at 4x they all belong to frame
            // 1.
            const auto frame = size_t((k + lane) >> shift);
            bias[lane] = biasAt_[frame];
            shapedBias[lane] = shapedBias_[frame];
        }
        Float4 v;
        std::memcpy(&v, x + k, sizeof v);
        v = curve<Character>(v + bias) - shapedBias;
        std::memcpy(x + k, &v, sizeof v);
    }
    // Takes the one to three samples left over: 3 frames at 2x make 6 samples and leave 2. At 4x
    // the total is a multiple of four and nothing remains.
    for (; k < total; ++k) {
        const auto frame = size_t(k >> shift);
        x[k] = curve<Character>(x[k] + biasAt_[frame]) - shapedBias_[frame];
    }
}

void SaturationDsp::wetPath(Channel& c, const float* in, float* wet, int n)
{
    preShelves(c, in, n);
    float* high = c.oversampler.upsample(work_.data(), n);
    const int ratio = int(c.oversampler.currentFactor());
    switch (character_) {
    case kTube:
        shape<kTube>(high, n, ratio);
        break;
    case kTape:
        shape<kTape>(high, n, ratio);
        break;
    case kTransformer:
        shape<kTransformer>(high, n, ratio);
        break;
    default:
        shape<kDiode>(high, n, ratio);
        break;
    }
    c.oversampler.downsample(wet, n);
    // Tracks the slow average of the wet signal and subtracts it. shape() has already removed the
    // offset at rest; this takes out the one an asymmetric curve adds while a signal plays. The
    // state is kept per side between pieces, so the average does not start over.
    float state = c.dcState;
    for (int i = 0; i < n; ++i) {
        const float x = wet[i];
        state = zdpdsp::flush(x + (state - x) * dcCoef_);
        wet[i] = x - state;
    }
    c.dcState = state;
    postShelves(c, wet, n);
}

// Drive and bias advance before either side runs, the other gains in the final loop, so left and
// right get the same smoothed values. Bias counts as resting only if it stood at its target before
// the first step; one that arrives midway is treated as moving until the next piece.
void SaturationDsp::runChunk(const float* inL, const float* inR, float* outL, float* outR, int n)
{
    // A resting bias has one curve value for the whole piece.
    const bool biasResting = bias_.current == bias_.target;
    biasResting_ = biasResting;
    for (int i = 0; i < n; ++i) {
        drive_.step();
        bias_.step();
        driveAt_[size_t(i)] = drive_.current;
        biasAt_[size_t(i)] = bias_.current;
    }
    if (biasResting)
        std::fill_n(shapedBias_.begin(), n, shapeSample(bias_.current, character_));
    else
        for (int i = 0; i < n; ++i)
            shapedBias_[size_t(i)] = shapeSample(biasAt_[size_t(i)], character_);
    planFocus(n);
    const bool stereo = outR != nullptr;
    wetPath(channels_[0], inL, wetL_.data(), n);
    if (stereo)
        wetPath(channels_[1], inR, wetR_.data(), n);

    const int delay = channels_[0].oversampler.latencySamples();
    Channel& left = channels_[0];
    Channel& right = channels_[1];
    int at = dryAt_;
    for (int i = 0; i < n; ++i) {
        autoGain_.step();
        mix_.step();
        output_.step();
        const float g = autoGain_.current, k = mix_.current, v = output_.current;
        // The mask wraps a negative index: position 10 with a delay of 48 gives -38, which becomes
        // 26. The new sample is stored before the read, so a delay of 0 returns it at once.
        const int read = (at - delay) & kDryMask;
        left.dry[size_t(at)] = inL[i];
        const float dryL = left.dry[size_t(read)];
        const float wetL = wetL_[size_t(i)];
        outL[i] = (dryL * (1.0f - k) + wetL * g * k) * v;
        if (stereo) {
            right.dry[size_t(at)] = inR[i];
            outR[i] = v * (right.dry[size_t(read)] * (1.0f - k) + k * g * wetR_[size_t(i)]);
        }
        at = (at + 1) & kDryMask;
    }
    dryAt_ = at;
}

void HarmonicAnalyser::prepare(double sampleRate)
{
    fs_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    dsp_.prepare(fs_, kFrame);
    probe_.assign(kFrame, 0.0f);
    output_.assign(kFrame, 0.0f);
    // Whole cycles let the frame repeat without a jump, and the twelfth harmonic falls on bin
    // 1020, just under the 1024 of half the rate.
    for (int i = 0; i < kFrame; ++i)
        probe_[size_t(i)] = float(0.5 * std::sin(2.0 * std::numbers::pi * kProbeCycles * i / kFrame));
}

namespace {

// The amplitude of bin b of a frame, by the Goertzel recursion.
double goertzelAmplitude(const std::vector<float>& y, int bin)
{
    const double w = 2.0 * std::numbers::pi * bin / double(y.size());
    const double c = std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : y) {
        const double s = v + 2.0 * c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double re = s1 - c * s2, im = std::sin(w) * s2;
    // Scaled so that a sine of amplitude A with a whole number of cycles in the frame returns A.
    return 2.0 * std::sqrt(re * re + im * im) / double(y.size());
}

} // namespace

void HarmonicAnalyser::analyse(const float* params, HarmonicProfile& out)
{
    out = HarmonicProfile{};
    if (!params || probe_.empty())
        return;
    const ondrel::zdp::ZdpParamInfo* table = paramTable();
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        dsp_.setParameter(id, std::clamp(params[id], table[id].minValue, table[id].maxValue));
    dsp_.reset();
    dsp_.updateBlock();
    dsp_.settle();
    // Each run overwrites output_, so only the third is measured. The 4096 samples before it carry
    // the engine past its latency and the start of its filters.
    for (int run = 0; run < 3; ++run)
        dsp_.process(probe_.data(), nullptr, output_.data(), nullptr, kFrame);

    double mean = 0.0;
    for (float v : output_)
        mean += v;
    mean /= kFrame;
    double variance = 0.0;
    for (float v : output_)
        variance += (v - mean) * (v - mean);
    variance /= kFrame;
    const double a1 = goertzelAmplitude(output_, kProbeCycles);
    const double ref = 20.0 * std::log10(std::max(a1, 1e-12));
    // The probe's amplitude of 0.5 is -6.02 dB, so a fundamental that comes out at 0.5 reads 0 dB.
    out.fundamentalDb = float(ref + 6.020599913279624);
    // A sine of amplitude a carries the power a * a / 2. Summed over the harmonics, this is what
    // gets subtracted from the variance, which already leaves out any constant offset.
    double harmonicPower = a1 * a1 / 2.0;
    for (int k = 2; k <= 12; ++k) {
        const double a = goertzelAmplitude(output_, kProbeCycles * k);
        out.harmonicDb[k] = float(20.0 * std::log10(std::max(a, 1e-12)) - ref);
        harmonicPower += a * a / 2.0;
    }
    // Rounding can lift the harmonic sum slightly above the variance, hence the floor at zero; the
    // second floor keeps the logarithm finite.
    const double residue = std::max(0.0, variance - harmonicPower);
    out.residueDb = float(10.0 * std::log10(std::max(residue, 1e-14)) - ref);
}

} // namespace zdsa
