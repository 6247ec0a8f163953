#include "crossover_edge.h"

#include <cmath>
#include <numbers>

namespace zdpdsp {

CrossoverEdge crossoverEdge(double sampleRate, double frequency)
{
    const double sr = designSampleRate(sampleRate);
    const double f = designFrequency(frequency, sr);

    const double w = 2.0 * std::numbers::pi * f / sr;
    const double alpha = std::sin(w) / std::numbers::sqrt2; // sin w / (2Q) with Q = 1/sqrt 2
    const double cs = std::cos(w);
    // w lies in (0, 0.98 pi] after the clamps, so a0 >= 1: never degenerate.
    const double a0 = 1.0 + alpha;

    const double a1 = -2.0 * cs / a0;
    const double a2 = (1.0 - alpha) / a0;
    CrossoverEdge e;
    e.lowPass = {(1.0 - cs) / 2.0 / a0, (1.0 - cs) / a0, (1.0 - cs) / 2.0 / a0, a1, a2};
    e.highPass = {(1.0 + cs) / 2.0 / a0, -(1.0 + cs) / a0, (1.0 + cs) / 2.0 / a0, a1, a2};
    e.allPass = {(1.0 - alpha) / a0, a1, (1.0 + alpha) / a0, a1, a2};
    return e;
}

} // namespace zdpdsp
