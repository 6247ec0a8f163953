// Base-2 logarithm and power for per-sample level and gain curves, four
// frames at a time as branch-free float arithmetic on GCC vector lanes, where
// a libm call per sample would keep a pass scalar. Over the normal floats
// log2Approx is within 1.2e-7 of log2 plus the rounding of its float result
// (7e-7 dB as a level), and exact at 1; exp2Approx is within 2e-7 relative
// over -125..125 (clamped there), and exact at 0. The kit tests measure both
// against the closed forms. The one-float forms run the same lanes. Header-
// only so that the passes inline them; standard library only.
#pragma once

#include "float4.h"

#include <cstdint>

namespace zdpdsp {

// Every lane must be a positive normal float; callers floor silence first.
inline Float4 log2Approx(Float4 x)
{
    // Split x = 2^e m with m in [sqrt(1/2), sqrt(2)), so u = m - 1 stays near
    // 0 where the polynomial is fitted (least-squares on Chebyshev nodes,
    // weighted to equal ripple), and log2 1 is 0 exactly.
    constexpr int32_t kSqrtHalfBits = 0x3f3504f3;
    const Int4 bits = (Int4)x;
    const Int4 e = (Int4)((Uint4)bits - kSqrtHalfBits) >> 23;
    const Float4 u = (Float4)((Uint4)bits - ((Uint4)e << 23)) - 1.0f;
    const Float4 p =
        1.4426948f +
        u * (-0.72135717f +
             u * (0.48093945f +
                  u * (-0.36008716f + u * (0.28670767f + u * (-0.2500699f + u * (0.236889f + u * -0.1457403f))))));
    return __builtin_convertvector(e, Float4) + u * p;
}

inline Float4 exp2Approx(Float4 x)
{
    const Float4 lowest = Float4{} - 125.0f, highest = Float4{} + 125.0f;
    x = x < lowest ? lowest : x;
    x = x > highest ? highest : x;
    // Adding 1.5 x 2^23 rounds to the nearest integer n, which the low bits of
    // the sum then hold; 2^f for f = x - n in [-1/2, 1/2] is a quintic with
    // 1 as its constant term, and n goes straight into the exponent field.
    constexpr float kRound = 12582912.0f;
    const Float4 shifted = x + kRound;
    const Float4 f = x - (shifted - kRound);
    const Uint4 n = (Uint4)shifted - (Uint4)(Float4{} + kRound);
    const Float4 p =
        1.0f + f * (0.693147f + f * (0.24022242f + f * (0.055507336f + f * (0.009671514f + f * 0.0013264732f))));
    return (Float4)((Uint4)p + (n << 23));
}

inline float log2Approx(float x)
{
    return log2Approx(Float4{x, x, x, x})[0];
}

inline float exp2Approx(float x)
{
    return exp2Approx(Float4{x, x, x, x})[0];
}

} // namespace zdpdsp
