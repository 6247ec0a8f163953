// Notes that move, for the pitch shifter's tests and its quality bench: a
// harmonic note under vibrato or gliding up and back, its ideal shift (the
// same synthesis with every frequency scaled), and what is measured of a
// shifted note against that ideal. Each low partial is followed by
// heterodyning at the ideal's own phase and low-passing (Blackman-Harris,
// six partial spacings long, so the neighbours fall 92 dB down), once a
// millisecond: its level swing peak to peak, its frequency error, and its
// complex envelope against the ideal's, with one constant phase per partial
// free (a phase vocoder keeps no absolute phase).
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace ondrel::movingpitch {

constexpr double kRate = 48000.0;
constexpr double kVibratoHz = 5.5;
constexpr int kPartials = 8;
constexpr int kFollowed = 6;
// Measured from here to this long before the end: the start settles, the
// end runs out of input.
constexpr double kSettle = 0.3;
constexpr double kRunOut = 0.15;
// Followed once a millisecond.
inline size_t stepOf(double rate)
{
    return size_t(std::lround(rate / 1000.0));
}
constexpr double kGlidePeriod = 1.0;
constexpr double kGlideTurn = 0.1;

struct Motion {
    double vibratoCents = 0.0;            // peak deviation of a 5.5 Hz sine
    double glideSemitonesPerSecond = 0.0; // up for half a second, then back, again
};

// The fundamental's phase at each of n samples from 0, for a note at f0
// moved by `motion` and shifted by `semitones`. A glide turns within
// kGlideTurn seconds, its rate reversing linearly, as a player's does.
inline std::vector<double> fundamentalPhase(double f0, const Motion& motion, double semitones, size_t n,
                                            double rate = kRate)
{
    std::vector<double> phase(n);
    double sum = 0.0, glide = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double u = t / kGlidePeriod - std::floor(t / kGlidePeriod);
        // Time to the nearest turn, positive while rising.
        const double to = u < 0.5 ? std::min(u, 0.5 - u) : -std::min(u - 0.5, 1.0 - u);
        const double speed = std::clamp(to * kGlidePeriod / (0.5 * kGlideTurn), -1.0, 1.0);
        const double cents = motion.vibratoCents * std::sin(2.0 * std::numbers::pi * kVibratoHz * t) + glide;
        phase[i] = sum;
        sum += 2.0 * std::numbers::pi * f0 * std::exp2((cents + 100.0 * semitones) / 1200.0) / rate;
        glide += 100.0 * motion.glideSemitonesPerSecond * speed / rate;
    }
    return phase;
}

// Eight partials at amplitudes 0.25 / h.
inline std::vector<float> harmonicNote(const std::vector<double>& phase)
{
    std::vector<float> x(phase.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double v = 0.0;
        for (int h = 1; h <= kPartials; ++h)
            v += 0.25 / h * std::sin(h * phase[i]);
        x[i] = float(v);
    }
    return x;
}

// The low-pass's length, odd: value j of followPartial is centred on sample
// kSettle * rate + j * stepOf(rate) + followLength(spacing, rate) / 2.
inline size_t followLength(double spacing, double rate = kRate)
{
    return size_t(6.0 * rate / spacing) | 1;
}

// Partial h of y (whose sample i + lag lines up with the ideal's sample i)
// after heterodyning by the ideal's phase, once a millisecond over the
// measured span, scaled to the partial's amplitude.
std::vector<std::complex<double>> followPartial(const std::vector<float>& y, const std::vector<double>& phase, int h,
                                                double spacing, long lag, double rate = kRate);

struct Figures {
    double rippleDb[kFollowed] = {}; // each partial's level swing, peak to peak
    double centsRms = 0.0;           // over the followed partials
    double snrDb = 0.0;              // the ideal's partials against the error
};

inline Figures measure(const std::vector<float>& y, const std::vector<double>& phase, double spacing, long lag,
                       double rate = kRate)
{
    const size_t step = stepOf(rate);
    Figures f;
    double cents = 0.0, signal = 0.0, error = 0.0;
    size_t count = 0;
    for (int h = 1; h <= kFollowed; ++h) {
        const std::vector<std::complex<double>> z = followPartial(y, phase, h, spacing, lag, rate);
        double lo = 1e300, hi = 0.0;
        std::complex<double> mean = 0.0;
        for (const auto& v : z) {
            lo = std::min(lo, std::abs(v));
            hi = std::max(hi, std::abs(v));
            mean += v;
        }
        f.rippleDb[h - 1] = 20.0 * std::log10(hi / std::max(lo, 1e-12));
        const size_t from = size_t(kSettle * rate) + followLength(spacing, rate) / 2;
        for (size_t j = 0; j + 1 < z.size(); ++j) {
            const size_t at = from + j * step;
            const double ideal = h * (phase[at + step] - phase[at]);
            const double got = ideal + std::arg(z[j + 1] * std::conj(z[j]));
            cents += std::pow(1200.0 * std::log2(std::max(got, 1e-9) / ideal), 2.0);
            ++count;
        }
        const std::complex<double> ideal = std::polar(0.25 / h, std::arg(mean));
        for (const auto& v : z) {
            signal += std::norm(ideal);
            error += std::norm(v - ideal);
        }
    }
    f.centsRms = std::sqrt(cents / double(std::max<size_t>(count, 1)));
    f.snrDb = 10.0 * std::log10(signal / std::max(error, 1e-30));
    return f;
}

