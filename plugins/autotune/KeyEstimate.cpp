#include "KeyEstimate.h"

#include <cmath>

namespace keyest {

double coverage(const double* hist, int root, bool minor)
{
    const double* bins = minor ? kBinMinor : kBinMajor;
    double sum = 0.0;
    double on = 0.0;
    for (int i = 0; i < 12; ++i) {
        sum += hist[i];
        on += hist[i] * bins[((i - root) % 12 + 12) % 12];
    }
    return sum > 0.0 ? on / sum : 0.0;
}

bool best(const double* hist, Estimate& out)
{
    double sum = 0.0;
    for (int i = 0; i < 12; ++i)
        sum += hist[i];
    if (!(sum > 0.0))
        return false;
    const double mean = sum / 12.0;

    Estimate found;
    double bestCoverage = -1.0;
    double bestCorrelation = -2.0;
    for (int minor = 0; minor < 2; ++minor) {
        const double* profile = minor ? kProfileMinor : kProfileMajor;
        double profileMean = 0.0;
        for (int i = 0; i < 12; ++i)
            profileMean += profile[i];
        profileMean /= 12.0;
        for (int root = 0; root < 12; ++root) {
            double products = 0.0, histSquares = 0.0, profileSquares = 0.0;
            for (int i = 0; i < 12; ++i) {
                const double h = hist[i] - mean;
                const double p = profile[((i - root) % 12 + 12) % 12] - profileMean;
                products += h * p;
                histSquares += h * h;
                profileSquares += p * p;
            }
            const double norm = std::sqrt(histSquares * profileSquares);
            const double r = norm > 1e-12 ? products / norm : 0.0;
            const double c = coverage(hist, root, minor != 0);
            if (c > bestCoverage + 0.005 || (std::fabs(c - bestCoverage) <= 0.005 && r > bestCorrelation)) {
                bestCoverage = c;
                bestCorrelation = r;
                found = {root, minor != 0, c, r};
            }
        }
    }
    out = found;
    return true;
}

} // namespace keyest
