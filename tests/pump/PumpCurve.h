// The pump's gain curve written out from its definition, in double
// precision, as the reference the engine's output is measured against:
// a smoothstep dip over the attack fraction, a power-law recovery over the
// release span, unity for the rest of the cycle.
#pragma once

#include <algorithm>
#include <cmath>

namespace zdpump::test {

struct Curve {
    double attackMs = 3;
    double releasePercent = 55;
    double curvePercent = 65;
    double depth = 0.75; // Depth x Mix, 0..1
    double periodSeconds = 0.5;

    double a() const { return std::clamp(attackMs / 1000.0 / periodSeconds, 0.0, 0.5); }
    double r() const { return (1.0 - a()) * releasePercent / 100.0; }
    double k() const { return std::pow(2.0, (0.5 - curvePercent / 100.0) * 4.0); }

    // Envelope at cycle position x (0..1): 1 at the start, 0 at the bottom.
    double w(double x) const
    {
        x -= std::floor(x);
        if (x < a()) {
            const double u = x / a();
            return 1.0 - u * u * (3.0 - 2.0 * u);
        }
        const double q = (x - a()) / r();
        return q >= 1.0 ? 1.0 : std::pow(q, k());
    }
    double gain(double x) const { return 1.0 - depth * (1.0 - w(x)); }
};

} // namespace zdpump::test
