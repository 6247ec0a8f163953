// Runs the delay engine over whole signals in host-sized blocks, after a
// second of silence that settles every smoother on the settings.
#pragma once

#include "DelayDsp.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace zddl::test {

struct Stereo {
    std::vector<float> left, right;
};

class DelayRig {
public:
    explicit DelayRig(std::initializer_list<std::pair<uint32_t, float>> settings, double tempo = 120.0,
                      double rate = 48000.0)
    {
        dsp.setHostTempo(tempo);
        for (const auto& [id, value] : settings)
            dsp.setParameter(id, value);
        dsp.prepare(rate, kBlock);
        const std::vector<float> silence(size_t(rate), 0.0f);
        run(silence, silence);
    }

    // Both channels through the engine, kBlock frames at a time.
    Stereo run(const std::vector<float>& left, const std::vector<float>& right)
    {
        Stereo out{std::vector<float>(left.size()), std::vector<float>(left.size())};
        for (size_t at = 0; at < left.size(); at += kBlock) {
            const int n = int(std::min<size_t>(kBlock, left.size() - at));
            dsp.process(left.data() + at, right.data() + at, out.left.data() + at, out.right.data() + at, n);
        }
        return out;
    }
    Stereo run(const std::vector<float>& both) { return run(both, both); }

    static constexpr int kBlock = 256;
    DelayDsp dsp;
};

// An impulse of `height` at frame `at` in `frames` of silence.
inline std::vector<float> impulse(size_t frames, size_t at = 0, float height = 1.0f)
{
    std::vector<float> x(frames, 0.0f);
    x[at] = height;
    return x;
}

} // namespace zddl::test
