#include "decibel_block.h"

#include "dynamics.h"

#include <cstdint>
#include <emmintrin.h>
#include <numbers>

namespace zdpdsp {

namespace {

using Pair = __m128d;
using PairBits = long long __attribute__((vector_size(2 * sizeof(long long))));

constexpr float kNeperPerDb = float(std::numbers::ln10 / 20.0);
constexpr float kDbPerNeper = float(20.0 / std::numbers::ln10);
// Adding 1.5 x 2^52 rounds a double of magnitude below 2^51 to an integer
// and leaves that integer in the low bits of the sum.
constexpr double kRoundingShift = 6755399441055744.0;
constexpr long long kRoundingShiftBits = 0x4338000000000000LL;
constexpr long long kExponentBias = 1023;
constexpr long long kMantissaMask = 0x000fffffffffffffLL;
constexpr long long kOneBits = 0x3ff0000000000000LL;
// 2^52 as a double: its bits plus a small integer k read as 2^52 + k.
constexpr long long kTwoTo52Bits = 0x4330000000000000LL;
constexpr double kTwoTo52 = 4503599627370496.0;
// ln 2 in two parts, the first with trailing zero bits so that k times it
// is exact for every k this code meets.
constexpr double kLn2High = 0.693147180369123816490;
constexpr double kLn2Low = 1.90821492927058770002e-10;
// Beyond these a float exp is 0 or infinite already.
constexpr double kLowestExponent = -110.0;
constexpr double kHighestExponent = 90.0;

Pair splat(double v)
{
    return _mm_set1_pd(v);
}

// The polynomial with these coefficients, highest power first, at x.
template <typename... Lower> Pair horner(Pair x, double highest, Lower... lower)
{
    Pair p = splat(highest);
    ((p = p * x + splat(lower)), ...);
    return p;
}

// e^x for |x| < 110: x = k ln 2 + r with |r| <= ln 2 / 2, e^r by its Taylor
// series to r^11 (remainder below 1e-14 relative), 2^k built in the exponent.
Pair expPair(Pair x)
{
    x = _mm_min_pd(_mm_max_pd(x, splat(kLowestExponent)), splat(kHighestExponent));
    const Pair shifted = x * splat(std::numbers::log2e) + splat(kRoundingShift);
    const Pair k = shifted - splat(kRoundingShift);
    const Pair r = (x - k * splat(kLn2High)) - k * splat(kLn2Low);
    const Pair p = horner(r, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
                          1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0);
    const PairBits scale = ((PairBits)shifted - kRoundingShiftBits + kExponentBias) << 52;
    return p * (Pair)scale;
}

// ln x for finite x > 0: x = m 2^e with m in [sqrt(1/2), sqrt(2)), and
// ln m = 2 atanh(s), s = (m - 1)/(m + 1), |s| < 0.172, by its series to s^15.
Pair logPair(Pair x)
{
    const PairBits bits = (PairBits)x;
    const PairBits exponentField = (PairBits)((unsigned long long __attribute__((vector_size(16))))bits >> 52);
    Pair e = (Pair)(exponentField | kTwoTo52Bits) - splat(kTwoTo52 + double(kExponentBias));
    Pair m = (Pair)((bits & kMantissaMask) | kOneBits);
    const Pair high = _mm_cmpgt_pd(m, splat(std::numbers::sqrt2));
    m = m * (splat(1.0) - _mm_and_pd(high, splat(0.5)));
    e = e + _mm_and_pd(high, splat(1.0));
    const Pair s = (m - splat(1.0)) / (m + splat(1.0));
    const Pair s2 = s * s;
    const Pair p = horner(s2, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0);
    return e * splat(std::numbers::ln2) + splat(2.0) * s * p;
}

// Two floats from in[i], in[i + 1] widened into a pair, and back.
Pair loadPair(const float* in)
{
    return _mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(in)));
}

void storePair(float* out, Pair v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(v));
}

Pair loadOne(const float* in)
{
    return _mm_set1_pd(double(*in));
}

void storeOne(float* out, Pair v)
{
    *out = _mm_cvtss_f32(_mm_cvtpd_ps(v));
}

// Rounds ln(level) to float first and scales it in float, as levelDb does.
Pair levelDbPair(Pair level)
{
    const __m128 lnRounded = _mm_cvtpd_ps(logPair(level));
    const Pair db = _mm_cvtps_pd(_mm_mul_ps(lnRounded, _mm_set1_ps(kDbPerNeper)));
    const Pair audible = _mm_cmpgt_pd(level, splat(double(kSilentLevel)));
    return _mm_or_pd(_mm_and_pd(audible, db), _mm_andnot_pd(audible, splat(double(kFloorDb))));
}

// The product of dB and nepers per dB is rounded to float first, as in dbToGain.
Pair dbToGainPair(Pair db)
{
    const __m128 nepers = _mm_mul_ps(_mm_cvtpd_ps(db), _mm_set1_ps(kNeperPerDb));
    return expPair(_mm_cvtps_pd(nepers));
}

template <typename F> void overBlock(const float* in, float* out, int n, F f)
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
        storePair(out + i, f(loadPair(in + i)));
    if (i < n)
        storeOne(out + i, f(loadOne(in + i)));
}

} // namespace

void levelDbBlock(const float* in, float* out, int n)
{
    overBlock(in, out, n, levelDbPair);
}

void dbToGainBlock(const float* in, float* out, int n)
{
    overBlock(in, out, n, dbToGainPair);
}

} // namespace zdpdsp
