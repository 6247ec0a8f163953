// What the sampler's plug-in tests share: synthesised material (a looped tone
// and the blob naming it, from tests/sampler/material.py), blobs of models
// built here, the real bundle loaded through the test host, and block-wise
// rendering with events placed before each block.
#pragma once

#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "SamplerBlob.h"
#include "SamplerParams.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace sampler_plugin_test {

using Bytes = std::vector<uint8_t>;
namespace zdp = ondrel::zdp;

inline std::filesystem::path sourcePath(const std::string& relative)
{
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / relative;
}

inline Bytes fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch directory holding tone.wav (1 s at 48 kHz, 375 Hz, mono) and
// sampler.ysmp (one zone over the keyboard looping it, root 66).
struct Material {
    Material()
    {
        using ondrel::testhost::testing::quoted;
        EXPECT_TRUE(ondrel::testhost::testing::run(
            "/usr/bin/python3 " + quoted(sourcePath("tests/sampler/material.py")) + " " + quoted(dir.file("m"))));
        tone = dir.file("m/tone.wav").string();
        blob = fileBytes(dir.file("m/sampler.ysmp"));
    }
    // A copy of the tone under another name, for models of several files.
    std::string copyOfTone(const std::string& name) const
    {
        const auto to = dir.file("m/" + name);
        std::filesystem::copy_file(tone, to, std::filesystem::copy_options::overwrite_existing);
        return to.string();
    }

    ondrel::testhost::testing::ScratchDir dir;
    std::string tone;
    Bytes blob;
};

// One zone over the keyboard playing `path` in a forward loop, root 66.
inline ysampler::Zone toneZone(const std::string& path)
{
    ysampler::Zone z;
    z.path = path;
    z.root = 66;
    z.loopMode = ysampler::LoopMode::Forward;
    return z;
}

// Two channels of rendered audio.
struct Rendered {
    std::vector<float> left;
    std::vector<float> right;
};

// Renders `blocks` blocks of `block` frames at 48 kHz; before block b,
// events(b) queues what the test plays.
inline Rendered renderBlocks(zdp::IOndrelPlugin& plugin, int blocks, int block,
                             const std::function<void(int)>& events = {})
{
    Rendered r;
    r.left.assign(size_t(blocks * block), 0.0f);
    r.right.assign(size_t(blocks * block), 0.0f);
    plugin.prepare(48000.0, block);
    for (int b = 0; b < blocks; ++b) {
        if (events)
            events(b);
        float* out[2] = {r.left.data() + size_t(b * block), r.right.data() + size_t(b * block)};
        const float* in[2] = {out[0], out[1]};
        plugin.process(in, out, block);
    }
    return r;
}

inline float peakOf(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, v.size()); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

// The OndrelSampler bundle as the host loads it (the shared bundle fixture),
// with the material to play.
class SamplerBundle : public ondrel::testfix::BundleTest {
protected:
    SamplerBundle() : BundleTest(ondrel::testfix::bundlePath("OndrelSampler")) {}

    // A plug-in playing the material's looped tone.
    ondrel::testhost::PluginPtr withTone()
    {
        auto p = create();
        EXPECT_TRUE(p && p->loadState(material.blob.data(), int(material.blob.size())));
        return p;
    }
    static bool load(zdp::IOndrelPlugin& p, const ysampler::State& s)
    {
        const Bytes b = ysampler::encode(s);
        return p.loadState(b.data(), int(b.size()));
    }

    Material material;
};

} // namespace sampler_plugin_test
