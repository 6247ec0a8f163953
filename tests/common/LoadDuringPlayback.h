// Blocks of seeded stereo noise through a plug-in, on the test's thread or on
// one of its own as the host's audio thread, for the checks of a state load
// that lands while blocks run.
#pragma once

#include "OndrelAbi.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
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

} // namespace ondrel::testfix
