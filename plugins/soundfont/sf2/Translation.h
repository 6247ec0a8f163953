#pragma once

// The result of translating one bank program: SFZ text whose samples are
// complete 16-bit PCM WAV images held in memory (no loop or root-key chunks:
// those travel as SFZ opcodes), handed together to the SFZ engine's memory
// load. A plain value: copying copies the text and every image.

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel::soundfont {

struct SampleBlob {
    std::string name;       // as the text's "sample=" names it
    std::vector<char> data; // the WAV image
};

struct Translation {
    bool ok = false;
    std::string error; // why, when !ok
    std::string sfz;
    std::vector<SampleBlob> samples; // in the order of their first use
    int32_t regionCount = 0;
    float reverbSend = 0.0f; // largest "effect1" written, percent
    float chorusSend = 0.0f; // largest "effect2" written, percent
    // When ok: a sentence about regions left out that the program would
    // otherwise have played (compressed or ROM samples); empty when none were.
    std::string warning;
};

// Locale-free number text: printf would follow LC_NUMERIC, which a host may
// have set to a decimal comma the SFZ parser does not read.
void appendInt(std::string& out, int64_t v);
void appendFixed(std::string& out, double v, int decimals);

// Names go into "//" lines: a line break in one would start SFZ text of its
// own, so every control character becomes a blank.
std::string commentSafe(std::string name);

// A mono image of little-endian 16-bit sample bytes, copied unchanged.
std::vector<char> buildWav(const uint8_t* bytes, uint64_t byteCount, uint32_t sampleRate);

// An image of interleaved 16-bit values; a rate of 0 means 22050.
std::vector<char> buildWav16(const std::vector<int16_t>& values, uint32_t channels, uint32_t sampleRate);

} // namespace ondrel::soundfont
