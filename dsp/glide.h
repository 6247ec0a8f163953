#pragma once

#include "dynamics.h"

namespace zdpdsp {

// A gain that moves towards its target by one one-pole step per sample, so
// a changed level never clicks. Set coef with timeCoef(glide time, rate) in
// prepare, target once per block, call step() per sample and read current.
// It lands exactly on the target instead of creeping at the last ulp, and
// stays there at no cost. A plain value; copies freely.
struct Glide {
    float current = 0.0f;
    float target = 0.0f;
    float coef = 0.0f;

    // Jumps to v with nothing left to glide, as after a reset.
    void settle(float v) { current = target = v; }

    void step()
    {
        if (current == target)
            return;
        const float n = (current - target) * coef + target;
        // Rounding can stall a glide one step short of its target: land on it.
        current = (n == current && coef < 1.0f) ? target : flush(n);
    }
};

} // namespace zdpdsp
