// Small fixtures for the FM tests: test patches built from a silent one,
// headless engine renders and a frequency measure.
#pragma once

#include "FmEngine.h"
#include "FmPatch.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fmtest {

using Patch = std::array<uint8_t, ondrelfm::kPatchSize>;

// Every operator at output 0 (silent), envelopes instant and flat at 99,
// ratio 1, no detune, no velocity or key scaling; neutral pitch envelope;
// algorithm 32 (every operator a carrier), no feedback, no LFO depth.
inline Patch silentPatch()
{
    Patch p{};
    for (int b = 0; b < 6; ++b) {
        uint8_t* op = p.data() + 21 * b;
        const uint8_t bytes[21] = {99, 99, 99, 99, 99, 99, 99, 0, 39, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 7};
        std::memcpy(op, bytes, 21);
    }
    const uint8_t globals[19] = {99, 99, 99, 99, 50, 50, 50, 50, 31, 0, 1, 35, 0, 0, 0, 1, 0, 3, 24};
    std::memcpy(p.data() + 126, globals, 19);
    std::memcpy(p.data() + 145, "Test      ", 10);
    return p;
}

// Byte `offset` of operator n's block.
inline uint8_t& opByte(Patch& p, int n, int offset)
{
    return p[size_t(ondrelfm::operatorBlock(n) + offset)];
}

// `frames` samples of the engine's integer output as floats (2^24 = one
// carrier at unity gain).
inline std::vector<float> renderEngine(ondrelfm::FmEngine& engine, int frames)
{
    std::vector<float> out;
    out.reserve(size_t(frames));
    while (int(out.size()) < frames) {
        engine.generateBlock();
        for (int i = 0; i < ondrelfm::kBlock && int(out.size()) < frames; ++i)
            out.push_back(float(engine.block[i]));
    }
    return out;
}

// Fundamental from rising zero crossings, interpolated linearly, averaged
// over every whole period of x.
inline double crossingFrequency(const std::vector<float>& x, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0.0)
                first = at;
            last = at;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

// One note on a fresh engine at `rate`; the attack's first blocks skipped.
inline std::vector<float> playNote(const Patch& p, int key, double rate, int frames, int velocity = 100)
{
    ondrelfm::FmEngine engine;
    engine.prepare(rate);
    engine.setPatch(p.data());
    engine.noteOn(key, velocity);
    renderEngine(engine, 1024);
    return renderEngine(engine, frames);
}

} // namespace fmtest
