// User wavetables as stored and exchanged (name, up to 64 frames of 2048
// 16-bit samples), the "UWT1" chunk of the state blob that carries the two
// slots, and the build of a playable table from one. Building is heavy and
// never runs on the audio thread.
#pragma once

#include "engine/Wavetable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ysynth {

struct UserTableData {
    static constexpr uint32_t kMaxFrames = 64;
    static constexpr int kFrameLength = 2048;
    static constexpr size_t kNameBytes = 63; // what survives the blob

    std::string name;
    uint32_t frames = 0; // 0: empty slot
    std::vector<int16_t> samples;

    bool valid() const
    {
        return frames >= 1 && frames <= kMaxFrames && samples.size() == size_t(frames) * kFrameLength;
    }
    bool operator==(const UserTableData&) const = default;
};

// At most 63 bytes, never ending inside a UTF-8 character.
std::string blobName(std::string name);

constexpr uint32_t kUserChunkMagic = uint32_t('U') | uint32_t('W') << 8 | uint32_t('T') << 16 | uint32_t('1') << 24;
constexpr size_t kSlotHeaderBytes = 4 + 64;

// Size of the chunk for two slots (an invalid slot is written as empty).
size_t userTableChunkSize(const UserTableData (&slots)[2]);
// Writes userTableChunkSize bytes.
void writeUserTableChunk(const UserTableData (&slots)[2], unsigned char* out);
// Both slots or neither: on false both outputs are empty.
bool readUserTableChunk(const unsigned char* bytes, size_t length, UserTableData (&out)[2]);

std::shared_ptr<const Wavetable> buildUserTable(const UserTableData& data, double sampleRate);

} // namespace ysynth
