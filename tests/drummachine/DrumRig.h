// A drum machine the test owns, prepared, with a recording test host, and
// the pad test files the reference script writes with sox.
#pragma once

#include "DrumMachinePlugin.h"
#include "ScriptRunner.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace drumtest {

struct DrumRig {
    explicit DrumRig(double rate = 48000.0) : plugin(new drummachine::DrumMachinePlugin(&host))
    {
        plugin->prepare(rate, 512);
    }
    ~DrumRig() { plugin->destroy(); }
    DrumRig(const DrumRig&) = delete;
    DrumRig& operator=(const DrumRig&) = delete;

    drummachine::DrumMachinePlugin* operator->() const { return plugin; }

    // One process call of `frames` into both channels.
    void block(int frames)
    {
        left.assign(size_t(frames), -7.0f);
        right.assign(size_t(frames), -7.0f);
        float* out[2] = {left.data(), right.data()};
        plugin->process(nullptr, out, frames);
    }

    // Left channel of `frames` in blocks of 256.
    std::vector<float> renderLeft(int frames)
    {
        std::vector<float> all;
        for (int done = 0; done < frames; done += 256) {
            block(std::min(256, frames - done));
            all.insert(all.end(), left.begin(), left.end());
        }
        return all;
    }

    ondrel::testhost::TestHost host;
    drummachine::DrumMachinePlugin* plugin;
    std::vector<float> left, right;
};

// A temporary directory holding the files of ref/make_pad_files.py.
class PadFiles {
public:
    PadFiles()
    {
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() /
              ("ondrel-drums-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        const char* root = std::getenv("ONDREL_SOURCE_DIR");
        made = root != nullptr &&
               ondrel::testscripts::shell("/usr/bin/python3 '" + std::string(root) +
                                          "/tests/drummachine/ref/make_pad_files.py' '" + dir.string() + "'");
    }
    ~PadFiles()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    PadFiles(const PadFiles&) = delete;
    PadFiles& operator=(const PadFiles&) = delete;

    std::string path(const std::string& name) const { return (dir / name).string(); }

    std::vector<uint8_t> bytes(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // What sox decodes from NAME as mono, cut to 30 s.
    std::vector<float> soxMono(const std::string& name) const
    {
        const std::vector<uint8_t> raw = bytes(name + ".f32");
        std::vector<float> out(raw.size() / 4);
        std::memcpy(out.data(), raw.data(), out.size() * 4);
        return out;
    }

    std::filesystem::path dir;
    bool made = false;
};

} // namespace drumtest
