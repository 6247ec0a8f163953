#pragma once

// The content pack's description, "strings.json": a small JSON reader and the
// records the loader reads the file into. Plain code, no threads; malformed
// input never throws, it fails with a sentence.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ystrings {

struct Json {
    enum Type : int32_t { Null = 0, Boolean = 1, Number = 2, String = 3, Array = 4, Object = 5 };

    int32_t type = Null;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members; // file order, duplicates kept

    // The first member named `key` of an object; null otherwise.
    const Json* get(const std::string& key) const;
    // The string value of the first member named `key`; "" otherwise.
    std::string str(const std::string& key) const;
};

// A whole text into `out`: valid when the root reads, only whitespace follows
// and the root is an object. Nesting deeper than 64 levels fails.
bool parseJson(const std::string& text, Json& out);

struct ManifestZone {
    std::string file;
    int32_t root = 60;
    int32_t lo = 60;
    int32_t hi = 60;
    int32_t layer = 0;
    int32_t rr = 0;
    double gainDb = 0.0;
    double tuneCents = 0.0;
    int64_t loopStart = -1;
    int64_t loopEnd = -1;
    int64_t releaseStart = -1;
    int64_t releaseEnd = -1;
    std::array<int64_t, 4> attack{}; // [3]: frames a note may skip
};

struct ManifestSection {
    std::string id;
    std::string name;
    int32_t lo = 0;
    int32_t hi = 127;
    std::map<std::string, std::vector<ManifestZone>> articulations;
};

struct Manifest {
    int32_t format = 0;
    int32_t version = 0;
    std::string root; // the folder, UTF-8
    std::vector<ManifestSection> sections;
    std::map<std::string, std::pair<int32_t, int32_t>> split;
};

// A description larger than this is refused before anything is read.
constexpr int64_t kMaxDescriptionBytes = int64_t(4) << 20;

// Reads folder + "/strings.json": a regular file within the size cap only,
// opened without blocking, so a FIFO or a device in its place fails at once.
bool loadManifest(const std::string& folder, Manifest& out, std::string& error);

std::filesystem::path pathOf(const std::string& utf8);
// root / file with the standard join: an absolute file replaces the root.
std::string fullPath(const Manifest& manifest, const ManifestZone& zone);

} // namespace ystrings
