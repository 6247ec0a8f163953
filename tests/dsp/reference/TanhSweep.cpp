/*
 * Steps through positive floats by their bit patterns and keeps the largest errors of the kit's
 * approximations against long double tanh. Each point is also tried negated, and a mismatch
 * returns at once, so the errors cover the full range only when symmetric is true.
 */
#include "TanhSweep.h"

#include "tanh_approx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ondrel::dspreference {

namespace {

constexpr std::uint32_t kStep = 97;
constexpr std::uint32_t kInfinityBits = 0x7f800000u;

float fromBits(std::uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

} // namespace

TanhSweep sweepTanhApprox()
{
    TanhSweep s;
    // Bit patterns of positive floats rise with their values. Starting at 1 leaves out zero, where
    // the relative error would divide by zero, and the bound leaves out infinity and NaN.
    for (std::uint32_t bits = 1; bits < kInfinityBits; bits += kStep) {
        const float x = fromBits(bits);
        const auto exact = static_cast<double>(std::tanh(static_cast<long double>(x)));
        const float y = zdpdsp::tanhApprox(x);
        const double error = std::fabs(double(y) - exact);
        s.worstAbs = std::max(s.worstAbs, error);
        s.worstRel = std::max(s.worstRel, error / exact);
        if (zdpdsp::tanhApprox(-x) != -y)
            return {s.worstAbs, s.worstRel, false, x};
    }
    return s;
}

TanhSweep sweepTanhRatio()
{
    TanhSweep s;
    for (std::uint32_t bits = 1; bits < kInfinityBits; bits += kStep) {
        const float x = fromBits(bits);
        const long double lx = x;
        const auto exact = static_cast<double>(std::tanh(lx) / lx);
        const zdpdsp::TanhRatio r = zdpdsp::tanhRatioParts(x);
        const double y = double(r.num) / double(r.den);
        s.worstRel = std::max(s.worstRel, std::fabs(y - exact) / exact);
        const zdpdsp::TanhRatio m = zdpdsp::tanhRatioParts(-x);
        // Both parts must match exactly, which is stricter than an equal quotient.
        if (m.num != r.num || m.den != r.den)
            return {s.worstAbs, s.worstRel, false, x};
    }
    return s;
}

} // namespace ondrel::dspreference
