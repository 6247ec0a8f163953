#pragma once

// The keys instrument driven directly at 48 kHz in 512-frame blocks with the
// test host's transport, the content the build rendered (ONDREL_QM1_CONTENT),
// and helpers to read what it plays.

#include "Qm1Plugin.h"
#include "SfzRig.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace keys_test {

inline constexpr int kBlock = 512;
inline constexpr double kRate = 48000.0;

struct Destroy {
    void operator()(qm1::QM1Plugin* p) const { p->destroy(); }
};
using PluginPtr = std::unique_ptr<qm1::QM1Plugin, Destroy>;

struct Rig {
    ondrel::testhost::TestHost host;
    PluginPtr plugin;

    explicit Rig(bool prepared = true) : plugin(new qm1::QM1Plugin(&host))
    {
        if (prepared)
            plugin->prepare(kRate, kBlock);
    }

    sfzengine_test::Rendered render(int frames)
    {
        sfzengine_test::Rendered r{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
        for (int at = 0; at < frames; at += kBlock) {
            float* out[2] = {r.left.data() + at, r.right.data() + at};
            plugin->process(nullptr, out, std::min(kBlock, frames - at));
            awaitStreams(); // a bounce faster than real time waits for the disk
        }
        return r;
    }

    // The engine streams long files on reader threads while the test renders
    // faster than real time: wait until they have filled what the voices
    // can take, so a level is not measured across a gap.
    void awaitStreams() const
    {
        if (const auto* slot = plugin->engine.activeSlot())
            slot->engine.awaitStreams();
    }

    std::string loadedPath() const
    {
        char buf[qm1::QM1Plugin::kPathCapacity];
        const int n = plugin->engine.currentPreset(buf, int(sizeof buf));
        return std::string(buf, size_t(n));
    }
};

inline std::string contentDir()
{
    const char* dir = std::getenv("ONDREL_QM1_CONTENT");
    return dir != nullptr ? std::string(dir) : std::string();
}

inline float peakOf(const sfzengine_test::Rendered& r, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < r.left.size(); ++i)
        peak = std::max({peak, std::fabs(r.left[i]), std::fabs(r.right[i])});
    return peak;
}

// A state blob as the instrument writes it: values, row and path.
inline std::vector<unsigned char> blob(const std::vector<float>& values, int32_t row, const std::string& path,
                                       bool withTrailer = true)
{
    std::vector<unsigned char> b;
    auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    b.insert(b.end(), {'Z', 'D', 'M', '1'});
    u32(2);
    u32(uint32_t(values.size()));
    for (float v : values) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    if (withTrailer) {
        u32(uint32_t(row));
        u32(uint32_t(path.size()));
        b.insert(b.end(), path.begin(), path.end());
    }
    return b;
}

inline std::vector<float> defaults()
{
    std::vector<float> v;
    for (const auto& row : qm1::paramTable)
        v.push_back(row.defaultValue);
    return v;
}

} // namespace keys_test
