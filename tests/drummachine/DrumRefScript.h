// Runs a numpy/scipy reference script of tests/drummachine/ref and returns
// the numbers it prints.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace drumtest {

// Runs a reference script through popen and parses its standard output as doubles. An empty result
// stands for an unset ONDREL_SOURCE_DIR, a failed start or a nonzero exit, so callers must check
// for it.
inline std::vector<double> runDrumRef(const std::string& script, const std::string& args)
{
    const char* root = std::getenv("ONDREL_SOURCE_DIR");
    if (root == nullptr)
        return {};
    const std::string command =
        "/usr/bin/python3 '" + std::string(root) + "/tests/drummachine/ref/" + script + "' " + args;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string text;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        text.append(chunk, got);
    // Output is drained first; a failed script's partial numbers are discarded.
    if (pclose(pipe) != 0)
        return {};
    std::vector<double> values;
    std::istringstream in(text);
    for (double v; in >> v;)
        values.push_back(v);
    return values;
}

} // namespace drumtest
