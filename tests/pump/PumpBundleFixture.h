// A pump plug-in created from the built bundle through the test host, the
// way the host creates one, with a renderer that plays DC through it block by
// block while the test host's transport moves like a host's.
#pragma once

#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "PumpParams.h"

#include <vector>

namespace zdpump::test {

using namespace ondrel::testfix;

class PumpBundleTest : public BundleTest {
protected:
    PumpBundleTest() : BundleTest(ondrel::testfix::bundlePath("OndrelPump")) {}

    // Runs one block of DC 1 in both channels; answers the left output,
    // which is the gain the plug-in applied. The right output must agree.
    std::vector<float> block(int frames)
    {
        std::vector<float> inL(static_cast<size_t>(frames), 1.0f), inR(inL);
        const auto n = static_cast<size_t>(frames);
        std::vector<float> outL(n), outR(n);
        const float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        plugin->process(in, out, frames);
        EXPECT_EQ(outL, outR);
        return outL;
    }

    // Blocks of the given sizes while the host plays: each starts at the
    // host's position, which then moves on by the block. Answers all frames.
    std::vector<float> play(std::initializer_list<int> sizes)
    {
        std::vector<float> all;
        host.playing = true;
        for (int n : sizes) {
            const auto out = block(n);
            all.insert(all.end(), out.begin(), out.end());
            host.samplePosition += n;
        }
        return all;
    }

    std::vector<float> playFor(int frames, int blockSize)
    {
        std::vector<float> all;
        host.playing = true;
        for (int at = 0; at < frames; at += blockSize) {
            const auto out = block(std::min(blockSize, frames - at));
            all.insert(all.end(), out.begin(), out.end());
            host.samplePosition += double(out.size());
        }
        return all;
    }
};

} // namespace zdpump::test
