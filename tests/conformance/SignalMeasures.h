// What the effect checks read off a take: the part above a corner frequency,
// octave bands, a decay time, the period of a level's modulation and the lag
// at which an output follows its input. Filters are Butterworth sections
// from the bilinear transform, checked against their closed forms.
#pragma once

#include <cstdint>
#include <vector>

namespace conformance {

// x through a 4th-order Butterworth high-pass (or low-pass) at `corner` Hz.
std::vector<double> highPassed(const std::vector<float>& x, double rate, double corner);
std::vector<double> lowPassed(const std::vector<double>& x, double rate, double corner);

// x through the octave band centred on `centre` Hz (4th-order Butterworth
// high- and low-pass at centre / sqrt 2 and centre x sqrt 2).
std::vector<double> octaveBand(const std::vector<float>& x, double rate, double centre);

double rmsOf(const std::vector<double>& x, int64_t from, int64_t to);
double peakOf(const std::vector<double>& x, int64_t from, int64_t to);

// Seconds the Schroeder integral of x (from `from` on) takes to fall from -5
// to -25 dB, times 3: a T60 read off the first 20 dB of the decay. 0 when it
// never falls that far.
double decayTime(const std::vector<double>& x, double rate, int64_t from);

// The period in seconds of the modulation of x's level (RMS over 2 ms
// frames, from `from` on), from the envelope's autocorrelation; 0 when the
// level moves by less than 2 % of its mean or shows no period.
double modulationPeriod(const std::vector<float>& x, double rate, int64_t from);

// The lag (0 .. maxLag frames) at which `out` correlates best with `in`, and
// that correlation normalised by both energies (1 for a delayed copy).
struct Lag {
    int64_t frames;
    double strength;
};
Lag bestLag(const std::vector<float>& in, const std::vector<float>& out, int64_t maxLag);

} // namespace conformance
