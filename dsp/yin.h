#pragma once

#include <cmath>
#include <cstring>

namespace zdpdsp {

// The sum over j < n of (x[j] - y[j])^2 in double, eight terms at a time in
// four pairs of partial sums (float pairs widened to double), the rest one
// by one. The partial sums change only the rounding of the double total.
inline double squaredDifference(const float* x, const float* y, int n)
{
    using Float2 = float __attribute__((vector_size(8)));
    using Double2 = double __attribute__((vector_size(16)));
    Double2 acc[4] = {};
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        for (int p = 0; p < 4; ++p) {
            Float2 a, b;
            std::memcpy(&a, x + j + 2 * p, sizeof a);
            std::memcpy(&b, y + j + 2 * p, sizeof b);
            const Double2 delta = __builtin_convertvector(a, Double2) - __builtin_convertvector(b, Double2);
            acc[p] += delta * delta;
        }
    }
    const Double2 sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    double d = sum[0] + sum[1];
    for (; j < n; ++j) {
        const double delta = double(x[j]) - y[j];
        d += delta * delta;
    }
    return d;
}

// The cumulative-mean normalisation d(tau) tau / sum(d(1..tau)) into cmnd (1
// while that sum is below 1e-20: silence has no period), with d(tau) =
// difference(tau) for tau = 1..maxLag into diff; diff[0] = 0 and cmnd[0] = 1.
template <typename T, typename Difference> void yinNormalised(int maxLag, T* diff, T* cmnd, Difference difference)
{
    diff[0] = T(0);
    cmnd[0] = T(1);
    double running = 0.0;
    for (int tau = 1; tau <= maxLag; ++tau) {
        const double d = difference(tau);
        diff[tau] = static_cast<T>(d);
        running += d;
        cmnd[tau] = running > 1e-20 ? static_cast<T>(d * tau / running) : T(1);
    }
}

// The difference function d(tau) = sum over j < window of (x[j] - x[j + tau])^2
// for tau = 1..maxLag into diff, and its normalisation into cmnd (above). x
// must hold window + maxLag samples, diff and cmnd maxLag + 1.
template <typename T> void yinDifference(const float* x, int window, int maxLag, T* diff, T* cmnd)
{
    yinNormalised(maxLag, diff, cmnd, [x, window](int tau) { return squaredDifference(x, x + tau, window); });
}

// The first lag in [minLag, endLag) whose normalised difference is below the
// threshold, followed down to its local minimum (still below endLag); -1 when
// none dips below it.
template <typename T> int yinThresholdLag(const T* cmnd, int minLag, int endLag, double threshold)
{
    for (int tau = minLag; tau < endLag; ++tau) {
        if (!(cmnd[tau] < threshold))
            continue;
        while (tau + 1 < endLag && cmnd[tau + 1] < cmnd[tau])
            ++tau;
        return tau;
    }
    return -1;
}

// The lag refined between samples by the parabola through the normalised
// difference at tau - 1, tau and tau + 1; tau itself below 2 (cmnd[0] is a
// convention, not a measurement), when tau + 1 exceeds maxLag, or when the
// three points are collinear.
template <typename T> double yinParabolicLag(const T* cmnd, int tau, int maxLag)
{
    if (tau < 2 || tau + 1 > maxLag)
        return tau;
    const double a = cmnd[tau - 1], b = cmnd[tau], c = cmnd[tau + 1];
    const double den = a + c - 2.0 * b;
    if (std::fabs(den) > 1e-12)
        return tau + 0.5 * (a - c) / den;
    return tau;
}

} // namespace zdpdsp
