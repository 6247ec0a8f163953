// Generated stereo test signals for rendering and benchmarking.
#pragma once

#include "AudioFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ondrel::testhost {

class Signals {
public:
    // Both channels identical, amplitude 0.5.
    static Audio sine(double frequency, double seconds, double sampleRate);
    // Uniform white noise in -0.5 .. 0.5, the same for a given seed; channels independent.
    static Audio noise(double seconds, double sampleRate, uint32_t seed = 1);
    // A drum-like programme at 120 BPM: a decaying low tone burst on every beat,
    // a noise hit on the off-beats and a short high tone on every sixteenth, so
    // dynamics processors see sharp attacks and decays.
    static Audio drums(double seconds, double sampleRate);
    // A sung line for pitch processors: a buzz (harmonics up to 4 kHz)
    // through formants at 700 and 1200 Hz, stepping every 0.5 s through a
    // C-major phrase from C3 to A3 sung up to 30 cents off, with a 5 Hz
    // vibrato of 20 cents and a 60 ms breath between notes; peak 0.4.
    static Audio voice(double seconds, double sampleRate);
    static Audio silence(double seconds, double sampleRate);
    // A single sample of 1 at frame 0.
    static Audio impulse(double seconds, double sampleRate);

    // "sine:440", "sine", "noise", "drums", "voice", "impulse", "silence"; nothing for an unknown name.
    static std::optional<Audio> byName(const std::string& spec, double seconds, double sampleRate);

    static int64_t framesFor(double seconds, double sampleRate);
};

} // namespace ondrel::testhost
