#include "Signals.h"

#include <cmath>
#include <numbers>

namespace ondrel::testhost {
namespace {

// xorshift32: tiny, seeded and the same on every platform.
struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed ? seed : 0x9e3779b9u) {}
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(state) / 4294967296.0f - 0.5f;
    }
};

} // namespace

int64_t Signals::framesFor(double seconds, double sampleRate)
{
    if (!(seconds > 0.0) || !(sampleRate > 0.0) || seconds * sampleRate > 1e9)
        return 0;
    return int64_t(std::llround(seconds * sampleRate));
}

Audio Signals::silence(double seconds, double sampleRate)
{
    return Audio::silence(framesFor(seconds, sampleRate), sampleRate);
}

Audio Signals::sine(double frequency, double seconds, double sampleRate)
{
    Audio a = silence(seconds, sampleRate);
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    for (size_t i = 0; i < a.channels[0].size(); ++i)
        a.channels[0][i] = a.channels[1][i] = float(0.5 * std::sin(w * double(i)));
    return a;
}

Audio Signals::noise(double seconds, double sampleRate, uint32_t seed)
{
    Audio a = silence(seconds, sampleRate);
    Random rng(seed);
    for (size_t i = 0; i < a.channels[0].size(); ++i) {
        a.channels[0][i] = rng.next();
        a.channels[1][i] = rng.next();
    }
    return a;
}

Audio Signals::drums(double seconds, double sampleRate)
{
    Audio a = silence(seconds, sampleRate);
    const double beat = 0.5; // seconds at 120 BPM
    Random rng(7);
    for (size_t i = 0; i < a.channels[0].size(); ++i) {
        const double t = double(i) / sampleRate;
        const double inBeat = std::fmod(t, beat);
        const double inOff = std::fmod(t + beat / 2, beat);
        const double inSixteenth = std::fmod(t, beat / 4);
        // Kick: a falling 60 Hz tone with a 120 ms decay. The parts never sum above 0.9.
        const double kick = 0.7 * std::exp(-inBeat / 0.12) *
                            std::sin(2 * std::numbers::pi * 60.0 * inBeat * (1.0 + std::exp(-inBeat / 0.02)));
        // Snare-like noise hit with a 60 ms decay.
        const double noise = rng.next();
        const double snare = 0.6 * std::exp(-inOff / 0.06) * noise;
        // Hat: a 6 kHz burst with a 15 ms decay, panned slightly right.
        const double hat = 0.2 * std::exp(-inSixteenth / 0.015) * std::sin(2 * std::numbers::pi * 6000.0 * inSixteenth);
        a.channels[0][i] = float(kick + snare + 0.7 * hat);
        a.channels[1][i] = float(kick + snare + hat);
    }
    return a;
}

Audio Signals::impulse(double seconds, double sampleRate)
{
    Audio a = silence(seconds, sampleRate);
    if (!a.channels[0].empty())
        a.channels[0][0] = a.channels[1][0] = 1.0f;
    return a;
}

std::optional<Audio> Signals::byName(const std::string& spec, double seconds, double sampleRate)
{
    const auto colon = spec.find(':');
    const std::string name = spec.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
    const bool hasArg = colon != std::string::npos;
    if (name == "sine") {
        double frequency = 440.0;
        if (hasArg) {
            size_t used = 0;
            try {
                frequency = std::stod(arg, &used);
            } catch (...) {
                return std::nullopt;
            }
            if (used != arg.size() || !(frequency > 0.0) || frequency >= sampleRate / 2)
                return std::nullopt;
        }
        return sine(frequency, seconds, sampleRate);
    }
    if (hasArg)
        return std::nullopt;
    if (name == "noise")
        return noise(seconds, sampleRate);
    if (name == "drums")
        return drums(seconds, sampleRate);
    if (name == "impulse")
        return impulse(seconds, sampleRate);
    if (name == "silence")
        return silence(seconds, sampleRate);
    return std::nullopt;
}

} // namespace ondrel::testhost
