// Drives a CompDsp headless and supplies the references the engine tests
// compare against: test signals, the textbook gain computer and the
// magnitude of the detector's one-pole cascade.
#pragma once

#include "CompCaseName.h"
#include "CompDsp.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

namespace zdc::test {

constexpr double kRate = 48000.0;

struct Stereo {
    std::vector<float> l, r;
    int frames() const { return int(l.size()); }
};

inline Stereo constant(float value, int frames)
{
    return {std::vector<float>(size_t(frames), value), std::vector<float>(size_t(frames), value)};
}

// A tone at half the sample rate: every LTI filter keeps its magnitude
// constant from sample to sample, so a peak detector sees a steady level.
inline std::vector<float> nyquistTone(double amplitude, int frames)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n)
        x[size_t(n)] = float(n % 2 ? -amplitude : amplitude);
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

inline void append(std::vector<float>& to, const std::vector<float>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// Magnitude at `hz` of two one-pole high-pass and two one-pole low-pass
// sections, s[n] = a s[n-1] + (1 - a) x[n] with a = exp(-2 pi fc / rate):
// |LP| = (1 - a) / |1 - a e^-jw|, |HP| = |1 - LP| = a |1 - e^-jw| / |1 - a e^-jw|.
inline double cascadeMagnitude(double hz, double highpassHz, double lowpassHz, double rate = kRate)
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const auto denom = [w](double a) { return std::sqrt(1.0 - 2.0 * a * std::cos(w) + a * a); };
    const auto coef = [rate](double fc) { return std::min(0.9999, std::exp(-2.0 * std::numbers::pi * fc / rate)); };
    const double ah = coef(highpassHz), al = coef(lowpassHz);
    const double hp = ah * 2.0 * std::sin(w / 2.0) / denom(ah);
    const double lp = (1.0 - al) / denom(al);
    return hp * hp * lp * lp;
}

// Static gain in dB of a compressor with threshold T, ratio R and knee width
// W at input level x dB (Giannoulis, Massberg and Reiss, JAES 2012).
inline double gainComputerDb(double x, double T, double R, double W)
{
    double y;
    if (2.0 * (x - T) < -W)
        y = x;
    else if (W > 0.0 && 2.0 * std::fabs(x - T) <= W)
        y = x + (1.0 / R - 1.0) * (x - T + W / 2.0) * (x - T + W / 2.0) / (2.0 * W);
    else
        y = x > T ? T + (x - T) / R : x;
    return y - x;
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

using Settings = std::vector<std::pair<uint32_t, float>>;

// An engine with the given settings, prepared at `rate`.
struct Rig {
    explicit Rig(const Settings& settings, double rate = kRate)
    {
        for (const auto& [id, value] : settings)
            dsp.setParameter(id, value);
        dsp.prepare(rate, kBlock);
    }

    // Runs the whole input in blocks and calls `afterBlock` after each. A
    // sidechain channel left empty is passed as null; with both empty there
    // is no sidechain array at all.
    Stereo run(const Stereo& in, const Stereo& sidechain = {}, int block = kBlock,
               const std::function<void()>& afterBlock = {})
    {
        Stereo out = constant(0.0f, in.frames());
        const bool withSidechain = !sidechain.l.empty() || !sidechain.r.empty();
        for (int at = 0; at < in.frames(); at += block) {
            const int n = std::min(block, in.frames() - at);
            const float* ins[2] = {in.l.data() + at, in.r.data() + at};
            float* outs[2] = {out.l.data() + at, out.r.data() + at};
            const float* sc[2] = {sidechain.l.empty() ? nullptr : sidechain.l.data() + at,
                                  sidechain.r.empty() ? nullptr : sidechain.r.data() + at};
            dsp.process(ins, outs, withSidechain ? sc : nullptr, n);
            if (afterBlock)
                afterBlock();
        }
        return out;
    }

    static constexpr int kBlock = 256;
    CompDsp dsp;
};

// Peak detection, dB ballistics and no auto release, then `more`.
inline Settings peakDb(Settings more)
{
    Settings s = {{kRmsSize, 0.0f}, {kClassic, 0.0f}, {kAuto, 0.0f}};
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

} // namespace zdc::test
