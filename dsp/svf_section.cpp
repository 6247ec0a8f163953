#include "svf_section.h"

#include <cmath>
#include <numbers>

namespace zdpdsp {

namespace {

constexpr double kMinQ = 0.05;
constexpr double kMaxQ = 40.0;

} // namespace

void svfSectionCoeffs(int type, double freqHz, double gainDb, double q, double sampleRate, SvfCoeffs& out)
{
    const double sr = designSampleRate(sampleRate);
    const double f = designFrequency(freqHz, sr);
    // Written so that NaN lands on the lower bound.
    const double qq = q >= kMinQ ? (q > kMaxQ ? kMaxQ : q) : kMinQ;
    const double g = std::tan(std::numbers::pi * f / sr);
    const double a = std::pow(10.0, (std::isfinite(gainDb) ? gainDb : 0.0) / 40.0);
    switch (type) {
    case kBiquadPeaking: {
        const double k = 1.0 / (qq * a);
        out = {g, k, 1.0, k * (a * a - 1.0), 0.0};
        break;
    }
    case kBiquadLowShelf:
        out = {g / std::sqrt(a), 1.0 / qq, 1.0, (a - 1.0) / qq, a * a - 1.0};
        break;
    case kBiquadHighShelf:
        out = {g * std::sqrt(a), 1.0 / qq, a * a, (1.0 - a) * a / qq, 1.0 - a * a};
        break;
    case kBiquadHighPass:
        out = {g, 1.0 / qq, 1.0, -1.0 / qq, -1.0};
        break;
    case kBiquadLowPass:
        out = {g, 1.0 / qq, 0.0, 0.0, 1.0};
        break;
    default:
        out = SvfCoeffs{};
        break;
    }
}

} // namespace zdpdsp
