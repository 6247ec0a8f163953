// Where the build put a bundle or a test module. Paths are found at run time,
// never compiled in, so a test program's objects are the same in every clone
// and the compiler cache serves them wherever the tree is checked out.
#pragma once

#include <filesystem>
#include <string>

#include <cstdlib>

namespace ondrel::testfix {

// The directory of the running test program.
inline std::filesystem::path programDir()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// A bundle by target name ("OndrelGate"): under ONDREL_BUNDLE_DIR, which the
// test environment sets, else under the build tree's bundles/ directory two
// levels above tests/<area>/.
inline std::string bundlePath(const char* name)
{
    const char* dir = std::getenv("ONDREL_BUNDLE_DIR");
    const std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : programDir() / "../../bundles";
    return (base / (std::string(name) + ".so")).lexically_normal().string();
}

// A module built beside the running test program.
inline std::string besideProgram(const char* file)
{
    return (programDir() / file).string();
}

} // namespace ondrel::testfix
