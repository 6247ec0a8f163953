/*
 * Turns parameter pairs and a pattern bank into one byte blob and back. saveState appends header,
 * pairs, records and end mark in the order in which loadState takes them, so a change to one needs
 * the matching change to the other. Reading goes through a single Cursor that only moves forward.
 * A record is read whole even if its slot is then dropped, which keeps the next record aligned.
 * loadState works on local objects and moves them to the caller's once the end mark has matched.
 */
#include "ShuffleState.h"

#include "PairListBlob.h"

#include <bit>
#include <cstring>

namespace zdshuffle {

namespace {

constexpr unsigned char kMagic[4] = {'Z', 'D', 'S', 'F'};
constexpr unsigned char kEnd[4] = {'E', 'N', 'D', '!'};
constexpr uint32_t kMaxPairs = 4096;
// Bounds the record loop in loadState; saveState itself writes 24.
constexpr uint32_t kMaxRecords = 4096;

// Reads forward through the blob; every read first checks what is left.
class Cursor {
public:
    Cursor(const unsigned char* data, size_t size) : p_(data), left_(size) {}

    bool u8(uint8_t& v)
    {
        return take(1, [&](const unsigned char* p) { v = p[0]; });
    }
    bool u16(uint16_t& v)
    {
        // Low byte first: the bytes 0x2C 0x01 give 300.
        return take(2, [&](const unsigned char* p) { v = uint16_t(p[0] | p[1] << 8); });
    }
    bool u32(uint32_t& v)
    {
        return take(4, [&](const unsigned char* p) { v = ondrel::zdp::blob::getU32(p); });
    }
    bool f32(float& v)
    {
        return take(4, [&](const unsigned char* p) { v = ondrel::zdp::blob::getF32(p); });
    }
    // Gives a pointer into the blob, not a copy, so it is good only as long as the caller's data.
    bool bytes(size_t n, const unsigned char*& at)
    {
        return take(n, [&](const unsigned char* p) { at = p; });
    }
    size_t left() const { return left_; }

private:
    // When fewer than `n` bytes are left, nothing is read and the position stays. Otherwise p_ and
    // left_ move together, so p_ + left_ remains the end of the blob.
    template <typename Read> bool take(size_t n, Read&& read)
    {
        if (left_ < n)
            return false;
        read(p_);
        p_ += n;
        left_ -= n;
        return true;
    }

    const unsigned char* p_;
    size_t left_;
};

bool readRecord(Cursor& in, Bank& bank)
{
    uint8_t lane, slot;
    uint16_t nameLength;
    const unsigned char* name;
    float length;
    uint32_t count;
    if (!in.u8(lane) || !in.u8(slot) || !in.u16(nameLength) || !in.bytes(nameLength, name) || !in.f32(length) ||
        !in.u32(count) || count > uint32_t(kMaxPoints))
        return false;
    // Sized only after `count` has passed the kMaxPoints test above, so a blob cannot ask for more
    // than 512 points here.
    std::vector<Point> points(count);
    for (Point& p : points)
        if (!in.f32(p.x) || !in.f32(p.y) || !in.f32(p.curve))
            return false;
    // Records for lanes or slots this version does not know are read past.
    if (lane > 1 || slot >= kSlots)
        return true;
    // A later record for the same lane and slot replaces the earlier one.
    Pattern& pattern = lane == 0 ? bank.time[slot] : bank.volume[slot];
    pattern.name.assign(reinterpret_cast<const char*>(name), nameLength);
    pattern.length = length;
    pattern.points = std::move(points);
    return true;
}

void putF32(std::vector<unsigned char>& out, float v)
{
    statedetail::put32(out, std::bit_cast<uint32_t>(v));
}

void putRecord(std::vector<unsigned char>& out, Lane lane, int slot, const Pattern& pattern)
{
    const size_t nameBytes = statedetail::storedNameBytes(pattern.name);
    out.push_back(uint8_t(lane));
    out.push_back(uint8_t(slot));
    // At most 255, so the high byte comes out as 0, but readRecord takes two bytes.
    out.push_back(uint8_t(nameBytes));
    out.push_back(uint8_t(nameBytes >> 8));
    out.insert(out.end(), pattern.name.begin(), pattern.name.begin() + std::ptrdiff_t(nameBytes));
    putF32(out, pattern.length);
    // readRecord refuses a larger count, and with it the whole blob, so extra points are left out
    // here.
    const size_t count = std::min(pattern.points.size(), size_t(kMaxPoints));
    statedetail::put32(out, uint32_t(count));
    for (size_t i = 0; i < count; ++i) {
        putF32(out, pattern.points[i].x);
        putF32(out, pattern.points[i].y);
        putF32(out, pattern.points[i].curve);
    }
}

} // namespace

namespace statedetail {

void put32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(v >> shift));
}

size_t storedNameBytes(const std::string& name)
{
    if (name.size() <= kMaxNameBytes)
        return name.size();
    // Never half a character: back off while the first byte left out
    // continues the character before it.
    size_t n = kMaxNameBytes;
    // If a two-byte character fills bytes 254 and 255, byte 255 is a continuation, so n drops to
    // 254 and the whole character is left out.
    while (n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace statedetail

bool loadState(const void* data, size_t size, StateParams& params, Bank& bank)
{
    if (data == nullptr || size < 12)
        return false;
    Cursor in(static_cast<const unsigned char*>(data), size);
    const unsigned char* magic;
    uint32_t version, pairCount;
    // The 12 bytes tested above cover these three reads, so their results need no check.
    in.bytes(4, magic);
    in.u32(version);
    in.u32(pairCount);
    if (std::memcmp(magic, kMagic, 4) != 0 || version != kStateVersion || pairCount > kMaxPairs)
        return false;
    StateParams pairs(pairCount);
    for (StatePair& pair : pairs)
        if (!in.u32(pair.id) || !in.f32(pair.value))
            return false;

    Bank loaded = factory::defaultBank();
    uint32_t records;
    if (!in.u32(records) || records > kMaxRecords)
        return false;
    for (uint32_t r = 0; r < records; ++r)
        if (!readRecord(in, loaded))
            return false;
    const unsigned char* end;
    if (!in.bytes(4, end) || std::memcmp(end, kEnd, 4) != 0)
        return false;

    params = std::move(pairs);
    bank = std::move(loaded);
    return true;
}

std::vector<unsigned char> saveState(const StateParams& params, const Bank& bank)
{
    std::vector<unsigned char> out(kMagic, kMagic + 4);
    statedetail::put32(out, kStateVersion);
    statedetail::put32(out, uint32_t(params.size()));
    for (const StatePair& pair : params) {
        statedetail::put32(out, pair.id);
        putF32(out, pair.value);
    }
    // Must equal the number of records the two loops below write.
    statedetail::put32(out, 2 * kSlots);
    for (int slot = 0; slot < kSlots; ++slot)
        putRecord(out, Lane::Time, slot, bank.time[size_t(slot)]);
    for (int slot = 0; slot < kSlots; ++slot)
        putRecord(out, Lane::Volume, slot, bank.volume[size_t(slot)]);
    out.insert(out.end(), kEnd, kEnd + 4);
    return out;
}

} // namespace zdshuffle
