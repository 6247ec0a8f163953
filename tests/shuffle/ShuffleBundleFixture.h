// A beat-repeat plug-in created from the built bundle through the test host,
// the way the host creates one, at 48 kHz and 120 per minute (24000 samples a
// beat), with a player that runs a whole input through it in blocks while the
// host's position moves on by each block.
#pragma once

#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "ShuffleParams.h"

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace zdshuffle::test {

using namespace ondrel::testfix;

constexpr double kRate = 48000.0;
constexpr int kBeat = 24000;

struct Stereo {
    std::vector<float> left, right;
};

// Reproducible noise, different in the two channels.
inline Stereo noise(int frames, unsigned seed = 7)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    Stereo s{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
    for (int i = 0; i < frames; ++i) {
        s.left[size_t(i)] = d(gen);
        s.right[size_t(i)] = d(gen);
    }
    return s;
}

class ShuffleBundleTest : public BundleTest {
protected:
    ShuffleBundleTest() : BundleTest(bundlePath("OndrelShuffle")) {}

    void SetUp() override
    {
        BundleTest::SetUp();
        plugin->prepare(kRate, 512);
        host.sampleRate = kRate;
        host.tempo = 120.0;
    }

    // Frames [from, to) of `in` through the plug-in in blocks of `block`;
    // before each block `before(frame)` may change parameters or the
    // transport. While playing the host's position moves with the blocks.
    void render(const Stereo& in, Stereo& out, int from, int to, int block = 480,
                const std::function<void(int)>& before = {})
    {
        out.left.resize(in.left.size());
        out.right.resize(in.right.size());
        for (int at = from; at < to; at += block) {
            const int n = std::min(block, to - at);
            if (before)
                before(at);
            const float* i[2] = {in.left.data() + at, in.right.data() + at};
            float* o[2] = {out.left.data() + at, out.right.data() + at};
            plugin->process(i, o, n);
            if (host.playing)
                host.samplePosition += n;
        }
    }

    Stereo play(const Stereo& in, int block = 480, const std::function<void(int)>& before = {})
    {
        Stereo out;
        host.playing = true;
        render(in, out, 0, int(in.left.size()), block, before);
        return out;
    }
};

} // namespace zdshuffle::test
