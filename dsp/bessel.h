#pragma once

namespace zdpdsp {

// Modified Bessel function of the first kind, order 0, by its power series
// (summed until a term no longer moves the double); the Kaiser windows of
// every windowed-sinc design in the suite are built from it.
double besselI0(double x);

} // namespace zdpdsp
