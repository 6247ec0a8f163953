// What the instrument checks read off a rendered take: true peak as a
// meter measures it (4x oversampled), levels in dBFS, where a sound falls
// silent, and the frequency of its strongest partial near a given one.
#pragma once

#include "Subject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace conformance {

double dbfs(double amplitude);

// The true peak (4x oversampled) of the louder channel.
double truePeak(const Stereo& take);

double samplePeak(const Stereo& take, int64_t from = 0, int64_t to = -1);
double rms(const Stereo& take, int64_t from, int64_t to);

// The first frame from which both channels stay below `floor` for at least
// `hold` frames up to the end of the take, or -1 when the take ends louder.
int64_t silentFrom(const Stereo& take, double floor, int64_t hold);

// The frequency in Hz of the strongest partial of the left channel between
// `lo` and `hi` Hz over frames `from` .. `to`: the maximum of the
// Blackman-Harris windowed spectrum, found to a thousandth of a cent.
// 0 when the stretch is silent.
double partialFrequency(const Stereo& take, double rate, int64_t from, int64_t to, double lo, double hi);

double cents(double frequency, double reference);

// `v` with `decimals` digits after the point, for messages.
std::string figure(double v, int decimals = 1);

} // namespace conformance
