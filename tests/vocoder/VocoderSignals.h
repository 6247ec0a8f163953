// Test voices for the vocoder: a pulse train through two resonances (near
// 800 and 2500 Hz, an open vowel) whose pitch may glide or wobble, and the
// band energy of a signal measured with the kit's FFT.
#pragma once

#include "fft.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace zdvc::test {

// A vowel at the pitch hz(t) (t in seconds), peak about `level`.
inline std::vector<float> vowel(const std::function<double(double)>& hz, double seconds, double fs, float level = 0.3f)
{
    const size_t n = size_t(seconds * fs);
    std::vector<float> x(n);
    // Two-pole resonators, bandwidths 80 and 120 Hz.
    struct Resonator {
        double a1, a2, y1 = 0, y2 = 0;
        double run(double in)
        {
            const double y = in - a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    const auto make = [fs](double f, double bw) {
        const double r = std::exp(-std::numbers::pi * bw / fs);
        return Resonator{-2.0 * r * std::cos(2.0 * std::numbers::pi * f / fs), r * r};
    };
    Resonator first = make(800.0, 80.0), second = make(2500.0, 120.0);
    double phase = 0.0, peak = 1e-12;
    std::vector<double> y(n);
    for (size_t i = 0; i < n; ++i) {
        phase += hz(double(i) / fs) / fs;
        double pulse = 0.0;
        if (phase >= 1.0) {
            phase -= 1.0;
            pulse = 1.0;
        }
        const double a = first.run(pulse);
        y[i] = a + 0.5 * second.run(a);
        peak = std::max(peak, std::fabs(y[i]));
    }
    for (size_t i = 0; i < n; ++i)
        x[i] = float(y[i] / peak * level);
    return x;
}

// Energy of x[from .. from + 65536) between lo and hi Hz (Hann window).
inline double bandEnergy(const std::vector<float>& x, size_t from, double fs, double lo, double hi)
{
    constexpr int kN = 1 << 16;
    zdpdsp::Fft fft;
    fft.prepare(kN);
    std::vector<double> re(kN, 0.0), im(kN, 0.0);
    for (int i = 0; i < kN && from + size_t(i) < x.size(); ++i)
        re[size_t(i)] = x[from + size_t(i)] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kN));
    fft.transform(re.data(), im.data(), false);
    double e = 0.0;
    for (int k = 1; k < kN / 2; ++k) {
        const double f = k * fs / kN;
        if (f >= lo && f < hi)
            e += re[size_t(k)] * re[size_t(k)] + im[size_t(k)] * im[size_t(k)];
    }
    return e;
}

inline double decibels(double ratio)
{
    return 10.0 * std::log10(std::max(ratio, 1e-30));
}

} // namespace zdvc::test
