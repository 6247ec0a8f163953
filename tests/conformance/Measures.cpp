/*
 * Turns a rendered stereo take into single figures that a check can compare with a limit. The
 * functions keep no state, and stretches are half open: frame from counts, frame to does not. The
 * frequency search builds on two of the others: it asks rms whether there is anything to measure,
 * windows the stretch once, then evaluates the spectrum at one freely chosen frequency at a time
 * instead of running a full transform.
 */
#include "Measures.h"

#include "TruePeak.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>

namespace conformance {
namespace {

constexpr double kPi = std::numbers::pi;

// Magnitude of the spectrum of the windowed stretch `wx` at f.
double magnitudeAt(const std::vector<double>& wx, double rate, double f)
{
    // Turning a phasor by a fixed step costs one complex multiplication per sample instead of a
    // sine and a cosine. The sum is not normalised, so magnitudes compare only within the same
    // stretch.
    const std::complex<double> step = std::polar(1.0, -2.0 * kPi * f / rate);
    std::complex<double> turn = 1.0;
    std::complex<double> sum = 0.0;
    for (double v : wx) {
        sum += v * turn;
        turn *= step;
    }
    return std::abs(sum);
}

} // namespace

double dbfs(double amplitude)
{
    // Zero has no logarithm; -999 stands in for it, so comparisons and messages still get a finite
    // number.
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -999.0;
}

double truePeak(const Stereo& take)
{
    return std::max(ondrel::testfix::truePeak(take.left), ondrel::testfix::truePeak(take.right));
}

double samplePeak(const Stereo& take, int64_t from, int64_t to)
{
    // A negative to means the end of the take; both ends are clamped to it, and an empty stretch
    // gives 0.
    const int64_t end = to < 0 ? int64_t(take.left.size()) : std::min<int64_t>(to, int64_t(take.left.size()));
    double peak = 0.0;
    for (int64_t i = std::max<int64_t>(from, 0); i < end; ++i)
        peak = std::max({peak, double(std::fabs(take.left[size_t(i)])), double(std::fabs(take.right[size_t(i)]))});
    return peak;
}

double rms(const Stereo& take, int64_t from, int64_t to)
{
    // Unlike samplePeak this does not clamp: from and to must lie within the take. Both channels
    // go into one mean, hence the 2 in the divisor.
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i)
        sum +=
            double(take.left[size_t(i)]) * take.left[size_t(i)] + double(take.right[size_t(i)]) * take.right[size_t(i)];
    return to > from ? std::sqrt(sum / double(2 * (to - from))) : 0.0;
}

int64_t silentFrom(const Stereo& take, double floor, int64_t hold)
{
    // Walks back from the end, so a quiet gap before a later sound does not count. With 9600
    // frames, quiet from 4800 on, a hold of 4800 gives 4800 and a hold of 4801 gives -1.
    int64_t i = int64_t(take.left.size());
    while (i > 0 && std::fabs(take.left[size_t(i - 1)]) < floor && std::fabs(take.right[size_t(i - 1)]) < floor)
        --i;
    return int64_t(take.left.size()) - i >= hold ? i : -1;
}

double partialFrequency(const Stereo& take, double rate, int64_t from, int64_t to, double lo, double hi)
{
    const auto& x = take.left;
    to = std::min<int64_t>(to, int64_t(x.size()));
    if (to - from < 64 || rms(take, from, to) <= 0.0)
        return 0.0;
    const int64_t n = to - from;
    std::vector<double> wx(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * double(i) / double(n - 1);
        const double w = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
        wx[size_t(i)] = w * x[size_t(from + i)];
    }
    const auto magnitude = [&](double f) { return magnitudeAt(wx, rate, f); };
    // A grid a quarter of a bin apart finds the main lobe, whose maximum
    // golden-section search then narrows down.
    const double grid = rate / double(n) / 4.0;
    double best = lo;
    // Below any magnitude, so the first grid point is always taken.
    double bestMag = -1.0;
    for (double f = lo; f <= hi; f += grid) {
        const double m = magnitude(f);
        if (m > bestMag) {
            bestMag = m;
            best = f;
        }
    }
    double a = best - grid;
    double b = best + grid;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - g * (b - a);
    double d = a + g * (b - a);
    double mc = magnitude(c);
    double md = magnitude(d);
    // Golden section: the maximum stays between a and b while c and d probe inside. Whichever end
    // moves, one old probe lands on a new probe's place, so a pass needs only one new magnitude.
    // At 440 Hz it stops once the bracket is 0.000044 Hz wide.
    while (b - a > best * 1e-7) {
        if (mc > md) {
            b = d;
            d = c;
            md = mc;
            c = b - g * (b - a);
            mc = magnitude(c);
        } else {
            a = c;
            c = d;
            mc = md;
            d = a + g * (b - a);
            md = magnitude(d);
        }
    }
    return (a + b) / 2.0;
}

double cents(double frequency, double reference)
{
    // Positive when frequency is the higher one: 880 against 440 gives 1200.
    return 1200.0 * std::log2(frequency / reference);
}

std::string figure(double v, int decimals)
{
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(decimals);
    s << v;
    return s.str();
}

} // namespace conformance
