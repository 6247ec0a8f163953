#include "pitch_detector.h"

#include "lowpass_section.h"
#include "yin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zdpdsp {

namespace {

constexpr double kDefaultRate = 48000.0;
constexpr float kLowestFloorHz = 20.0f;
constexpr double kAnalysisRate = 6000.0;
constexpr double kHopSeconds = 0.005;
// The anti-alias pair: 2Q of each low-pass section.
constexpr double kLowpassATwoQ = 1.0195911582083184;
constexpr double kLowpassBTwoQ = 1.2026897738700906;
constexpr float kYinThreshold = 0.15f;
// Below this ratio of old to new energy the window straddles an onset.
constexpr double kOnsetRatio = 0.01;
constexpr double kTiny = 1e-20;

int ceilToInt(double x)
{
    return static_cast<int>(std::ceil(x));
}

int nextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

int hopFor(double decimatedRate)
{
    return std::max(1, static_cast<int>(kHopSeconds * decimatedRate));
}

// Candidate lags the refinement sums side by side: three vectors of four.
constexpr int kRefineBlock = 12;

int refineBlocks(int candidates)
{
    return (candidates + kRefineBlock - 1) / kRefineBlock;
}

// sums[c] += (a - past[c])^2 for the k-th newest sample a = newest[-k] and
// past = newest - k - lag - radius, k < w, c < count. Each sum adds its terms
// in the order of k whatever the lanes, so every form gives the same bits.
void refineSumsPlain(const double* newest, int lag, int radius, int w, int count, double* sums)
{
    for (int k = 0; k < w; ++k) {
        const double a = newest[-k];
        const double* past = newest - k - lag - radius;
        for (int c = 0; c < count; ++c) {
            const double delta = a - past[c];
            sums[c] += delta * delta;
        }
    }
}

#if defined(__x86_64__)
using Double4 = double __attribute__((vector_size(32)));

// squaredDifference on samples already widened: its four pairs of partial
// sums sit lane for lane in lo and hi, and are added in the same order.
__attribute__((target("avx"))) double squaredDifferenceWide(const double* x, const double* y, int n)
{
    Double4 lo = {}, hi = {};
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        Double4 a, b, c, d;
        std::memcpy(&a, x + j, sizeof a);
        std::memcpy(&b, y + j, sizeof b);
        std::memcpy(&c, x + j + 4, sizeof c);
        std::memcpy(&d, y + j + 4, sizeof d);
        const Double4 p = a - b, q = c - d;
        lo += p * p;
        hi += q * q;
    }
    double d = ((lo[0] + lo[2]) + (hi[0] + hi[2])) + ((lo[1] + lo[3]) + (hi[1] + hi[3]));
    for (; j < n; ++j) {
        const double delta = x[j] - y[j];
        d += delta * delta;
    }
    return d;
}

// refineSumsPlain twelve candidates at a time; count is rounded up to whole
// blocks, so past must be readable that far.
__attribute__((target("avx"))) void refineSumsWide(const double* newest, int lag, int radius, int w, int count,
                                                   double* sums)
{
    for (int c = 0; c < count; c += kRefineBlock) {
        Double4 s0, s1, s2;
        std::memcpy(&s0, sums + c, sizeof s0);
        std::memcpy(&s1, sums + c + 4, sizeof s1);
        std::memcpy(&s2, sums + c + 8, sizeof s2);
        for (int k = 0; k < w; ++k) {
            const Double4 a = Double4{} + newest[-k];
            const double* past = newest - k - lag - radius + c;
            Double4 p0, p1, p2;
            std::memcpy(&p0, past, sizeof p0);
            std::memcpy(&p1, past + 4, sizeof p1);
            std::memcpy(&p2, past + 8, sizeof p2);
            const Double4 d0 = a - p0, d1 = a - p1, d2 = a - p2;
            s0 += d0 * d0;
            s1 += d1 * d1;
            s2 += d2 * d2;
        }
        std::memcpy(sums + c, &s0, sizeof s0);
        std::memcpy(sums + c + 4, &s1, sizeof s1);
        std::memcpy(sums + c + 8, &s2, sizeof s2);
    }
}
#endif

} // namespace

PitchDetector::PitchDetector()
{
    setWideSums(true);
}

void PitchDetector::setWideSums(bool on)
{
#if defined(__x86_64__)
    wide = on && __builtin_cpu_supports("avx");
#else
    wide = false;
    (void)on;
#endif
}

