// A drum computer the test owns, prepared, with a recording test host, and
// kit folders of 16-bit WAV files written here.
#pragma once

#include "RzPlugin.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace rztest {

struct RzRig {
    explicit RzRig(double rate = 48000.0) : plugin(new rzcomp::RzPlugin(&host))
    {
        plugin->prepare(rate, 1024);
        // Dry and clean unless a test asks otherwise.
        plugin->setParameter(rzcomp::kRoomId, 0.0f);
        plugin->setParameter(rzcomp::kGritId, 0.0f);
    }
    ~RzRig() { plugin->destroy(); }
    RzRig(const RzRig&) = delete;
    RzRig& operator=(const RzRig&) = delete;

    rzcomp::RzPlugin* operator->() const { return plugin; }

    // One process call of `frames` into both channels, the host's position
    // advancing with it.
    void block(int frames)
    {
        left.assign(size_t(frames), -7.0f);
        right.assign(size_t(frames), -7.0f);
        float* out[2] = {left.data(), right.data()};
        plugin->process(nullptr, out, frames);
        host.samplePosition += frames;
    }

    std::vector<float> renderLeft(int frames, int blockSize = 256)
    {
        std::vector<float> all;
        for (int done = 0; done < frames; done += blockSize) {
            block(std::min(blockSize, frames - done));
            all.insert(all.end(), left.begin(), left.end());
        }
        return all;
    }

    ondrel::testhost::TestHost host;
    rzcomp::RzPlugin* plugin;
    std::vector<float> left, right;
};

// A fresh directory removed with its files at the end.
struct TempDir {
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "rzkitXXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Mono 16-bit PCM WAV.
inline void writeWav(const std::string& path, const std::vector<float>& x, int rate)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    auto put = [f](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            std::fputc(int((v >> (8 * i)) & 0xFF), f);
    };
    const uint32_t data = uint32_t(x.size() * 2);
    std::fputs("RIFF", f);
    put(36 + data, 4);
    std::fputs("WAVEfmt ", f);
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(uint32_t(rate), 4);
    put(uint32_t(rate) * 2, 4);
    put(2, 2);
    put(16, 2);
    std::fputs("data", f);
    put(data, 4);
    for (float v : x)
        put(uint32_t(uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)))), 2);
    std::fclose(f);
}

inline std::vector<float> constant(float v, int frames)
{
    return std::vector<float>(size_t(frames), v);
}

inline int firstSound(const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return int(i);
    return -1;
}

} // namespace rztest
