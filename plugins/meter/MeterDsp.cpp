#include "MeterDsp.h"

#include "MeterParams.h"
#include "ParamTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zdmt {

namespace {

constexpr double kDefaultRate = 48000.0;
// BS.1770's offset between mean-square power and LUFS.
constexpr double kLoudnessOffset = -0.691;
constexpr double kAbsoluteGate = -70.0;
constexpr double kRelativeGate = -10.0;
constexpr double kBinWidth = 0.1;
// Powers at or below this read as no loudness.
constexpr double kPowerFloor = 1e-12;
constexpr float kPeakFloor = 1e-6f;
constexpr uint32_t kCaptureMask = MeterDsp::kCaptureSize - 1;

double loudnessOf(double power)
{
    return power > kPowerFloor ? kLoudnessOffset + 10.0 * std::log10(power) : double(MeterDsp::kFloor);
}

// The K-weighting stages after BS.1770, designed for any rate from the
// analogue prototypes (corner, Q and shelf gain) so that 48 kHz gives the
// standard's published coefficients.
void designPreFilter(MeterDsp::Section& s, double rate)
{
    constexpr double f0 = 1681.974450955533;
    constexpr double q = 0.7071752369554196;
    constexpr double gainDb = 3.999843853973347;
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double k = std::tan(std::numbers::pi * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    s.b0 = (vh + vb * k / q + k * k) / a0;
    s.b1 = 2.0 * (k * k - vh) / a0;
    s.b2 = (vh - vb * k / q + k * k) / a0;
    s.a1 = 2.0 * (k * k - 1.0) / a0;
    s.a2 = (1.0 - k / q + k * k) / a0;
}

void designHighPass(MeterDsp::Section& s, double rate)
{
    constexpr double f0 = 38.13547087602444;
    constexpr double q = 0.5003270373238773;
    const double k = std::tan(std::numbers::pi * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    // The numerator stays unnormalised, as the standard publishes it.
    s.b0 = 1.0;
    s.b1 = -2.0;
    s.b2 = 1.0;
    s.a1 = 2.0 * (k * k - 1.0) / a0;
    s.a2 = (1.0 - k / q + k * k) / a0;
}

// Transposed direct form II.
inline double runSection(MeterDsp::Section& s, double x)
{
    const double y = s.b0 * x + s.z1;
    s.z1 = s.b1 * x - s.a1 * y + s.z2;
    s.z2 = s.b2 * x - s.a2 * y;
    return y;
}

double sinc(double t)
{
    return std::abs(t) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
}

// The largest magnitude of x[0..n), four lanes at a time.
float absMax(const float* x, int n)
{
    using Bits = uint32_t __attribute__((vector_size(16)));
    using Floats = float __attribute__((vector_size(16)));
    Floats m = {};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Bits v;
        std::memcpy(&v, x + i, sizeof v);
        const Floats a = reinterpret_cast<Floats>(v & 0x7fffffffu);
        m = a > m ? a : m;
    }
    float largest = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
    for (; i < n; ++i)
        largest = std::max(largest, std::abs(x[i]));
    return largest;
}

void raise(std::atomic<float>& peak, float value)
{
    if (value > peak.load(std::memory_order_relaxed))
        peak.store(value, std::memory_order_relaxed);
}

} // namespace

MeterDsp::MeterDsp() : captureLeft_(kCaptureSize), captureRight_(kCaptureSize)
{
    for (int i = 0; i < kHistogramBins; ++i) {
        const double centre = kAbsoluteGate + kBinWidth * (i + 0.5);
        binPower_[size_t(i)] = std::pow(10.0, (centre - kLoudnessOffset) / 10.0);
    }
}

void MeterDsp::setParameter(uint32_t id, float value)
{
    float clamped;
    if (id < uint32_t(kParamCount) && ondrel::zdp::clampToRow(paramTable()[id], value, clamped))
        params_[id].store(clamped, std::memory_order_relaxed);
}

float MeterDsp::getParameter(uint32_t id) const
{
    return id < uint32_t(kParamCount) ? params_[id].load(std::memory_order_relaxed) : 0.0f;
}

void MeterDsp::prepare(double sampleRate, int /*maxBlockSize*/)
{
    const double rate = sampleRate > 0.0 ? sampleRate : kDefaultRate;
    sampleRate_.store(rate, std::memory_order_relaxed);
    designPreFilter(sections_[0], rate);
    sections_[1] = sections_[0];
    designHighPass(sections_[2], rate);
    sections_[3] = sections_[2];

    const double hop = std::round(rate * 0.1);
    hopSize_ = hop < 2.0 ? 1 : int(std::min(hop, 1e9));

    // A Hann-windowed sinc for 4x interpolation; each phase is normalised to
    // unit gain at 0 Hz on its own.
    constexpr int kLength = kTruePeakTaps * kTruePeakPhases;
    std::array<double, kLength> c{};
    for (int n = 0; n < kLength; ++n)
        c[size_t(n)] = sinc((n - 23.5) / 4.0) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (n + 0.5) / kLength));
    for (int k = 0; k < kTruePeakPhases; ++k) {
        double sum = 0.0;
        for (int j = 0; j < kTruePeakTaps; ++j)
            sum += c[size_t(4 * j + k)];
        for (int j = 0; j < kTruePeakTaps; ++j)
            taps_[size_t(j)][size_t(k)] = float(c[size_t(4 * j + k)] / sum);
    }
    truePeakReach_ = 0.0f;
    for (int k = 0; k < kTruePeakPhases; ++k) {
        float sum = 0.0f;
        for (int j = 0; j < kTruePeakTaps; ++j) {
            lanes_[size_t(j)][k] = taps_[size_t(j)][size_t(k)];
            sum += std::abs(taps_[size_t(j)][size_t(k)]);
        }
        // Above the float sum's own rounding, so the bound always holds.
        truePeakReach_ = std::max(truePeakReach_, sum * 1.001f);
    }
    reset();
}

