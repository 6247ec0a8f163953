#pragma once

#include <cmath>

namespace zdpdsp {

// The steps of the YIN pitch estimator (de Cheveigné and Kawahara, 2002) that
// every frame-wise detector shares. T is the element type the caller stores
// (float or double); the sums run in double either way.

// The difference function d(tau) = sum over j < window of (x[j] - x[j + tau])^2
// for tau = 1..maxLag into diff, and its cumulative-mean normalisation
// d(tau) tau / sum(d(1..tau)) into cmnd (1 while that sum is below 1e-20:
// silence has no period). diff[0] = 0 and cmnd[0] = 1. x must hold
// window + maxLag samples, diff and cmnd maxLag + 1.
template <typename T> void yinDifference(const float* x, int window, int maxLag, T* diff, T* cmnd)
{
    diff[0] = T(0);
    cmnd[0] = T(1);
    double running = 0.0;
    for (int tau = 1; tau <= maxLag; ++tau) {
        double d = 0.0;
        for (int j = 0; j < window; ++j) {
            const double delta = double(x[j]) - x[j + tau];
            d += delta * delta;
        }
        diff[tau] = static_cast<T>(d);
        running += d;
        cmnd[tau] = running > 1e-20 ? static_cast<T>(d * tau / running) : T(1);
    }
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
