// The kit's hyperbolic tangents against the long double closed form over
// every 97th positive float (tiny to infinite): some 22 million points per
// sweep, built optimised (ondrel_dsp_reference) rather than at the test
// programs' -O0, where the two sweeps took a quarter of the kit tests' run.
#pragma once

namespace ondrel::dspreference {

struct TanhSweep {
    double worstAbs = 0.0;
    double worstRel = 0.0;
    // The first x whose negation does not give the mirrored result; the
    // sweep stops there.
    bool symmetric = true;
    float firstAsymmetric = 0.0f;
};

// tanhApprox(x) against tanh(x); symmetric: tanhApprox(-x) == -tanhApprox(x).
TanhSweep sweepTanhApprox();

// tanhRatioParts(x), num / den, against tanh(x) / x (relative error in
// worstRel); symmetric: -x gives the same num and den.
TanhSweep sweepTanhRatio();

} // namespace ondrel::dspreference
