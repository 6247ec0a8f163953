#pragma once

#include "dynamics.h"

namespace zdpdsp {

// The effects' parameter smoother: current = target + (current - target) *
// coefficient once per step, settling exactly on the target when a step no
// longer changes the value, with magnitudes below 1e-25 flushed to 0. A
// coefficient of exp(-1 / (time * rate)) gives a time constant of `time`; 0
// jumps at once. A plain value; copies freely.
struct Smoother {
    float current = 0.0f;
    float target = 0.0f;
    float coeff = 0.0f;

    float step() noexcept
    {
        if (current != target) {
            const float next = (current - target) * coeff + target;
            if (next == current && coeff < 1.0f)
                current = target;
            else
                current = flush(next);
        }
        return current;
    }

    void settle() noexcept { current = target; }
    bool settled() const noexcept { return current == target; }

    // The kit's one-pole time coefficient (floored at one sample).
    static float coefficientFor(double seconds, double rate) noexcept { return timeCoef(seconds, rate); }
};

} // namespace zdpdsp
