// An FM plug-in the test owns, prepared, with a test host, rendering mono
// captures of its left output.
#pragma once

#include "FmPlugin.h"
#include "TestHost.h"

#include <vector>

namespace fmtest {

struct FmRig {
    explicit FmRig(double rate = 48000.0) : rate(rate), plugin(new ondrelfm::FmPlugin(&host))
    {
        plugin->prepare(rate, 512);
    }
    ~FmRig() { plugin->destroy(); }
    FmRig(const FmRig&) = delete;
    FmRig& operator=(const FmRig&) = delete;

    ondrelfm::FmPlugin* operator->() const { return plugin; }

    // `frames` of the left output, in host blocks of `block` frames.
    std::vector<float> render(int frames, int block = 256)
    {
        std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        for (int at = 0; at < frames; at += block) {
            float* out[2] = {left.data() + at, right.data() + at};
            plugin->process(nullptr, out, std::min(block, frames - at));
        }
        return left;
    }

    double rate;
    ondrel::testhost::TestHost host;
    ondrelfm::FmPlugin* plugin;
};

} // namespace fmtest