void MeterDsp::reset()
{
    for (Section& s : sections_)
        s.z1 = s.z2 = 0.0;
    clearTruePeakHistory();
    clearMeasurement();
}

void MeterDsp::clearTruePeakHistory()
{
    historyLeft_.fill(0.0f);
    historyRight_.fill(0.0f);
    truePeakPos_ = 0;
}

void MeterDsp::clearMeasurement()
{
    truePeakMax_ = 0.0f;
    hopPower_.fill(0.0);
    hopIndex_ = 0;
    hopFill_ = 0;
    hopSamples_ = 0;
    hopSum_ = 0.0;
    histogram_.fill(0);
    momentaryLufs_.store(kFloor, std::memory_order_relaxed);
    shortTermLufs_.store(kFloor, std::memory_order_relaxed);
    integratedLufs_.store(kFloor, std::memory_order_relaxed);
    truePeakDb_.store(kFloor, std::memory_order_relaxed);
}

void MeterDsp::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames)
{
    if (!inLeft || !outLeft || frames < 1)
        return;
    if (outLeft != inLeft)
        std::memmove(outLeft, inLeft, size_t(frames) * sizeof(float));
    const float* right = inRight ? inRight : inLeft;
    if (outRight && outRight != right)
        std::memmove(outRight, right, size_t(frames) * sizeof(float));

    if (resetRequested_.exchange(false, std::memory_order_relaxed))
        clearMeasurement();

    // The input may be the output buffer: everything below reads the copy
    // the host gets, which is the input unchanged.
    const float* left = outLeft;
    if (outRight)
        right = outRight;

    const uint32_t start = captureCount_.load(std::memory_order_relaxed);
    for (int done = 0; done < frames;) {
        const int at = int((start + uint32_t(done)) & kCaptureMask);
        const int n = std::min(frames - done, kCaptureSize - at);
        for (int k = 0; k < n; ++k) {
            captureLeft_[size_t(at + k)].store(left[done + k], std::memory_order_relaxed);
            captureRight_[size_t(at + k)].store(right[done + k], std::memory_order_relaxed);
        }
        done += n;
    }

    // Hops close inside the block: measure up to each boundary.
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, hopSize_ - hopSamples_);
        measure(left + done, right + done, n);
        hopSamples_ += n;
        done += n;
        if (hopSamples_ >= hopSize_)
            finishHop();
    }

    captureCount_.store(start + uint32_t(frames), std::memory_order_relaxed);
    const float leftPeak = absMax(left, frames);
    raise(samplePeakLeft_, leftPeak);
    raise(samplePeakRight_, right == left ? leftPeak : absMax(right, frames));
}

