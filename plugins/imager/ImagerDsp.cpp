/*
 * Changes stereo width by working on mid and side instead of left and right. Each block first
 * turns the stored parameters into targets, then runs in short control steps: the side is split
 * into three bands and scaled by their widths, mid and side are rotated, and balance and output
 * gain follow. Gains glide per sample and filter edges per control step. When metering is on,
 * correlation readings and a ring of scope samples are published through relaxed atomics. Call
 * prepare before process, since it sets the glide coefficients for the host's rate.
 */
#include "ImagerDsp.h"

#include "ImagerGeometry.h"
#include "correlation.h"
#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace zdim {

namespace {

constexpr double kGlideSeconds = 0.02;
// The high edge stays at least this factor above the low edge.
constexpr double kEdgeRatio = 1.5;
constexpr double kLowestEdge = 10.0;
constexpr double kEdgeLimitOfRate = 0.45;
constexpr double kStartLowX = 250.0;
constexpr double kStartHighX = 2800.0;

using Lanes = float __attribute__((vector_size(16)));
using Wide = double __attribute__((vector_size(32)));

void startCrossover(zdpdsp::Crossover& crossover)
{
    crossover.sampleRate = 48000.0;
    crossover.lowFrequency = kStartLowX;
    crossover.highFrequency = kStartHighX;
    crossover.applyFrequencies();
}

} // namespace

// Samples are widened to double before they are multiplied, and memcpy loads them because the
// pointers need not be aligned to 16 bytes. Frames left after the last full four go through add,
// so 10 frames make two vector steps and two single adds.
void ImagerDsp::addPairs(Correlation& meter, const float* left, const float* right, int frames)
{
    Wide lr = {}, ll = {}, rr = {};
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        Lanes l4, r4;
        std::memcpy(&l4, left + i, sizeof l4);
        std::memcpy(&r4, right + i, sizeof r4);
        const Wide l = __builtin_convertvector(l4, Wide);
        const Wide r = __builtin_convertvector(r4, Wide);
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    for (int lane = 0; lane < 4; ++lane) {
        meter.lr += lr[lane];
        meter.ll += ll[lane];
        meter.rr += rr[lane];
    }
    for (; i < frames; ++i)
        meter.add(left[i], right[i]);
}

// Feeds the output and band meters and returns whether a group of kMeterDecimation frames was
// closed. The bands are measured on group means, which cuts the filter work, and an open group is
// carried over in heldMid_, heldSide_ and held_. With 3 frames held, a block of 6 closes that
// group with its first frame, forms one whole group and leaves one frame held.
bool ImagerDsp::meterOutput(const float* outL, const float* outR, int frames)
{
    addPairs(meters_[kOutputMeter], outL, outR, frames);
    // The means of each group's mid and side, split a batch at a time.
    constexpr int kBatch = 64;
    PairedSplit::Pair groups[kBatch];
    PairedSplit::Pair bands[kBatch][3];
    int count = 0;
    double lr[3] = {}, ll[3] = {}, rr[3] = {};
    const auto splitGroups = [&] {
        outSplit_.split(groups, bands, count);
        for (int g = 0; g < count; ++g)
            for (int k = 0; k < 3; ++k) {
                const float lk = float(bands[g][k][0] + bands[g][k][1]);
                const float rk = float(bands[g][k][0] - bands[g][k][1]);
                lr[k] += double(lk) * rk;
                ll[k] += double(lk) * lk;
                rr[k] += double(rk) * rk;
            }
        count = 0;
    };
    // A group's sums of L + R and L - R, whose eighths are the means of its
    // mid and side.
    const auto add = [&](float sum, float difference) {
        // Four frames of left 1 and right 0 give sums of 4 and 4, so mid and side are 0.5 each;
        // their sum and difference are left 1 and right 0 again.
        groups[count++] = PairedSplit::Pair{sum * 0.125f, difference * 0.125f};
        if (count == kBatch)
            splitGroups();
    };
    float sum = heldMid_;
    float difference = heldSide_;
    int held = held_;
    bool stepped = false;
    int i = 0;
    // The group the last block left open, then whole groups four frames a
    // step, then what is left for the next block.
    for (; held > 0 && i < frames; ++i) {
        sum += outL[i] + outR[i];
        difference += outL[i] - outR[i];
        if (++held == kMeterDecimation) {
            add(sum, difference);
            sum = difference = 0.0f;
            held = 0;
            stepped = true;
        }
    }
    for (; i + kMeterDecimation <= frames; i += kMeterDecimation) {
        Lanes l, r;
        std::memcpy(&l, outL + i, sizeof l);
        std::memcpy(&r, outR + i, sizeof r);
        const Lanes m = l + r;
        const Lanes d = l - r;
        add((m[0] + m[1]) + (m[2] + m[3]), (d[0] + d[1]) + (d[2] + d[3]));
        stepped = true;
    }
    for (; i < frames; ++i, ++held) {
        sum += outL[i] + outR[i];
        difference += outL[i] - outR[i];
    }
    // Flushes a batch that is not full, so the groups closed in this block count in its readings.
    splitGroups();
    heldMid_ = sum;
    heldSide_ = difference;
    held_ = held;
    for (int k = 0; k < 3; ++k) {
        Correlation& meter = meters_[size_t(kLowMeter + k)];
        meter.lr += lr[k];
        meter.ll += ll[k];
        meter.rr += rr[k];
    }
    return stepped;
}

