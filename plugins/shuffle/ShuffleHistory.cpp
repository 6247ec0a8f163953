/*
 * Keeps the recent stereo input in a power-of-two ring and resamples it at fractional positions.
 * prepare() must run first: it sizes the ring, derives the kernel tables that read() needs and
 * sets the counters to zero. read() then picks an interpolation by how many samples newer than the
 * position exist, handing the plain normal-speed case to readUnstretched(). Sample counts run on
 * without wrapping and only the mask turns them into ring indices, so a position stays meaningful
 * until its sample is overwritten.
 */
#include "ShuffleHistory.h"

#include "bessel.h"
#include "float4.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <numbers>

namespace zdshuffle {

int64_t History::sizeFor(double sampleRate)
{
    // At 48000 Hz this is 384000 + 4168 = 388168, which rounds up to 524288 samples. The negated
    // comparison below also refuses a NaN rate.
    const double needed = std::ceil(8.0 * sampleRate) + double(kGuard);
    // Past this no machine holds the ring; refusing early keeps the shift
    // below defined.
    if (!(needed < 0x1p40))
        throw std::bad_alloc();
    return int64_t(std::bit_ceil(uint64_t(needed)));
}

void History::prepare(double sampleRate)
{
    const int64_t n = sizeFor(sampleRate);
    // Let go of the old ring first: a failed allocation leaves none at all.
    left = {};
    right = {};
    // Zero until both channels are allocated, so that size never claims a ring that is not there
    // when assign() throws.
    size = mask = 0;
    left.assign(size_t(n), 0.0f);
    right.assign(size_t(n), 0.0f);
    size = n;
    mask = n - 1;
    buildKernel();
    clear();
}

// Sample numbering restarts at 0, so a position kept from before a clear no longer names the same
// audio.
void History::clear()
{
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    written = 0;
    validFrom = 0;
}

// Fills one side of the symmetric kernel, then regroups it into the phase tables. The last two
// entries are zeros, at and just past 16 crossings, so blending towards entry k + 1 stays inside
// the table.
void History::buildKernel()
{
    constexpr double kCutoff = 0.9;
    constexpr double kBeta = 8.6;
    const double norm = zdpdsp::besselI0(kBeta);
    for (int k = 0; k < kKernelSize; ++k) {
        const double d = double(k) / kSteps;
        if (d >= kCrossings) {
            kernel[size_t(k)] = 0.0f;
            continue;
        }
        const double arg = std::numbers::pi * kCutoff * d;
        // At distance 0 the quotient would be 0 / 0, so its limit, the cut-off itself, is written
        // out.
        const double sinc = d == 0.0 ? kCutoff : kCutoff * std::sin(arg) / arg;
        const double ratio = d / kCrossings;
        const double window = zdpdsp::besselI0(kBeta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio))) / norm;
        kernel[size_t(k)] = float(sinc * window);
    }
    for (int k = 0; k <= kSteps + 1; ++k)
        for (int m = 0; m < kCrossings; ++m) {
            // The highest index is 257 + 15 * 256 = 4097, the kernel's last entry.
            newer_[size_t(k)][size_t(m)] = kernel[size_t(k + m * kSteps)];
            older_[size_t(k)][size_t(m)] = kernel[size_t(k + (kCrossings - 1 - m) * kSteps)];
        }
}