void PitchDetector::prepare(double rate, float lowHz, float highHz)
{
    sampleRate = rate > 0.0 ? rate : kDefaultRate;
    floorHz = std::max(kLowestFloorHz, lowHz);
    decimation = static_cast<int>(sampleRate / kAnalysisRate);
    if (decimation < 2)
        decimation = 1;
    decimatedRate = sampleRate / decimation;

    const int c = ceilToInt(decimatedRate / floorHz);
    // The window must hold two hops and one sample more, or dropping a hop
    // after each analysis would leave nothing (or less than nothing) behind.
    capacity = std::max(3 * c + 5, 2 * hopFor(decimatedRate) + 1);
    buffer.assign(static_cast<std::size_t>(capacity), 0.0f);
    diff.assign(static_cast<std::size_t>(c + 2), 0.0f);
    cmnd.assign(static_cast<std::size_t>(c + 2), 0.0f);

    ringSize = nextPowerOfTwo(4 * ceilToInt(sampleRate / floorHz) + 4 * decimation + 16);
    ringMask = ringSize - 1;
    ring.assign(static_cast<std::size_t>(ringSize), 0.0f);

    searchRadius = decimation + 2;
    refineScores.assign(static_cast<std::size_t>(2 * decimation + 7), 0.0f);
    // The wide sums run whole blocks of candidates, reading that far past
    // the span.
    const int padded = refineBlocks(2 * searchRadius + 1) * kRefineBlock;
    refineSums.assign(static_cast<std::size_t>(padded), 0.0);
    refineSpan.assign(static_cast<std::size_t>(ringSize + padded), 0.0);
    wideWindow.assign(static_cast<std::size_t>(capacity), 0.0);
    setRange(lowHz, highHz);
}

void PitchDetector::setRange(float lowHz, float highHz)
{
    minHz = lowHz > floorHz ? lowHz : floorHz; // NaN takes the floor
    if (!(highHz >= 2.0f * minHz))
        maxHz = 2.0f * minHz;
    else
        maxHz = std::min(highHz, static_cast<float>(0.25 * sampleRate));

    const int g = ceilToInt(decimatedRate / minHz);
    lagCount = g + 1;
    minLag = std::max(2, std::min(static_cast<int>(std::floor(decimatedRate / maxHz)), g));
    diffWindow = 2 * g + 2;
    hop = hopFor(decimatedRate);
    windowLength = std::min(std::max(3 * g + 5, 2 * hop + 1), capacity);

    const double fc =
        std::clamp(std::min(0.4 * decimatedRate, 1.3 * static_cast<double>(maxHz)), 5.0, 0.49 * sampleRate);
    const double w = 2.0 * std::numbers::pi * fc / sampleRate;
    lowpassA.coeffs = lowPassSection(w, std::sin(w) / kLowpassATwoQ);
    lowpassB.coeffs = lowPassSection(w, std::sin(w) / kLowpassBTwoQ);
    lowpassA.reset();
    lowpassB.reset();

    std::fill(buffer.begin(), buffer.end(), 0.0f);
    std::fill(ring.begin(), ring.end(), 0.0f);
    filled = 0;
    decimCounter = 0;
    ringPos = 0;
    pitchHz = 0.0f;
    confidence = 0.0f;
    rms = 0.0f;
}

bool PitchDetector::push(float x)
{
    if (windowLength <= 0 || ringSize <= 0)
        return false;
    ring[static_cast<std::size_t>(ringPos)] = x;
    ringPos = (ringPos + 1) & ringMask;
    const float y = lowpassB.process(lowpassA.process(x));

    if (++decimCounter < decimation)
        return false;
    decimCounter = 0;
    buffer[static_cast<std::size_t>(filled++)] = y;
    if (filled < windowLength)
        return false;

    analyse();
    std::copy(buffer.begin() + hop, buffer.begin() + windowLength, buffer.begin());
    filled = std::max(0, windowLength - hop);
    return true;
}

