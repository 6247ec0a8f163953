// The FM voice's lookup tables and per-rate constants, one set per engine:
// two engines at different rates each keep their own, and one engine's
// prepare never rewrites what another's audio thread reads. Built in
// prepare; read-only while blocks render.
//
// Fixed point: phases carry one cycle in their low 24 bits, log frequencies
// 2^24 units per octave, gains Q24 (2^24 = unity).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ondrelfm {

struct FmTables {
    static constexpr int kSize = 1024;

    // Q24 sine of phase p (one cycle in the low 24 bits), interpolated.
    int32_t sine(uint32_t p) const
    {
        // The step between entries stays below 2^17 and f below 2^14, so the
        // product fits 32 bits.
        const int i = int((p >> 14) & 1023);
        const int32_t f = int32_t(p & 0x3fff);
        return sin[2 * i + 1] + ((f * sin[2 * i]) >> 14);
    }

    // Q24 gain 2^(x / 2^24): exp2 of 0 is 2^24.
    int32_t exp2(int32_t x) const
    {
        const int i = int((x >> 14) & 1023);
        const int64_t f = x & 0x3fff;
        const int32_t y = exp2tab[2 * i + 1] + int32_t((f * exp2tab[2 * i]) >> 14);
        return y >> ((6 - (x >> 24)) & 31);
    }

    // Phase increment per sample of 2^(logfreq / 2^24) Hz.
    int32_t frequency(int32_t logfreq) const
    {
        const int i = int((logfreq >> 14) & 1023);
        const int64_t f = logfreq & 0x3fff;
        const int64_t y = freq[std::size_t(i)] + ((f * (freq[std::size_t(i) + 1] - freq[std::size_t(i)])) >> 14);
        return int32_t(y >> ((20 - (logfreq >> 24)) & 31));
    }

    void build(double sampleRate);

    // Interleaved {delta, value} pairs.
    std::array<int32_t, 2 * kSize> sin{};
    std::array<int32_t, 2 * kSize> exp2tab{};
    std::array<int64_t, kSize + 1> freq{};
    uint32_t envRateMultiplier = 1u << 24; // (44100 / rate) in Q24
    int32_t pitchEnvUnit = 0;
    int32_t lfoUnit = 0;
    uint32_t lfoRatio = 0;
    // The operators run eight samples at a time (AVX2, x86-64 only) with the
    // same results; build() sets it where the processor has the instructions.
    bool wideOperators = false;
};

} // namespace ondrelfm