void History::read(double pos, double rate, float& l, float& r) const
{
    const int64_t last = written - 1;
    // A head that has caught up with the input holds the newest sample. It gets silence if nothing
    // has been written since validFrom or there is no ring.
    if (pos >= double(last)) {
        const bool any = written > validFrom && size > 0;
        l = any ? left[size_t(last & mask)] : 0.0f;
        r = any ? right[size_t(last & mask)] : 0.0f;
        return;
    }
    const double floorPos = std::floor(pos);
    const int64_t i = int64_t(floorPos);
    const double f = pos - floorPos;
    // Only the size of the speed counts, so reverse reads like forward, and below normal speed the
    // kernel keeps its width. The stretch stops growing at 4, which bounds the sum at 128 taps.
    const double s = std::clamp(std::abs(rate), 1.0, 4.0);

    // On a whole sample at normal speed or slower the stored value comes back unchanged; the
    // kernel, cutting off below Nyquist, would alter it.
    if (f == 0.0 && s == 1.0) {
        l = at(left, i);
        r = at(right, i);
        return;
    }
    // The margin keeps the newest tap, i + ceil(16 s), at or before last. Speed 2 needs 33 newer
    // samples, and its furthest tap is i + 32.
    if (double(last) - pos >= 1.0 + kCrossings * s) {
        // The fast path reads the ring with no validFrom test, so its oldest tap must already be
        // valid.
        if (s == 1.0 && i - kCrossings + 1 >= validFrom) {
            readUnstretched(i, f, l, r);
            return;
        }
        const int m = int(std::ceil(kCrossings * s));
        const double inv = 1.0 / s;
        double sumL = 0.0, sumR = 0.0, sumW = 0.0;
        const int64_t first = std::max(i - m + 1, validFrom);
        for (int64_t j = first; j <= i + m; ++j) {
            // Dividing distances by the speed widens the kernel: at speed 2 a tap 8 samples away
            // counts as 4 crossings and looks up entry 1024.
            const double u = std::abs(double(j) - pos) * inv;
            if (u >= kCrossings)
                continue;
            const double scaled = u * kSteps;
            const int k = int(scaled);
            const double frac = scaled - double(k);
            const double w =
                double(kernel[size_t(k)]) + (double(kernel[size_t(k) + 1]) - double(kernel[size_t(k)])) * frac;
            const size_t index = size_t(j & mask);
            sumL += w * double(left[index]);
            sumR += w * double(right[index]);
            sumW += w;
        }
        // Taps before validFrom are silence: their weights count in the sum
        // that normalises.
        for (int64_t j = i - m + 1; j < first; ++j) {
            const double u = std::abs(double(j) - pos) * inv;
            if (u >= kCrossings)
                continue;
            const double scaled = u * kSteps;
            const int k = int(scaled);
            const double frac = scaled - double(k);
            sumW += double(kernel[size_t(k)]) + (double(kernel[size_t(k) + 1]) - double(kernel[size_t(k)])) * frac;
        }
        // Dividing by the weight sum gives a constant input unit gain at any fraction or stretch.
        // A sum near zero yields silence instead of a huge quotient.
        const bool weighted = sumW > 1e-9;
        l = weighted ? float(sumL / sumW) : 0.0f;
        r = weighted ? float(sumR / sumW) : 0.0f;
        return;
    }
    const float t = float(f);
    // The spline needs sample i + 2. With last = 100, position 98.5 has i = 98 and qualifies,
    // while 99.5 falls through to the linear case, whose i + 1 is last itself.
    if (last - i >= 2) {
        const auto spline = [&](const std::vector<float>& c) {
            // The cubic meets p0 at t = 0 and p1 at t = 1, taking the slope at each from the
            // samples on either side, so neighbouring intervals join without a kink.
            const float pm = at(c, i - 1), p0 = at(c, i), p1 = at(c, i + 1), p2 = at(c, i + 2);
            const float c1 = (p1 - pm) * 0.5f;
            const float c2 = pm - 2.5f * p0 + 2.0f * p1 - 0.5f * p2;
            const float c3 = (p2 - pm) * 0.5f + 1.5f * (p0 - p1);
            return ((c3 * t + c2) * t + c1) * t + p0;
        };
        l = spline(left);
        r = spline(right);
        return;
    }
    l = at(left, i) + (at(left, i + 1) - at(left, i)) * t;
    r = at(right, i) + (at(right, i + 1) - at(right, i)) * t;
}

// Expects f above 0 and below 1, all 32 taps written and the oldest not before validFrom; read()
// establishes this before it calls.
void History::readUnstretched(int64_t i, double f, float& l, float& r) const
{
    const int64_t first = i - kCrossings + 1;
    const size_t start = size_t(first & mask);
    const float* pl = left.data() + start;
    const float* pr = right.data() + start;
    // Taps that wrap round the ring are gathered first.
    float wrapL[2 * kCrossings], wrapR[2 * kCrossings];
    // In a ring of 524288 samples, a start of 524270 would run on to 524302, past the end of the
    // storage.
    if (start + 2 * kCrossings > size_t(size)) {
        for (int t = 0; t < 2 * kCrossings; ++t) {
            const size_t index = size_t((first + t) & mask);
            wrapL[t] = left[index];
            wrapR[t] = right[index];
        }
        pl = wrapL;
        pr = wrapR;
    }
    // Every tap on one side sits the same fraction between two kernel
    // entries: tap i - n at distance f + n, tap i + 1 + n at n + 1 - f.
    const double below = f * kSteps;
    // With f = 0.3, below is 76.8 and above 179.2: the older taps blend rows 76 and 77 by 0.8, the
    // newer ones rows 179 and 180 by 0.2.
    const int kBelow = int(below);
    const auto fracBelow = float(below - kBelow);
    const double above = (1.0 - f) * kSteps;
    const int kAbove = int(above);
    const auto fracAbove = float(above - kAbove);
    const float* rows[2][2] = {{older_[size_t(kBelow)].data(), older_[size_t(kBelow) + 1].data()},
                               {newer_[size_t(kAbove)].data(), newer_[size_t(kAbove) + 1].data()}};
    const float fractions[2] = {fracBelow, fracAbove};
    // Two partial sums per channel, quad q joining sum q % 2.
    zdpdsp::Float4 sumL[2] = {}, sumR[2] = {}, sumW[2] = {};
    for (int side = 0; side < 2; ++side)
        for (int q = 0; q < kCrossings; q += 4) {
            const zdpdsp::Float4 w0 = zdpdsp::loadFloat4(rows[side][0] + q);
            const zdpdsp::Float4 w = w0 + (zdpdsp::loadFloat4(rows[side][1] + q) - w0) * fractions[side];
            // Older taps take offsets 0 to 15 from first and newer ones 16 to 31, the order in
            // which the table rows store their weights.
            const int t = side * kCrossings + q;
            const int lane = (q >> 2) & 1;
            sumW[lane] += w;
            sumL[lane] += w * zdpdsp::loadFloat4(pl + t);
            sumR[lane] += w * zdpdsp::loadFloat4(pr + t);
        }
    const auto total = [](const zdpdsp::Float4* s) {
        const zdpdsp::Float4 v = s[0] + s[1];
        return (v[0] + v[1]) + (v[2] + v[3]);
    };
    const float weightSum = total(sumW);
    const bool weighted = weightSum > 1e-9f;
    l = weighted ? total(sumL) / weightSum : 0.0f;
    r = weighted ? total(sumR) / weightSum : 0.0f;
}

} // namespace zdshuffle
