// A fresh effect of the bundle under test with some of its values set,
// prepared as a host prepares it, and the signals the effect checks feed it.
#pragma once

#include "Performance.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace conformance {

using Values = std::vector<std::pair<uint32_t, float>>;

// The plug-in as created with `values` set, prepared at `rate` for blocks of
// up to `maxBlock` frames. Where the effect builds what it plays on a thread
// of its own (an impulse response), it first waits (up to 30 s) until that
// thread has gone quiet, then resets.
std::unique_ptr<Instance> openEffect(const Values& values, double rate, int maxBlock);

// Where the effect builds in the background, starts what its values ask for
// and waits (up to 30 s) until its builders have gone quiet, then resets.
void settleBuilders(Instance& effect, int maxBlock);

// `input` through the effect in blocks of `block`, the transport playing.
Stereo playThrough(Instance& effect, const Stereo& input, int block, const Performance& changes = Performance());

// The test host's drum programme at 120 BPM (sharp attacks and decays, so
// that dynamics open and close), as a stereo take.
Stereo drums(double rate, double seconds);
// Tones a third of an octave apart from 100 Hz to 8 kHz with fixed random
// phases, the same in seconds at every rate, -18 dBFS RMS.
Stereo bandNoise(double rate, double seconds);
// A 110 Hz pulse train band-limited to 7 kHz (its harmonics in cosine
// phase), -20 dBFS RMS: a voice's buzz, rich in partials.
Stereo pulseTrain(double rate, double seconds);
Stereo sineWave(double frequency, double amplitude, double rate, double seconds, double phase = 0.0);
// A unit impulse at `at` seconds.
Stereo impulse(double rate, double seconds, double at);

// The rows a user turns for speed: "Rate" or "Speed" in their names.
bool isModulationRate(const zdp::ZdpParamInfo& row);
// The rows that set a filter's or crossover's frequency: in Hz, not a rate.
bool isFrequency(const zdp::ZdpParamInfo& row);

// "<bundle id>: " for messages.
std::string effectName();

} // namespace conformance