// Moves the smoothed reading a fixed fraction towards the correlation of the sums gathered since
// the last call, then empties them. The step is taken per call, so a meter should be finished once
// per block.
float ImagerDsp::Correlation::finish()
{
    smoothed += (zdpdsp::blockCorrelation(lr, ll, rr) - smoothed) * kCorrelationStep;
    lr = ll = rr = 0.0;
    return smoothed;
}

void ImagerDsp::Correlation::clear()
{
    lr = ll = rr = 0.0;
    smoothed = 1.0f;
}

ImagerDsp::ImagerDsp() : params_(paramTable())
{
    startCrossover(side_);
    meterEdges_.sampleRate = 48000.0 / kMeterDecimation;
    meterEdges_.lowFrequency = kStartLowX;
    meterEdges_.highFrequency = kStartHighX;
    meterEdges_.applyFrequencies();
    outSplit_.design(meterEdges_);
}

// The order matters: the rates come first because placeEdges limits the edges by them, and
// updateBlock must fill edgesHz_ before settleOnTargets copies it. A rate of zero or less falls
// back to 48000.
void ImagerDsp::prepare(double sampleRate, int /*maxBlockSize*/)
{
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    side_.sampleRate = sampleRate_;
    meterEdges_.sampleRate = sampleRate_ / kMeterDecimation;
    meterEdges_.applyFrequencies();
    const float coefficient = zdpdsp::Smoother::coefficientFor(kGlideSeconds, sampleRate_);
    for (zdpdsp::Smoother& glide : glides_) {
        glide.coeff = coefficient;
        glide.target = 1.0f;
    }
    glides_[kSinGlide].target = 0.0f;
    glides_[kMonoGlide].target = 0.0f;
    for (zdpdsp::Smoother& glide : glides_)
        glide.settle();
    const float stepCoefficient = zdpdsp::Smoother::coefficientFor(kGlideSeconds, sampleRate_ / kControlStep);
    // These glides step once per kControlStep frames, so their coefficient is worked out for that
    // lower rate; with the per-sample one they would take far longer than the gains.
    for (zdpdsp::Smoother* edge : {&lowEdge_, &highEdge_, &monoEdge_})
        edge->coeff = stepCoefficient;
    // Mono Below is designed anew for the new rate.
    monoRunning_ = false;
    reset();
    updateBlock();
    // The crossover starts on the stored edges, Mono Below at once.
    settleOnTargets();
}

void ImagerDsp::reset()
{
    clearFilters();
    clearMeters();
    // The first block starts on the values it finds, even those set after
    // this call.
    settleNext_ = true;
}

// Ends the gain and band edge glides at once and designs the path for the final edges. It relies
// on an earlier updateBlock for the targets and edgesHz_. monoEdge_ is left alone, as updateBlock
// settles it when Mono Below starts.
void ImagerDsp::settleOnTargets()
{
    for (zdpdsp::Smoother& glide : glides_)
        glide.settle();
    lowEdge_.settle();
    highEdge_.settle();
    side_.lowFrequency = edgesHz_.low;
    side_.highFrequency = edgesHz_.high;
    side_.applyFrequencies();
    path_.design(side_);
}

