// Drives the auto-pan engine on unit impulses per channel so every output
// sample reads one gain-matrix element, and the closed forms the tests
// compare those elements with.
#pragma once

#include "AutoPanDsp.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace zdap::test {

constexpr double kPi = std::numbers::pi;

// The matrix {LL, RL, LR, RR} in doubles, as the tests' closed forms give it.
struct Matrix {
    double LL = 1, RL = 0, LR = 0, RR = 1;
};
using Law = std::function<Matrix(double cycle)>;

// Constant power for the waves a (left) and b (right) at depth d.
inline Matrix constantPower(double a, double b, double d)
{
    const auto g = [d](double w) { return (1 - d) + d * std::sqrt(2.0) * std::sin(kPi / 2 * (w + 1) / 2); };
    return {g(a), 0, 0, g(b)};
}
inline Matrix linearLaw(double a, double b, double d)
{
    return {1 - d * (1 - a) / 2, 0, 0, 1 - d * (1 - b) / 2};
}
inline Matrix crossfeed(double a, double d)
{
    const double m = d * a;
    if (m >= 0)
        return {1 - m / 2, m / 2, 0, 1 - m};
    return {1 + m, 0, -m / 2, 1 + m / 2};
}

// The engine's output for left-only and right-only unit inputs, per sample.
struct Rendered {
    std::vector<Matrix> m;
};

// Sets every (id, value) pair, then prepares at 48 kHz (so depth and output
// start at their targets).
inline void configure(AutoPanDsp& dsp, std::initializer_list<std::pair<uint32_t, float>> values, double rate = 48000.0)
{
    for (auto [id, v] : values)
        dsp.setParameter(id, v);
    dsp.prepare(rate, 512);
}

// What the engine must produce at sample s when the law is sampled at every
// 32nd index and interpolated linearly between, with Smooth at 0.
inline Matrix interpolated(const Law& law, const std::function<double(int64_t)>& cycleOf, int64_t s)
{
    const int64_t seg = s - ((s % 32) + 32) % 32;
    const double f = double(s - seg) / 32.0;
    const Matrix a = law(cycleOf(seg));
    const Matrix b = law(cycleOf(seg + 32));
    return {a.LL + (b.LL - a.LL) * f, a.RL + (b.RL - a.RL) * f, a.LR + (b.LR - a.LR) * f, a.RR + (b.RR - a.RR) * f};
}

} // namespace zdap::test
