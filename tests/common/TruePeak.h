// The true peak of a capture as a level meter reads it: the largest magnitude
// of the signal four times oversampled, through a Hann-windowed sinc of 48
// taps either side of each point, and of the samples themselves. Points are
// interpolated only next to samples above half the sample peak: a band-limited
// signal does not rise more than 3 dB between its samples, so the others
// cannot hold the maximum. Used by the instrument tests that hold every
// program's full-velocity chords under a ceiling.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace ondrel::testfix {

inline double truePeak(const std::vector<float>& x)
{
    constexpr int kHalf = 48;
    constexpr int kPhases = 4;
    static const std::vector<double> taps = [] {
        // taps[(phase - 1) * 2 * kHalf + k] weighs sample i + k - kHalf + 1
        // for the point i + phase / 4.
        std::vector<double> t;
        for (int phase = 1; phase < kPhases; ++phase)
            for (int k = -kHalf + 1; k <= kHalf; ++k) {
                const double u = k - phase / double(kPhases);
                const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * u / (kHalf + 0.5));
                t.push_back(window * std::sin(std::numbers::pi * u) / (std::numbers::pi * u));
            }
        return t;
    }();
    double peak = 0.0;
    for (float v : x)
        peak = std::max(peak, double(std::abs(v)));
    const auto n = std::ptrdiff_t(x.size());
    for (std::ptrdiff_t i = 0; i + 1 < n; ++i) {
        if (std::abs(x[size_t(i)]) < 0.5 * peak && std::abs(x[size_t(i + 1)]) < 0.5 * peak)
            continue;
        for (int phase = 1; phase < kPhases; ++phase) {
            const double* h = taps.data() + (phase - 1) * 2 * kHalf;
            double sum = 0.0;
            for (int k = -kHalf + 1; k <= kHalf; ++k) {
                const std::ptrdiff_t j = i + k;
                if (j >= 0 && j < n)
                    sum += h[k + kHalf - 1] * x[size_t(j)];
            }
            peak = std::max(peak, std::abs(sum));
        }
    }
    return peak;
}

inline double truePeakDb(const std::vector<float>& left, const std::vector<float>& right)
{
    return 20.0 * std::log10(std::max(truePeak(left), truePeak(right)));
}

} // namespace ondrel::testfix
