#pragma once

// An SFZ engine at 48 kHz with samples written as 32-bit float WAV images,
// rendered in blocks like a host would.

#include "SfzSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sfzengine_test {

using namespace ondrel::sfzengine;

inline constexpr double kRate = 48000.0;
inline constexpr int kBlock = 512;

// A RIFF/WAVE image of IEEE float frames (interleaved when stereo).
inline std::vector<char> floatWav(const std::vector<float>& samples, int channels, int rate)
{
    std::vector<char> out;
    auto put = [&out](const void* p, size_t n) {
        out.insert(out.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
    };
    auto u32 = [&put](uint32_t v) { put(&v, 4); };
    auto u16 = [&put](uint16_t v) { put(&v, 2); };
    const uint32_t dataBytes = uint32_t(samples.size() * 4);
    put("RIFF", 4);
    u32(36 + dataBytes);
    put("WAVEfmt ", 8);
    u32(16);
    u16(3);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 4));
    u16(uint16_t(channels * 4));
    u16(32);
    put("data", 4);
    u32(dataBytes);
    put(samples.data(), dataBytes);
    return out;
}

inline std::vector<float> sineFrames(double hz, double rate, int frames)
{
    std::vector<float> v(size_t(frames), 0.0f);
    for (int i = 0; i < frames; ++i)
        v[size_t(i)] = float(std::sin(2.0 * M_PI * hz * i / rate));
    return v;
}

// Frequency from the first and last rising zero crossings, each placed by
// linear interpolation between its two frames; 0 without two of them.
inline double measuredHz(const std::vector<float>& x, size_t from, size_t to = SIZE_MAX)
{
    double first = -1.0, last = -1.0;
    int cycles = -1;
    for (size_t i = from + 1; i < std::min(x.size(), to); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0.0)
                first = at;
            last = at;
            ++cycles;
        }
    return cycles > 0 ? cycles * kRate / (last - first) : 0.0;
}

inline double rmsOf(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        sum += double(x[i]) * double(x[i]);
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// The gain at `hz` of the bilinear image (cutoff prewarped) of the two-pole
// low-pass 1 / (s^2 + s / q + 1) at `cutoff`.
inline double lowpass2Gain(double hz, double cutoff, double q, double rate)
{
    const double w = std::tan(M_PI * hz / rate) / std::tan(M_PI * cutoff / rate);
    return 1.0 / std::sqrt((1.0 - w * w) * (1.0 - w * w) + w * w / (q * q));
}

struct Rendered {
    std::vector<float> left, right;
};

struct SfzRig {
    SfzSynth synth;
    MemorySamples images;

    SfzRig() { synth.prepare(kRate, kBlock); }

    void add(const std::string& name, const std::vector<float>& samples, int channels = 1, int rate = 48000)
    {
        images.emplace_back(name, floatWav(samples, channels, rate));
    }

    SfzSynth::LoadResult load(const std::string& text, const std::string& path = "/nowhere/test.sfz")
    {
        return synth.loadText(path, text, images);
    }

    // Frames rendered in host blocks of kBlock.
    Rendered render(int frames)
    {
        Rendered r{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
        for (int done = 0; done < frames; done += kBlock)
            synth.renderBlock(r.left.data() + done, r.right.data() + done, std::min(kBlock, frames - done));
        return r;
    }
};

} // namespace sfzengine_test
