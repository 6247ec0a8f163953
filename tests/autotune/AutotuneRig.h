// An autotune engine at 48 kHz on given settings, signals to feed it and
// the independent pitch readings of ref/autotune_ref.py.
#pragma once

#include "../dsp/ref/ref_script.h"
#include "AutotuneDsp.h"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace zdat::test {

constexpr double kFs = 48000.0;

using Settings = std::vector<std::pair<uint32_t, float>>;

// The settings under which correction is plain: instant, full, no vibrato
// kept, no humanizing, manual key, chromatic; then `more`.
inline Settings hardTune(const Settings& more = {})
{
    Settings s = {{kRetuneSpeed, 0}, {kFlexTune, 0}, {kHumanize, 0}, {kNaturalVibrato, 0}, {kAutoKey, 0}, {kScale, 0}};
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

class AutotuneRig {
public:
    explicit AutotuneRig(const Settings& settings, double fs = kFs)
    {
        for (const auto& [id, value] : settings)
            dsp.setParameter(id, value);
        dsp.prepare(fs, 512);
    }

    // The left output of `x` fed to both inputs, in blocks of `block`.
    std::vector<float> run(const std::vector<float>& x, int block = 256)
    {
        std::vector<float> out(x.size()), right(x.size());
        for (size_t at = 0; at < x.size(); at += size_t(block)) {
            const int n = int(std::min<size_t>(size_t(block), x.size() - at));
            dsp.process(x.data() + at, x.data() + at, out.data() + at, right.data() + at, n);
        }
        return out;
    }

    AutotuneDsp dsp;
};

inline std::vector<float> sine(double hz, double seconds, float amplitude = 0.3f, double fs = kFs)
{
    std::vector<float> x(size_t(seconds * fs));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * double(i) / fs));
    return x;
}

// A sine whose frequency follows `hz(t)`, phase-continuous.
template <typename F> std::vector<float> sweep(F&& hz, double seconds, float amplitude = 0.3f)
{
    std::vector<float> x(size_t(seconds * kFs));
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = amplitude * float(std::sin(phase));
        phase += 2.0 * std::numbers::pi * hz(double(i) / kFs) / kFs;
    }
    return x;
}

inline std::vector<double> refRun(const std::string& kind, const std::vector<float>& x, size_t from,
                                  const std::string& extra = "")
{
    const ondrel::dsptest::TempFile file("autotune-" + kind);
    if (!file.write(std::vector<double>(x.begin() + std::ptrdiff_t(from), x.end())))
        return {};
    return ondrel::dsptest::runRefScript("../../autotune/ref/autotune_ref.py",
                                         kind + " '" + file.path + "' 48000 " + extra);
}

// numpy's reading of the strongest frequency of x[from..].
inline double peakHz(const std::vector<float>& x, size_t from)
{
    const std::vector<double> v = refRun("peak", x, from);
    return v.size() == 1 ? v[0] : -1.0;
}

inline double cents(double hz, double ref)
{
    return 1200.0 * std::log2(hz / ref);
}

} // namespace zdat::test
