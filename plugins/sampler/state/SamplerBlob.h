// The sampler's state blob: "YSMP", version 1, then tagged chunks (GLOB,
// CHOP, one ZONE per zone, chunks kept from a loaded blob, END!) whose
// payloads are lists of tagged fields, little-endian throughout. Chunks and
// fields this build does not know travel through the model untouched and are
// written again. UI thread only; no Qt.
#pragma once

#include "SamplerModel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ysampler {

inline constexpr uint32_t kBlobVersion = 1;
// A blob with more zones than this is refused whole.
inline constexpr size_t kMaxBlobZones = 16384;

// The complete blob of a model. Throws only when memory runs out.
std::vector<uint8_t> encode(const State& s);
// Parses a blob into a fresh model and moves it into out; false, out
// untouched, for a blob that is cut short, malformed or of another version.
bool decode(const void* data, size_t size, State& out);

namespace detail {

// A four-character id with its first character in the low byte, as stored.
constexpr uint32_t fourCc(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

class Writer {
public:
    std::vector<uint8_t> bytes;

    void u32(uint32_t value);
    void i32(uint32_t id, int32_t value);
    void f32(uint32_t id, float value);
    void i64(uint32_t id, int64_t value);
    void f64(uint32_t id, double value);
    // A field or chunk of any length: id, length, bytes.
    void record(uint32_t id, const std::vector<uint8_t>& value);
    void records(const std::vector<RawRecord>& kept);

private:
    void raw(const void* data, size_t size);
};

std::vector<uint8_t> writeGlobal(const Global& g);
std::vector<uint8_t> writeChop(const ChopSettings& c);
std::vector<uint8_t> writeZone(const Zone& z);
std::vector<uint8_t> writeEnvelope(const Envelope& e);
std::vector<uint8_t> writeFilter(const FilterSettings& f);

// Each reads one field list over the record and answers whether the whole
// list was valid; fields it does not know join the record's kept fields.
bool readGlobal(const uint8_t* bytes, size_t length, Global& g);
bool readChop(const uint8_t* bytes, size_t length, ChopSettings& c);
bool readZone(const uint8_t* bytes, size_t length, Zone& z);
bool readEnvelope(const uint8_t* bytes, size_t length, Envelope& e);
bool readFilter(const uint8_t* bytes, size_t length, FilterSettings& f);

int32_t readI32(const uint8_t* bytes);

// An enumerator field: 4 bytes or the list is invalid; a value in 0..largest
// is stored, any other is kept verbatim so that it is written back.
template <typename Enum>
bool getEnum(const uint8_t* bytes, size_t length, Enum& field, int32_t largest, uint32_t id,
             std::vector<RawRecord>& kept)
{
    if (length != 4)
        return false;
    const int32_t value = readI32(bytes);
    if (value >= 0 && value <= largest)
        field = Enum(value);
    else
        kept.push_back({id, std::vector<uint8_t>(bytes, bytes + 4)});
    return true;
}

} // namespace detail

} // namespace ysampler
