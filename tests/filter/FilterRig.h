// Drives a filter engine headless: parameters set before prepare (so every
// smoothed value starts at its target), sines through it, and the gain
// measured at steady state.
#pragma once

#include "FilterDsp.h"

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>
#include <vector>

namespace zdfl::test {

using Setting = std::pair<ParamId, float>;

inline void configure(FilterDsp& dsp, std::initializer_list<Setting> settings, double rate = 48000.0)
{
    for (const auto& [id, value] : settings)
        dsp.setParameter(id, value);
    dsp.prepare(rate, 512);
}

// Runs `frames` of a mono signal through both channels in blocks of 256,
// keeping the left output.
template <typename Source>
std::vector<float> run(FilterDsp& dsp, int frames, Source&& source, const float* const* sidechain = nullptr)
{
    const auto count = static_cast<size_t>(frames);
    std::vector<float> in(count), outL(count), outR(count);
    for (int i = 0; i < frames; ++i)
        in[size_t(i)] = source(i);
    for (int at = 0; at < frames; at += 256) {
        const int n = std::min(256, frames - at);
        // A missing channel stays missing.
        const auto from = [&](int c) { return sidechain && sidechain[c] ? sidechain[c] + at : nullptr; };
        const float* sc[2] = {from(0), from(1)};
        dsp.process(in.data() + at, in.data() + at, outL.data() + at, outR.data() + at, sidechain ? sc : nullptr, n);
    }
    return outL;
}

// The gain in dB of a sine at hz after the filter has settled: 0.3 s to
// settle, then the sine's amplitude from a Hann-weighted correlation over
// the next 0.3 s.
inline double steadyGainDb(FilterDsp& dsp, double hz, double rate = 48000.0)
{
    const int settle = int(0.3 * rate), measure = int(0.3 * rate);
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const std::vector<float> y = run(dsp, settle + measure, [&](int i) { return float(0.25 * std::sin(w * i)); });
    double re = 0.0, im = 0.0, weights = 0.0;
    for (int k = 0; k < measure; ++k) {
        const int i = settle + k;
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / (measure - 1));
        re += hann * y[size_t(i)] * std::sin(w * i);
        im += hann * y[size_t(i)] * std::cos(w * i);
        weights += hann;
    }
    const double amplitude = 2.0 * std::sqrt(re * re + im * im) / weights;
    return 20.0 * std::log10(amplitude / 0.25);
}

} // namespace zdfl::test
