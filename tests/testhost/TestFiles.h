// Scratch files for the test host's tests, and the independent reference
// files that python3 (numpy/scipy) and sox write for them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ondrel::testhost::testing {

// A fresh directory per test, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::filesystem::path file(const std::string& name) const { return dir_ / name; }

private:
    std::filesystem::path dir_;
};

// Runs a shell command; true when it exits with 0.
bool run(const std::string& command);
std::string quoted(const std::filesystem::path& p);

// make_wav.py: a 16-bit WAV at `wav` and the decoded samples it must give
// (interleaved) returned; empty when python3 failed.
std::vector<float> makeReferenceWav(const std::filesystem::path& wav, int rate, int channels, int frames);

// Interleaved float samples read straight through libsndfile, independent of the code under test.
std::vector<float> readWithSndfile(const std::filesystem::path& wav, int& channels, int& rate);

} // namespace ondrel::testhost::testing
