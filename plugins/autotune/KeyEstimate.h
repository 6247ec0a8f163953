// Key finding over a 12-bin pitch-class histogram (bin 0 = C): the key
// whose scale covers the sung weight best wins; within 0.005 of coverage
// the Krumhansl-Kessler profile correlation decides.
#pragma once

namespace keyest {

struct Estimate {
    int root = 0;
    bool minor = false;
    double coverage = 0.0;
    double correlation = 0.0;
};

// Krumhansl and Kessler (1982) probe-tone ratings, index = semitones above the tonic.
inline constexpr double kProfileMajor[12] = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
inline constexpr double kProfileMinor[12] = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
inline constexpr double kBinMajor[12] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
inline constexpr double kBinMinor[12] = {1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0};

// The share of the histogram's weight on the key's scale notes; 0 for an empty histogram.
double coverage(const double* hist, int root, bool minor);
// False, leaving `out` alone, for an empty histogram.
bool best(const double* hist, Estimate& out);

} // namespace keyest
