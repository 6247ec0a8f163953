/*
 * Sums a power series in x squared, deriving each term from the last so no factorial is formed.
 */
#include "bessel.h"

namespace zdpdsp {

double besselI0(double x)
{
    const double quarterSquare = x * x / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 64; ++k) {
        term *= quarterSquare / (double(k) * double(k));
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

} // namespace zdpdsp