void ImagerDsp::clearFilters()
{
    controlPhase_ = 0;
    path_.reset();
    outSplit_.reset();
    heldMid_ = heldSide_ = 0.0f;
    held_ = 0;
    monoA_.reset();
    monoB_.reset();
}

void ImagerDsp::clearMeters()
{
    for (Correlation& meter : meters_)
        meter.clear();
    readings_.output.store(1.0f, std::memory_order_relaxed);
    readings_.input.store(1.0f, std::memory_order_relaxed);
    for (auto& band : readings_.bands)
        band.store(1.0f, std::memory_order_relaxed);
    for (int i = 0; i < kScopeSize; ++i) {
        scopeLeft_[size_t(i)].store(0.0f, std::memory_order_relaxed);
        scopeRight_[size_t(i)].store(0.0f, std::memory_order_relaxed);
    }
    scopeWriteCount_.store(0, std::memory_order_relaxed);
}

void ImagerDsp::setParameter(uint32_t id, float value)
{
    float stored;
    // The value is only stored here; updateBlock picks it up at the start of the next block.
    params_.set(id, value, stored);
}

float ImagerDsp::getParameter(uint32_t id) const
{
    return params_.get(id);
}

// Places both edges for the given crossover's own rate, so the band meters' lower rate brings a
// lower ceiling. At 48000 the limit is 21600, and a low edge of 3000 with a high edge of 2800
// becomes 3000 and 4500. The limit has the last word: close to it the edges can lie nearer than
// kEdgeRatio, or meet.
ImagerDsp::Edges ImagerDsp::placeEdges(const zdpdsp::Crossover& crossover) const
{
    const double limit = crossover.sampleRate > 0.0 ? kEdgeLimitOfRate * crossover.sampleRate : 21600.0;
    const double lowX = params_.get(kLowX);
    const double low = lowX < kLowestEdge ? kLowestEdge : std::min(limit, lowX);
    const double wanted = std::max(kEdgeRatio * low, double(params_.get(kHighX)));
    const double high = wanted < kLowestEdge ? kLowestEdge : std::min(limit, wanted);
    return {low, high};
}

// The glides run in log2 of the frequency, so the midpoint between 250 and 1000 is 500. Once
// settled, the exact target is returned: going through a float logarithm and back could miss it
// slightly, and glideFrequencies compares for equality.
double ImagerDsp::frequencyOf(const zdpdsp::Smoother& glide, double targetHz)
{
    return glide.settled() ? targetHz : std::exp2(double(glide.current));
}

// Two equal Butterworth high-pass sections in series make a fourth-order Linkwitz-Riley filter, 6
// dB down at the corner. Only the coefficients change, so a running filter keeps its state. The
// sections are passed in because process works on local copies, which overwrite the members when
// the block ends.
void ImagerDsp::designMonoBelow(zdpdsp::Biquad& monoA, zdpdsp::Biquad& monoB)
{
    monoFrequency_ = frequencyOf(monoEdge_, monoBelowHz_);
    zdpdsp::biquadCoeffs(zdpdsp::kBiquadHighPass, monoFrequency_, 0.0, std::numbers::sqrt2 / 2.0, sampleRate_,
                         monoA.coeffs);
    monoB.coeffs = monoA.coeffs;
}

void ImagerDsp::glideFrequencies(zdpdsp::Biquad& monoA, zdpdsp::Biquad& monoB)
{
    lowEdge_.step();
    highEdge_.step();
    const double low = frequencyOf(lowEdge_, edgesHz_.low);
    const double high = frequencyOf(highEdge_, edgesHz_.high);
    if (low != side_.lowFrequency || high != side_.highFrequency) {
        side_.lowFrequency = low;
        side_.highFrequency = high;
        side_.applyFrequencies();
        path_.design(side_);
    }
    if (!monoRunning_)
        return;
    monoEdge_.step();
    if (frequencyOf(monoEdge_, monoBelowHz_) != monoFrequency_)
        designMonoBelow(monoA, monoB);
}

