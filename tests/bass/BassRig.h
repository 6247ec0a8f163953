// What the bass tests share: the defaults as a value array, a voice prepared
// and started the way the plug-in starts a note, captures through the built
// bundle, pitch by zero crossings, and the scipy reference of the filter.
#pragma once

#include "../dsp/ref/ref_script.h"
#include "BassParams.h"
#include "BassVoice.h"
#include "BuiltPaths.h"
#include "Bundle.h"
#include "HarmonicProbe.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace bassrig {

namespace zdp = ondrel::zdp;
using Values = std::array<float, ondbass::kParamCount>;

inline Values defaults()
{
    Values v{};
    for (uint32_t id = 0; id < ondbass::kParamCount; ++id)
        v[id] = ondbass::paramTable()[id].defaultValue;
    return v;
}

// A clean tone path: no drift, sub, pitch or filter envelope, accent or
// resonance; full sustain from an instant attack; the Diode stage at drive 0,
// which is the identity below 1/3.
inline Values cleanTone()
{
    Values v = defaults();
    v[ondbass::kSub] = 0.0f;
    v[ondbass::kDrift] = 0.0f;
    v[ondbass::kPitchAmount] = 0.0f;
    v[ondbass::kFilterEnv] = 0.0f;
    v[ondbass::kResonance] = 0.0f;
    v[ondbass::kBody] = 0.0f;
    v[ondbass::kAccent] = 0.0f;
    v[ondbass::kAttack] = 0.0f;
    v[ondbass::kSustain] = 1.0f;
    v[ondbass::kDrive] = 0.0f;
    v[ondbass::kCharacter] = 2.0f;
    return v;
}

inline ondbass::VoiceParams paramsOf(const Values& v, float modWheel = 0.0f)
{
    return ondbass::buildVoiceParams(v.data(), modWheel);
}

// A voice as the plug-in builds it, prepared at `rate`, playing `note`.
inline std::unique_ptr<ondbass::Voice> startedVoice(const ondbass::VoiceParams& p, double rate, int note,
                                                    float velocity = 1.0f)
{
    auto v = std::make_unique<ondbass::Voice>();
    v->prepare(rate);
    v->setParams(p);
    ondbass::startNote(*v, ondbass::noteFrequency(note), velocity);
    return v;
}

inline std::vector<float> renderVoice(ondbass::Voice& v, int frames)
{
    std::vector<float> out(size_t(frames), 0.0f);
    v.render(out.data(), frames);
    return out;
}

// Frequency from the rising zero crossings of a periodic capture, each
// placed by linear interpolation.
inline double crossingFrequency(const std::vector<float>& x, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0.0)
                first = at;
            else
                ++count;
            last = at;
        }
    }
    return count > 0 ? count * rate / (last - first) : 0.0;
}

// The plug-in loaded from the built bundle on a test host of its own.
struct Loaded {
    Loaded()
    {
        std::string error;
        bundle = ondrel::testhost::Bundle::open(ondrel::testfix::bundlePath("OndBass"), error);
        EXPECT_TRUE(bundle) << error;
        if (bundle)
            plugin.reset(bundle->create(&host));
    }
    void set(const Values& v)
    {
        for (uint32_t id = 0; id < ondbass::kParamCount; ++id)
            plugin->setParameter(id, v[id]);
    }
    // Renders `frames` in blocks; the right channel must equal the left bit
    // for bit. Answers the left channel.
    std::vector<float> render(int frames, int block = 256)
    {
        std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        for (int at = 0; at < frames; at += block) {
            const int n = std::min(block, frames - at);
            float* out[2] = {left.data() + at, right.data() + at};
            plugin->process(nullptr, out, n);
        }
        EXPECT_EQ(0, std::memcmp(left.data(), right.data(), left.size() * sizeof(float)))
            << "the right output is a copy of the left";
        return left;
    }

    ondrel::testhost::TestHost host;
    std::unique_ptr<ondrel::testhost::Bundle> bundle;
    ondrel::testhost::PluginPtr plugin;
};

// Runs tests/bass/ref/ladder_ref.py on `lines` (its input format) and
// answers one row of magnitudes per line.
inline std::vector<std::vector<double>> scipyMagnitudes(const std::vector<std::string>& lines)
{
    const std::string input = ::testing::TempDir() + "bass_ladder_" + std::to_string(::getpid()) + ".txt";
    {
        std::ofstream file(input);
        for (const std::string& l : lines)
            file << l << '\n';
    }
    auto rows = ondrel::dsptest::runRefScriptLines("../../bass/ref/ladder_ref.py", input);
    std::remove(input.c_str());
    EXPECT_EQ(rows.size(), lines.size()) << "tests/bass/ref/ladder_ref.py " << input;
    return rows;
}

inline double db(double x)
{
    return 20.0 * std::log10(x);
}

} // namespace bassrig
