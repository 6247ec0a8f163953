// Speech with exact digital silence between its words, spoken by espeak-ng
// and laid out by silent_gaps.py: the pitch shifter's material for onsets
// out of silence and for the formant stage on empty spectra.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace zdps::shifttest {

// The phrase in `voice` at `rate`, each word after a gap of exact zeros;
// empty when espeak-ng or the script fails.
inline std::vector<float> gapSpeech(const char* voice, int rate)
{
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    if (source == nullptr)
        return {};
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("ondrel-gaps-" + std::to_string(::getpid()) + "-" + voice + ".f32");
    const std::string command = std::string("/usr/bin/python3 '") + source + "/tests/pitchshift/silent_gaps.py' '" +
                                voice + "' " + std::to_string(rate) + " '" + out.string() + "'";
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