// Reads the parameters once per block and sets targets for the audio loop to move towards. It must
// run before process copies glides_, monoA_ and monoB_, or its changes would be overwritten when
// the copies are stored back.
void ImagerDsp::updateBlock()
{
    const uint32_t widthIds[3] = {kLowWidth, kMidWidth, kHighWidth};
    for (int band = 0; band < 3; ++band)
        glides_[size_t(kLowGlide + band)].target = std::clamp(params_.get(widthIds[band]), 0.0f, 200.0f) * 0.01f;

    const float theta = rotationRadians(params_.get(kRotation));
    glides_[kSinGlide].target = std::sin(theta);
    glides_[kCosGlide].target = std::cos(theta);

    const float balance = params_.get(kBalance);
    // Balance lowers one channel and leaves the other at 1: -50 gives c = -0.5, so the right gain
    // is 0.5.
    const float c = balance < -100.0f ? -1.0f : std::min(balance, 100.0f) * 0.01f;
    glides_[kLeftGlide].target = c > 0.0f ? 1.0f - c : 1.0f;
    glides_[kRightGlide].target = c < 0.0f ? 1.0f + c : 1.0f;
    glides_[kOutGlide].target = zdpdsp::dbToGain(params_.get(kOutput));

    // The audio path's edges glide there; the band meters' switch at once.
    const Edges edges = placeEdges(side_);
    edgesHz_ = edges;
    lowEdge_.target = float(std::log2(edges.low));
    highEdge_.target = float(std::log2(edges.high));
    const Edges metered = placeEdges(meterEdges_);
    if (metered.low != meterEdges_.lowFrequency || metered.high != meterEdges_.highFrequency) {
        meterEdges_.lowFrequency = metered.low;
        meterEdges_.highFrequency = metered.high;
        meterEdges_.applyFrequencies();
    }
    outSplit_.design(meterEdges_);
    readings_.lowX.store(float(edges.low), std::memory_order_relaxed);
    readings_.highX.store(float(edges.high), std::memory_order_relaxed);

    const float monoBelow = params_.get(kMonoBelow);
    const bool monoOn = monoBelow > kMonoBelowOff;
    glides_[kMonoGlide].target = monoOn ? 1.0f : 0.0f;
    // While Mono Below is off the last frequency is kept, so the fade-out runs at the old corner.
    if (monoOn) {
        monoBelowHz_ = monoBelow;
        monoEdge_.target = std::log2(monoBelow);
        if (!monoRunning_) {
            // Switched on: the sections start cold at the new frequency and
            // fade in, so nothing of an old setting is heard.
            monoEdge_.settle();
            designMonoBelow(monoA_, monoB_);
            monoA_.reset();
            monoB_.reset();
            monoRunning_ = true;
        }
    }
}

