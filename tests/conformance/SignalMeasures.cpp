/*
 * Measures rendered audio offline: band levels, decay time, the period of a level wobble and the
 * delay between two signals. The filters take a whole signal and return a filtered copy in double
 * precision, which the level and decay measures read over a range of frames. The delay search goes
 * through the private FFT. The functions keep no state between calls, and where nothing can be
 * measured they answer 0 instead of failing.
 */
#include "SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace conformance {
namespace {

// One second-order section of the bilinear transform, prewarped at `corner`.
struct Section {
    double b0, b1, b2, a1, a2;

    // `corner` must lie between 0 and half of `rate`. The coefficients are divided by a0 here, so
    // `run` needs no division; b2 equals b0 in both filter types.
    static Section make(double rate, double corner, double q, bool high)
    {
        const double w = 2.0 * std::numbers::pi * corner / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double b1 = high ? -(1.0 + c) : 1.0 - c;
        const double b0 = high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        return {b0 / a0, b1 / a0, b0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
    }

    // Filters in place from a zero history, so the start of the signal carries the filter's
    // settling.
    void run(std::vector<double>& x) const
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
};

// The two sections of a 4th-order Butterworth filter: Q = 1 / (2 cos(k pi / 8)), k = 1, 3.
std::vector<double> butterworth(std::vector<double> x, double rate, double corner, bool high)
{
    // The Q values are about 0.541 and 1.307; run one after the other, the sections are together 3
    // dB down at the corner.
    for (const double q :
         {1.0 / (2.0 * std::cos(std::numbers::pi / 8.0)), 1.0 / (2.0 * std::cos(3.0 * std::numbers::pi / 8.0))})
        Section::make(rate, corner, q, high).run(x);
    return x;
}

// In-place radix-2 transform; the length must be a power of two.
void fft(std::vector<std::complex<double>>& a, bool inverse)
{
    const size_t n = a.size();
    // Reorders by reversed index bits, j being i reversed: with n = 8, i = 3 (011) pairs with j =
    // 6 (110). Swapping only when i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, (inverse ? 2.0 : -2.0) * std::numbers::pi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> turn = 1.0;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * turn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                turn *= w;
            }
        }
    }
    // Scaling only the inverse makes a forward and inverse pass return the original values.
    if (inverse)
        for (auto& v : a)
            v /= double(n);
}

} // namespace

std::vector<double> highPassed(const std::vector<float>& x, double rate, double corner)
{
    return butterworth(std::vector<double>(x.begin(), x.end()), rate, corner, true);
}

std::vector<double> lowPassed(const std::vector<double>& x, double rate, double corner)
{
    return butterworth(x, rate, corner, false);
}

// A centre of 1000 Hz keeps about 707 to 1414 Hz; the upper edge must stay below half the rate.
std::vector<double> octaveBand(const std::vector<float>& x, double rate, double centre)
{
    return lowPassed(highPassed(x, rate, centre / std::sqrt(2.0)), rate, centre * std::sqrt(2.0));
}

double rmsOf(const std::vector<double>& x, int64_t from, int64_t to)
{
    // An end past the signal is cut to its length, and an empty range gives 0.
    to = std::min<int64_t>(to, int64_t(x.size()));
    double sum = 0.0;
    for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i)
        sum += x[size_t(i)] * x[size_t(i)];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

double peakOf(const std::vector<double>& x, int64_t from, int64_t to)
{
    to = std::min<int64_t>(to, int64_t(x.size()));
    double peak = 0.0;
    for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i)
        peak = std::max(peak, std::fabs(x[size_t(i)]));
    return peak;
}

// Time for a 60 dB fall, extrapolated from the stretch between -5 and -25 dB of the energy still
// to come. Summing backwards gives a curve that never rises, so ripples in the sound cannot cross
// a threshold twice.
double decayTime(const std::vector<double>& x, double rate, int64_t from)
{
    const int64_t n = int64_t(x.size());
    std::vector<double> tail(size_t(std::max<int64_t>(n - from, 0)) + 1, 0.0);
    for (int64_t i = n - 1; i >= from; --i)
        tail[size_t(i - from)] = tail[size_t(i - from + 1)] + x[size_t(i)] * x[size_t(i)];
    if (tail.empty() || !(tail[0] > 0.0))
        return 0.0;
    int64_t at5 = -1;
    for (size_t i = 0; i + 1 < tail.size(); ++i) {
        const double db = 10.0 * std::log10(tail[i] / tail[0]);
        if (at5 < 0 && db <= -5.0)
            at5 = int64_t(i);
        // 20 dB were timed, hence the factor 3: 9600 frames between the thresholds at 48 kHz give
        // 0.6 s.
        if (db <= -25.0)
            return at5 < 0 ? 0.0 : 3.0 * double(int64_t(i) - at5) / rate;
    }
    // The sound never fell 25 dB before its end.
    return 0.0;
}

