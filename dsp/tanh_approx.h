// Hyperbolic tangent for per-sample waveshapers, four lanes at a time as
// branch-free float arithmetic, where a libm call per sample would keep the
// shaping loop scalar. Within 1.4e-7 of tanh (2.5e-7 relative) over all floats (odd exactly,
// 0 at 0, +-1 beyond +-9), measured by the kit tests against the closed
// form. Below 0.5 in magnitude an odd polynomial (least-squares fit of
// tanh(x)/x in x^2, relative error 3e-8); above, 1 - 2/(e^2|x| + 1) on the
// kit's exp2Approx, which has no cancellation there.
#pragma once

#include "log_exp.h"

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

} // namespace zdpdsp
