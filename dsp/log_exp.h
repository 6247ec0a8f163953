// Base-2 logarithm and power for per-sample level and gain curves, as
// branch-free float arithmetic that GCC vectorises over a block, where a libm
// call per sample would stop it. Over the normal floats log2Approx is within
// 1.2e-7 of log2 plus the rounding of its float result (7e-7 dB as a level),
// and exact at 1; exp2Approx is within 2e-7 relative over -125..125 (clamped
// there), and exact at 0. The kit tests measure both against the closed
// forms. Header-only so that the loops inline them; standard library only.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace zdpdsp {

// x must be a positive normal float; callers floor silence before the call.
inline float log2Approx(float x)
{
    // Split x = 2^e m with m in [sqrt(1/2), sqrt(2)), so u = m - 1 stays near
    // 0 where the polynomial is fitted (least-squares on Chebyshev nodes,
    // weighted to equal ripple), and log2 1 is 0 exactly.
    constexpr int32_t kSqrtHalfBits = 0x3f3504f3;
    const int32_t bits = std::bit_cast<int32_t>(x);
    const int32_t e = (bits - kSqrtHalfBits) >> 23;
    const float u = std::bit_cast<float>(uint32_t(bits) - (uint32_t(e) << 23)) - 1.0f;
    const float p =
        1.4426948f +
        u * (-0.72135717f +
             u * (0.48093945f +
                  u * (-0.36008716f + u * (0.28670767f + u * (-0.2500699f + u * (0.236889f + u * -0.1457403f))))));
    return float(e) + u * p;
}

inline float exp2Approx(float x)
{
    x = std::min(std::max(x, -125.0f), 125.0f);
    // Adding 1.5 x 2^23 rounds to the nearest integer n, which the low bits of
    // the sum then hold; 2^f for f = x - n in [-1/2, 1/2] is a quintic with
    // 1 as its constant term, and n goes straight into the exponent field.
    constexpr float kRound = 12582912.0f;
    const float shifted = x + kRound;
    const float f = x - (shifted - kRound);
    const int32_t n = std::bit_cast<int32_t>(shifted) - std::bit_cast<int32_t>(kRound);
    const float p =
        1.0f + f * (0.693147f + f * (0.24022242f + f * (0.055507336f + f * (0.009671514f + f * 0.0013264732f))));
    return std::bit_cast<float>(std::bit_cast<uint32_t>(p) + (uint32_t(n) << 23));
}

} // namespace zdpdsp
