// Drives a DeEsserDsp headless and measures what comes out: test tones, a
// block-wise runner and the amplitude of one tone in a signal.
#pragma once

#include "DeEsserDsp.h"
#include "filter_response.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace zdde::test {

constexpr double kRate = 48000.0;
// 0.1 s: a whole number of cycles of every tone the tests use.
constexpr int kWindow = 4800;

using Signal = std::vector<float>;

inline Signal sine(double amplitude, double hz, int frames, double rate = kRate)
{
    Signal x(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n)
        x[size_t(n)] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate));
    return x;
}

inline Signal operator+(Signal a, const Signal& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

struct Output {
    Signal l, r;
};

// Runs the stereo input through the engine in blocks of `block` frames.
inline Output run(DeEsserDsp& dsp, const Signal& l, const Signal& r, int block = 256)
{
    Output out{Signal(l.size()), Signal(r.size())};
    for (size_t at = 0; at < l.size(); at += size_t(block)) {
        const int n = int(std::min(l.size() - at, size_t(block)));
        dsp.process(l.data() + at, r.data() + at, out.l.data() + at, out.r.data() + at, n);
    }
    return out;
}

// Amplitude of the tone at `hz` in the last kWindow samples of x (a whole
// number of its cycles fits the window).
inline double amplitudeAt(const Signal& x, double hz)
{
    const std::vector<double> tail(x.end() - kWindow, x.end());
    return 2.0 * std::abs(filter_response::dtft(tail, hz, kRate)) / kWindow;
}

inline double dbOf(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// An engine prepared at kRate with the given (id, value) settings applied
// first, so that the output gain starts where the settings put it.
struct Setting {
    uint32_t id;
    float value;
};

inline void setUp(DeEsserDsp& dsp, std::initializer_list<Setting> settings)
{
    for (const Setting& s : settings)
        dsp.setParameter(s.id, s.value);
    dsp.prepare(kRate, 512);
}

} // namespace zdde::test
