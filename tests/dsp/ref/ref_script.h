// Runs one of the numpy/scipy reference scripts next to this header and
// returns the numbers it prints, all together or line by line.
#pragma once

#include "ScriptRunner.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace ondrel::dsptest {

// The script's standard output; false when it could not run or failed.
inline bool refScriptOutput(const std::string& script, const std::string& args, std::string& text)
{
    const char* root = std::getenv("ONDREL_SOURCE_DIR");
    if (root == nullptr)
        return false;
    return ondrel::testscripts::shellOutput(
        "/usr/bin/python3 '" + std::string(root) + "/tests/dsp/ref/" + script + "' " + args, text);
}

inline std::vector<double> runRefScript(const std::string& script, const std::string& args)
{
    std::string text;
    if (!refScriptOutput(script, args, text))
        return {};
    std::vector<double> values;
    std::istringstream in(text);
    for (double v; in >> v;)
        values.push_back(v);
    return values;
}

// The numbers of each printed line apart; empty when the script could not run.
inline std::vector<std::vector<double>> runRefScriptLines(const std::string& script, const std::string& args)
{
    std::string text;
    if (!refScriptOutput(script, args, text))
        return {};
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        rows.emplace_back();
        for (double v; words >> v;)
            rows.back().push_back(v);
    }
    return rows;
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
