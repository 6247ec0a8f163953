// The state blob ("YSY2", version 3: the 84 stored values, then the "UWT1"
// chunk with both user wavetables) and the swap of user tables into the
// engine while audio runs.
#include "YSynthPlugin.h"

#include <cmath>
#include <cstring>

namespace ysynth {

namespace {

// Three little-endian words: magic at 0, version at 4, value count at 8.
constexpr size_t kHeaderBytes = 12;

// Assembles the bytes lowest first, so a blob reads alike on machines of either byte order. Each
// byte is widened to uint32_t before its shift, because p[3] << 24 as a plain int could run into
// the sign bit.
uint32_t wordAt(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putWord(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

int YSynthPlugin::saveState(void* buffer, int capacity) const
{
    // With 84 values and two empty slots this is 12 + 336 + 140 = 488 bytes. The same number is
    // returned whether or not anything was written, so a caller asks with a null buffer first and
    // compares the result with its capacity.
    const size_t size = kHeaderBytes + 4 * size_t(kParamCount) + userTableChunkSize(userData);
    if (!buffer || capacity < 0 || size_t(capacity) < size)
        return int(size);
    auto* out = static_cast<unsigned char*>(buffer);
    putWord(out, kMagic);
    putWord(out + 4, kVersion);
    putWord(out + 8, uint32_t(kParamCount));
    for (int id = 0; id < kParamCount; ++id) {
        uint32_t bits;
        // One read of the relaxed atomic into a plain float, whose bits are then stored unchanged.
        const float v = params[id];
        std::memcpy(&bits, &v, 4);
        putWord(out + kHeaderBytes + 4 * size_t(id), bits);
    }
    writeUserTableChunk(userData, out + kHeaderBytes + 4 * size_t(kParamCount));
    return int(size);
}

bool YSynthPlugin::loadState(const void* data, int size)
{
    if (!data || size < int(kHeaderBytes))
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const uint32_t count = wordAt(bytes + 8);
    // Computed in 64 bits: a huge count from the blob would wrap in 32 and slip past the size test
    // below.
    const uint64_t valuesEnd = kHeaderBytes + 4 * uint64_t(count);
    // An older version is refused, while a newer one is accepted and read by this layout.
    if (wordAt(bytes) != kMagic || wordAt(bytes + 4) < kVersion || uint64_t(size) < valuesEnd)
        return false;

    // Everything is parsed and built before anything changes: a load that
    // fails leaves the plug-in as it was.
    float values[kParamCount];
    for (int id = 0; id < kParamCount; ++id) {
        float v = kParamTable[id].defaultValue;
        // The blob's own count rules: ids it lacks keep their default, and values beyond
        // kParamCount are skipped, since the table chunk is looked for at valuesEnd.
        if (uint32_t(id) < count) {
            const uint32_t bits = wordAt(bytes + kHeaderBytes + 4 * size_t(id));
            std::memcpy(&v, &bits, 4);
            if (!std::isfinite(v))
                v = kParamTable[id].defaultValue;
        }
        values[id] = v;
    }
    UserTableData loaded[2];
    // The result is not needed: a missing or malformed chunk leaves both entries empty, and the
    // load then goes on and clears the slots.
    readUserTableChunk(bytes + valuesEnd, size_t(uint64_t(size) - valuesEnd), loaded);
    std::shared_ptr<const Wavetable> built[2];
    bool keep[2] = {false, false};
    try {
        for (int slot = 0; slot < 2; ++slot) {
            // A slot whose stored data equals the current data keeps its playing table, which
            // spares the heavy build and a needless swap.
            keep[slot] = loaded[slot].valid() && installed[slot] && loaded[slot] == userData[slot];
            if (keep[slot] || !loaded[slot].valid())
                continue;
            built[slot] = buildUserTable(loaded[slot], sampleRate);
            if (!built[slot])
                return false;
        }
    } catch (...) {
        return false;
    }

    for (int id = 0; id < kParamCount; ++id)
        params[id] = values[id];
    for (int slot = 0; slot < 2; ++slot) {
        if (keep[slot])
            continue;
        userData[slot] = std::move(loaded[slot]);
        // For an empty slot built is null here, so this takes the old table out of the engine.
        installUserTable(slot, std::move(built[slot]));
    }
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        applyParam(engine, shell, id, values[id]);
    // Reads params, so it has to follow the loop that stores them.
    applyChorusRule();
    refreshEditors();
    return true;
}

void YSynthPlugin::sweepRetired()
{
    // Pairs with the fence in process: a block that starts after this point
    // reads only the pointers published before it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const bool idle = !insideProcess.load(std::memory_order_relaxed);
    const int32_t now = blockCounter.load(std::memory_order_acquire);
    // A table retired at count 10 goes once the count reaches 12. The unsigned difference stays
    // right when the counter wraps.
    std::erase_if(retired, [&](const Retired& r) { return idle || uint32_t(now) - uint32_t(r.counter) > 1u; });
}

void YSynthPlugin::installUserTable(int slot, std::shared_ptr<const Wavetable> table)
{
    slot &= 1;
    sweepRetired();
    // The old table stays owned through the swap: the engine holds a bare pointer, and a running
    // block may still be reading it. It then waits in retired for a later sweep.
    std::shared_ptr<const Wavetable> previous = std::move(installed[slot]);
    installed[slot] = std::move(table);
    engine.setUserTable(slot, installed[slot].get());
    if (previous)
        retired.push_back({std::move(previous), blockCounter.load(std::memory_order_acquire)});
}

bool YSynthPlugin::setUserWavetable(int slot, UserTableData data)
{
    if (!data.valid())
        return false;
    // Trimmed to what the blob can hold, so that loading the saved state again can compare equal
    // in loadState and keep the table.
    data.name = blobName(std::move(data.name));
    auto table = buildUserTable(data, sampleRate);
    if (!table)
        return false;
    userData[slot & 1] = std::move(data);
    installUserTable(slot, std::move(table));
    return true;
}

void YSynthPlugin::clearUserWavetable(int slot)
{
    userData[slot & 1] = UserTableData{};
    installUserTable(slot, nullptr);
}

} // namespace ysynth
