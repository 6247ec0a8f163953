/*
 * Packs the two user wavetable slots into a byte chunk, parses them back, and turns stored samples
 * into a playable table. The size function and the writer lay a slot out alike, a fixed header
 * followed by samples only when the slot is valid, so a buffer of the computed size fits exactly.
 * Reading goes slot by slot with a shared offset that moves on only after the bytes were found to
 * be there. Names pass through the same trimming on the way in and out.
 */
#include "UserTables.h"

#include <algorithm>
#include <cstring>

namespace ysynth {

namespace {

uint32_t readWord(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeWord(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

bool continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length announced by a UTF-8 lead byte: 0xE2 gives 3, 0xC3 gives 2, plain ASCII 1.
size_t sequenceLength(unsigned char lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// An empty slot takes 68 bytes, one frame 68 + 2048 * 2 = 4164.
size_t slotBytes(const UserTableData& d)
{
    return kSlotHeaderBytes + (d.valid() ? size_t(d.frames) * UserTableData::kFrameLength * 2 : 0);
}

// Parses one slot at `at`; false when its header or samples do not fit.
bool readSlot(const unsigned char* bytes, size_t length, size_t& at, UserTableData& out)
{
    // The subtraction relies on at never passing length: the caller starts at 4 with at least 4
    // bytes, and each step forward is checked first.
    if (length - at < kSlotHeaderBytes)
        return false;
    const uint32_t frames = readWord(bytes + at);
    const char* name = reinterpret_cast<const char*>(bytes + at + 4);
    // strnlen stops after 63 bytes, so a name field without a terminator is not read past its end.
    out.name = blobName(std::string(name, strnlen(name, UserTableData::kNameBytes)));
    at += kSlotHeaderBytes;
    if (frames == 0) {
        out.frames = 0;
        out.samples.clear();
        return true;
    }
    if (frames > UserTableData::kMaxFrames)
        return false;
    const size_t count = size_t(frames) * UserTableData::kFrameLength;
    // Counts whole samples: one frame needs 2048, so 4095 remaining bytes give 2047 and fail.
    if ((length - at) / 2 < count)
        return false;
    out.frames = frames;
    out.samples.resize(count);
    for (size_t i = 0; i < count; ++i)
        out.samples[i] = int16_t(uint16_t(bytes[at + 2 * i] | bytes[at + 2 * i + 1] << 8));
    at += count * 2;
    return true;
}

} // namespace

std::string blobName(std::string name)
{
    if (name.size() > UserTableData::kNameBytes)
        name.resize(UserTableData::kNameBytes);
    // Drop a last character whose bytes were cut off.
    size_t lead = name.size();
    // Steps back over trailing continuation bytes, leaving lead just past the byte that began the
    // last character. With 62 ASCII bytes and a two-byte character, the cut at 63 leaves only its
    // lead byte: 2 > 1, and the name shrinks to 62.
    while (lead > 0 && name.size() - lead < 4 && continuation(static_cast<unsigned char>(name[lead - 1])))
        --lead;
    if (lead > 0) {
        const auto c = static_cast<unsigned char>(name[lead - 1]);
        if (c >= 0xC0 && sequenceLength(c) > name.size() - lead + 1)
            name.resize(lead - 1);
    }
    return name;
}

size_t userTableChunkSize(const UserTableData (&slots)[2])
{
    return 4 + slotBytes(slots[0]) + slotBytes(slots[1]);
}

void writeUserTableChunk(const UserTableData (&slots)[2], unsigned char* out)
{
    writeWord(out, kUserChunkMagic);
    out += 4;
    for (const UserTableData& d : slots) {
        // Zeroing gives an empty slot its frame count of 0 and ends a shorter name, as at most 63
        // of the 64 name bytes are filled.
        std::memset(out, 0, kSlotHeaderBytes);
        if (!d.valid()) {
            out += kSlotHeaderBytes;
            continue;
        }
        writeWord(out, d.frames);
        const std::string name = blobName(d.name);
        std::memcpy(out + 4, name.data(), name.size());
        out += kSlotHeaderBytes;
        for (const int16_t s : d.samples) {
            out[0] = uint8_t(uint16_t(s));
            out[1] = uint8_t(uint16_t(s) >> 8);
            out += 2;
        }
    }
}

bool readUserTableChunk(const unsigned char* bytes, size_t length, UserTableData (&out)[2])
{
    out[0] = UserTableData{};
    out[1] = UserTableData{};
    if (!bytes || length < 4 || readWord(bytes) != kUserChunkMagic)
        return false;
    // Parsed aside, so a bad second slot cannot leave the first one filled in out.
    UserTableData parsed[2];
    size_t at = 4;
    if (!readSlot(bytes, length, at, parsed[0]) || !readSlot(bytes, length, at, parsed[1]))
        return false;
    out[0] = std::move(parsed[0]);
    out[1] = std::move(parsed[1]);
    return true;
}

std::shared_ptr<const Wavetable> buildUserTable(const UserTableData& data, double sampleRate)
{
    // Written as a negated comparison so that a NaN rate is refused too.
    if (!data.valid() || !(sampleRate > 0.0))
        return nullptr;
    std::vector<float> frames(data.samples.size());
    std::transform(data.samples.begin(), data.samples.end(), frames.begin(),
                   [](int16_t s) { return float(s) * (1.0f / 32767.0f); });
    auto table = std::make_shared<Wavetable>();
    if (!table->build(frames.data(), int(data.frames), sampleRate, 8, 1024))
        return nullptr;
    return table;
}

} // namespace ysynth
