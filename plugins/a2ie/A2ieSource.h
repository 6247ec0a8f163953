// The record of the recorded sound a patch was matched to, as the host hands
// it over in the state after a match: where it came from, how alike the
// match is, the note and lengths to audition and render it with, and its
// picture (levels and band grid in half-dB steps). Stored behind the
// parameter pairs of the "ZDAE" blob as an "SRC1" record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace a2iei {

struct SourceInfo {
    bool present = false;
    std::string path;
    std::string name;
    int32_t similarity = 0; // percent
    int32_t note = 60;
    double sampleRate = 48000.0;
    double holdMs = 1000.0;
    double tailMs = 1000.0;
    bool hasPicture = false;
    std::array<float, 160> levels{};
    std::array<float, 48 * 32> grid{};
};

// Texts are stored up to this many bytes, cut at a UTF-8 character boundary.
constexpr size_t kMaxTextBytes = 200;
// Body bytes of a record with empty texts.
constexpr uint32_t kEmptyBodyBytes = 1713;

// Appends the record when the source is present, nothing otherwise.
void appendSource(std::vector<uint8_t>& out, const SourceInfo& info);
// Resets info, then parses a record at begin; true when a complete record
// was read (info.present).
bool readSource(const uint8_t* begin, const uint8_t* end, SourceInfo& info);
// The longest prefix of text of at most limit bytes that ends on a character
// boundary.
size_t cutAtCharacter(const std::string& text, size_t limit);

} // namespace a2iei
