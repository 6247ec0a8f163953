/*
 * Runs blocks of stereo audio through gains, channel routing and two optional filters, and meters
 * the result. process copies the parameters, turns them into smoother targets and wanted switch
 * states, then picks one of three loops. runGliding steps the smoothers and the switch fade;
 * runSettled and runMatrix treat the arrived values as constants and meter through measure. The
 * loops must compute the same strip, or the output would jump when process moves between them.
 * prepare has to come first, since it derives the coefficients from the sample rate.
 */
#include "UtilityDsp.h"

#include "correlation.h"
#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zdu {

namespace {

constexpr double kSmoothSeconds = 0.008;
constexpr double kFadeSeconds = 0.0015;
constexpr float kDcHz = 20.0f;
// The fade's depth at which a switch may change without a click.
constexpr float kSwitchDepth = 0.002f;

float polarity(float invert)
{
    return ondrel::zdp::isOn(invert) ? -1.0f : 1.0f;
}

// One first-order high-pass step on x with the one-pole state s. Decaying
// states need no flush: blocks run with flush-to-zero set.
float highPass(float x, float& s, float c)
{
    // Expands to c * s + (1 - c) * x, the recursion runSettled writes out, so both loops can carry
    // on from the same state.
    s = x + c * (s - x);
    return x - s;
}

float peakOf(const float* x, int frames)
{
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

} // namespace

// Turns Pan into an angle from 0 to a quarter circle and takes cosine and sine, so the squares of
// the two gains add up to 2. Pan 50 gives p = 0.5 and an angle of 0.75 * 90 = 67.5 degrees, hence
// left 0.541 and right 1.307.
void balanceGains(float pan, float& left, float& right)
{
    constexpr float kSqrt2 = std::numbers::sqrt2_v<float>;
    const float p = pan * 0.01f;
    const float theta = p < -1.0f ? 0.0f : (std::min(p, 1.0f) * 0.5f + 0.5f) * std::numbers::pi_v<float> * 0.5f;
    left = std::cos(theta) * kSqrt2;
    right = std::sin(theta) * kSqrt2;
    // Centred, the law gives 1 only to float rounding; the strip must be exact.
    if (p == 0.0f)
        left = right = 1.0f;
}

UtilityDsp::UtilityDsp() : params_(paramTable()) {}

void UtilityDsp::prepare(double sampleRate, int /*maxBlock*/)
{
    rate_ = zdpdsp::preparedRate(sampleRate);
    const float smooth = zdpdsp::timeCoef(kSmoothSeconds, rate_);
    for (zdpdsp::Smoother* s : {&input_, &output_, &width_, &left_, &right_, &polarityL_, &polarityR_})
        s->coeff = smooth;
    fade_.coeff = zdpdsp::timeCoef(kFadeSeconds, rate_);
    dcCoef_ = zdpdsp::cornerCoef(kDcHz, rate_);
    // Marks the mono-bass coefficient as stale: no real corner is -1, so the next block works it
    // out for the new rate even if Mono Below has not moved.
    monoBelowFor_ = -1.0f;
    reset();
}

void UtilityDsp::reset()
{
    float v[kParamCount];
    latchValues(v);
    setTargets(v);
    startOn(v);
    // The first block starts on the values it finds, even those set after
    // this call.
    settleNext_ = true;
    dcStateL_ = dcStateR_ = monoStateA_ = monoStateB_ = 0.0f;
    for (int c = 0; c < 2; ++c) {
        inPeak_[c].store(0.0f, std::memory_order_relaxed);
        outPeak_[c].store(0.0f, std::memory_order_relaxed);
    }
    correlationState_ = 1.0f;
    correlation_.store(1.0f, std::memory_order_relaxed);
}

// Takes the switches from v but settles the smoothers on targets already set, so setTargets must
// have run on the same v first.
void UtilityDsp::startOn(const float (&v)[kParamCount])
{
    for (zdpdsp::Smoother* s : {&input_, &output_, &width_, &left_, &right_, &polarityL_, &polarityR_})
        s->settle();
    // Exactly 1, because process compares the fade with 1 to decide whether the strip is settled.
    fade_.current = fade_.target = 1.0f;
    mode_ = channelModeOf(v[kChannel]);
    dcOn_ = ondrel::zdp::isOn(v[kDcFilter]);
    monoBassOn_ = ondrel::zdp::isOn(v[kMonoBass]);
    pending_ = false;
}

void UtilityDsp::setParameter(uint32_t id, float value)
{
    float stored;
    params_.set(id, value, stored);
}

void UtilityDsp::latchValues(float (&v)[kParamCount]) const
{
    // One copy per block: the block then works on a single set of values, whatever the other
    // thread stores meanwhile.
    if (!bypassed()) {
        params_.snapshot(v);
        return;
    }
    const ondrel::zdp::ZdpParamInfo* table = paramTable();
    // The id doubles as the table index, so the table must list its entries in id order.
    for (int id = 0; id < kParamCount; ++id)
        v[id] = table[id].defaultValue;
}

void UtilityDsp::setTargets(const float (&v)[kParamCount])
{
    // The cached values and gains start as matching pairs, Pan 0 with 1 and 1, and 0 dB with 1.
    // Changing one initial value alone would leave a wrong gain until the control moves.
    if (v[kPan] != balancePan_) {
        balancePan_ = v[kPan];
        balanceGains(balancePan_, balanceLeft_, balanceRight_);
    }
    if (v[kInput] != inputDb_) {
        inputDb_ = v[kInput];
        inputGain_ = zdpdsp::dbToGain(inputDb_);
    }
    if (v[kOutput] != outputDb_) {
        outputDb_ = v[kOutput];
        outputGain_ = zdpdsp::dbToGain(outputDb_);
    }
    input_.target = inputGain_;
    output_.target = outputGain_;
    width_.target = v[kWidth] * 0.01f;
    left_.target = balanceLeft_;
    right_.target = balanceRight_;
    polarityL_.target = polarity(v[kInvertL]);
    polarityR_.target = polarity(v[kInvertR]);
}

void UtilityDsp::process(const float* const* in, float* const* out, int frames)
{
    // A refused block returns before anything is touched, so settleNext_ still waits for the first
    // block that has audio.
    if (!in || !out || !in[0] || !in[1] || !out[0] || !out[1] || frames < 1)
        return;
    float v[kParamCount];
    latchValues(v);
    setTargets(v);
    if (v[kMonoBelow] != monoBelowFor_) {
        monoCoef_ = zdpdsp::cornerCoef(v[kMonoBelow], rate_);
        monoBelowFor_ = v[kMonoBelow];
    }
    const int wantedMode = channelModeOf(v[kChannel]);
    const bool wantedDc = ondrel::zdp::isOn(v[kDcFilter]);
    const bool wantedMonoBass = ondrel::zdp::isOn(v[kMonoBass]);
    if (settleNext_) {
        // Nothing has run since prepare or reset: the filter states are
        // still clear, so the switches need no fade.
        startOn(v);
        settleNext_ = false;
    }
    // Once asked for, a switch waits for the bottom of the fade even if the
    // value returns meanwhile.
    if (wantedMode != mode_ || wantedDc != dcOn_ || wantedMonoBass != monoBassOn_)
        pending_ = true;

    BlockSums sums;
    // The settled paths read the smoothers as constants and do not step them, so one left out of
    // this test would freeze short of its target. The fade must be exactly 1 because those paths
    // leave it out of the gain.
    const bool settled = !pending_ && fade_.current == 1.0f && input_.settled() && output_.settled() &&
                         width_.settled() && left_.settled() && right_.settled() && polarityL_.settled() &&
                         polarityR_.settled();
    // The settled paths meter the input after the output is written; in
    // place, that would read the output, so the input's peaks come first.
    const bool inPlace = in[0] == out[0] || in[0] == out[1] || in[1] == out[0] || in[1] == out[1];
    // With a constant trim, scaling the peak once equals the peak of the scaled samples.
    // runGliding needs no such detour: it reads both inputs of a frame before writing that frame.
    const float peakInL = settled && inPlace ? peakOf(in[0], frames) * input_.current : 0.0f;
    const float peakInR = settled && inPlace ? peakOf(in[1], frames) * input_.current : 0.0f;
    if (!settled)
        runGliding(in, out, frames, wantedMode, wantedDc, wantedMonoBass, sums);
    else if (dcOn_)
        monoBassOn_ ? runSettled<true, true>(in, out, frames, sums) : runSettled<true, false>(in, out, frames, sums);
    else if (monoBassOn_)
        runSettled<false, true>(in, out, frames, sums);
    else
        runMatrix(in, out, frames, sums);
    if (settled && inPlace) {
        sums.peakInL = peakInL;
        sums.peakInR = peakInR;
    }

    inPeak_[0].store(sums.peakInL, std::memory_order_relaxed);
    inPeak_[1].store(sums.peakInR, std::memory_order_relaxed);
    outPeak_[0].store(sums.peakOutL, std::memory_order_relaxed);
    outPeak_[1].store(sums.peakOutR, std::memory_order_relaxed);
    // From 1, two blocks correlating at -1 bring this to 0.5 and then 0.125, so its speed in
    // seconds depends on the block size.
    correlationState_ += (zdpdsp::blockCorrelation(sums.lr, sums.ll, sums.rr) - correlationState_) * 0.25f;
    correlation_.store(correlationState_, std::memory_order_relaxed);
}

void UtilityDsp::runGliding(const float* const* in, float* const* out, int frames, int wantedMode, bool wantedDc,
                            bool wantedMonoBass, BlockSums& sums)
{
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    for (int i = 0; i < frames; ++i) {
        for (zdpdsp::Smoother* s : {&input_, &output_, &width_, &left_, &right_, &polarityL_, &polarityR_})
            s->step();
        // Chosen per sample, so the fade turns upwards on the sample after the switch, within the
        // same block if frames remain.
        fade_.target = pending_ ? 0.0f : 1.0f;
        fade_.step();
        // The wanted states are this block's, so a control moved again while the fade fell lands
        // on its latest value.
        if (pending_ && fade_.current < kSwitchDepth) {
            mode_ = wantedMode;
            dcOn_ = wantedDc;
            monoBassOn_ = wantedMonoBass;
            // A filter that was off may hold states from when it last ran. Clearing them here
            // hides its start-up under a gain below 0.002.
            dcStateL_ = dcStateR_ = monoStateA_ = monoStateB_ = 0.0f;
            pending_ = false;
        }

        float l = inL[i] * input_.current;
        float r = inR[i] * input_.current;
        sums.peakInL = std::max(sums.peakInL, std::fabs(l));
        sums.peakInR = std::max(sums.peakInR, std::fabs(r));
        if (dcOn_) {
            l = highPass(l, dcStateL_, dcCoef_);
            r = highPass(r, dcStateR_, dcCoef_);
        }
        l *= polarityL_.current;
        r *= polarityR_.current;

        float a = l, b = r;
        // settledMidSide holds the same routing as coefficients, so a mode changed here must
        // change there too. With l = 0.8 and r = 0.2, side only gives a = 0.3 and b = -0.3, so mid
        // becomes 0 and side 0.3.
        switch (mode_) {
        case kMono:
            a = b = (l + r) * 0.5f;
            break;
        case kSwap:
            a = r;
            b = l;
            break;
        case kLeftOnly:
            b = l;
            break;
        case kRightOnly:
            a = r;
            break;
        case kSideOnly:
            a = (l - r) * 0.5f;
            b = -a;
            break;
        default:
            break;
        }

        const float mid = (a + b) * 0.5f;
        float side = (a - b) * 0.5f * width_.current;
        // The filter touches the side alone: low frequencies lose their left-right difference
        // while the mid passes unchanged.
        if (monoBassOn_)
            side = highPass(highPass(side, monoStateA_, monoCoef_), monoStateB_, monoCoef_);

        const float g = output_.current * fade_.current;
        const float yl = (mid + side) * left_.current * g;
        const float yr = (mid - side) * right_.current * g;
        outL[i] = yl;
        outR[i] = yr;
        sums.add(yl, yr);
    }
}

UtilityDsp::MidSide UtilityDsp::settledMidSide() const
{
    // Mid and side of the channel pair the mode makes, in terms of the
    // channels before polarity.
    MidSide k;
    switch (mode_) {
    case kMono:
        k = {0.5f, 0.5f, 0.0f, 0.0f};
        break;
    case kSwap:
        // Swapped, a = r and b = l, so mid is (l + r) / 2 and side is (r - l) / 2.
        k = {0.5f, 0.5f, -0.5f, 0.5f};
        break;
    case kLeftOnly:
        k = {1.0f, 0.0f, 0.0f, 0.0f};
        break;
    case kRightOnly:
        k = {0.0f, 1.0f, 0.0f, 0.0f};
        break;
    case kSideOnly:
        k = {0.0f, 0.0f, 0.5f, -0.5f};
        break;
    default:
        k = {0.5f, 0.5f, 0.5f, -0.5f};
        break;
    }
    const float w = width_.current;
    // Polarity belongs to the input channels, so it scales the left and right terms; with the
    // channels swapped, an inverted left comes out inverted on the right. Width scales the side
    // terms alone.
    k.midL *= polarityL_.current;
    k.midR *= polarityR_.current;
    k.sideL *= w * polarityL_.current;
    k.sideR *= w * polarityR_.current;
    return k;
}

// The filter choices are template arguments, so the loop carries no run-time test for them.
// process sends the case with neither filter to runMatrix.
template <bool Dc, bool MonoBass>
void UtilityDsp::runSettled(const float* const* in, float* const* out, int frames, BlockSums& sums)
{
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    const float gain = input_.current;
    const float gl = left_.current * output_.current;
    const float gr = right_.current * output_.current;
    const MidSide k = settledMidSide();
    // Without the mono bass the whole strip is one matrix after the filters.
    const float ll = (k.midL + k.sideL) * gl, lr = (k.midR + k.sideR) * gl;
    const float rl = (k.midL - k.sideL) * gr, rr = (k.midR - k.sideR) * gr;
    const float dc = dcCoef_, dcIn = 1.0f - dcCoef_;
    const float mono = monoCoef_, monoIn = 1.0f - monoCoef_;
    // The recursions alone here, their states in registers across the
    // output stores; the meters read the block afterwards, four at a time.
    float sL = dcStateL_, sR = dcStateR_, a = monoStateA_, b = monoStateB_;
    for (int i = 0; i < frames; ++i) {
        // Both inputs are read before either output is written, which lets in and out share
        // buffers, even crossed.
        float l = inL[i] * gain;
        float r = inR[i] * gain;
        if constexpr (Dc) {
            sL = dc * sL + dcIn * l;
            sR = dc * sR + dcIn * r;
            l -= sL;
            r -= sR;
        }
        if constexpr (MonoBass) {
            // The side needs filtering on its own here, so mid and side stay apart until the
            // output instead of going through the merged matrix.
            const float mid = k.midL * l + k.midR * r;
            const float side = k.sideL * l + k.sideR * r;
            a = mono * a + monoIn * side;
            const float h = side - a;
            b = mono * b + monoIn * h;
            const float s = h - b;
            outL[i] = (mid + s) * gl;
            outR[i] = (mid - s) * gr;
        } else {
            outL[i] = ll * l + lr * r;
            outR[i] = rl * l + rr * r;
        }
    }
    dcStateL_ = sL;
    dcStateR_ = sR;
    monoStateA_ = a;
    monoStateB_ = b;
    measure(in, out, frames, gain, sums);
}

void UtilityDsp::measure(const float* const* in, const float* const* out, int frames, float gain, BlockSums& sums)
{
    const auto magnitude = [](Lanes x) { return x < 0.0f ? -x : x; };
    const auto larger = [](Lanes x, Lanes y) { return x > y ? x : y; };
    Lanes inL = {}, inR = {}, outL = {}, outR = {};
    // The products in double: a float square overflows above about 1.8e19.
    Wide lr4 = {}, ll4 = {}, rr4 = {};
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        Lanes xl, xr, yl, yr;
        // memcpy loads four floats without asking for 16-byte alignment, which the caller's
        // buffers need not have.
        std::memcpy(&xl, in[0] + i, sizeof xl);
        std::memcpy(&xr, in[1] + i, sizeof xr);
        std::memcpy(&yl, out[0] + i, sizeof yl);
        std::memcpy(&yr, out[1] + i, sizeof yr);
        inL = larger(inL, magnitude(xl));
        inR = larger(inR, magnitude(xr));
        outL = larger(outL, magnitude(yl));
        outR = larger(outR, magnitude(yr));
        const Wide wl = __builtin_convertvector(yl, Wide);
        const Wide wr = __builtin_convertvector(yr, Wide);
        lr4 += wl * wr;
        ll4 += wl * wl;
        rr4 += wr * wr;
    }
    for (int lane = 0; lane < 4; ++lane) {
        sums.lr += lr4[lane];
        sums.ll += ll4[lane];
        sums.rr += rr4[lane];
    }
    for (int lane = 0; lane < 4; ++lane) {
        // The trim is positive, so the largest input stays the largest.
        sums.peakInL = std::max(sums.peakInL, inL[lane] * gain);
        sums.peakInR = std::max(sums.peakInR, inR[lane] * gain);
        sums.peakOutL = std::max(sums.peakOutL, outL[lane]);
        sums.peakOutR = std::max(sums.peakOutR, outR[lane]);
    }
    for (; i < frames; ++i) {
        sums.peakInL = std::max(sums.peakInL, std::fabs(in[0][i]) * gain);
        sums.peakInR = std::max(sums.peakInR, std::fabs(in[1][i]) * gain);
        sums.add(out[0][i], out[1][i]);
    }
}

