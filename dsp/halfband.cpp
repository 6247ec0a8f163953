#include "halfband.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace zdpdsp {

namespace {

// Results smaller than this are flushed so decaying tails never turn denormal.
constexpr float kFlush = 1e-25f;

float flushed(float x)
{
    return std::fabs(x) < kFlush ? 0.0f : x;
}

// Kaiser's empirical beta for a given stopband attenuation in dB.
double kaiserBeta(double attenuationDb)
{
    if (attenuationDb > 50.0)
        return 0.1102 * (attenuationDb - 8.7);
    if (attenuationDb >= 21.0)
        return 0.5842 * std::pow(attenuationDb - 21.0, 0.4) + 0.07886 * (attenuationDb - 21.0);
    return 0.0;
}

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double x)
{
    const double quarterSquare = x * x / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 63; ++k) {
        term *= quarterSquare / (static_cast<double>(k) * k);
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

// Sum of coeffs[t] * ring[(pos - offsets[t]) & mask] over four partial sums,
// so the adds do not wait on each other.
float ringDot(const float* coeffs, const int* offsets, std::size_t count, const float* ring, int pos, int mask)
{
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::size_t t = 0;
    for (; t + 4 <= count; t += 4)
        for (std::size_t lane = 0; lane < 4; ++lane)
            acc[lane] += coeffs[t + lane] * ring[(pos - offsets[t + lane]) & mask];
    for (; t < count; ++t)
        acc[0] += coeffs[t] * ring[(pos - offsets[t]) & mask];
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

// Smallest power of two strictly greater than n.
int ringSizeAbove(int n)
{
    return static_cast<int>(std::bit_ceil(static_cast<unsigned>(n) + 1u));
}

} // namespace

void Halfband2x::design(int tapCount, double attenuationDb)
{
    taps = (tapCount < 4 ? 3 : tapCount) | 1;
    const int centre = (taps - 1) / 2;
    const double beta = kaiserBeta(attenuationDb);
    const double i0Beta = besselI0(beta);

    coefficients.assign(static_cast<std::size_t>(taps), 0.0f);
    double sum = 0.0;
    for (int j = 0; j < taps; ++j) {
        const int m = j - centre;
        double ideal = 0.0;
        if (m == 0)
            ideal = 0.5;
        else if (m % 2 != 0)
            ideal = std::sin(m * std::numbers::pi / 2.0) / (m * std::numbers::pi);
        const double r = 2.0 * j / (taps - 1) - 1.0;
        const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        const auto h = static_cast<float>(ideal * window);
        coefficients[static_cast<std::size_t>(j)] = h;
        sum += h;
    }
    if (sum > 1e-12) {
        const double scale = 1.0 / sum;
        for (float& h : coefficients)
            h = static_cast<float>(h * scale);
    }

    evenCoeffs.clear();
    oddCoeffs.clear();
    evenDelays.clear();
    oddDelays.clear();
    activeCoeffs.clear();
    activeIndex.clear();
    for (int k = 0; k < taps; ++k) {
        const float h = coefficients[static_cast<std::size_t>(k)];
        if (h == 0.0f)
            continue;
        if (k % 2 == 0) {
            evenCoeffs.push_back(2.0f * h);
            evenDelays.push_back(k / 2);
        } else {
            oddCoeffs.push_back(2.0f * h);
            oddDelays.push_back(k / 2);
        }
    }
    for (int k = 0; k < taps; ++k) {
        const float h = coefficients[static_cast<std::size_t>(k)];
        if (h != 0.0f) {
            activeCoeffs.push_back(h);
            activeIndex.push_back(k);
        }
    }

    upHistory.assign(static_cast<std::size_t>(ringSizeAbove((taps + 1) / 2)), 0.0f);
    downHistory.assign(static_cast<std::size_t>(ringSizeAbove(taps)), 0.0f);
    upMask = static_cast<int>(upHistory.size()) - 1;
    downMask = static_cast<int>(downHistory.size()) - 1;
    upPos = 0;
    downPos = 0;
}

void Halfband2x::reset()
{
    std::fill(upHistory.begin(), upHistory.end(), 0.0f);
    std::fill(downHistory.begin(), downHistory.end(), 0.0f);
    upPos = 0;
    downPos = 0;
}

void Halfband2x::interpolate(const float* in, float* out, int n)
{
    if (upHistory.empty()) {
        std::fill(out, out + 2 * std::max(n, 0), 0.0f);
        return;
    }
    const float* hist = upHistory.data();
    const std::size_t evenCount = evenCoeffs.size();
    const std::size_t oddCount = oddCoeffs.size();
    for (int i = 0; i < n; ++i) {
        upPos = (upPos + 1) & upMask;
        upHistory[static_cast<std::size_t>(upPos)] = in[i];
        out[2 * i] = flushed(ringDot(evenCoeffs.data(), evenDelays.data(), evenCount, hist, upPos, upMask));
        out[2 * i + 1] = flushed(ringDot(oddCoeffs.data(), oddDelays.data(), oddCount, hist, upPos, upMask));
    }
}

void Halfband2x::decimate(const float* in, float* out, int n)
{
    if (downHistory.empty()) {
        std::fill(out, out + std::max(n, 0), 0.0f);
        return;
    }
    const float* hist = downHistory.data();
    const std::size_t count = activeCoeffs.size();
    for (int i = 0; i < n; ++i) {
        downPos = (downPos + 1) & downMask;
        downHistory[static_cast<std::size_t>(downPos)] = in[2 * i];
        out[i] = flushed(ringDot(activeCoeffs.data(), activeIndex.data(), count, hist, downPos, downMask));
        downPos = (downPos + 1) & downMask;
        downHistory[static_cast<std::size_t>(downPos)] = in[2 * i + 1];
    }
}

} // namespace zdpdsp
