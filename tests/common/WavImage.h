// A 16-bit PCM WAV file image written field by field, so that a test can make
// its header claim what its data does not hold.
#pragma once

#include <cstdint>
#include <string>

namespace ondrel::testfix {

// `frames` frames of a ramp; the fmt chunk states `rate` and the data chunk
// `declaredBytes` (the true size when 0).
inline std::string wavImage(uint32_t rate, uint16_t channels, uint32_t frames, uint32_t declaredBytes = 0)
{
    std::string out;
    auto u16 = [&out](uint32_t v) {
        out += char(v & 0xff);
        out += char((v >> 8) & 0xff);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    const uint32_t bytes = frames * channels * 2u;
    out += "RIFF";
    u32(36 + bytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(channels);
    u32(rate);
    u32(uint32_t(uint64_t(rate) * channels * 2u)); // bytes per second, wrapped as a writer would
    u16(channels * 2u);
    u16(16);
    out += "data";
    u32(declaredBytes != 0 ? declaredBytes : bytes);
    for (uint32_t i = 0; i < frames * channels; ++i)
        u16(uint32_t(int32_t(i % 200) * 100 - 10000) & 0xffff);
    return out;
}

} // namespace ondrel::testfix
