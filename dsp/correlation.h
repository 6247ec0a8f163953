#pragma once

#include <algorithm>
#include <cmath>

namespace zdpdsp {

// A channel whose block energy is at or below this counts as silent.
inline constexpr double kSilentEnergy = 1e-12;

// The correlation of one block from its sums of L x R, L² and R², clamped to
// -1..1. Silence on both sides reads as fully correlated (1); silence on one
// side only has nothing to correlate with and reads 0.
inline float blockCorrelation(double lr, double ll, double rr)
{
    const bool silentL = !(ll > kSilentEnergy);
    const bool silentR = !(rr > kSilentEnergy);
    if (silentL || silentR)
        return silentL && silentR ? 1.0f : 0.0f;
    return float(std::clamp(lr / std::sqrt(ll * rr), -1.0, 1.0));
}

} // namespace zdpdsp
