#pragma once

#include <array>
#include <cstdint>

namespace zdpdsp {

// Picks the slot a new note plays on in a polyphonic instrument. The owner
// keeps its voices in a parallel array of kMaxVoices and drives the allocator
// from its note handling: setVoiceCount when built (and when the polyphony
// changes while nothing sounds), noteOn/noteOff per event, and it clears
// `active` when a voice has died away and keeps `level` current while it
// sounds. Priority: the same key's releasing voice, a free slot, the quietest
// releasing voice, the oldest voice. Cost: a few scans over at most 64 small
// records, no allocation. Plain value type: copies are independent.
class VoiceAllocator {
public:
    static constexpr int kMaxVoices = 64;
    // Flag bits of noteOn's result above the slot index.
    static constexpr std::int64_t kStolenFlag = std::int64_t{1} << 32;
    static constexpr std::int64_t kReusedFlag = std::int64_t{1} << 40;

    struct Voice {
        bool active = false;
        bool released = false;
        bool sustained = false;
        int note = -1;
        int velocity = 0;
        std::uint64_t stamp = 0;
        std::uint64_t serial = 0; // second clock's value at note-on
        float level = 0.0f;
    };

    // Low 32 bits: the slot as a signed int (-1 when voiceCount is 0);
    // kStolenFlag when a sounding voice was taken over, kReusedFlag when the
    // same key's releasing voice was retriggered.
    std::int64_t noteOn(int note, int velocity);
    // Releases (or marks sustained) the oldest voice of the key whose key is
    // still down; returns its slot or -1.
    int noteOff(int note, bool sustainDown);
    // Clamps to [0, kMaxVoices], clears every record and restarts both clocks.
    void setVoiceCount(int n);

    std::array<Voice, kMaxVoices> voices{};
    int voiceCount = 0;
    std::uint64_t nextStamp = 1;
    // A second clock beside the stamps, advanced by every note-on, that owners
    // may rewrite (stamps order stealing; serials stay a plain start count).
    std::uint64_t nextSerial = 1;
};

} // namespace zdpdsp
