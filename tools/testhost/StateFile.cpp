/*
 * Moves a plug-in's opaque state between memory, a file and the plug-in. load() builds on read()
 * and passes its error on unchanged, while save() only returns the bytes and leaves writing them
 * to the caller.
 */
#include "StateFile.h"

#include <filesystem>
#include <fstream>

namespace ondrel::testhost {

bool StateFile::read(const std::string& path, std::vector<uint8_t>& out, std::string& error)
{
    std::error_code ec;
    std::ifstream file;
    // A directory or missing path is never opened, and the error code overload reports trouble
    // without throwing. Opening at the end lets tellg() give the size.
    if (std::filesystem::is_regular_file(path, ec))
        file.open(path, std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        error = "Cannot open the state file " + path + ".";
        return false;
    }
    const std::streamoff size = file.tellg();
    // The limit also guarantees that the size fits the int load() passes on.
    if (size < 0 || size > kMaxBytes) {
        error = "The state file " + path + " is larger than a plug-in can load.";
        return false;
    }
    out.assign(size_t(size), 0);
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(out.data()), size)) {
        error = "Cannot read the state file " + path + ".";
        return false;
    }
    return true;
}

bool StateFile::load(zdp::IOndrelPlugin& plugin, const std::string& path, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!read(path, bytes, error))
        return false;
    if (!plugin.loadState(bytes.data(), int(bytes.size()))) {
        error = "The plug-in refused the state in " + path + ".";
        return false;
    }
    return true;
}

std::vector<uint8_t> StateFile::save(const zdp::IOndrelPlugin& plugin)
{
    const int size = plugin.saveState(nullptr, 0);
    if (size <= 0)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const int written = plugin.saveState(bytes.data(), size);
    // Keeps only what the second call reports as written; a count of 0, below 0 or above the
    // buffer yields an empty result.
    bytes.resize(size_t(written > 0 && written <= size ? written : 0));
    return bytes;
}

} // namespace ondrel::testhost
