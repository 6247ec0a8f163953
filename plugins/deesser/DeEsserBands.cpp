#include "DeEsserBands.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdde {

namespace {

constexpr float kCrossoverBelowRange = 1498.307f;
constexpr double kDefaultRate = 48000.0;
constexpr double kLowestCrossover = 10.0;

} // namespace

void detectorBand(float freq, float& lowHz, float& highHz)
{
    const float f = std::clamp(freq, kLowestCentre, kHighestCentre);
    lowHz = f / kThirdOctave;
    highHz = f * kThirdOctave;
}

float crossoverHz(float freq)
{
    if (freq < kLowestCentre)
        return kCrossoverBelowRange;
    return std::min(freq, kHighestCentre) / kThirdOctave / kSemitone;
}

float reductionDbAt(float freqHz, float frequencyParam, float reductionDb, bool split, double sampleRate)
{
    const float r = std::max(0.0f, reductionDb);
    if (!split)
        return -r;
    const double c = crossoverHz(frequencyParam);
    const double fs = sampleRate > 0.0 ? sampleRate : kDefaultRate;
    const double tc = std::tan(std::numbers::pi * std::max(std::min(c, 0.45 * fs), kLowestCrossover) / fs);
    if (tc < 1e-12)
        return 0.0f;
    const double m = std::pow(10.0, -0.05 * r);
    const double t = std::tan(std::numbers::pi * std::clamp(double(freqHz), 1.0, 0.4999 * fs) / fs) / tc;
    const double x = t * t * t * t;
    // The LR4 bands are in phase with magnitudes 1/(1 + x) and x/(1 + x), so
    // the low band plus m times the high band has this magnitude.
    const double g = (1.0 + m * x) / (1.0 + x);
    return g > 1e-12 ? float(20.0 * std::log10(g)) : -240.0f;
}

} // namespace zdde
