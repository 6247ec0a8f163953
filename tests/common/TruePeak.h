// The true peak of a capture as a level meter reads it: the largest magnitude
// of the signal four times oversampled and of the samples themselves. The
// points between samples come from sinc taps over 12 samples either side
// under a Kaiser window (beta 8), each phase scaled to unit gain at DC, whose
// response stays within 0.002 dB of flat up to 18 kHz at 48 kHz. Only points
// next to a sample within 12 dB of the sample peak are interpolated: between
// quieter samples no band-limited signal rises to the peak.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace ondrel::testfix {

inline double truePeak(const std::vector<float>& x)
{
    constexpr int kHalf = 12;
    using Phase = std::array<double, 2 * kHalf>;
    static const std::array<Phase, 3> phases = [] {
        constexpr double beta = 8.0;
        std::array<Phase, 3> p{};
        for (int phase = 1; phase <= 3; ++phase) {
            double sum = 0.0;
            for (int k = -kHalf + 1; k <= kHalf; ++k) {
                const double t = double(k) - phase / 4.0;
                const double r = t / kHalf;
                const double w =
                    std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / std::cyl_bessel_i(0.0, beta);
                const double tap = w * std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
                p[size_t(phase - 1)][size_t(k + kHalf - 1)] = tap;
                sum += tap;
            }
            for (double& tap : p[size_t(phase - 1)])
                tap /= sum;
        }
        return p;
    }();
    double peak = 0.0;
    for (float v : x)
        peak = std::max(peak, double(std::fabs(v)));
    const double worth = peak / 4.0;
    const auto n = std::ptrdiff_t(x.size());
    const float* const s = x.data();
    for (std::ptrdiff_t i = 0; i + 1 < n; ++i) {
        if (std::max(std::fabs(s[i]), std::fabs(s[i + 1])) < worth)
            continue;
        // The taps that fall on samples of the capture, in order.
        const std::ptrdiff_t first = std::max<std::ptrdiff_t>(i - kHalf + 1, 0);
        const std::ptrdiff_t end = std::min<std::ptrdiff_t>(i + kHalf + 1, n);
        for (const Phase& h : phases) {
            const double* tap = h.data() + (first - i + kHalf - 1);
            double sum = 0.0;
            for (std::ptrdiff_t j = first; j < end; ++j)
                sum += *tap++ * s[j];
            peak = std::max(peak, std::fabs(sum));
        }
    }
    return peak;
}

inline double truePeakDb(const std::vector<float>& left, const std::vector<float>& right)
{
    return 20.0 * std::log10(std::max(truePeak(left), truePeak(right)));
}

} // namespace ondrel::testfix
