#include "Translation.h"

#include <charconv>

namespace ondrel::soundfont {

namespace {

constexpr uint32_t kWavHeaderBytes = 44;

void putU32(std::vector<char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(v >> (8 * i) & 0xff));
}

void putU16(std::vector<char>& out, uint32_t v)
{
    out.push_back(char(v & 0xff));
    out.push_back(char(v >> 8 & 0xff));
}

// The header, into a buffer reserved for the whole image.
std::vector<char> wavHeader(uint32_t dataBytes, uint32_t channels, uint32_t rate)
{
    std::vector<char> out;
    out.reserve(size_t(kWavHeaderBytes) + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    putU32(out, dataBytes + 36);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, channels);
    putU32(out, rate);
    putU32(out, rate * channels * 2);
    putU16(out, channels * 2);
    putU16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putU32(out, dataBytes);
    return out;
}

} // namespace

void appendInt(std::string& out, int64_t v)
{
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, end);
}

void appendFixed(std::string& out, double v, int decimals)
{
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals).ptr;
    out.append(buf, end);
}

std::string commentSafe(std::string name)
{
    for (char& c : name)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7f)
            c = ' ';
    return name;
}

std::vector<char> buildWav(const uint8_t* bytes, uint64_t byteCount, uint32_t sampleRate)
{
    std::vector<char> out = wavHeader(uint32_t(byteCount), 1, sampleRate);
    out.insert(out.end(), reinterpret_cast<const char*>(bytes), reinterpret_cast<const char*>(bytes) + byteCount);
    return out;
}

std::vector<char> buildWav16(const std::vector<int16_t>& values, uint32_t channels, uint32_t sampleRate)
{
    std::vector<char> out = wavHeader(uint32_t(values.size() * 2), channels, sampleRate == 0 ? 22050 : sampleRate);
    for (const int16_t v : values)
        putU16(out, uint16_t(v));
    return out;
}

} // namespace ondrel::soundfont
