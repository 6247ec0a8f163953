// sin(2 pi t) for per-sample oscillators, four lanes at a time as branch-free
// float arithmetic, where a libm call per sample keeps a voice loop slow.
// The phase t is in cycles; any |t| below 2^22 is folded into [-1/2, 1/2] by
// rounding and then, by the sine's symmetry, into a quarter cycle, where an
// odd polynomial of degree 9 (least-squares fit on Chebyshev nodes, weighted
// to equal ripple; 3.4e-9 before float rounding) gives the value. Within
// 2.5e-7 of the exact sine over whole cycles, exactly odd, 0 at every whole
// and half cycle; measured by the kit tests against the closed form.
#pragma once

#include "log_exp.h"

namespace zdpdsp {

inline Float4 sineCycleApprox(Float4 t)
{
    constexpr uint32_t kSign = 0x80000000u;
    // Adding and taking away 1.5 x 2^23 rounds t to the nearest integer.
    constexpr float kRound = 12582912.0f;
    const Float4 r = t - ((t + kRound) - kRound);
    const Uint4 sign = (Uint4)r & kSign;
    const Float4 a = (Float4)((Uint4)r & ~kSign);
    const Float4 mirrored = 0.5f - a;
    const Float4 b = a < mirrored ? a : mirrored;
    const Float4 b2 = b * b;
    const Float4 p =
        b * (6.28318501f + b2 * (-41.3416557f + b2 * (81.6010056f + b2 * (-76.5497818f + b2 * 39.5367241f))));
    return (Float4)((Uint4)p | sign);
}

inline float sineCycleApprox(float t)
{
    return sineCycleApprox(Float4{t, t, t, t})[0];
}

} // namespace zdpdsp
