// Runs one of the numpy/scipy reference scripts next to this header and
// returns the numbers it prints (whitespace separated).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace ondrel::dsptest {

inline std::vector<double> runRefScript(const std::string& script, const std::string& args)
{
    const char* root = std::getenv("ONDREL_SOURCE_DIR");
    if (root == nullptr)
        return {};
    const std::string command = "/usr/bin/python3 '" + std::string(root) + "/tests/dsp/ref/" + script + "' " + args;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string text;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        text.append(chunk, got);
    if (pclose(pipe) != 0)
        return {};
    std::vector<double> values;
    std::istringstream in(text);
    for (double v; in >> v;)
        values.push_back(v);
    return values;
}

// A file in the temp directory that is removed again when the test ends.
class TempFile {
public:
    explicit TempFile(const std::string& stem)
        : path("/tmp/ondrel-" + stem + "-" + std::to_string(static_cast<long>(getpid())) + ".f64")
    {
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { std::remove(path.c_str()); }

    // Raw little-endian float64 values, the layout the scripts read.
    bool write(const std::vector<double>& values) const
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(values.data()),
                  static_cast<std::streamsize>(values.size() * sizeof(double)));
        return static_cast<bool>(out);
    }

    const std::string path;
};

} // namespace ondrel::dsptest
