#pragma once

#include "biquad.h"

#include <cmath>

namespace zdpdsp {

// Cookbook low-pass section for a fixed alpha (sin w / 2Q) at w radians per
// sample, as the pitch detector's anti-alias pair and the pitch shifter's mark
// filter design it; a degenerate alpha gives the identity.
inline BiquadCoeffs lowPassSection(double w, double alpha)
{
    BiquadCoeffs c;
    const double a0 = 1.0 + alpha;
    if (std::abs(a0) < 1e-18)
        return c;
    const double cs = std::cos(w);
    c.b0 = (1.0 - cs) / 2.0 / a0;
    c.b1 = (1.0 - cs) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * cs / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

} // namespace zdpdsp
