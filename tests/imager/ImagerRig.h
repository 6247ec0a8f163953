// What the imager tests share: an engine prepared and settled at given
// values, block-wise rendering, test signals and the scipy references.
#pragma once

#include "../dsp/ref/ref_script.h"
#include "ImagerDsp.h"
#include "ImagerParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace imagerrig {

using Signal = std::vector<float>;
using Setting = std::pair<uint32_t, float>;

constexpr double kRate = 48000.0;

struct Stereo {
    Signal left;
    Signal right;
};

// Runs `in` through the engine in blocks of `block` frames.
inline Stereo render(zdim::ImagerDsp& dsp, const Stereo& in, int block = 256)
{
    Stereo out{Signal(in.left.size()), Signal(in.left.size())};
    const int frames = int(in.left.size());
    for (int at = 0; at < frames; at += block) {
        const int n = std::min(block, frames - at);
        dsp.process(in.left.data() + at, in.right.data() + at, out.left.data() + at, out.right.data() + at, n);
    }
    return out;
}

// An engine at `rate` with `settings`, its smoothers settled on them (1.5 s
// of silence: a glide to 0 reaches the 1e-25 flush after about 1.2 s) and its
// filters then cleared.
inline std::unique_ptr<zdim::ImagerDsp> settled(std::initializer_list<Setting> settings, double rate = kRate)
{
    auto dsp = std::make_unique<zdim::ImagerDsp>();
    for (const auto& [id, value] : settings)
        dsp->setParameter(id, value);
    dsp->prepare(rate, 512);
    const Stereo silence{Signal(static_cast<size_t>(1.5 * rate)), Signal(static_cast<size_t>(1.5 * rate))};
    render(*dsp, silence);
    dsp->reset();
    return dsp;
}

inline Signal noise(int frames, uint32_t seed, float amplitude = 0.5f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    Signal s(static_cast<size_t>(frames));
    for (float& v : s)
        v = u(rng);
    return s;
}

inline Signal sine(int frames, double hz, float amplitude = 0.5f, double rate = kRate)
{
    Signal s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[size_t(i)] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return s;
}

inline Signal negated(const Signal& s)
{
    Signal out(s);
    for (float& v : out)
        v = -v;
    return out;
}

inline double rms(const Signal& s, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < s.size(); ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(s.size() - from));
}

inline std::vector<double> asDoubles(const Signal& s)
{
    return {s.begin(), s.end()};
}

// The reference script's lines for `args` after writing `input` to a file it
// reads (named where the arguments say "@").
inline std::vector<std::vector<double>> reference(const std::string& command, const std::string& args,
                                                  const Signal& input)
{
    const ondrel::dsptest::TempFile file("imager-" + command);
    EXPECT_TRUE(file.write(asDoubles(input)));
    std::string line = args;
    line.replace(line.find('@'), 1, file.path);
    return ondrel::dsptest::runRefScriptLines("../../imager/ref/imager_ref.py", command + " " + line);
}

inline std::vector<double> referenceNumbers(const std::string& args)
{
    return ondrel::dsptest::runRefScript("../../imager/ref/imager_ref.py", args);
}

} // namespace imagerrig
