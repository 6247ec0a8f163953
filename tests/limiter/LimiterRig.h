// Drives a LimiterDsp headless: test signals, a whole-signal run in blocks of
// any size, with or without a sidechain, and the dB conversion the expected
// values are written in.
#pragma once

#include "LimiterDsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace zdl::test {

constexpr double kRate = 48000.0;

inline double gainOf(double db)
{
    return std::pow(10.0, db / 20.0);
}

struct Stereo {
    std::vector<float> l, r;
    int frames() const { return int(l.size()); }
};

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
inline std::vector<float> noise(double amplitude, int frames, uint32_t seed)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (auto& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = float(amplitude * (double(seed >> 8) / double(1u << 23) - 1.0));
    }
    return x;
}

// Silence with single-sample spikes of `amplitude` every `every` frames,
// alternating in sign, the first at `every` / 2.
inline std::vector<float> spikes(double amplitude, int every, int frames)
{
    std::vector<float> x(size_t(frames), 0.0f);
    for (int n = every / 2, k = 0; n < frames; n += every, ++k)
        x[size_t(n)] = float(k % 2 ? -amplitude : amplitude);
    return x;
}

inline float peakOf(const std::vector<float>& x, int from = 0, int to = -1)
{
    if (to < 0)
        to = int(x.size());
    float p = 0.0f;
    for (int n = from; n < to; ++n)
        p = std::max(p, std::fabs(x[size_t(n)]));
    return p;
}

using Settings = std::initializer_list<std::pair<ParamId, float>>;

inline std::unique_ptr<LimiterDsp> limiter(Settings settings, double rate = kRate, int maxBlock = 4096)
{
    auto dsp = std::make_unique<LimiterDsp>();
    for (const auto& [id, value] : settings)
        dsp->setParameter(id, value);
    dsp->prepare(rate, maxBlock);
    return dsp;
}

// Runs `in` through the engine in blocks of `block` frames (the last block
// may be shorter); `key` is the sidechain when given, `keyRight` false passes
// a null right sidechain channel.
inline Stereo run(LimiterDsp& dsp, const Stereo& in, int block, const Stereo* key = nullptr, bool keyRight = true)
{
    Stereo out{std::vector<float>(in.l.size()), std::vector<float>(in.r.size())};
    for (int at = 0; at < in.frames(); at += block) {
        const int n = std::min(block, in.frames() - at);
        const float* src[2] = {in.l.data() + at, in.r.data() + at};
        float* dst[2] = {out.l.data() + at, out.r.data() + at};
        if (key) {
            const float* sc[2] = {key->l.data() + at, keyRight ? key->r.data() + at : nullptr};
            dsp.process(src, dst, sc, n);
        } else {
            dsp.process(src, dst, nullptr, n);
        }
    }
    return out;
}

} // namespace zdl::test
