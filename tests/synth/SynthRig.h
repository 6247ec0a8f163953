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

    // One process call of `frames`; either output may be left out. The
    // outputs start at -7, so that a sample left unwritten shows, copied from
    // a block kept filled: test programs build at -O0, where filling them
    // sample by sample took a tenth of the synthesizer's plug-in tests.
    void block(int frames, bool withLeft = true, bool withRight = true)
    {
        if (unwritten.size() < size_t(frames))
            unwritten.assign(size_t(frames), -7.0f);
        left.assign(unwritten.begin(), unwritten.begin() + frames);
        right.assign(unwritten.begin(), unwritten.begin() + frames);
        float* out[2] = {withLeft ? left.data() : nullptr, withRight ? right.data() : nullptr};
        plugin->process(nullptr, out, frames);
    }

    ondrel::testhost::TestHost host;
    ysynth::YSynthPlugin* plugin;
    std::vector<float> left, right;
    std::vector<float> unwritten;
};

} // namespace synthtest
