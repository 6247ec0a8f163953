// The yardstick of the kit's FFT: the textbook O(n^2) DFT in long double.
// Built optimised (ondrel_dsp_reference), not at the test programs' -O0,
// where its 8192-point case took most of the kit tests' run.
#pragma once

#include <vector>

namespace ondrel::dspreference {

// The DFT of re + i im, sign -1 forward and +1 inverse, unscaled, rounded
// once to double into outRe and outIm.
void naiveDft(const std::vector<double>& re, const std::vector<double>& im, bool inverse, std::vector<double>& outRe,
              std::vector<double>& outIm);

} // namespace ondrel::dspreference