// A null inR or outR makes the whole block mono: the left input serves as both channels and only
// outL is written.
void ImagerDsp::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    if (frames <= 0 || !inL || !outL)
        return;
    updateBlock();
    if (settleNext_) {
        settleOnTargets();
        settleNext_ = false;
    }
    const bool stereo = inR && outR;
    // Taken after updateBlock, which may just have started the sections, and then valid for the
    // whole block.
    const bool monoBelow = monoRunning_;
    const bool metering = metering_.load(std::memory_order_relaxed);
    // Before the loop: the output may be the input's buffer.
    if (metering)
        addPairs(meters_[kInputMeter], inL, stereo ? inR : inL, frames);
    // At most a control step's frames at a time: the side's bands and the
    // mid through the filters into these, then the widths, rotation and
    // gains. The loop runs on local copies: a store to the float outputs
    // could otherwise alias the members and force them back to memory per
    // sample.
    float sides[kControlStep];
    float mids[kControlStep];
    float bands[kControlStep][3];
    float allpassed[kControlStep];
    zdpdsp::Biquad monoA = monoA_;
    zdpdsp::Biquad monoB = monoB_;
    auto g = glides_;

    // Settled glides are constants for the block, which spares the loop
    // eight compares per sample.
    const auto run = [&](auto gliding, int start, int count) {
        const auto glide = [&](int k) { return gliding ? g[size_t(k)].step() : g[size_t(k)].current; };
        for (int i = 0; i < count; ++i) {
            const float wL = glide(kLowGlide);
            const float wM = glide(kMidGlide);
            const float wH = glide(kHighGlide);
            const float mid = allpassed[i];
            const float side = ((bands[i][0] * wL) + bands[i][1] * wM) + bands[i][2] * wH;
            const float sine = glide(kSinGlide);
            const float cosine = glide(kCosGlide);
            // With sine 1 and cosine 0, a left-only signal of mid 0.5 and side 0.5 becomes mid 0.5
            // and side -0.5, which is right only.
            float rotatedSide = side * cosine - mid * sine;
            // The high-pass follows the rotation because turning moves mid into side; filtering
            // earlier would let those lows back into the side.
            if (monoBelow) {
                const float fade = glide(kMonoGlide);
                const float high = monoB.process(monoA.process(rotatedSide));
                rotatedSide = fade == 1.0f ? high : rotatedSide + (high - rotatedSide) * fade;
            }
            const float gOut = glide(kOutGlide);
            const float gL = glide(kLeftGlide);
            const float gR = glide(kRightGlide);
            const float rotatedMid = mid * cosine + side * sine;
            const float left = ((rotatedMid + rotatedSide) * gL) * gOut;
            const float right = gOut * ((rotatedMid - rotatedSide) * gR);
            outL[start + i] = left;
            if (stereo)
                outR[start + i] = right;
        }
    };
    for (int start = 0; start < frames;) {
        if (controlPhase_ == 0)
            glideFrequencies(monoA, monoB);
        // A control step may span blocks. controlPhase_ remembers how far it has got, so the edges
        // move at the same spacing whatever the block size.
        const int count = std::min(frames - start, kControlStep - controlPhase_);
        // The whole step is read before any of it is written, which lets the outputs share the
        // input buffers.
        for (int i = 0; i < count; ++i) {
            const float l = inL[start + i];
            const float r = stereo ? inR[start + i] : l;
            sides[i] = (l - r) * 0.5f;
            mids[i] = (l + r) * 0.5f;
        }
        path_.run(sides, mids, bands, allpassed, count);
        // Tested again for each step, so a glide that ends midway lets the rest of the block take
        // the constant version.
        if (std::all_of(g.begin(), g.end(), [](const zdpdsp::Smoother& s) { return s.settled(); }))
            run(std::false_type{}, start, count);
        else
            run(std::true_type{}, start, count);
        start += count;
        controlPhase_ = (controlPhase_ + count) % kControlStep;
    }
    monoA_ = monoA;
    monoB_ = monoB;
    glides_ = g;
    // Faded out: the sections stop until Mono Below is switched on again.
    if (glides_[kMonoGlide].settled() && glides_[kMonoGlide].target == 0.0f)
        monoRunning_ = false;
    if (!metering)
        return;

    const bool bandsStepped = meterOutput(outL, stereo ? outR : outL, frames);
    readings_.output.store(meters_[kOutputMeter].finish(), std::memory_order_relaxed);
    readings_.input.store(meters_[kInputMeter].finish(), std::memory_order_relaxed);
    // A block too short to close a group leaves the band readings as they are.
    if (bandsStepped)
        for (int k = 0; k < 3; ++k)
            readings_.bands[size_t(k)].store(meters_[size_t(kLowMeter + k)].finish(), std::memory_order_relaxed);

    const uint32_t w = scopeWriteCount_.load(std::memory_order_relaxed);
    // A block longer than the ring writes only its last kScopeSize frames. The count still grows
    // by the full block, so the next one carries on at the right slot.
    const int first = std::max(0, frames - kScopeSize);
    for (int i = first; i < frames; ++i) {
        const size_t at = (w + uint32_t(i)) % kScopeSize;
        scopeLeft_[at].store(outL[i], std::memory_order_relaxed);
        scopeRight_[at].store(stereo ? outR[i] : outL[i], std::memory_order_relaxed);
    }
    scopeWriteCount_.store(w + uint32_t(frames), std::memory_order_relaxed);
}

} // namespace zdim