void MeterDsp::measure(const float* left, const float* right, int n)
{
    for (int at = 0; at < n; at += kTruePeakRun) {
        const int m = std::min(kTruePeakRun, n - at);
        // No value interpolated from these samples and the history can
        // exceed their largest magnitude times the filter's largest tap
        // sum: a run whose bound lies below the maximum so far only moves
        // through the history.
        const float samplePeak = std::max(absMax(left + at, m), absMax(right + at, m));
        // The phases lie between the samples; a true peak below a sample
        // peak would look broken, so the samples count as well.
        truePeakMax_ = std::max(truePeakMax_, samplePeak);
        const float largest = std::max(
            {absMax(historyLeft_.data(), kTruePeakTaps), absMax(historyRight_.data(), kTruePeakTaps), samplePeak});
        if (largest * truePeakReach_ < truePeakMax_)
            shiftTruePeakHistory(left + at, right + at, m);
        else
            truePeakRun(left + at, right + at, m);
    }

    // Loudness: channel weights 1 and 1.
    Section& preL = sections_[0];
    Section& preR = sections_[1];
    Section& hpL = sections_[2];
    Section& hpR = sections_[3];
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double yl = runSection(hpL, runSection(preL, double(left[i])));
        const double yr = runSection(hpR, runSection(preR, double(right[i])));
        sum += yl * yl + yr * yr;
    }
    hopSum_ += sum;
}

// Four phases between input samples for each sample; measure() adds the samples.
void MeterDsp::truePeakRun(const float* left, const float* right, int n)
{
    const Lanes* taps = lanes_.data();
    Lanes highest = {}, lowest = {};
    int pos = truePeakPos_;
    for (int i = 0; i < n; ++i) {
        historyLeft_[size_t(pos)] = historyLeft_[size_t(pos + kTruePeakTaps)] = left[i];
        historyRight_[size_t(pos)] = historyRight_[size_t(pos + kTruePeakTaps)] = right[i];
        // The newest sample sits at pos + 12, tap j reads j places back.
        const float* hl = historyLeft_.data() + pos + kTruePeakTaps;
        const float* hr = historyRight_.data() + pos + kTruePeakTaps;
        Lanes yl = {}, yr = {};
        for (int j = 0; j < kTruePeakTaps; ++j) {
            yl += taps[j] * hl[-j];
            yr += taps[j] * hr[-j];
        }
        highest = yl > highest ? yl : highest;
        lowest = yl < lowest ? yl : lowest;
        highest = yr > highest ? yr : highest;
        lowest = yr < lowest ? yr : lowest;
        pos = pos + 1 == kTruePeakTaps ? 0 : pos + 1;
    }
    truePeakPos_ = pos;
    for (int k = 0; k < kTruePeakPhases; ++k)
        truePeakMax_ = std::max({truePeakMax_, highest[k], -lowest[k]});
}

