/*
 * Evaluates each output bin as a direct sum over the input, with cosines and sines from a table of
 * one turn; the direction only changes the sign stored with the sines.
 */
#include "DftReference.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace ondrel::dspreference {

void naiveDft(const std::vector<double>& re, const std::vector<double>& im, bool inverse, std::vector<double>& outRe,
              std::vector<double>& outIm)
{
    const std::size_t n = re.size();
    std::vector<long double> c(n), s(n);
    const long double sign = inverse ? 1.0L : -1.0L;
    for (std::size_t k = 0; k < n; ++k) {
        const long double phase = 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(k) / n;
        c[k] = std::cos(phase);
        s[k] = sign * std::sin(phase);
    }
    // The outputs are cleared before the inputs are read, so they must be different vectors from
    // re and im.
    outRe.assign(n, 0.0);
    outIm.assign(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        // Both t and k stay below n, so one subtraction wraps the index: n = 8, k = 3 visits 0, 3,
        // 6, 1.
        long double accRe = 0.0L, accIm = 0.0L;
        // t = k m mod n, stepped rather than divided for.
        for (std::size_t m = 0, t = 0; m < n; ++m, t = t + k >= n ? t + k - n : t + k) {
            accRe += re[m] * c[t] - im[m] * s[t];
            accIm += re[m] * s[t] + im[m] * c[t];
        }
        outRe[k] = static_cast<double>(accRe);
        outIm[k] = static_cast<double>(accIm);
    }
}

} // namespace ondrel::dspreference
