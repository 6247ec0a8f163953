// The effects' pair-list state blob: {magic, version, count, reserved} and
// count {uint32 id, float32 value} pairs, all little-endian. Writing never
// fails; reading checks every size before it touches a byte.
#pragma once

#include <cstdint>
#include <cstring>

namespace ondrel::zdp {

constexpr int kPairListHeaderBytes = 16;
constexpr int kPairBytes = 8;

constexpr int pairListSize(int count)
{
    return kPairListHeaderBytes + kPairBytes * count;
}

namespace blob {

inline void putU32(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline uint32_t getU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void putF32(unsigned char* p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    putU32(p, bits);
}

inline float getF32(const unsigned char* p)
{
    const uint32_t bits = getU32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

} // namespace blob

// Writes ids 0..count-1 with get(id) when the buffer is large enough; answers
// the size the blob needs either way. `headerWord` fills the fourth header
// word, 0 unless an effect keeps flags of its own there.
template <typename Get>
int writePairList(const char (&magic)[5], int count, Get&& get, void* buffer, int capacity, uint32_t headerWord = 0)
{
    const int size = pairListSize(count);
    if (!buffer || capacity < size)
        return size;
    auto* p = static_cast<unsigned char*>(buffer);
    std::memcpy(p, magic, 4);
    blob::putU32(p + 4, 1);
    blob::putU32(p + 8, uint32_t(count));
    blob::putU32(p + 12, headerWord);
    for (int id = 0; id < count; ++id) {
        blob::putU32(p + 16 + 8 * id, uint32_t(id));
        blob::putF32(p + 20 + 8 * id, get(uint32_t(id)));
    }
    return size;
}

// A checked view of a pair-list blob. valid() is false for null, short,
// foreign or newer data; pairCount() never reaches past the bytes given.
class PairListReader {
public:
    PairListReader(const void* data, int size, const char (&magic)[5], uint32_t maxVersion = 1)
    {
        if (!data || size < kPairListHeaderBytes)
            return;
        bytes_ = static_cast<const unsigned char*>(data);
        if (std::memcmp(bytes_, magic, 4) != 0 || blob::getU32(bytes_ + 4) > maxVersion)
            return;
        const auto stored = int32_t(blob::getU32(bytes_ + 8));
        const int available = (size - kPairListHeaderBytes) / kPairBytes;
        count_ = stored < available ? stored : available;
        if (count_ < 0)
            count_ = 0;
        valid_ = true;
    }

    bool valid() const { return valid_; }
    int pairCount() const { return count_; }
    // The fourth header word; 0 for an invalid blob.
    uint32_t headerWord() const { return valid_ ? blob::getU32(bytes_ + 12) : 0; }
    uint32_t id(int i) const { return blob::getU32(bytes_ + 16 + 8 * i); }
    float value(int i) const { return blob::getF32(bytes_ + 20 + 8 * i); }

    // Applies the pairs in stored order; repeated ids end with their last value.
    template <typename Set> void apply(Set&& set) const
    {
        for (int i = 0; i < count_; ++i)
            set(id(i), value(i));
    }

    bool carries(uint32_t wanted) const
    {
        for (int i = 0; i < count_; ++i)
            if (id(i) == wanted)
                return true;
        return false;
    }

private:
    const unsigned char* bytes_ = nullptr;
    int count_ = 0;
    bool valid_ = false;
};

} // namespace ondrel::zdp