double modulationPeriod(const std::vector<float>& x, double rate, int64_t from)
{
    // Levels are taken over 2 ms, 96 samples at 48 kHz, which sets the resolution of the lags
    // below.
    const int64_t frame = std::max<int64_t>(1, std::llround(0.002 * rate));
    std::vector<double> level;
    for (int64_t at = from; at + frame <= int64_t(x.size()); at += frame) {
        double sum = 0.0;
        for (int64_t i = at; i < at + frame; ++i)
            sum += double(x[size_t(i)]) * x[size_t(i)];
        level.push_back(std::sqrt(sum / double(frame)));
    }
    if (level.size() < 16)
        return 0.0;
    double mean = 0.0;
    for (double v : level)
        mean += v;
    mean /= double(level.size());
    double spread = 0.0;
    for (double& v : level) {
        v -= mean;
        spread += v * v;
    }
    spread = std::sqrt(spread / double(level.size()));
    // A level varying by less than 2 % of its mean counts as steady, as does silence.
    if (!(mean > 0.0) || spread < 0.02 * mean)
        return 0.0;
    const size_t lags = level.size() / 2;
    std::vector<double> ac(lags, 0.0);
    for (size_t k = 0; k < lags; ++k)
        for (size_t i = 0; i + k < level.size(); ++i)
            ac[k] += level[i] * level[i + k];
    // Leaves the peak around lag 0 first, since there the level merely resembles itself and would
    // win over the true period.
    size_t k = 1;
    while (k < lags && ac[k] > 0.0)
        ++k;
    size_t best = 0;
    for (; k + 1 < lags; ++k)
        if (best == 0 || ac[k] > ac[best])
            best = k;
    // A repeat must reach 0.3 of the lag 0 value to count as periodic.
    if (best == 0 || best + 1 >= lags || ac[best] < 0.3 * ac[0])
        return 0.0;
    // The peak between frames, from a parabola through the three around it.
    const double l = ac[best - 1], c = ac[best], r = ac[best + 1];
    // Neighbours 8 and 9 around a peak of 10 shift it by 1/6 frame; three equal values would give
    // 0/0, which the next line ignores.
    const double shift = (l - r) / (2.0 * (l - 2.0 * c + r));
    return (double(best) + (std::isfinite(shift) ? shift : 0.0)) * double(frame) / rate;
}

Lag bestLag(const std::vector<float>& in, const std::vector<float>& out, int64_t maxLag)
{
    // Padding to at least both lengths together keeps the circular correlation from wrapping one
    // signal's end onto the other's start.
    size_t n = 1;
    while (n < in.size() + out.size())
        n <<= 1;
    std::vector<std::complex<double>> a(n), b(n);
    double ein = 0.0, eout = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        a[i] = in[i];
        ein += double(in[i]) * in[i];
    }
    for (size_t i = 0; i < out.size(); ++i) {
        b[i] = out[i];
        eout += double(out[i]) * out[i];
    }
    fft(a, false);
    fft(b, false);
    // The inverse of this product holds at index k the sum of in[i] * out[i + k], so a click at 3
    // that comes out at 10 peaks at 7.
    for (size_t i = 0; i < n; ++i)
        a[i] = std::conj(a[i]) * b[i];
    fft(a, true);
    Lag best{0, 0.0};
    // Only a positive correlation replaces the start value, and the smallest lag wins a tie.
    for (int64_t k = 0; k <= maxLag && k < int64_t(n); ++k)
        if (a[size_t(k)].real() > best.strength)
            best = {k, a[size_t(k)].real()};
    // Dividing by both energies makes the strength independent of gain: 1 for a complete delayed
    // copy.
    best.strength = ein > 0.0 && eout > 0.0 ? best.strength / std::sqrt(ein * eout) : 0.0;
    return best;
}

} // namespace conformance
