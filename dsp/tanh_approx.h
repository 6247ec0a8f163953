// Hyperbolic tangent for per-sample waveshapers, four lanes at a time as
// branch-free float arithmetic, where a libm call per sample would keep the
// shaping loop scalar. Within 1.4e-7 of tanh (2.5e-7 relative) over all floats (odd exactly,
// 0 at 0, +-1 beyond +-9), measured by the kit tests against the closed
// form. Below 0.5 in magnitude an odd polynomial (least-squares fit of
// tanh(x)/x in x^2, relative error 3e-8); above, 1 - 2/(e^2|x| + 1) on the
// kit's exp2Approx, which has no cancellation there.
#pragma once

#include "log_exp.h"

#include <cmath>

namespace zdpdsp {

inline Float4 tanhApprox(Float4 x)
{
    constexpr uint32_t kSign = 0x80000000u;
    const Uint4 sign = (Uint4)x & kSign;
    Float4 a = (Float4)((Uint4)x & ~kSign);
    a = a > 9.0f ? Float4{} + 9.0f : a;
    const Float4 t = a * a;
    const Float4 small = a * (1.0f + t * (-0.33333066f + t * (0.133247f + t * (-0.052981064f + t * 0.017125037f))));
    constexpr float kTwoLog2E = 2.8853900817779268f;
    const Float4 large = 1.0f - 2.0f / (exp2Approx(a * kTwoLog2E) + 1.0f);
    const Float4 magnitude = a < 0.5f ? small : large;
    return (Float4)((Uint4)magnitude | sign);
}

inline float tanhApprox(float x)
{
    return tanhApprox(Float4{x, x, x, x})[0];
}

// tanh(x) / x, a saturating loop's gain, one float at a time: the small-
// signal polynomial above without its factor x (no division) below 0.5 in
// magnitude, above (e - 1) / ((e + 1) |x|) with e = e^2|x| on exp2Approx (one
// division), from 9 on 1 / |x|. NaN stays NaN. Within 3e-7 relative of the closed form, even, 1 at 0, falling
// to 0 for infinite x; the kit tests measure it.
inline float tanhRatioApprox(float x)
{
    const float a = std::fabs(x);
    if (a < 0.5f) {
        const float t = a * a;
        return 1.0f + t * (-0.33333066f + t * (0.133247f + t * (-0.052981064f + t * 0.017125037f)));
    }
    // tanh is 1 in float from 9 on.
    if (!(a < 9.0f))
        return 1.0f / a;
    constexpr float kTwoLog2E = 2.8853900817779268f;
    const float e = exp2Approx(a * kTwoLog2E);
    return (e - 1.0f) / ((e + 1.0f) * a);
}

} // namespace zdpdsp
