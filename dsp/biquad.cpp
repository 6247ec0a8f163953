/*
 * Turns a filter type, frequency, gain and Q into normalised second-order coefficients. The inputs
 * are first forced into range, then the angle and bandwidth terms feed a formula chosen by type,
 * and the result is divided by a0 and checked before it reaches the caller. Nothing is kept
 * between calls.
 */
#include "biquad.h"

#include <cmath>
#include <numbers>

namespace zdpdsp {

namespace {

constexpr double kFallbackSampleRate = 44100.0;
constexpr double kMinFrequency = 5.0;
constexpr double kMaxFrequencyRatio = 0.49;
constexpr double kMinQ = 0.05;
constexpr double kMaxQ = 40.0;
constexpr double kMinA0 = 1e-18;

struct Raw {
    double b0, b1, b2, a0, a1, a2;
};

double amplitudeOf(double gainDb)
{
    // Dividing by 40 gives the square root of the linear gain, because a peak or shelf reaches a
    // squared: 12 dB gives about 1.995, whose square is about 3.98.
    return std::pow(10.0, gainDb / 40.0);
}

Raw rawCoeffs(int type, double cs, double alpha, double gainDb)
{
    switch (type) {
    case kBiquadPeaking: {
        const double a = amplitudeOf(gainDb);
        return {1.0 + alpha * a, -2.0 * cs, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cs, 1.0 - alpha / a};
    }
    case kBiquadLowShelf: {
        const double a = amplitudeOf(gainDb);
        const double k = 2.0 * std::sqrt(a) * alpha;
        return {a * ((a + 1.0) - (a - 1.0) * cs + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * cs),
                a * ((a + 1.0) - (a - 1.0) * cs - k), (a + 1.0) + (a - 1.0) * cs + k,
                -2.0 * ((a - 1.0) + (a + 1.0) * cs),  (a + 1.0) + (a - 1.0) * cs - k};
    }
    case kBiquadHighShelf: {
        const double a = amplitudeOf(gainDb);
        const double k = 2.0 * std::sqrt(a) * alpha;
        return {a * ((a + 1.0) + (a - 1.0) * cs + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * cs),
                a * ((a + 1.0) + (a - 1.0) * cs - k), (a + 1.0) - (a - 1.0) * cs + k,
                2.0 * ((a - 1.0) - (a + 1.0) * cs),   (a + 1.0) - (a - 1.0) * cs - k};
    }
    case kBiquadHighPass:
        return {(1.0 + cs) / 2.0, -(1.0 + cs), (1.0 + cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha};
    case kBiquadLowPass:
        return {(1.0 - cs) / 2.0, 1.0 - cs, (1.0 - cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha};
    case kBiquadAllPass:
        // The numerator is the denominator reversed, which holds the magnitude at 1 and changes
        // the phase only.
        return {1.0 - alpha, -2.0 * cs, 1.0 + alpha, 1.0 + alpha, -2.0 * cs, 1.0 - alpha};
    case kBiquadBandPass:
        return {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cs, 1.0 - alpha};
    default:
        return {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    }
}

} // namespace

// The comparisons are written so that NaN lands on the safe side.
double designSampleRate(double sampleRate)
{
    return sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : kFallbackSampleRate;
}

double designFrequency(double freqHz, double rate)
{
    const double f = freqHz >= kMinFrequency ? freqHz : kMinFrequency;
    // The ceiling is applied last, so it wins over the 5 Hz floor at a tiny rate: a rate of 8
    // gives 3.92.
    return f > kMaxFrequencyRatio * rate ? kMaxFrequencyRatio * rate : f;
}

void biquadCoeffs(int type, double freqHz, double gainDb, double q, double sampleRate, BiquadCoeffs& out)
{
    const double sr = designSampleRate(sampleRate);
    const double f = designFrequency(freqHz, sr);
    // Written so that NaN lands on the lower bound.
    const double qq = q >= kMinQ ? (q > kMaxQ ? kMaxQ : q) : kMinQ;

    const double w0 = 2.0 * std::numbers::pi * f / sr;
    const double cs = std::cos(w0);
    // The frequency limits keep w0 between 0 and pi, so the sine and alpha stay positive.
    const double alpha = std::sin(w0) / (2.0 * qq);
    const Raw r = rawCoeffs(type, cs, alpha, gainDb);

    const BiquadCoeffs c{r.b0 / r.a0, r.b1 / r.a0, r.b2 / r.a0, r.a1 / r.a0, r.a2 / r.a0};
    const bool finite =
        std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.a1) && std::isfinite(c.a2);
    // An extreme gain can overflow to infinity or NaN; the identity then replaces the whole set,
    // so out never holds a partial design.
    out = std::abs(r.a0) < kMinA0 || !finite ? BiquadCoeffs{} : c;
}

} // namespace zdpdsp
