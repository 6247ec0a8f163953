// Blocks of seeded stereo noise through a plug-in, on the test's thread or on
// one of its own as the host's audio thread, and the checks of a state load
// that lands while blocks run.
#pragma once

#include "BundleFixture.h"
#include "OndrelAbi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace ondrel::testfix {

// Plays `blocks` blocks of `frames` stereo frames of noise from `seed`
// through p, through processSidechain with the input as the sidechain when
// `viaSidechain`, else through process. Answers every output sample, left
// then right per block.
inline std::vector<float> playNoise(zdp::IOndrelPlugin& p, uint32_t seed, int blocks, bool viaSidechain = false,
                                    int frames = 256)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const auto n = static_cast<size_t>(frames);
    std::vector<float> l(n), r(n), outL(n), outR(n), played;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < frames; ++i) {
            l[size_t(i)] = noise(rng);
            r[size_t(i)] = noise(rng);
        }
        const float* in[] = {l.data(), r.data()};
        float* out[] = {outL.data(), outR.data()};
        if (viaSidechain)
            p.processSidechain(in, out, in, frames);
        else
            p.process(in, out, frames);
        played.insert(played.end(), outL.begin(), outL.end());
        played.insert(played.end(), outR.begin(), outR.end());
    }
    return played;
}

// Plays noise through p on a thread of its own, as the host's audio thread
// does, from before `ui` starts on this thread until it has returned.
// Answers whether every output sample was finite.
inline bool playWhile(zdp::IOndrelPlugin& p, const std::function<void()>& ui)
{
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    bool finite = true;
    std::thread audio([&] {
        for (uint32_t seed = 1; !done.load(std::memory_order_acquire); ++seed) {
            for (float v : playNoise(p, seed, 1))
                finite = finite && std::isfinite(v);
            started.store(true, std::memory_order_release);
        }
    });
    while (!started.load(std::memory_order_acquire))
        std::this_thread::yield();
    ui();
    done.store(true, std::memory_order_release);
    audio.join();
    return finite;
}

// loadState runs on the UI thread, so it leaves the running state of
// `played`, a plug-in at 48 kHz that has played noise, to the audio thread:
// `readings` of its engine still read the last block. The reset it asks for
// runs at the start of the next block through either entry point, which then
// sounds as `fresh`, a new instance given the same state.
inline void expectResetWaitsForTheNextBlock(zdp::IOndrelPlugin& played, zdp::IOndrelPlugin& fresh, const Bytes& state,
                                            const std::function<std::vector<float>()>& readings, bool viaSidechain)
{
    const std::vector<float> before = readings();
    ASSERT_TRUE(played.loadState(state.data(), int(state.size())));
    EXPECT_EQ(readings(), before) << "the load reached into the running state";

    fresh.prepare(48000.0, 256);
    ASSERT_TRUE(fresh.loadState(state.data(), int(state.size())));
    EXPECT_EQ(playNoise(played, 2, 8, viaSidechain), playNoise(fresh, 2, 8, viaSidechain));
}

// Names the cases of expectResetWaitsForTheNextBlock by entry point.
inline std::string entryPointName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "processSidechain" : "process";
}

// Loads `first` and `second` in turn on the UI thread while the audio thread
// plays: every sample stays finite and the last state loaded is the one in
// place.
inline void expectLoadsWhileBlocksRun(zdp::IOndrelPlugin& p, const Bytes& first, const Bytes& second)
{
    EXPECT_TRUE(playWhile(p, [&] {
        for (int i = 0; i < 200; ++i) {
            const Bytes& state = i % 2 ? second : first;
            ASSERT_TRUE(p.loadState(state.data(), int(state.size())));
        }
    }));
    EXPECT_EQ(saved(p), second);
}

} // namespace ondrel::testfix
