// A plug-in's saved state as a file of the bytes saveState wrote: loaded into
// a plug-in before rendering or benchmarking, the way a host restores a project.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel::testhost {

class StateFile {
public:
    // Larger blobs are refused before they are read: loadState takes an int.
    static constexpr int64_t kMaxBytes = int64_t(1) << 28;

    // The file's bytes. False with a sentence in `error` when it cannot be read or is too large.
    static bool read(const std::string& path, std::vector<uint8_t>& out, std::string& error);
    // Reads the file and hands it to loadState. False with a sentence in `error`
    // when the file cannot be read or the plug-in refuses it.
    static bool load(zdp::IOndrelPlugin& plugin, const std::string& path, std::string& error);
    // The plug-in's saveState answer, queried for its size first as a host does.
    static std::vector<uint8_t> save(const zdp::IOndrelPlugin& plugin);
};

} // namespace ondrel::testhost
