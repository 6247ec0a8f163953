#include "LongSampleSynth.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

namespace ondrel::host::long_samples {
namespace {

constexpr int kMaxPartials = 16;
constexpr double kNoiseFloor = 0.0006; // about -69 dBFS RMS
constexpr int kRenormalise = 4096;     // frames between restoring the phasors' unit length

double keyHz(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// A linear congruential generator's uniform draws in [-1, 1).
struct Noise {
    uint32_t state;
    double operator()()
    {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1 << 23) - 1.0;
    }
};

// Sinusoids turned by complex phasors, each under the sum of two decaying
// exponentials; the right channel reads each partial a fixed phase later.
struct Partials {
    int count = 0;
    std::complex<double> phasor[kMaxPartials], turn[kMaxPartials], rightPhase[kMaxPartials];
    double fast[kMaxPartials], fastStep[kMaxPartials], slow[kMaxPartials], slowStep[kMaxPartials];

    void add(double hz, double phase, double rightLag, double fastLevel, double fastTau, double slowLevel,
             double slowTau)
    {
        if (count == kMaxPartials)
            return;
        const int i = count++;
        phasor[i] = std::polar(1.0, phase);
        turn[i] = std::polar(1.0, 2.0 * std::numbers::pi * hz / kRate);
        rightPhase[i] = std::polar(1.0, rightLag);
        fast[i] = fastLevel;
        fastStep[i] = std::exp(-1.0 / (fastTau * kRate));
        slow[i] = slowLevel;
        slowStep[i] = slowTau > 0.0 ? std::exp(-1.0 / (slowTau * kRate)) : 1.0;
    }

    // Adds `frames` frames into the interleaved `out`.
    void render(float* out, int64_t frames)
    {
        for (int64_t f = 0; f < frames; ++f) {
            double left = 0.0, right = 0.0;
            for (int i = 0; i < count; ++i) {
                const double level = fast[i] + slow[i];
                left += level * phasor[i].imag();
                right += level * (phasor[i] * rightPhase[i]).imag();
                phasor[i] *= turn[i];
                fast[i] *= fastStep[i];
                slow[i] *= slowStep[i];
            }
            out[2 * f] += float(left);
            out[2 * f + 1] += float(right);
            if (f % kRenormalise == kRenormalise - 1)
                for (int i = 0; i < count; ++i)
                    phasor[i] /= std::abs(phasor[i]);
        }
    }
};

void noiseFloor(std::vector<float>& frames, uint32_t seed)
{
    Noise noise{seed};
    for (float& v : frames)
        v = float(kNoiseFloor * noise());
}

} // namespace

void pianoKey(int key, int layer, int layers, double seconds, std::vector<float>& frames)
{
    const int64_t n = int64_t(std::llround(seconds * kRate));
    frames.assign(size_t(n) * 2, 0.0f);
    noiseFloor(frames, uint32_t(key * 131 + layer * 7 + 1));
    const double hz = keyHz(key);
    const double velocity = layers > 1 ? double(layer) / double(layers - 1) : 1.0;
    const double tilt = 1.6 - 0.8 * velocity; // louder layers are brighter
    const double inharmonicity = 2e-4;
    double sum = 0.0;
    for (int p = 1; p <= kMaxPartials; ++p)
        sum += std::pow(p, -tilt);
    // 4 dB a layer below a top layer peaking near -1 dBFS.
    const double gain = 0.9 * std::pow(10.0, -4.0 * (layers - 1 - layer) / 20.0) / sum;
    Partials partials;
    for (int p = 1; p <= kMaxPartials; ++p) {
        const double partialHz = p * hz * std::sqrt(1.0 + inharmonicity * p * p);
        if (partialHz > 16000.0)
            break;
        // The fundamental falls about 60 dB over the sample; higher partials faster.
        const double slowTau = seconds / 6.9 / (1.0 + 0.15 * (p - 1));
        const double level = gain * std::pow(p, -tilt);
        partials.add(partialHz, 0.7 * p, 0.3 + 0.11 * p, 0.6 * level, slowTau / 8.0, 0.4 * level, slowTau);
    }
    partials.render(frames.data(), n);
    // The hammer: 30 ms of decaying noise, louder at higher velocity.
    Noise noise{uint32_t(key * 977 + layer)};
    const int64_t thump = std::min<int64_t>(n, int64_t(0.03 * kRate));
    for (int64_t f = 0; f < thump; ++f) {
        const double level = 0.04 * (0.3 + 0.7 * velocity) * std::exp(-double(f) / (0.008 * kRate));
        frames[size_t(2 * f)] += float(level * noise());
        frames[size_t(2 * f + 1)] += float(level * noise());
    }
}

void padKey(int key, double seconds, std::vector<float>& frames)
{
    const int64_t n = int64_t(std::llround(seconds * kRate));
    frames.assign(size_t(n) * 2, 0.0f);
    noiseFloor(frames, uint32_t(key * 313 + 5));
    const double hz = keyHz(key);
    // Three voices at -6, 0 and +7 cents, the first to the left, the last to
    // the right; each a saw's first partials, five at most.
    const double cents[3] = {-6.0, 0.0, 7.0};
    const double lag[3] = {-0.6, 0.0, 0.6};
    Partials partials;
    for (int v = 0; v < 3; ++v)
        for (int p = 1; p <= 5; ++p) {
            const double partialHz = p * hz * std::pow(2.0, cents[v] / 1200.0);
            if (partialHz > 12000.0)
                break;
            const double level = 0.12 / p;
            // A steady level: the attack is shaped below.
            partials.add(partialHz, 1.3 * p + v, lag[v] * p, 0.0, 1.0, level, 0.0);
        }
    partials.render(frames.data(), n);
    // A 0.15-s rise from silence.
    const double rise = 0.15 * kRate;
    for (int64_t f = 0; f < std::min<int64_t>(n, int64_t(8.0 * rise)); ++f) {
        const float shape = float(1.0 - std::exp(-double(f) / rise));
        frames[size_t(2 * f)] *= shape;
        frames[size_t(2 * f + 1)] *= shape;
    }
}

} // namespace ondrel::host::long_samples
