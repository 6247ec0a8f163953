/*
 * Runs a swept all-pass chain with feedback on one or two channels, and works out the phase and
 * notch figures that describe such a chain. Each process call turns the stored parameters into
 * targets and a phase increment; sub-block steps then aim the stage coefficients along the sweep,
 * and per-sample glides feed runChannel, whose output is blended with the dry input. A new sample
 * rate needs prepare first, since it sets the glide constants and the rate that the increment is
 * divided by.
 */
#include "PhaserDsp.h"

#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace zdph {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMinBreakHz = 30.0, kMaxBreakHz = 12000.0;
constexpr float kMinRateHz = 0.02f, kMaxRateHz = 10.0f;
constexpr double kCoefSeconds = 0.003, kLevelSeconds = 0.02;
// Centre, depth and spread glide sub-block by sub-block over this time.
constexpr double kSweepSeconds = 0.02;

// Zero, negative, infinite and NaN rates become 48000, so divisions by the result stay finite; NaN
// fails the first comparison.
double usableRate(double sampleRate)
{
    return sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
}

template <typename T> T frac(T x)
{
    return x - std::floor(x);
}

// The phase in radians of one stage with coefficient a at w radians/sample.
double stagePhase(double a, double w)
{
    const std::complex<double> e = std::polar(1.0, -w);
    const std::complex<double> den = 1.0 + a * e;
    if (std::norm(den) < 1e-300)
        return 0.0;
    // One stage turns from 0 towards -180 degrees, within what arg can express. The arg of a whole
    // chain's response would wrap, so cascadePhaseDeg multiplies this angle instead.
    return std::arg((a + e) / den);
}

double clampedW(double freqHz, double fs)
{
    return 2.0 * kPi * std::min(0.5 * fs, std::min(0.49999 * fs, std::max(0.0, freqHz))) / fs;
}

} // namespace

double allpassCoefficient(double breakHz, double sampleRate)
{
    const double fs = usableRate(sampleRate);
    // The 0.49 fs limit keeps the tangent short of its pole at fs / 2. A break of 12000 Hz at
    // 48000 Hz gives t = 1 and a = 0.
    const double f = breakHz < 5.0 ? 5.0 : std::min(breakHz, 0.49 * fs);
    const double t = std::tan(kPi * f / fs);
    return (t - 1.0) / (t + 1.0);
}

// With centre 1000 Hz, depth 0.5, spread 180 and phase 0.25, the left sine is 1 and gives 2000 Hz;
// the right channel reads phase 0.75, where the sine is -1, and gives 500 Hz.
void cornerFrequencies(float centreHz, float depth, float spreadDeg, float phase, float& leftHz, float& rightHz)
{
    const double c = std::clamp(double(centreHz), kMinBreakHz, kMaxBreakHz);
    const double d2 = 2.0 * std::clamp(double(depth), 0.0, 1.0);
    const float s = std::clamp(spreadDeg, 0.0f, 180.0f) / 360.0f;
    const auto at = [&](float p) {
        return float(std::clamp(c * std::exp2(d2 * std::sin(2.0 * kPi * double(p))), kMinBreakHz, kMaxBreakHz));
    };
    leftHz = at(phase);
    rightHz = at(frac(phase + s));
}

double cascadePhaseDeg(int stages, double breakHz, double freqHz, double sampleRate)
{
    const double fs = usableRate(sampleRate);
    const double angle = stagePhase(allpassCoefficient(breakHz, fs), clampedW(freqHz, fs));
    return angle * double(stages < 2 ? 1 : stages) * 180.0 / kPi;
}

// `out` needs room for the returned count, which a call with null supplies. Four stages give two
// notches, at chain phases of -180 and -540 degrees, so -45 and -135 per stage. An odd count
// rounds down: five stages also give two.
int notchFrequencies(int stages, double breakHz, double sampleRate, float* out)
{
    const double fs = usableRate(sampleRate);
    const int n = stages < 3 ? 2 : stages;
    const int count = std::min(n / 2, 6);
    if (!out)
        return count;
    for (int k = 1; k <= count; ++k) {
        // The chain's phase falls monotonically with frequency, so bisection
        // finds the one crossing of the target.
        const double target = -double(2 * k - 1) * 180.0;
        double lo = 1.0, hi = 0.999999 * fs / 2.0;
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            if (cascadePhaseDeg(n, breakHz, mid, fs) > target)
                lo = mid;
            else
                hi = mid;
        }
        out[k - 1] = float(0.5 * (lo + hi));
    }
    return count;
}