void UtilityDsp::runMatrix(const float* const* in, float* const* out, int frames, BlockSums& sums)
{
    const float gain = input_.current;
    const float gl = left_.current * output_.current;
    const float gr = right_.current * output_.current;
    const MidSide k = settledMidSide();
    // Adding a scalar to a zero vector copies it into the four lanes. The trim can join the matrix
    // because no filter stands between them. Stereo at width 0.5 with unit gains gives 0.75 for ll
    // and rr and 0.25 for lr and rl; at width 1 the cross terms are 0.
    const Lanes ll = Lanes{} + (k.midL + k.sideL) * gl * gain, lr = Lanes{} + (k.midR + k.sideR) * gl * gain;
    const Lanes rl = Lanes{} + (k.midL - k.sideL) * gr * gain, rr = Lanes{} + (k.midR - k.sideR) * gr * gain;
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        Lanes xl, xr;
        std::memcpy(&xl, in[0] + i, sizeof xl);
        std::memcpy(&xr, in[1] + i, sizeof xr);
        const Lanes yl = ll * xl + lr * xr;
        const Lanes yr = rl * xl + rr * xr;
        std::memcpy(out[0] + i, &yl, sizeof yl);
        std::memcpy(out[1] + i, &yr, sizeof yr);
    }
    // The four lanes of a coefficient are equal, so lane 0 serves the up to three frames left
    // over.
    for (; i < frames; ++i) {
        const float xl = in[0][i], xr = in[1][i];
        out[0][i] = ll[0] * xl + lr[0] * xr;
        out[1][i] = rl[0] * xl + rr[0] * xr;
    }
    measure(in, out, frames, gain, sums);
}

} // namespace zdu
