// Scratch directories and sample files for the decoding tests: the formats
// are written by tests/sampler_engine/ref/make_formats.py (numpy, sox).
#pragma once

#include "ScriptRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace sampler_decode_test {

// Owns a uniquely named temporary directory for as long as the object lives, then deletes it with
// its contents. Tests fill it through write or makeFormats, hand the path from file to a decoder,
// and read raw reference samples back with floats. makeFormats must have succeeded before its
// output is read.
class Scratch {
public:
    Scratch()
    {
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() /
              ("ondrel-sampler-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(dir);
    }
    ~Scratch()
    {
        // With an error_code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // A copy would delete the same directory a second time, possibly while the other object still
    // uses it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string file(const std::string& name) const { return (dir / name).string(); }

    // Runs make_formats.py into this directory.
    bool makeFormats(int rate, int channels, int frames) const
    {
        const char* root = std::getenv("ONDREL_SOURCE_DIR");
        if (root == nullptr)
            return false;
        const std::string cmd = "/usr/bin/python3 '" + std::string(root) +
                                "/tests/sampler_engine/ref/make_formats.py' '" + dir.string() + "' " +
                                std::to_string(rate) + " " + std::to_string(channels) + " " + std::to_string(frames);
        return ondrel::testscripts::shell(cmd);
    }

    std::vector<float> floats(const std::string& name) const
    {
        // Opening at the end makes tellg the size in bytes, so 12000 bytes give 3000 floats;
        // reading then needs the seek back to 0.
        std::ifstream in(file(name), std::ios::binary | std::ios::ate);
        std::vector<float> v(static_cast<size_t>(in.tellg()) / sizeof(float));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * sizeof(float)));
        return v;
    }

    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }

    std::filesystem::path dir;
};

} // namespace sampler_decode_test