// The fundamental's phase at each sample of a recorded harmonic note near
// `nominal` Hz: the nominal phase plus the unwrapped phase of the first
// partial heterodyned at it (followed once a millisecond, interpolated between,
// held before the first value and after the last).
inline std::vector<double> recordedPhase(const std::vector<float>& x, double nominal)
{
    const size_t n = x.size();
    std::vector<double> carrier(n);
    for (size_t i = 0; i < n; ++i)
        carrier[i] = 2.0 * std::numbers::pi * nominal * double(i) / kRate;
    const std::vector<std::complex<double>> z = followPartial(x, carrier, 1, nominal, 0);
    const double first = kSettle * kRate + double(followLength(nominal) / 2);
    std::vector<double> offset(z.size());
    for (size_t j = 0; j < z.size(); ++j)
        offset[j] = j == 0 ? std::arg(z[0]) : offset[j - 1] + std::arg(z[j] * std::conj(z[j - 1]));
    std::vector<double> phase(n);
    for (size_t i = 0; i < n; ++i) {
        const double at = std::clamp((double(i) - first) / double(stepOf(kRate)), 0.0, double(z.size() - 1));
        const size_t j = std::min(size_t(at), z.size() - 2);
        const double t = at - double(j);
        phase[i] = carrier[i] + offset[j] + (offset[j + 1] - offset[j]) * t;
    }
    return phase;
}

// How much more partial h of y swings than the input's own, for a recorded
// note whose partials swing by themselves (a violin's body colours each as
// it moves): the spread (5th to 95th percentile) of y's level less x's, both
// followed on the same grid with the same low-pass, where x's partial lies
// within 10 dB of its loudest (its own dips, and single values around them,
// are not the shifter's).
inline double addedSwingDb(const std::vector<float>& y, const std::vector<double>& phaseY, long lag,
                           const std::vector<float>& x, const std::vector<double>& phaseX, int h, double spacing)
{
    const std::vector<std::complex<double>> out = followPartial(y, phaseY, h, spacing, lag);
    const std::vector<std::complex<double>> in = followPartial(x, phaseX, h, spacing, 0);
    double loudest = 0.0;
    for (const auto& v : in)
        loudest = std::max(loudest, std::abs(v));
    std::vector<double> d;
    for (size_t j = 0; j < in.size(); ++j)
        if (std::abs(in[j]) >= std::sqrt(0.1) * loudest)
            d.push_back(20.0 * std::log10(std::max(std::abs(out[j]), 1e-12) / std::abs(in[j])));
    if (d.size() < 20)
        return 0.0;
    std::sort(d.begin(), d.end());
    return d[d.size() * 95 / 100] - d[d.size() * 5 / 100];
}

// Where y's sample (at 48 kHz) lines up with the ideal's, for a peer whose delay is not
// known exactly: the fundamental's frequency error against the ideal's
// slope, by least squares, refined until it moves by less than half a
// sample.
inline long peerLag(const std::vector<float>& y, const std::vector<double>& phase, double spacing)
{
    double lag = 0.0;
    for (int round = 0; round < 12; ++round) {
        const std::vector<std::complex<double>> z = followPartial(y, phase, 1, spacing, long(std::lround(lag)));
        const size_t from = size_t(kSettle * kRate) + followLength(spacing) / 2;
        const size_t step = stepOf(kRate);
        double num = 0.0, den = 0.0;
        for (size_t j = 1; j + 1 < z.size(); ++j) {
            const size_t at = from + j * step;
            // Radians per sample: the error, and the ideal's change per sample.
            const double error = std::arg(z[j + 1] * std::conj(z[j])) / double(step);
            const double slope = (phase[at + step] - 2.0 * phase[at] + phase[at - step]) / double(step * step);
            num += error * slope;
            den += slope * slope;
        }
        if (den <= 0.0)
            break;
        lag -= num / den;
        if (std::fabs(num / den) < 0.5)
            break;
    }
    return long(std::lround(lag));
}

} // namespace ondrel::movingpitch