float notchResidual(float mix)
{
    if (mix < 0.0f)
        return 1.0f;
    return std::fabs(1.0f - 2.0f * std::min(mix, 1.0f));
}

void PhaserDsp::Smoothed::step()
{
    if (current == target)
        return;
    const float y = target + (current - target) * coef;
    // Close to the target a step can round to no change at all; landing on the target then ends
    // the glide instead of stalling short of it. A coef of 1 is exempt, as it means holding still.
    current = y == current && coef < 1.0f ? target : y;
}

PhaserDsp::PhaserDsp() : params_(paramTable()) {}

void PhaserDsp::setParameter(uint32_t id, float value)
{
    float stored;
    params_.set(id, value, stored);
}

float PhaserDsp::feedbackTarget() const
{
    // With each stage coefficient inside -1 .. 1, this limit keeps the loop's denominator in
    // runChannel at 0.05 or more.
    return std::clamp(params_.get(kFeedback) * 0.01f, -0.95f, 0.95f);
}

float PhaserDsp::mixTarget() const
{
    return std::clamp(params_.get(kMix), 0.0f, 100.0f) * 0.01f;
}

float PhaserDsp::gainTarget() const
{
    return float(std::pow(10.0, 0.05 * double(params_.get(kOutput))));
}

void PhaserDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    fs_ = zdpdsp::preparedRate(sampleRate);
    clockRate_ = fs_;

    coefL_.coef = coefR_.coef = zdpdsp::timeCoef(kCoefSeconds, fs_);
    feedback_.coef = mix_.coef = gain_.coef = zdpdsp::timeCoef(kLevelSeconds, fs_);
    // These glides step once per sub-block, so their time constant is computed at the sub-block
    // rate: 1500 steps a second at 48000 Hz.
    octaves_.coef = depth_.coef = spread_.coef = zdpdsp::timeCoef(kSweepSeconds, fs_ / kSubBlock);
    reset();
    // Targets have to be derived before settleOnTargets can snap to them, and reset has to come
    // first so the coefficients are aimed at phase 0.
    updateBlock();
    settleOnTargets();
}

void PhaserDsp::reset()
{
    clearChains();
    phase_ = 0.0;
    subFrame_ = 0;
    published_.store(0.0f, std::memory_order_relaxed);
    // The first block starts on the values it finds, even those set after
    // this call.
    settleNext_ = true;
}

void PhaserDsp::settleOnTargets()
{
    for (Smoothed* s : {&feedback_, &mix_, &gain_, &octaves_, &depth_, &spread_})
        s->snap(s->target);
    // Reads the current values of the sweep glides, so it must follow their snap.
    aimAt(float(phase_));
    coefL_.snap(coefL_.target);
    coefR_.snap(coefR_.target);
}

void PhaserDsp::clearChains()
{
    for (Stage* chain : {left_, right_})
        for (int l = 0; l < kMaxStages; ++l)
            chain[l].xPrev = chain[l].yPrev = 0.0;
}

float PhaserDsp::resolvedRateHz() const
{
    if (params_.get(kSync) > 0.5f) {
        const double stored = hostTempo();
        const double tempo = stored > 1.0 && stored < 1000.0 ? stored : 120.0;
        const auto division = size_t(std::clamp(std::lroundf(params_.get(kDivision)), 0L, long(kDivisionCount - 1)));
        // Four beats at 120 BPM last 2 s, which makes a sweep of 0.5 Hz.
        const double seconds = double(divisionTable()[division].beats) * 60.0 / tempo;
        return std::clamp(float(1.0 / std::max(seconds, 1e-6)), kMinRateHz, kMaxRateHz);
    }
    return std::clamp(params_.get(kRate), kMinRateHz, kMaxRateHz);
}

