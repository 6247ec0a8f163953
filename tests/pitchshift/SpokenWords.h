// Words spoken by espeak-ng, each out of digital silence (silent_gaps.py
// makes them), for the pitch shifter's tests at 48 kHz.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace zdps::shifttest {

// `words` (space-separated) in espeak-ng's `voice` at `rate`, each after
// 0.3 s of exact zeros; empty when espeak-ng or the script fails.
inline std::vector<float> spokenWords(const std::string& voice, int rate, const std::string& words)
{
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    if (source == nullptr)
        return {};
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("ondrel-words-" + std::to_string(::getpid()) + "-" + voice + ".f32");
    const std::string command = std::string("/usr/bin/python3 '") + source + "/tests/pitchshift/silent_gaps.py' '" +
                                voice + "' " + std::to_string(rate) + " '" + out.string() + "' " + words;
    std::vector<float> x;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(out, std::ios::binary);
        for (float v; in.read(reinterpret_cast<char*>(&v), sizeof v);)
            x.push_back(v);
    }
    std::filesystem::remove(out);
    return x;
}

} // namespace zdps::shifttest
