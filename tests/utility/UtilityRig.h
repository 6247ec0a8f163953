// The utility's engine driven headless in blocks, and the reference script
// beside this directory.
#pragma once

#include "UtilityDsp.h"

#include "../dsp/ref/ref_script.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace zdu::test {
namespace {

struct Stereo {
    std::vector<float> left, right;
};

// Runs `in` through the engine in blocks of `block` frames.
inline Stereo run(UtilityDsp& dsp, const Stereo& in, int block = 256)
{
    Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
    for (size_t at = 0; at < in.left.size(); at += size_t(block)) {
        const int n = int(std::min(size_t(block), in.left.size() - at));
        const float* i[2] = {in.left.data() + at, in.right.data() + at};
        float* o[2] = {out.left.data() + at, out.right.data() + at};
        dsp.process(i, o, n);
    }
    return out;
}

inline Stereo constant(float l, float r, int frames)
{
    return {std::vector<float>(size_t(frames), l), std::vector<float>(size_t(frames), r)};
}

// Amplitude of the `hz` component of x[from..], over whole cycles.
inline double amplitudeAt(const std::vector<float>& x, size_t from, double hz, double rate)
{
    double s = 0, c = 0;
    const size_t n = x.size() - from;
    for (size_t i = from; i < x.size(); ++i) {
        const double w = 2 * std::numbers::pi * hz * double(i) / rate;
        s += x[i] * std::sin(w);
        c += x[i] * std::cos(w);
    }
    return 2.0 * std::hypot(s, c) / double(n);
}

inline std::vector<std::vector<double>> reference(const std::string& args)
{
    return ondrel::dsptest::runRefScriptLines("../../utility/ref/utility_ref.py", args);
}

} // namespace
} // namespace zdu::test
