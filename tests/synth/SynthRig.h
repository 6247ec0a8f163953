// A synthesizer plug-in the test owns, prepared, with a test host for its
// transport, and stereo blocks to render into.
#pragma once

#include "TestHost.h"
#include "YSynthPlugin.h"

#include <vector>

namespace synthtest {

struct SynthRig {
    explicit SynthRig(double rate = 48000.0, int maxBlock = 512) : plugin(new ysynth::YSynthPlugin(&host))
    {
        plugin->prepare(rate, maxBlock);
    }
    ~SynthRig() { plugin->destroy(); }
    SynthRig(const SynthRig&) = delete;
    SynthRig& operator=(const SynthRig&) = delete;

    ysynth::YSynthPlugin* operator->() const { return plugin; }

    // One process call of `frames`; either output may be left out.
    void block(int frames, bool withLeft = true, bool withRight = true)
    {
        left.assign(size_t(frames), -7.0f);
        right.assign(size_t(frames), -7.0f);
        float* out[2] = {withLeft ? left.data() : nullptr, withRight ? right.data() : nullptr};
        plugin->process(nullptr, out, frames);
    }

    ondrel::testhost::TestHost host;
    ysynth::YSynthPlugin* plugin;
    std::vector<float> left, right;
};

} // namespace synthtest
