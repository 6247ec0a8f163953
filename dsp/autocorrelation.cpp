/*
 * Multiplies the signal's spectrum by its own conjugate and transforms back, so every lag comes
 * out of two transforms.
 */
#include "autocorrelation.h"

#include "fft.h"

#include <algorithm>

namespace zdpdsp {

std::vector<double> autocorrelation(const double* x, int n, int maxLag)
{
    if (x == nullptr || n <= 0 || maxLag < 0)
        return {};
    maxLag = std::min(maxLag, n - 1);
    // Padding past n + maxLag keeps the circular products from wrapping into
    // the lags asked for.
    int size = 2;
    // For n = 1000 and maxLag = 100 this needs 1101 points and stops at 2048.
    while (size < n + maxLag + 1)
        size <<= 1;
    std::vector<double> re(static_cast<std::size_t>(size), 0.0);
    std::vector<double> im(static_cast<std::size_t>(size), 0.0);
    std::copy(x, x + n, re.begin());
    Fft fft;
    fft.prepare(size);
    fft.transform(re.data(), im.data(), false);
    for (int k = 0; k < size; ++k) {
        re[k] = re[k] * re[k] + im[k] * im[k];
        im[k] = 0.0;
    }
    fft.transform(re.data(), im.data(), true);
    std::vector<double> r(re.begin(), re.begin() + maxLag + 1);
    // The forward and inverse pair leaves a factor of size in each lag.
    for (double& v : r)
        v /= size;
    return r;
}

} // namespace zdpdsp
