/*
 * Synthesises repeatable stereo test signals. The generators take their buffer from silence(),
 * which sizes it through framesFor(), so an unusable duration or rate gives zero frames and leaves
 * the sample loops nothing to do. Each signal is a function of its arguments alone, since any
 * random generator is local to the call. byName() turns a text specification into one of these
 * calls.
 */
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ondrel::testhost {
namespace {

// xorshift32: tiny, seeded and the same on every platform.
struct Random {
    uint32_t state;
    // A state of 0 would stay 0 through every shift and exclusive-or, so a zero seed is swapped
    // for a fixed non-zero one.
    explicit Random(uint32_t seed) : state(seed ? seed : 0x9e3779b9u) {}
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Dividing by 2 to the power 32 maps the state to 0 .. 1 before centring; a state of
        // 2147483648 gives exactly 0.
        return float(state) / 4294967296.0f - 0.5f;
    }
};

} // namespace

int64_t Signals::framesFor(double seconds, double sampleRate)
{
    // The negated comparisons also catch NaN, and the cap of 1e9 frames bounds the allocation and
    // keeps the rounding below in range. Half a second at 44100 Hz gives 22050 frames.
    if (!(seconds > 0.0) || !(sampleRate > 0.0) || seconds * sampleRate > 1e9)
        return 0;
    return int64_t(std::llround(seconds * sampleRate));
}

Audio Signals::silence(double seconds, double sampleRate)
{
    return Audio::silence(framesFor(seconds, sampleRate), sampleRate);
}

// Works on the first channel in three passes: the buzz is written, two resonators filter it in
// place, and the result is scaled to its peak. Only then is it copied to the second channel, so
// both stay identical.
Audio Signals::voice(double seconds, double sampleRate)
{
    Audio a = silence(seconds, sampleRate);
    std::vector<float>& out = a.channels[0];
    // Semitones above C3 and how far off each note is sung, in cents.
    static constexpr int kSteps[] = {0, 4, 7, 9, 7, 5, 4, 2};
    static constexpr double kOff[] = {25, -20, 10, -30, 15, -10, 30, -25};
    const double twoPi = 2.0 * std::numbers::pi;
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sampleRate;
        const size_t note = size_t(t / 0.5);
        const double inNote = t - 0.5 * double(note);
        // The second note is 400 - 20 = 380 cents above the base, about 162.9 Hz before vibrato.
        const double cents = 100.0 * kSteps[note % 8] + kOff[note % 8] + 20.0 * std::sin(twoPi * 5.0 * t);
        const double f0 = 130.8128 * std::exp2(cents / 1200.0);
        // Ramps of 10 ms at both ends avoid clicks: 5 ms into a note the level is 0.5, and from
        // 0.44 s to the next note it is 0.
        const double envelope =
            inNote > 0.44 ? 0.0 : std::min(1.0, inNote / 0.01) * std::min(1.0, (0.44 - inNote) / 0.01);
        double s = 0.0;
        // A base of 130.8 Hz gets 30 harmonics, the highest near 3924 Hz.
        for (int h = 1; double(h) * f0 < 4000.0; ++h)
            s += std::sin(double(h) * phase);
        out[i] = float(envelope * s);
        // The phase is accumulated instead of computed from the time, so the waveform does not
        // jump when the pitch moves. Wrapping at a full turn is harmless because the harmonics are
        // whole multiples of it.
        phase = std::fmod(phase + twoPi * f0 / sampleRate, twoPi);
    }
    for (const double centre : {700.0, 1200.0}) {
        // The pole radius follows from a 90 Hz bandwidth, about 0.994 at 48 kHz. It stays below 1,
        // which keeps the feedback from growing.
        const double r = std::exp(-std::numbers::pi * 90.0 / sampleRate);
        const double a1 = -2.0 * r * std::cos(twoPi * centre / sampleRate), a2 = r * r;
        double y1 = 0.0, y2 = 0.0;
        for (float& v : out) {
            const double y = (1.0 - r) * v - a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            v = float(y);
        }
    }
    float peak = 0.0f;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    // The level after the resonators depends on the rate and length, so it is measured. A peak of
    // 0 writes zeros instead of dividing by it.
    for (float& v : out)
        v = peak > 0.0f ? 0.4f * v / peak : 0.0f;
    a.channels[1] = out;
    return a;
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
        // Both channels draw in turn from one generator, so the order of these two lines is part
        // of what a seed produces. A longer signal starts with the same samples as a shorter one.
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
        // Shifted by half a beat, this reaches 0 at 0.25 s, 0.75 s and so on, which puts the noise
        // hits between the kicks.
        const double inOff = std::fmod(t + beat / 2, beat);
        const double inSixteenth = std::fmod(t, beat / 4);
        // Kick: a falling 60 Hz tone with a 120 ms decay. The parts never sum above 0.9.
        const double kick = 0.7 * std::exp(-inBeat / 0.12) *
                            std::sin(2 * std::numbers::pi * 60.0 * inBeat * (1.0 + std::exp(-inBeat / 0.02)));
        // Snare-like noise hit with a 60 ms decay.
        const double noise = rng.next();
        // The noise stays within 0.5 either way, so a hit reaches 0.3 at most.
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
    // Without a colon the count is npos, and substr() returns the whole specification.
    const std::string name = spec.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
    const bool hasArg = colon != std::string::npos;
    if (name == "sine") {
        double frequency = 440.0;
        if (hasArg) {
            size_t used = 0;
            try {
                // stod() throws for text that is not a number, including the empty argument of
                // "sine:". It accepts trailing text, so the check on `used` below refuses "440Hz".
                // A given frequency must also lie below half the sample rate, or it would alias.
                frequency = std::stod(arg, &used);
            } catch (...) {
                return std::nullopt;
            }
            if (used != arg.size() || !(frequency > 0.0) || frequency >= sampleRate / 2)
                return std::nullopt;
        }
        return sine(frequency, seconds, sampleRate);
    }
    // Only the sine takes an argument; "noise:3" is refused instead of having its argument
    // ignored.
    if (hasArg)
        return std::nullopt;
    if (name == "noise")
        return noise(seconds, sampleRate);
    if (name == "drums")
        return drums(seconds, sampleRate);
    if (name == "voice")
        return voice(seconds, sampleRate);
    if (name == "impulse")
        return impulse(seconds, sampleRate);
    if (name == "silence")
        return silence(seconds, sampleRate);
    return std::nullopt;
}

} // namespace ondrel::testhost
