// An organ plug-in the test owns, prepared, with a test host, a way to
// silence every stage but the drawbars, and renders in host-sized blocks.
#pragma once

#include "HarmonicProbe.h"
#include "OrganPlugin.h"
#include "TestHost.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace organtest {

// Equal temperament on A4 = 440 Hz.
inline double noteHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

inline double dB(double ratio)
{
    return 20.0 * std::log10(ratio);
}

struct OrganRig {
    explicit OrganRig(double rate = 48000.0) : plugin(new organ::OrganPlugin(&host)) { plugin->prepare(rate, 512); }
    ~OrganRig() { plugin->destroy(); }
    OrganRig(const OrganRig&) = delete;
    OrganRig& operator=(const OrganRig&) = delete;

    organ::OrganPlugin* operator->() const { return plugin; }
    void set(uint32_t id, float v) { plugin->setParameter(id, v); }

    // Only the drawbars given sound: no percussion, click, vibrato, drive,
    // rotary or reverb; attack 0 so a key is at full level from its first
    // sample.
    void plain(std::initializer_list<float> bars)
    {
        uint32_t id = 0;
        for (float v : bars)
            set(id++, v);
        for (; id < 9; ++id)
            set(id, 0.0f);
        for (uint32_t off : {16u, 20u, 21u, 22u, 24u, 31u})
            set(off, 0.0f);
        set(25, 0.0f);
    }

    // Renders `frames` in blocks of `block` (one block unless given); events
    // queued beforehand fall in the first block.
    void render(int frames, int block = 0)
    {
        if (block <= 0)
            block = frames;
        left.assign(size_t(frames), 0.0f);
        right.assign(size_t(frames), 0.0f);
        for (int at = 0; at < frames; at += block) {
            float* out[2] = {left.data() + at, right.data() + at};
            plugin->process(nullptr, out, std::min(block, frames - at));
        }
    }

    // Amplitude of the component at `hz` in left[from, from + length).
    double amplitude(const std::vector<float>& x, double hz, int from, int length) const
    {
        const std::vector<float> part(x.begin() + from, x.begin() + from + length);
        return ondrel::testfix::amplitudeAt(part, hz, 48000.0);
    }

    ondrel::testhost::TestHost host;
    organ::OrganPlugin* plugin;
    std::vector<float> left, right;
};

} // namespace organtest
