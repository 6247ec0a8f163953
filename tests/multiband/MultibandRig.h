// Drives a MultibandDsp headless and supplies what the engine tests compare
// against: the LR4 band responses and the crossovers' cascaded all-pass from
// the bilinear second-order sections (Q = 1/sqrt 2), the static gain curve,
// and a tone's amplitude.
#pragma once

#include "MultibandCaseName.h"
#include "MultibandDsp.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>
#include <vector>

namespace zdmb::test {

constexpr double kRate = 48000.0;

struct Stereo {
    std::vector<float> l, r;
    int frames() const { return int(l.size()); }
};

inline Stereo constant(float value, int frames)
{
    return {std::vector<float>(size_t(frames), value), std::vector<float>(size_t(frames), value)};
}

inline std::vector<float> impulse(int frames)
{
    std::vector<float> x(size_t(frames), 0.0f);
    x[0] = 1.0f;
    return x;
}

inline std::vector<float> sine(double amplitude, double hz, int frames, double rate = kRate)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n)
        x[size_t(n)] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate));
    return x;
}

// Deterministic noise in -amplitude..amplitude.
inline std::vector<float> noise(double amplitude, int frames, uint32_t seed = 1)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (auto& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = float(amplitude * (double(seed >> 8) / double(1u << 23) - 1.0));
    }
    return x;
}

inline double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

inline double gainToDb(double g)
{
    return 20.0 * std::log10(g);
}

// Amplitude of the `hz` component of x[from, from + count), count holding
// whole cycles.
inline double toneAmplitude(const std::vector<float>& x, double hz, int from, int count, double rate = kRate)
{
    double s = 0.0, c = 0.0;
    for (int n = from; n < from + count; ++n) {
        const double ph = 2.0 * std::numbers::pi * hz * n / rate;
        s += x[size_t(n)] * std::sin(ph);
        c += x[size_t(n)] * std::cos(ph);
    }
    return 2.0 * std::hypot(s, c) / count;
}

using Complex = std::complex<double>;

// The bilinear second-order sections at corner fc (Q = 1/sqrt 2) evaluated at
// `hz`: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct Section {
    enum Kind { Low, High, All };
    static Complex at(Kind kind, double fc, double hz, double rate = kRate)
    {
        const double w0 = 2.0 * std::numbers::pi * fc / rate;
        const double alpha = std::sin(w0) / std::sqrt(2.0), cs = std::cos(w0), a0 = 1.0 + alpha;
        double b0, b1, b2;
        if (kind == Low) {
            b0 = b2 = (1.0 - cs) / 2.0;
            b1 = 1.0 - cs;
        } else if (kind == High) {
            b0 = b2 = (1.0 + cs) / 2.0;
            b1 = -(1.0 + cs);
        } else {
            b0 = 1.0 - alpha;
            b1 = -2.0 * cs;
            b2 = 1.0 + alpha;
        }
        const Complex z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
        return (b0 + b1 * z1 + b2 * z1 * z1) / (a0 - 2.0 * cs * z1 + (1.0 - alpha) * z1 * z1);
    }
};

// What the three bands sum to: the all-pass at the low corner, then the one
// at the high corner.
inline Complex cascadedAllpass(double low, double high, double hz, double rate = kRate)
{
    return Section::at(Section::All, low, hz, rate) * Section::at(Section::All, high, hz, rate);
}

// Band b at `hz`: the LR4 low-pass (with the all-pass at the high corner that
// keeps it in phase with the others), band-pass or high-pass, two equal
// sections per edge.
inline Complex bandResponse(int band, double low, double high, double hz, double rate = kRate)
{
    const auto twice = [&](Section::Kind kind, double fc) {
        const Complex h = Section::at(kind, fc, hz, rate);
        return h * h;
    };
    if (band == 0)
        return twice(Section::Low, low) * Section::at(Section::All, high, hz, rate);
    if (band == 1)
        return twice(Section::High, low) * twice(Section::Low, high);
    return twice(Section::High, low) * twice(Section::High, high);
}

// The gain computer's static curve: the gain in dB (0 or below) for a level
// `levelDb` with threshold T, ratio R and knee width K.
inline double staticGainDb(double levelDb, double threshold, double ratio, double knee)
{
    const double o = levelDb - threshold, slope = 1.0 / std::max(ratio, 1.0) - 1.0;
    if (knee > 0.0) {
        if (o <= -knee / 2.0)
            return 0.0;
        if (o >= knee / 2.0)
            return o * slope;
        return (o + knee / 2.0) * (o + knee / 2.0) * slope / (2.0 * knee);
    }
    return o > 0.0 ? o * slope : 0.0;
}

using Settings = std::vector<std::pair<uint32_t, float>>;

// Ratio 1, make-up 0 and no lookahead in every band: the all-pass setting.
inline Settings flat(Settings more = {})
{
    Settings s;
    for (int b = 0; b < kBandCount; ++b) {
        s.push_back({bandParam(b, kRatio), 1.0f});
        s.push_back({bandParam(b, kMakeup), 0.0f});
    }
    s.push_back({kLookahead, 0.0f});
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

// An engine with the given settings, prepared at `rate`.
struct Rig {
    explicit Rig(const Settings& settings, double rate = kRate)
    {
        for (const auto& [id, value] : settings)
            dsp.setParameter(id, value);
        dsp.prepare(rate, kBlock);
    }

    Stereo run(const Stereo& in, int block = kBlock)
    {
        Stereo out = constant(0.0f, in.frames());
        for (int at = 0; at < in.frames(); at += block) {
            const int n = std::min(block, in.frames() - at);
            const float* ins[2] = {in.l.data() + at, in.r.data() + at};
            float* outs[2] = {out.l.data() + at, out.r.data() + at};
            dsp.process(ins, outs, n);
        }
        return out;
    }

    static constexpr int kBlock = 256;
    MultibandDsp dsp;
};

} // namespace zdmb::test
