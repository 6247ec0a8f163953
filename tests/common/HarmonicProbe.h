// Amplitude of one sinusoidal component of a capture, by projection onto the
// exact frequency under a Blackman-Harris window (side lobes 92 dB down), so
// harmonics of a note need not fall on FFT bins. Used by the instrument tests
// that compare rendered notes with harmonic series and filter responses.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

namespace ondrel::testfix {

inline double blackmanHarris(int i, int n)
{
    const double p = 2.0 * std::numbers::pi * i / n;
    return 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
}

inline double amplitudeAt(const std::vector<float>& x, double hz, double rate)
{
    const int n = int(x.size());
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = blackmanHarris(i, n);
        const double a = 2.0 * std::numbers::pi * hz * i / rate;
        re += x[size_t(i)] * w * std::cos(a);
        im += x[size_t(i)] * w * std::sin(a);
        wsum += w;
    }
    return 2.0 * std::hypot(re, im) / wsum;
}

} // namespace ondrel::testfix
