// The beat-repeat effect's "ZDSF" state blob: version 1, N {id, value} pairs,
// P pattern records {lane, slot, name, length, points} and "END!", all
// little-endian. The reader checks every size before it reads a byte and
// hands back nothing unless the whole blob is sound. Standard library only.
#pragma once

#include "ShufflePattern.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zdshuffle {

struct StatePair {
    uint32_t id;
    float value;
};
using StateParams = std::vector<StatePair>;

constexpr uint32_t kStateVersion = 1;
// Names are stored up to this many bytes, cut where a UTF-8 character starts.
constexpr size_t kMaxNameBytes = 255;

// Fills `params` and `bank` only when the blob is accepted. Slots the blob
// does not carry keep their factory patterns.
bool loadState(const void* data, size_t size, StateParams& params, Bank& bank);

// The pairs as given, then all 24 patterns (time slots, then volume slots).
std::vector<unsigned char> saveState(const StateParams& params, const Bank& bank);

namespace statedetail {

void put32(std::vector<unsigned char>& out, uint32_t v);
// How many of the name's bytes are stored.
size_t storedNameBytes(const std::string& name);

} // namespace statedetail

} // namespace zdshuffle
