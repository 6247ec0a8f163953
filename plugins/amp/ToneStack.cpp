/*
 * Converts three tone control positions and a set of resistor and capacitor values into the
 * coefficients of a third-order digital filter. It first builds the analogue transfer function's
 * polynomials, then maps them to the sample rate with the bilinear transform. Nothing is stored
 * between calls, so a changed control or rate needs a new call.
 */
#include "ToneStack.h"

#include <algorithm>
#include <cmath>

namespace zdga {

ToneStackCoefs toneStack(const ToneStackParts& p, double bass, double middle, double treble, double rate)
{
    const double t = std::clamp(treble, 0.0, 1.0);
    const double m = std::clamp(middle, 0.0, 1.0);
    // Bass follows a power curve with a floor of 0.001: position 0.5 gives about 0.19, and 1 gives
    // 1.
    const double l = bass < 0.0 ? 0.001 : 0.001 + 0.999 * std::pow(std::min(bass, 1.0), 2.4);
    const double r1 = p.r1, r2 = p.r2, r3 = p.r3, r4 = p.r4, c1 = p.c1, c2 = p.c2, c3 = p.c3;
    const double m2 = m * m;
    const double c123 = c1 * c2 * c3;

    // b1 to b3 multiply s, s squared and s cubed in the numerator. It has no constant term, so the
    // filter blocks DC whatever the controls.
    const double b1 = t * c1 * r1 + m * c3 * r3 + l * (c1 * r2 + c2 * r2) + (c1 * r3 + c2 * r3);
    const double b2 = t * (c1 * c2 * r1 * r4 + c1 * c3 * r1 * r4) - m2 * (c1 * c3 * r3 * r3 + c2 * c3 * r3 * r3) +
                      m * (c1 * c3 * r1 * r3 + c1 * c3 * r3 * r3 + c2 * c3 * r3 * r3) +
                      l * (c1 * c2 * r1 * r2 + c1 * c2 * r2 * r4 + c1 * c3 * r2 * r4) +
                      l * m * (c1 * c3 * r2 * r3 + c2 * c3 * r2 * r3) +
                      (c1 * c2 * r1 * r3 + c1 * c2 * r3 * r4 + c1 * c3 * r3 * r4);
    const double b3 = l * m * (c123 * r1 * r2 * r3 + c123 * r2 * r3 * r4) -
                      m2 * (c123 * r1 * r3 * r3 + c123 * r3 * r3 * r4) +
                      m * (c123 * r1 * r3 * r3 + c123 * r3 * r3 * r4) + t * c123 * r1 * r3 * r4 -
                      t * m * c123 * r1 * r3 * r4 + t * l * c123 * r1 * r2 * r4;
    // The denominator is 1 + a1 s + a2 s² + a3 s³, its constant 1 appearing only in d below.
    const double a1 = (c1 * r1 + c1 * r3 + c2 * r3 + c2 * r4 + c3 * r4) + m * c3 * r3 + l * (c1 * r2 + c2 * r2);
    const double a2 = m * (c1 * c3 * r1 * r3 - c2 * c3 * r3 * r4 + c1 * c3 * r3 * r3 + c2 * c3 * r3 * r3) +
                      l * m * (c1 * c3 * r2 * r3 + c2 * c3 * r2 * r3) - m2 * (c1 * c3 * r3 * r3 + c2 * c3 * r3 * r3) +
                      l * (c1 * c2 * r2 * r4 + c1 * c2 * r1 * r2 + c1 * c3 * r2 * r4 + c2 * c3 * r2 * r4) +
                      (c1 * c2 * r1 * r4 + c1 * c3 * r1 * r4 + c1 * c2 * r3 * r4 + c1 * c2 * r1 * r3 +
                       c1 * c3 * r3 * r4 + c2 * c3 * r3 * r4);
    const double a3 = l * m * (c123 * r1 * r2 * r3 + c123 * r2 * r3 * r4) -
                      m2 * (c123 * r1 * r3 * r3 + c123 * r3 * r3 * r4) +
                      m * (c123 * r3 * r3 * r4 + c123 * r1 * r3 * r3 - c123 * r1 * r3 * r4) + l * c123 * r1 * r2 * r4 +
                      c123 * r1 * r3 * r4;

    // Substitutes s = c (1 - 1/z) / (1 + 1/z) with c twice the rate, without prewarping, so high
    // frequencies are compressed towards half the sample rate.
    const double c = 2.0 * rate;
    const double cc = c * c, ccc = cc * c;
    // The unscaled a0 with its sign flipped; the numerators below are flipped too, so the signs
    // cancel and dividing by d makes a0 exactly 1.
    const double d = -1.0 - a1 * c - a2 * cc - a3 * ccc;
    ToneStackCoefs k;
    k.b0 = (-b1 * c - b2 * cc - b3 * ccc) / d;
    k.b1 = (-b1 * c + b2 * cc + 3.0 * b3 * ccc) / d;
    k.b2 = (b1 * c + b2 * cc - 3.0 * b3 * ccc) / d;
    k.b3 = (b1 * c - b2 * cc + b3 * ccc) / d;
    k.a0 = 1.0;
    k.a1 = (-3.0 - a1 * c + a2 * cc + 3.0 * a3 * ccc) / d;
    k.a2 = (-3.0 + a1 * c + a2 * cc - 3.0 * a3 * ccc) / d;
    k.a3 = (-1.0 + a1 * c - a2 * cc + a3 * ccc) / d;
    return k;
}

} // namespace zdga