void PitchDetector::analyse()
{
    const float* b = buffer.data();

    // Level of the oldest and newest stretches; the span never exceeds the
    // window, whatever the lag range and hop.
    const int span = std::min(std::max(lagCount, 2 * hop), windowLength);
    double e1 = 0.0;
    double e2 = 0.0;
    for (int j = 0; j < span; ++j) {
        e1 += double(b[j]) * b[j];
        const float late = b[windowLength - span + j];
        e2 += double(late) * late;
    }
    rms = static_cast<float>(std::min(std::sqrt(e1 / span), std::sqrt(e2 / span)));
    double ratio = e2 > kTiny ? e1 / e2 : 1.0;
    if (ratio >= 1.0)
        ratio = 1.0;

#if defined(__x86_64__)
    if (wide) {
        double* x = wideWindow.data();
        std::copy(b, b + diffWindow + lagCount, x);
        yinNormalised(lagCount, diff.data(), cmnd.data(),
                      [x, this](int tau) { return squaredDifferenceWide(x, x + tau, diffWindow); });
    } else {
        yinDifference(b, diffWindow, lagCount, diff.data(), cmnd.data());
    }
#else
    yinDifference(b, diffWindow, lagCount, diff.data(), cmnd.data());
#endif
    if (lagCount < minLag) {
        pitchHz = 0.0f;
        confidence = 0.0f;
        return;
    }

    // Absolute threshold, then down to the local minimum; failing that, the
    // global minimum.
    int tau = yinThresholdLag(cmnd.data(), minLag, lagCount + 1, kYinThreshold);
    if (tau < 0) {
        tau = minLag;
        for (int t = minLag + 1; t <= lagCount; ++t)
            if (cmnd[static_cast<std::size_t>(t)] < cmnd[static_cast<std::size_t>(tau)])
                tau = t;
    }

    double conf = std::clamp(1.0 - double(cmnd[static_cast<std::size_t>(tau)]), 0.0, 1.0);
    if (ratio < kOnsetRatio)
        conf *= ratio / kOnsetRatio;
    confidence = static_cast<float>(conf);
    const double period = refineFullRate(tau * decimation);
    pitchHz = period > 1.0 ? static_cast<float>(sampleRate / period) : 0.0f;
}

double PitchDetector::refineFullRate(int lag)
{
    const int radius = searchRadius;
    const int w = std::min(ringSize - lag - radius - 4, 2 * lag);
    if (w < 8 || radius + 2 >= lag)
        return lag;

    const int f = lag + radius + w;
    const int newest = ringPos - 1;
    int end = newest;
    auto at = [this](int i) { return double(ring[static_cast<std::size_t>(i & ringMask)]); };

    // A note that has just stopped is measured on its still-sounding part.
    const int stretch = decimation * windowLength - f;
    int shift = 0;
    if (stretch >= -1) {
        const int room = ringSize - f;
        shift = std::min(stretch / 2, room < 9 ? 0 : room - 8);
    }
    if (shift >= 1) {
        double eNew = 0.0;
        double eOld = 0.0;
        for (int k = 0; k < f; ++k) {
            const double a = at(newest - k);
            const double o = at(newest - shift - k);
            eNew += a * a;
            eOld += o * o;
        }
        if (eNew < 0.1 * eOld)
            end = newest - shift;
    }

    // The span the candidates read, unwrapped, so the loop below runs over
    // plain memory. Each candidate still sums its squared differences in
    // the same order as a loop per candidate would, so the scores are the
    // same to the last bit; only the loops are swapped, which lets the
    // candidates' sums run side by side.
    const int candidates = 2 * radius + 1;
    const int start = end - (w - 1) - (lag + radius);
    const int span = end - start + 1;
    double* linear = refineSpan.data();
    for (int j = 0; j < span; ++j)
        linear[j] = ring[static_cast<std::size_t>((start + j) & ringMask)];
    // sums[c] belongs to the lag lag + radius - c.
    double* sums = refineSums.data();
    std::fill(refineSums.begin(), refineSums.end(), 0.0);
    const double* newestAt = linear + (end - start);
#if defined(__x86_64__)
    if (wide)
        refineSumsWide(newestAt, lag, radius, w, candidates, sums);
    else
        refineSumsPlain(newestAt, lag, radius, w, candidates, sums);
#else
    refineSumsPlain(newestAt, lag, radius, w, candidates, sums);
#endif
    int best = 0;
    for (int i = 0; i < candidates; ++i) {
        const double score = sums[candidates - 1 - i];
        refineScores[static_cast<std::size_t>(i)] = static_cast<float>(score);
        if (score < refineScores[static_cast<std::size_t>(best)])
            best = i;
    }

    const double result = lag - radius + best;
    if (best == 0 || best == 2 * radius)
        return result;
    const double a = refineScores[static_cast<std::size_t>(best - 1)];
    const double b = refineScores[static_cast<std::size_t>(best)];
    const double c = refineScores[static_cast<std::size_t>(best + 1)];
    const double curvature = a - 2.0 * b + c;
    if (curvature > kTiny)
        return result + std::clamp(0.5 * (a - c) / curvature, -1.0, 1.0);
    return result;
}

} // namespace zdpdsp
