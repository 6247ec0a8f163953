// Measuring a filter's frequency response on a signal: run an impulse through
// it and evaluate the discrete-time Fourier transform of what comes out.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace filter_response {

using Complex = std::complex<double>;

// Output of `step` (float -> float) for an impulse of `amplitude`, divided by
// the amplitude, over n samples.
template <typename Step> std::vector<double> impulseResponse(Step&& step, int n, float amplitude = 1.0f)
{
    std::vector<double> h(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        h[static_cast<std::size_t>(i)] = static_cast<double>(step(i == 0 ? amplitude : 0.0f)) / amplitude;
    return h;
}

// Kept to plain doubles and a pointer: test programs build at -O0, where
// std::complex's operators are calls, and the filter tests evaluate this
// over long responses at hundreds of frequencies. The same products and sums
// as the complex arithmetic, in the same order.
inline Complex dtft(const std::vector<double>& h, double freqHz, double sampleRate)
{
    const double w = 2.0 * std::numbers::pi * freqHz / sampleRate;
    const Complex rotate = std::polar(1.0, -w);
    const double rotRe = rotate.real(), rotIm = rotate.imag();
    double phRe = 1.0, phIm = 0.0, sumRe = 0.0, sumIm = 0.0;
    const double* v = h.data();
    for (const double* end = v + h.size(); v != end; ++v) {
        sumRe += *v * phRe;
        sumIm += *v * phIm;
        const double re = phRe * rotRe - phIm * rotIm;
        phIm = phRe * rotIm + phIm * rotRe;
        phRe = re;
    }
    return {sumRe, sumIm};
}

inline double db(double magnitude)
{
    return 20.0 * std::log10(magnitude);
}

// Phase difference of two responses, wrapped to (-pi, pi].
inline double phaseDiff(Complex a, Complex b)
{
    return std::arg(a / b);
}

// z^-1 on the unit circle at freqHz.
inline Complex zInv(double freqHz, double sampleRate)
{
    return std::polar(1.0, -2.0 * std::numbers::pi * freqHz / sampleRate);
}

// Bilinear image of the normalised analog variable s / wc, prewarped so that
// the analog cutoff lands on cutoffHz: (1/g) (1 - z^-1) / (1 + z^-1) with
// g = tan(pi fc / fs).
inline Complex bilinearS(double freqHz, double cutoffHz, double sampleRate)
{
    const double g = std::tan(std::numbers::pi * cutoffHz / sampleRate);
    const Complex zi = zInv(freqHz, sampleRate);
    return (1.0 - zi) / ((1.0 + zi) * g);
}

// n log-spaced frequencies from lo to hi inclusive.
inline std::vector<double> logGrid(double lo, double hi, int n)
{
    std::vector<double> f(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        f[static_cast<std::size_t>(i)] = lo * std::pow(hi / lo, static_cast<double>(i) / (n - 1));
    return f;
}

} // namespace filter_response
