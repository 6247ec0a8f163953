#include "FmTables.h"

#include <cmath>

namespace ondrelfm {

namespace {
// 2^(1/1024), one step of the exp2 and frequency tables.
constexpr double kStep = 1.0006771306930664;
} // namespace

void FmTables::build(double sampleRate)
{
    // The sine by rotation keeps every entry within a unit of sin() without a
    // libm call per entry and makes the second half the exact negation.
    int64_t u = 0;
    int64_t v = int64_t(1) << 30;
    for (int k = 0; k < kSize / 2; ++k) {
        const int32_t value = int32_t((u + 32) >> 6);
        sin[size_t(2 * k + 1)] = value;
        sin[size_t(2 * (k + kSize / 2) + 1)] = -value;
        const int64_t nu = (v * 6588356 + u * 1073721611 + (int64_t(1) << 29)) >> 30;
        const int64_t nv = (v * 1073721611 - u * 6588356 + (int64_t(1) << 29)) >> 30;
        u = nu;
        v = nv;
    }
    for (int k = 0; k < kSize - 1; ++k)
        sin[size_t(2 * k)] = sin[size_t(2 * k + 3)] - sin[size_t(2 * k + 1)];
    sin[size_t(2 * kSize - 2)] = -sin[size_t(2 * kSize - 1)];

    double x = double(int64_t(1) << 30);
    for (int k = 0; k < kSize; ++k) {
        exp2tab[size_t(2 * k + 1)] = int32_t(std::floor(x + 0.5));
        x *= kStep;
    }
    for (int k = 0; k < kSize - 1; ++k)
        exp2tab[size_t(2 * k)] = exp2tab[size_t(2 * k + 3)] - exp2tab[size_t(2 * k + 1)];
    exp2tab[size_t(2 * kSize - 2)] = int32_t((int64_t(1) << 31) - exp2tab[size_t(2 * kSize - 1)]);

    double y = std::ldexp(1.0, 44) / sampleRate;
    for (int k = 0; k <= kSize; ++k) {
        freq[size_t(k)] = int64_t(std::floor(y + 0.5));
        y *= kStep;
    }

    envRateMultiplier = uint32_t(44100.0 / sampleRate * double(1 << 24));
    pitchEnvUnit = int32_t(double(1 << 30) / (21.3 * sampleRate) + 0.5);
    lfoUnit = int32_t(1612187136.0 / sampleRate + 0.5);
    lfoRatio = uint32_t(2.84e11 / sampleRate);
#if defined(__x86_64__)
    wideOperators = __builtin_cpu_supports("avx2");
#endif
}

} // namespace ondrelfm
