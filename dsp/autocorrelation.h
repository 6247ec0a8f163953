#pragma once

#include <vector>

namespace zdpdsp {

// The raw autocorrelation r[k] = sum over i of x[i] x[i + k] for k = 0 up to
// maxLag (clamped to n - 1), through one zero-padded FFT pair: O(n log n)
// where the direct sums cost O(n maxLag). Agrees with the direct sums to
// within 1e-12 of r[0]. Allocates; for analyses off the audio thread.
std::vector<double> autocorrelation(const double* x, int n, int maxLag);

} // namespace zdpdsp
