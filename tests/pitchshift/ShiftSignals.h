// Signals and measurements the pitch shifter's tests share: a sine, a
// band-limited noise, a vowel-like pulse train through two resonances, a
// frequency counter and the peaks of a harmonic spectrum's envelope; the
// yardstick the quality bench shares (Rubber Band R3, the harmonic-to-residual
// ratio) comes from ShiftMeasures.h.
#pragma once

#include "HarmonicProbe.h"
#include "PitchShifterDsp.h"
#include "ShiftMeasures.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace zdps::shifttest {

using ondrel::shiftmeasure::harmonicToResidual;
using ondrel::shiftmeasure::kRate;
using ondrel::shiftmeasure::rubberBand;

inline std::vector<float> sine(double hz, size_t n, double amplitude = 0.5)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / kRate));
    return x;
}

// White noise through a 255-tap Blackman-windowed sinc low-pass at `cutoff`.
inline std::vector<float> bandLimitedNoise(size_t n, double cutoff, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> dist(0.0, 0.2);
    std::vector<double> white(n + 255);
    for (double& v : white)
        v = dist(gen);
    std::vector<double> taps(255);
    const double fc = cutoff / kRate;
    for (int i = 0; i < 255; ++i) {
        const double m = i - 127;
        const double sinc = m == 0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * m) / (std::numbers::pi * m);
        const double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * i / 254.0) +
                         0.08 * std::cos(4.0 * std::numbers::pi * i / 254.0);
        taps[size_t(i)] = sinc * w;
    }
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (size_t t = 0; t < 255; ++t)
            sum += taps[t] * white[i + t];
        x[i] = float(sum);
    }
    return x;
}

// A pulse train at `f0` (a whole number of samples per period) through two
// two-pole resonances in cascade, at 800 Hz (120 Hz wide) and 2500 Hz (200
// Hz wide): a steady vowel-like tone.
inline std::vector<float> vowel(double f0, size_t n)
{
    const int period = int(std::lround(kRate / f0));
    struct Resonance {
        double a1, a2, y1 = 0, y2 = 0;
        Resonance(double hz, double width)
        {
            const double r = std::exp(-std::numbers::pi * width / kRate);
            a1 = 2.0 * r * std::cos(2.0 * std::numbers::pi * hz / kRate);
            a2 = -r * r;
        }
        double step(double x)
        {
            const double y = x + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    Resonance first(800.0, 120.0), second(2500.0, 200.0);
    std::vector<double> y(n);
    double peak = 0.0;
    for (size_t i = 0; i < n; ++i) {
        y[i] = second.step(first.step(i % size_t(period) == 0 ? 1.0 : 0.0));
        peak = std::max(peak, std::fabs(y[i]));
    }
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(0.5 * y[i] / peak);
    return x;
}

// Frequency by rising zero crossings (linearly placed) over [from, to).
inline double countedHz(const std::vector<float>& y, size_t from, size_t to)
{
    double first = -1.0, last = 0.0;
    int crossings = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
        if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
            const double t = double(i - 1) - y[i - 1] / (y[i] - y[i - 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings > 2 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

// The envelope's peak between lo and hi Hz of a harmonic tone at f0. Near
// a resonance the power goes as 1 / ((f - F)^2 + c), so the inverse powers
// of the harmonics within 1.6 spacings (at least 100 Hz) of the loudest are
// fitted with a parabola by least squares; its vertex is the peak.
inline double envelopePeak(const std::vector<float>& y, double f0, double lo, double hi)
{
    const auto power = [&](int h) {
        const double a = ondrel::testfix::amplitudeAt(y, h * f0, kRate);
        return a * a;
    };
    int best = std::max(1, int(std::ceil(lo / f0)));
    double bestPower = power(best);
    for (int h = best + 1; h * f0 <= hi; ++h)
        if (const double p = power(h); p > bestPower) {
            bestPower = p;
            best = h;
        }
    const double reach = std::max(1.6 * f0, 100.0);
    // Sums for the normal equations of v = a + b u + c u^2, u in Hz from the
    // loudest harmonic, v the inverse power relative to it.
    double s[5] = {}, t[3] = {};
    for (int h = std::max(1, int(std::ceil((best * f0 - reach) / f0))); h * f0 <= best * f0 + reach; ++h) {
        const double u = (h - best) * f0;
        const double v = bestPower / std::max(power(h), 1e-30);
        double up = 1.0;
        for (int k = 0; k < 5; ++k) {
            s[k] += up;
            if (k < 3)
                t[k] += up * v;
            up *= u;
        }
    }
    // Cramer's rule on the 3 x 3 system.
    const auto det = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double d = det(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    const double db = det(s[0], t[0], s[2], s[1], t[1], s[3], s[2], t[2], s[4]);
    const double dc = det(s[0], s[1], t[0], s[1], s[2], t[1], s[2], s[3], t[2]);
    if (std::fabs(d) < 1e-300 || dc / d <= 0.0)
        return best * f0;
    return best * f0 + std::clamp(-0.5 * (db / d) / (dc / d), -reach, reach);
}

inline double semitonesBetween(double a, double b)
{
    return 12.0 * std::log2(a / b);
}

// The engine's output for `x` on both channels, in blocks of `block`.
inline std::vector<float> render(PitchShifterDsp& dsp, const std::vector<float>& x, int block = 512)
{
    std::vector<float> y(x.size());
    std::vector<float> right(static_cast<size_t>(block));
    for (size_t at = 0; at < x.size(); at += size_t(block)) {
        const int n = int(std::min(x.size() - at, size_t(block)));
        dsp.process(x.data() + at, x.data() + at, y.data() + at, right.data(), n);
    }
    return y;
}

// `x` shifted by `semitones` at 48 kHz in blocks of 512; `latency` gets the
// engine's.
inline std::vector<float> shifted(const std::vector<float>& x, double semitones, long& latency)
{
    PitchShifterDsp dsp;
    dsp.prepare(kRate, 512);
    dsp.setParameter(kPitch, float(semitones));
    latency = dsp.latencySamples();
    return render(dsp, x);
}

} // namespace zdps::shifttest
