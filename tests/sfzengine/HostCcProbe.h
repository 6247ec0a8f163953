#pragma once

// A probe of the host's controllers through an SFZ-based bundle: key 60 plays
// the case's region and key 62 the same 2 kHz tone plain, both looped within
// the engine's preload so that nothing waits for a disk.

#include "Bundle.h"
#include "OndrelAbi.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sfzengine_test {

inline constexpr double kHostCcToneHz = 2000.0;

// The text, over a tone.wav of 2 kHz beside it.
inline std::string hostCcText(const std::string& opcodes)
{
    const std::string tone = " sample=tone.wav loop_mode=loop_continuous loop_start=0 loop_end=4799";
    return "<region> key=60 pitch_keycenter=60" + tone + " " + opcodes + "\n<region> key=62 pitch_keycenter=62" + tone +
           "\n";
}

// RMS of the left channel over the last tenth of a 0.4 s note at `rate`,
// then 0.2 s of the note's release.
inline double hostCcNoteLevel(ondrel::zdp::IOndrelPlugin& plugin, int key, int block, double rate)
{
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* out[2] = {left.data(), right.data()};
    plugin.noteOn(key, 1.0f, 0);
    const int total = int(0.4 * rate), from = total - int(0.1 * rate);
    double sum = 0.0;
    for (int done = 0; done < total; done += block) {
        plugin.process(nullptr, out, block);
        for (int i = 0; i < block; ++i)
            if (done + i >= from && done + i < total)
                sum += double(left[size_t(i)]) * double(left[size_t(i)]);
    }
    plugin.noteOff(key, 0);
    for (int done = 0; done < int(0.2 * rate); done += block)
        plugin.process(nullptr, out, block);
    return std::sqrt(sum / double(total - from));
}

// A fresh instance of `bundle` at `block` frames restored from `blob`: how many
// dB the host's controller `cc` at `value` moves key 60 from key 62 before it.
inline double hostCcMoveDb(const ondrel::testhost::Bundle& bundle, const std::vector<unsigned char>& blob, int cc,
                           int value, int block, double rate)
{
    ondrel::testhost::TestHost host;
    const ondrel::testhost::PluginPtr plugin(bundle.create(&host));
    if (!plugin) {
        ADD_FAILURE() << "the bundle made no instance";
        return NAN;
    }
    plugin->prepare(rate, block);
    if (!plugin->loadState(blob.data(), int(blob.size()))) {
        ADD_FAILURE() << "the state was refused";
        return NAN;
    }
    const double plain = hostCcNoteLevel(*plugin, 62, block, rate);
    EXPECT_GT(plain, 0.05) << "the plain tone is too quiet to measure";
    plugin->controlChange(cc, value, 0);
    return 20.0 * std::log10(hostCcNoteLevel(*plugin, 60, block, rate) / plain);
}

} // namespace sfzengine_test
