// The band meters' split: the output's mid and side through the bands of one
// crossover side by side, two double lanes per section step, so the two
// channels cost about one Crossover::split. Each lane does what a Crossover
// does (double states, float between sections, the 1e-200 flush). Take the
// coefficients from the engine's crossover with design() whenever they may
// have changed; it keeps the states.
#pragma once

#include "crossover.h"

namespace zdim {

struct PairedSplit {
    // Lane 0 mid, lane 1 side.
    using Pair = double __attribute__((vector_size(16)));

    struct Section {
        zdpdsp::BiquadCoeffs c;
        Pair x1{}, x2{}, y1{}, y2{};

        Pair run(Pair x);
    };

    Section lowA, lowB, highA, highB, midA, midB, topA, topB, lowAllpass;

    void design(const zdpdsp::Crossover& from);
    void reset();
    // out[0] low, out[1] mid, out[2] high, each {mid, side}.
    void split(Pair x, Pair* out)
    {
        const Pair h = highB.run(highA.run(x));
        out[0] = lowAllpass.run(lowB.run(lowA.run(x)));
        out[1] = midB.run(midA.run(h));
        out[2] = topB.run(topA.run(h));
    }
};

inline PairedSplit::Pair PairedSplit::Section::run(Pair x)
{
    using Floats = float __attribute__((vector_size(8)));
    Pair y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    y = (y < zdpdsp::Biquad::kFlush && y > -zdpdsp::Biquad::kFlush) ? Pair{} : y;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return __builtin_convertvector(__builtin_convertvector(y, Floats), Pair);
}

} // namespace zdim
