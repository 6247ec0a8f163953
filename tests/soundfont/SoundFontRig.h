#pragma once

// A SoundFont player driven directly (with the test host's transport) at
// 48 kHz in 512-frame blocks, and SFZ files with float WAV samples written
// into a scratch folder of their own.

#include "Sf2Fixture.h"
#include "SfzRig.h"
#include "SoundFontPlugin.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace soundfont_test {

using sfzengine_test::floatWav;
using sfzengine_test::sineFrames;
using soundfont::SoundFontPlugin;

inline constexpr int kBlock = 512;

// A scratch folder removed with the object.
struct Scratch {
    std::string dir;
    // Per process: worktrees and parallel runs share the temp directory.
    explicit Scratch(const std::string& name)
        : dir(::testing::TempDir() + "soundfont_" + name + "_" + std::to_string(::getpid()))
    {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    }
    std::string wav(const std::string& name, const std::vector<float>& frames) const
    {
        const std::vector<char> image = floatWav(frames, 1, 48000);
        return write(name, std::string(image.begin(), image.end()));
    }
};

// A bank the fixture describes, written as a file.
inline std::string writeBankFile(const Scratch& s, const std::string& name, const BankSpec& spec)
{
    const Bytes bytes = writeBank(spec);
    return s.write(name, std::string(bytes.begin(), bytes.end()));
}

struct PluginRig {
    ondrel::testhost::TestHost host;
    SoundFontPlugin* plugin;
    std::vector<float> left = std::vector<float>(size_t(kBlock)), right = std::vector<float>(size_t(kBlock));

    PluginRig() : plugin(new SoundFontPlugin(&host)) { plugin->prepare(48000.0, kBlock); }
    ~PluginRig() { plugin->destroy(); }
    SoundFontPlugin* operator->() const { return plugin; }

    const std::vector<float>& block()
    {
        float* out[2] = {left.data(), right.data()};
        plugin->process(nullptr, out, kBlock);
        return left;
    }
    // The left channel of `blocks` blocks.
    std::vector<float> render(int blocks)
    {
        std::vector<float> all;
        for (int b = 0; b < blocks; ++b) {
            block();
            all.insert(all.end(), left.begin(), left.end());
        }
        return all;
    }
};

inline std::vector<unsigned char> blobOf(const SoundFontPlugin& p)
{
    std::vector<unsigned char> out(size_t(p.saveState(nullptr, 0)));
    p.saveState(out.data(), int(out.size()));
    return out;
}

inline uint32_t u32At(const std::vector<unsigned char>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A "YSF2" blob of `version` with the given values and trailer.
inline std::vector<unsigned char> ysf2(uint32_t version, const std::vector<float>& values, int32_t bank, int32_t preset,
                                       uint32_t loaded, const std::string& path)
{
    std::vector<unsigned char> b{'Y', 'S', 'F', '2'};
    putU32(b, version);
    putU32(b, uint32_t(values.size()));
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        putU32(b, bits);
    }
    putU32(b, uint32_t(bank));
    putU32(b, uint32_t(preset));
    putU32(b, loaded);
    putU32(b, uint32_t(path.size()));
    b.insert(b.end(), path.begin(), path.end());
    return b;
}

} // namespace soundfont_test
