// Drives a chorus engine over whole signals, and the measurements the engine
// tests take of its output.
#pragma once

#include "ChorusDsp.h"
#include "FloatModeGuard.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace chorustest {

// The rate every chorus measurement runs at.
inline constexpr double kFs = 48000.0;

using zdch::ChorusDsp;

struct Stereo {
    std::vector<float> l, r;
};

// Runs `in` (mono, fed to both inputs) through the engine in blocks of 256,
// in the floating-point mode the plug-in gives its engine.
inline Stereo run(ChorusDsp& dsp, const std::vector<float>& in)
{
    const ondrel::zdp::FloatModeGuard floatMode;
    Stereo out{std::vector<float>(in.size()), std::vector<float>(in.size())};
    constexpr int kBlock = 256;
    for (size_t at = 0; at < in.size(); at += kBlock) {
        const int n = int(std::min<size_t>(kBlock, in.size() - at));
        dsp.process(in.data() + at, in.data() + at, out.l.data() + at, out.r.data() + at, n);
    }
    return out;
}

inline std::vector<float> sine(double hz, double rate, size_t n, double amplitude = 0.5)
{
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return s;
}

// The delay in seconds of a carrier of `hz` over time, from its phase: the
// signal is mixed down to I/Q and each is averaged over exactly one carrier
// period (`rate` / `hz` must be whole), which removes the image at twice the
// carrier; the unwrapped phase lag over 2 pi hz is the delay, up to whole
// carrier periods. Entry k stands for the samples k .. k + period - 1.
inline std::vector<double> delayTrack(const std::vector<float>& y, double hz, double rate)
{
    const size_t period = size_t(std::lround(rate / hz));
    const double w = 2.0 * std::numbers::pi * hz / rate;
    std::vector<double> i(y.size()), q(y.size());
    for (size_t n = 0; n < y.size(); ++n) {
        i[n] = y[n] * std::cos(w * double(n));
        q[n] = y[n] * std::sin(w * double(n));
    }
    std::vector<double> delay;
    double si = 0.0, sq = 0.0, previous = 0.0, turns = 0.0;
    for (size_t n = 0; n < y.size(); ++n) {
        si += i[n];
        sq += q[n];
        if (n >= period) {
            si -= i[n - period];
            sq -= q[n - period];
        }
        if (n + 1 < period)
            continue;
        // y = A sin(w (n - D)): I ~ -A/2 sin(w D), Q ~ A/2 cos(w D).
        const double lag = std::atan2(-si, sq);
        if (!delay.empty()) {
            const double step = lag - previous;
            if (step > std::numbers::pi)
                turns -= 1.0;
            else if (step < -std::numbers::pi)
                turns += 1.0;
        }
        previous = lag;
        delay.push_back((lag + 2.0 * std::numbers::pi * turns) / (2.0 * std::numbers::pi * hz));
    }
    return delay;
}

inline double rms(const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;
    for (size_t n = from; n < x.size(); ++n)
        sum += double(x[n]) * x[n];
    return std::sqrt(sum / double(x.size() - from));
}

} // namespace chorustest