void MeterDsp::shiftTruePeakHistory(const float* left, const float* right, int n)
{
    int pos = truePeakPos_;
    for (int i = 0; i < n; ++i) {
        historyLeft_[size_t(pos)] = historyLeft_[size_t(pos + kTruePeakTaps)] = left[i];
        historyRight_[size_t(pos)] = historyRight_[size_t(pos + kTruePeakTaps)] = right[i];
        pos = pos + 1 == kTruePeakTaps ? 0 : pos + 1;
    }
    truePeakPos_ = pos;
}

void MeterDsp::finishHop()
{
    hopPower_[size_t(hopIndex_)] = hopSum_ / hopSize_;
    const int newest = hopIndex_;
    hopIndex_ = (hopIndex_ + 1) % kHopRing;
    const int filled = hopFill_;
    hopFill_ = std::min(filled + 1, kHopRing);
    hopSum_ = 0.0;
    hopSamples_ = 0;

    // Both windows divide by their full length, also while they fill.
    double momentary = 0.0, shortTerm = 0.0;
    for (int k = 0; k < hopFill_; ++k) {
        const double p = hopPower_[size_t((newest - k + kHopRing) % kHopRing)];
        if (k < 4)
            momentary += p;
        shortTerm += p;
    }
    const double momentaryLufs = loudnessOf(momentary * 0.25);
    momentaryLufs_.store(float(momentaryLufs), std::memory_order_relaxed);
    shortTermLufs_.store(float(loudnessOf(shortTerm / kHopRing)), std::memory_order_relaxed);

    // A gating block is the momentary window once it holds four full hops.
    if (filled >= 3 && momentaryLufs > kAbsoluteGate) {
        const int bin = std::clamp(int(std::floor((momentaryLufs - kAbsoluteGate) / kBinWidth)), 0, kHistogramBins - 1);
        ++histogram_[size_t(bin)];
    }

    double count = 0.0, energy = 0.0;
    for (int i = 0; i < kHistogramBins; ++i) {
        count += histogram_[size_t(i)];
        energy += histogram_[size_t(i)] * binPower_[size_t(i)];
    }
    double integrated = kFloor;
    if (count > 0.0) {
        const double mean = energy / count;
        const double gated = mean > kPowerFloor ? kLoudnessOffset + 10.0 * std::log10(mean) : double(kFloor);
        // A bin counts when its centre is at or above the relative gate.
        const double first = std::ceil((gated + kRelativeGate - kAbsoluteGate) / kBinWidth - 0.5);
        const int from = int(std::clamp(first, 0.0, double(kHistogramBins - 1)));
        double keptCount = 0.0, keptEnergy = 0.0;
        for (int i = from; i < kHistogramBins; ++i) {
            keptCount += histogram_[size_t(i)];
            keptEnergy += histogram_[size_t(i)] * binPower_[size_t(i)];
        }
        if (keptCount > 0.0)
            integrated = loudnessOf(keptEnergy / keptCount);
    }
    integratedLufs_.store(float(integrated), std::memory_order_relaxed);
    truePeakDb_.store(truePeakMax_ > kPeakFloor ? 20.0f * std::log10(truePeakMax_) : kFloor, std::memory_order_relaxed);
    hopCounter_.fetch_add(1, std::memory_order_relaxed);
}

void MeterDsp::read(uint32_t endCount, int count, float* outLeft, float* outRight) const
{
    if (count <= 0 || !outLeft || !outRight)
        return;
    const int n = std::min(count, kCaptureSize);
    const uint32_t first = endCount - uint32_t(n);
    for (int k = 0; k < n; ++k) {
        const size_t at = (first + uint32_t(k)) & kCaptureMask;
        outLeft[k] = captureLeft_[at].load(std::memory_order_relaxed);
        outRight[k] = captureRight_[at].load(std::memory_order_relaxed);
    }
}

float MeterDsp::takeSamplePeak(int channel)
{
    return (channel == 0 ? samplePeakLeft_ : samplePeakRight_).exchange(0.0f, std::memory_order_relaxed);
}

} // namespace zdmt
