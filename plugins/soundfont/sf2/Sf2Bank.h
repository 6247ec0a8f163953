#pragma once

// SoundFont 2 banks read in place: openBank checks the RIFF structure, notes
// where each chunk the player needs lies and lists the presets; the
// translation reads preset, instrument, generator and sample records straight
// from the caller's bytes through collectZones. Nothing here copies sample
// data or trusts a size or index it read: every read is bounds-checked and
// malformed input answers false with a sentence, never a crash. Qt-free.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ondrel::soundfont {

// A listed program of a bank (the DLS reader fills it too).
struct Program {
    int32_t bank = 0;
    int32_t preset = 0;
    std::string name;
    uint32_t zoneCount = 0;
    // The preset header record this program was listed from, so that two
    // presets with the same numbers each translate as themselves; -1 when
    // the program does not come from a SoundFont 2 preset directory.
    int32_t headerIndex = -1;
};

struct Bank {
    struct Chunk {
        uint64_t offset = 0; // of the chunk's data, from the start of the bank
        uint64_t size = 0;   // 0: not found
    };

    std::vector<Program> programs;
    const uint8_t* data = nullptr; // not owned: the bytes must outlive the bank
    uint64_t size = 0;
    Chunk phdr, pbag, pgen, inst, ibag, igen, shdr;
    Chunk smpl, sm24;
    std::string name;
    uint32_t versionMajor = 0;
    uint32_t versionMinor = 0;
};

// Little-endian reads at absolute offsets. A read outside the bytes, or any
// read once one has failed, yields 0 and leaves `failed` set.
struct Reader {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    bool failed = false;

    uint32_t u8(uint64_t at);
    uint32_t u16(uint64_t at);
    uint32_t u32(uint64_t at);
    int32_t s16(uint64_t at) { return int16_t(uint16_t(u16(at))); }
    // Whether `count` bytes from `at` lie inside the bytes (sets `failed` when not).
    bool has(uint64_t at, uint64_t count);
};

// Whether the four bytes at `p` are the chunk id `id`.
bool chunkIdIs(const uint8_t* p, const char* id);
// Sets `error` (when given) to `message`; always false.
bool failWith(std::string* error, const char* message);

inline constexpr int kGeneratorCount = 61;

// Generator amounts by SoundFont 2 generator number. The range generators
// (43 keyRange, 44 velRange) hold their low byte in bits 0..7 and their high
// byte in bits 8..15, as the two bytes lie in the file.
struct GenSet {
    std::array<int16_t, kGeneratorCount> amount{};
    std::array<bool, kGeneratorCount> present{};
};

struct Zone {
    GenSet gens;
    bool hasLink = false;
    uint16_t link = 0; // instrument index (preset zones) or sample header index (instrument zones)
};

// Sizes of the records the reader and the translation read.
inline constexpr uint64_t kPhdrSize = 38;
inline constexpr uint64_t kBagSize = 4;
inline constexpr uint64_t kGenSize = 4;
inline constexpr uint64_t kInstSize = 22;
inline constexpr uint64_t kShdrSize = 46;

// Banks are held in memory whole; larger ones are refused.
inline constexpr uint64_t kMaxBankBytes = uint64_t{512} << 20;

// Fills `bank` from the bytes (clearing it first); false with a sentence in
// `error` (when given) for anything that is not a usable SoundFont 2 bank.
bool openBank(const uint8_t* data, uint64_t size, Bank& bank, std::string* error = nullptr);

// The 20-byte name at `at` up to its first zero byte, trailing blanks and
// tabs removed.
std::string readName(Reader& r, uint64_t at);

// The zones of bags [firstBag, endBag) of one preset (pbag/pgen, link 41) or
// instrument (ibag/igen, link 53): a first bag without a link is the global
// zone and goes to `global`; later ones without a link are dropped. False
// when the bag or generator indices are inconsistent or a read failed.
bool collectZones(Reader& r, const Bank::Chunk& bags, const Bank::Chunk& gens, uint32_t firstBag, uint32_t endBag,
                  uint16_t linkGenerator, GenSet& global, std::vector<Zone>& zones);

} // namespace ondrel::soundfont
