#include "A2ieSource.h"

#include "PairListBlob.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace a2iei {

namespace {

constexpr char kRecordMagic[5] = "SRC1";
constexpr size_t kHeadBytes = 8;
constexpr size_t kPictureBytes = 160 + 48 * 32;

uint8_t levelByte(float db)
{
    const double v = -2.0 * double(db);
    // NaN stores 0 dB with the loud values.
    if (!(v > 0.0))
        return 0;
    return uint8_t(std::min(std::round(v), 255.0));
}

bool usable(float v)
{
    return v > 0.0f && std::isfinite(v);
}

void putF32(std::vector<uint8_t>& out, float v)
{
    uint8_t bytes[4];
    ondrel::zdp::blob::putF32(bytes, v);
    out.insert(out.end(), bytes, bytes + 4);
}

} // namespace

size_t cutAtCharacter(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    size_t n = limit;
    // Back off over continuation bytes (10xxxxxx) to the start of the
    // character that would be split.
    while (n > 0 && (uint8_t(text[n]) & 0xC0u) == 0x80u)
        --n;
    return n;
}

void appendSource(std::vector<uint8_t>& out, const SourceInfo& info)
{
    if (!info.present)
        return;
    const size_t p = cutAtCharacter(info.path, kMaxTextBytes);
    const size_t m = cutAtCharacter(info.name, kMaxTextBytes);
    const auto body = uint32_t(kEmptyBodyBytes + p + m);
    out.insert(out.end(), kRecordMagic, kRecordMagic + 4);
    uint8_t length[4];
    ondrel::zdp::blob::putU32(length, body);
    out.insert(out.end(), length, length + 4);
    out.push_back(1);
    out.push_back(uint8_t(std::clamp(info.similarity, 0, 255)));
    out.push_back(uint8_t(std::clamp(info.note, 0, 255)));
    putF32(out, float(info.sampleRate));
    putF32(out, float(info.holdMs));
    putF32(out, float(info.tailMs));
    out.push_back(uint8_t(p));
    out.insert(out.end(), info.path.begin(), info.path.begin() + std::ptrdiff_t(p));
    out.push_back(uint8_t(m));
    out.insert(out.end(), info.name.begin(), info.name.begin() + std::ptrdiff_t(m));
    for (float db : info.levels)
        out.push_back(levelByte(db));
    for (float db : info.grid)
        out.push_back(levelByte(db));
}

bool readSource(const uint8_t* begin, const uint8_t* end, SourceInfo& info)
{
    info = SourceInfo{};
    if (!begin || end < begin || size_t(end - begin) < kHeadBytes || std::memcmp(begin, kRecordMagic, 4) != 0)
        return false;
    const uint32_t length = ondrel::zdp::blob::getU32(begin + 4);
    if (length > size_t(end - begin) - kHeadBytes)
        return false;
    const uint8_t* body = begin + kHeadBytes;
    const uint8_t* bodyEnd = body + length;
    if (length <= 2 || body[0] != 1)
        return false;
    info.similarity = body[1];
    info.note = body[2];
    if (length <= 14)
        return false;
    const float rate = ondrel::zdp::blob::getF32(body + 3);
    const float hold = ondrel::zdp::blob::getF32(body + 7);
    const float tail = ondrel::zdp::blob::getF32(body + 11);
    info.sampleRate = usable(rate) ? rate : 48000.0;
    info.holdMs = usable(hold) ? hold : 1000.0;
    info.tailMs = usable(tail) ? tail : 1000.0;
    const uint8_t* at = body + 15;
    for (std::string* text : {&info.path, &info.name}) {
        if (at >= bodyEnd || size_t(bodyEnd - at) < size_t(1) + *at)
            return false;
        const size_t n = *at++;
        text->assign(reinterpret_cast<const char*>(at), n);
        at += n;
    }
    if (size_t(bodyEnd - at) < kPictureBytes)
        return false;
    for (float& db : info.levels)
        db = -0.5f * float(*at++);
    for (float& db : info.grid)
        db = -0.5f * float(*at++);
    info.hasPicture = true;
    info.present = true;
    return true;
}

} // namespace a2iei