void PhaserDsp::updateBlock()
{
    active_ = stageCountFor(params_.get(kStages));
    feedback_.target = feedbackTarget();
    mix_.target = mixTarget();
    gain_.target = gainTarget();
    octaves_.target = octavesTarget();
    depth_.target = depthTarget();
    spread_.target = spreadTarget();
    increment_ = double(std::max(0.0f, resolvedRateHz())) / clockRate_;
}

float PhaserDsp::octavesTarget() const
{
    // Gliding in octaves moves the centre by equal ratios: halfway from 500 to 2000 Hz is 1000 Hz.
    return float(std::log2(std::clamp(double(params_.get(kCentre)), kMinBreakHz, kMaxBreakHz)));
}

float PhaserDsp::depthTarget() const
{
    return std::clamp(params_.get(kDepth) * 0.01f, 0.0f, 1.0f);
}

float PhaserDsp::spreadTarget() const
{
    return std::clamp(params_.get(kSpread), 0.0f, 180.0f);
}

void PhaserDsp::aimAt(float phase)
{
    float leftHz, rightHz;
    cornerFrequencies(std::exp2(octaves_.current), depth_.current, spread_.current, phase, leftHz, rightHz);
    coefL_.target = float(allpassCoefficient(leftHz, fs_));
    coefR_.target = float(allpassCoefficient(rightHz, fs_));
}

void PhaserDsp::startSubBlock()
{
    // The sweep is evaluated where the modulator will be at the end of this
    // sub-block, and the 3 ms glide carries the coefficients there.
    octaves_.step();
    depth_.step();
    spread_.step();
    aimAt(float(frac(phase_ + double(kSubBlock) * increment_)));
}

float PhaserDsp::runChannel(Stage* chain, int n, double a, float feedback, float x)
{
    // The chain's output for input u is a^n u + S, S gathered from the stage
    // states; with u = x + F y the loop closes without a sample of delay.
    double s = 0.0;
    // Each stage multiplies what reaches it by a and adds its own stored part, so the sum builds
    // up from the first stage on. Two stages give S = s1 * a + s2.
    for (int l = 0; l < n; ++l)
        s = s * a + (chain[l].xPrev - a * chain[l].yPrev);
    double g = 1.0;
    for (int l = 0; l < n; ++l)
        g *= a;
    const double den = 1.0 - double(feedback) * g;
    // Solving y = g (x + F y) + S for y gives (g x + S) / (1 - F g). If the denominator nearly
    // vanishes, the division is left out so the output cannot blow up.
    const double predicted = std::fabs(den) < 1e-6 ? g * x + s : (g * x + s) / den;
    float in = float(double(x) + double(feedback) * predicted);
    double y = 0.0;
    for (int l = 0; l < n; ++l) {
        Stage& st = chain[l];
        y = a * double(in) + st.xPrev - a * st.yPrev;
        st.xPrev = double(in);
        st.yPrev = y;
        in = float(y);
    }
    return float(y);
}

void PhaserDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (!inL || !outL || frames < 1)
        return;
    updateBlock();
    if (settleNext_) {
        // Must follow updateBlock, so that the glides land on this block's targets and not on
        // older ones.
        settleOnTargets();
        settleNext_ = false;
    }
    const bool stereo = inR && outR;
    const int n = active_;
    for (int i = 0; i < frames; ++i) {
        // Sub-blocks count from prepare, so every host block size gives the
        // same samples.
        if (subFrame_ == 0)
            startSubBlock();
        if (++subFrame_ == kSubBlock)
            subFrame_ = 0;
        coefL_.step();
        coefR_.step();
        feedback_.step();
        mix_.step();
        gain_.step();
        phase_ += increment_;
        if (phase_ >= 1.0)
            phase_ = frac(phase_);

        const float xL = inL[i];
        // Both inputs are read before either output is written, so an output buffer may share
        // memory with an input.
        const float xR = stereo ? inR[i] : xL;
        const float dry = 1.0f - mix_.current;
        const float wL = runChannel(left_, n, double(coefL_.current), feedback_.current, xL);
        outL[i] = gain_.current * (xL * dry + wL * mix_.current);
        if (stereo) {
            const float wR = runChannel(right_, n, double(coefR_.current), feedback_.current, xR);
            outR[i] = gain_.current * (xR * dry + wR * mix_.current);
        }
    }
    published_.store(float(phase_), std::memory_order_relaxed);
}

} // namespace zdph
