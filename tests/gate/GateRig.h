// Drives a GateDsp headless and supplies what the engine tests compare
// against: keys of a known detector level, the one-pole cascade's magnitude,
// a tone's amplitude and a one-pole's time constant.
#pragma once

#include "GateCaseName.h"
#include "GateDsp.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

namespace zdg::test {

constexpr double kRate = 48000.0;

struct Stereo {
    std::vector<float> l, r;
    int frames() const { return int(l.size()); }
};

inline Stereo constant(float value, int frames)
{
    return {std::vector<float>(size_t(frames), value), std::vector<float>(size_t(frames), value)};
}

inline Stereo both(const std::vector<float>& x)
{
    return {x, x};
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
inline double cascadeMagnitude(double hz, double highpassHz = 20.0, double lowpassHz = 24000.0, double rate = kRate)
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const auto denom = [w](double a) { return std::sqrt(1.0 - 2.0 * a * std::cos(w) + a * a); };
    const auto coef = [rate](double fc) { return std::min(0.9999, std::exp(-2.0 * std::numbers::pi * fc / rate)); };
    const double ah = coef(highpassHz), al = coef(lowpassHz);
    const double hp = ah * 2.0 * std::sin(w / 2.0) / denom(ah);
    const double lp = (1.0 - al) / denom(al);
    return hp * hp * lp * lp;
}

inline double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

inline double gainToDb(double g)
{
    return 20.0 * std::log10(g);
}

// A tone at half the sample rate whose filtered peak level is `db`: every
// LTI filter keeps its magnitude constant from sample to sample there, so
// the peak detector reads a steady level. Silence for -120 dB and below.
inline std::vector<float> key(double db, int frames, double rate = kRate)
{
    std::vector<float> x(static_cast<size_t>(frames), 0.0f);
    if (db <= -120.0)
        return x;
    const double amplitude = dbToGain(db) / cascadeMagnitude(rate / 2.0, 20.0, 24000.0, rate);
    for (int n = 0; n < frames; ++n)
        x[size_t(n)] = float(n % 2 ? -amplitude : amplitude);
    return x;
}

// Keys of the given levels one after another, each `frames` long.
inline std::vector<float> keySteps(const std::vector<double>& levelsDb, int frames, double rate = kRate)
{
    std::vector<float> x;
    for (double db : levelsDb)
        append(x, key(db, frames, rate));
    return x;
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

// Frames from `step` (the step's own frame counts as 1) until y has covered
// 1 - 1/e of its way from y[step - 1] to `after`: a one-pole's time constant.
inline int framesToCover(const std::vector<double>& y, int step, double after)
{
    const double before = y[size_t(step - 1)];
    const double mark = before + (1.0 - std::exp(-1.0)) * (after - before);
    for (size_t n = size_t(step); n < y.size(); ++n)
        if ((after < before) ? y[n] <= mark : y[n] >= mark)
            return int(n) - step + 1;
    return -1;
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

    // The gain in dB applied to a constant 1 on the main input while `keyed`
    // drives the detector through the sidechain.
    std::vector<double> gainDb(const std::vector<float>& keyed, int block = kBlock)
    {
        const Stereo out = run(constant(1.0f, int(keyed.size())), both(keyed), block);
        std::vector<double> db(out.l.size());
        for (size_t n = 0; n < db.size(); ++n)
            db[n] = gainToDb(out.l[n]);
        return db;
    }

    static constexpr int kBlock = 256;
    GateDsp dsp;
};

// Peak detection, hard floor, no auto release and no pre-open, then `more`.
inline Settings hard(Settings more)
{
    Settings s = {{kSoft, 0.0f}, {kRmsDetect, 0.0f}, {kAuto, 0.0f}, {kPreOpen, 0.0f}};
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

} // namespace zdg::test
