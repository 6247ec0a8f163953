// Drives a phaser engine headless and measures it: parameters set before
// prepare (so every smoothed value starts at its target), the impulse
// response of a stopped sweep and its spectrum at any frequency, and the
// all-pass closed forms the measurements are held against.
#pragma once

#include "PhaserDsp.h"

#include <cmath>
#include <complex>
#include <initializer_list>
#include <numbers>
#include <utility>
#include <vector>

namespace zdph::test {

using Setting = std::pair<ParamId, float>;
constexpr double kPi = std::numbers::pi;

inline void configure(PhaserDsp& dsp, std::initializer_list<Setting> settings, double rate = 48000.0)
{
    for (const auto& [id, value] : settings)
        dsp.setParameter(id, value);
    dsp.prepare(rate, 512);
}

// The left output for a unit impulse, `frames` long, in blocks of 256.
inline std::vector<float> impulseResponse(PhaserDsp& dsp, int frames)
{
    std::vector<float> in(static_cast<size_t>(frames), 0.0f), outL(static_cast<size_t>(frames)),
        outR(static_cast<size_t>(frames));
    in[0] = 1.0f;
    for (int at = 0; at < frames; at += 256) {
        const int n = std::min(256, frames - at);
        dsp.process(in.data() + at, in.data() + at, outL.data() + at, outR.data() + at, n);
    }
    return outL;
}

// The DTFT of h at hz.
inline std::complex<double> spectrumAt(const std::vector<float>& h, double hz, double rate)
{
    const std::complex<double> step = std::polar(1.0, -2.0 * kPi * hz / rate);
    std::complex<double> sum = 0.0, rot = 1.0;
    for (float v : h) {
        sum += double(v) * rot;
        rot *= step;
    }
    return sum;
}

// Closed forms of a chain of n first-order all-pass stages (bilinear images
// of (s - wc) / (s + wc), break frequency prewarped), written out here
// independently of the engine: coefficient, one stage's response, and the
// k-th notch (1-based), where n x the stage phase -2 atan(tan(w/2) / t)
// reaches -(2k - 1) x 180 degrees.
inline double coefficient(double breakHz, double rate)
{
    const double t = std::tan(kPi * breakHz / rate);
    return (t - 1.0) / (t + 1.0);
}

inline std::complex<double> stageResponse(double a, double hz, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
    return (a + z1) / (1.0 + a * z1);
}

inline double notchHz(int n, int k, double breakHz, double rate)
{
    const double t = std::tan(kPi * breakHz / rate);
    return rate / kPi * std::atan(t * std::tan((2 * k - 1) * kPi / (2.0 * n)));
}

} // namespace zdph::test
