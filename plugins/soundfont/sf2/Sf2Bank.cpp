#include "Sf2Bank.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace ondrel::soundfont {

bool Reader::has(uint64_t at, uint64_t count)
{
    if (failed || data == nullptr || at > size || count > size - at)
        failed = true;
    return !failed;
}

uint32_t Reader::u8(uint64_t at)
{
    return has(at, 1) ? data[at] : 0;
}

uint32_t Reader::u16(uint64_t at)
{
    return has(at, 2) ? uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 : 0;
}

uint32_t Reader::u32(uint64_t at)
{
    if (!has(at, 4))
        return 0;
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
}

std::string readName(Reader& r, uint64_t at)
{
    if (!r.has(at, 20))
        return {};
    const char* p = reinterpret_cast<const char*>(r.data + at);
    std::string name(p, strnlen(p, 20));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    return name;
}

bool collectZones(Reader& r, const Bank::Chunk& bags, const Bank::Chunk& gens, uint32_t firstBag, uint32_t endBag,
                  uint16_t linkGenerator, GenSet& global, std::vector<Zone>& zones)
{
    const uint64_t bagCount = bags.size / kBagSize;
    const uint64_t genCount = gens.size / kGenSize;
    if (endBag > bagCount || endBag < firstBag)
        return false;
    for (uint64_t i = firstBag; i < endBag; ++i) {
        const uint64_t g = r.u16(bags.offset + i * kBagSize);
        const uint64_t n = i + 1 < bagCount ? r.u16(bags.offset + (i + 1) * kBagSize) : genCount;
        if (r.failed || n > genCount || n < g)
            return false;
        Zone zone;
        for (uint64_t k = g; k < n; ++k) {
            const uint64_t at = gens.offset + k * kGenSize;
            const uint32_t number = r.u16(at);
            const uint32_t raw = r.u16(at + 2);
            if (r.failed)
                return false;
            if (number == linkGenerator && k + 1 == n) {
                zone.hasLink = true;
                zone.link = uint16_t(raw);
            } else if (number < uint32_t(kGeneratorCount)) {
                zone.gens.amount[number] = int16_t(uint16_t(raw));
                zone.gens.present[number] = true;
            }
        }
        if (zone.hasLink)
            zones.push_back(zone);
        else if (i == firstBag)
            global = zone.gens;
    }
    return true;
}

bool chunkIdIs(const uint8_t* p, const char* id)
{
    return p != nullptr && std::memcmp(p, id, 4) == 0;
}

bool failWith(std::string* error, const char* message)
{
    if (error)
        *error = message;
    return false;
}

namespace {

// The sub-chunks of one pdta, sdta or INFO list; false (with the list's
// overrun sentence) when one reaches past the list.
bool walkList(const uint8_t* data, uint64_t p, uint64_t listEnd, const uint8_t* type, Bank& bank, std::string* error)
{
    struct Slot {
        const char* id;
        Bank::Chunk Bank::*chunk;
    };
    static constexpr Slot kPdta[] = {{"phdr", &Bank::phdr}, {"pbag", &Bank::pbag}, {"pgen", &Bank::pgen},
                                     {"inst", &Bank::inst}, {"ibag", &Bank::ibag}, {"igen", &Bank::igen},
                                     {"shdr", &Bank::shdr}};
    static constexpr Slot kSdta[] = {{"smpl", &Bank::smpl}, {"sm24", &Bank::sm24}};
    const bool pdta = chunkIdIs(type, "pdta");
    const bool sdta = chunkIdIs(type, "sdta");
    Reader r{data, listEnd};
    for (uint64_t q = p + 12; q + 8 <= listEnd;) {
        const uint8_t* id = data + q;
        const uint64_t t = r.u32(q + 4);
        if (listEnd - (q + 8) < t) {
            if (pdta)
                return failWith(error, "pdta sub-chunk overruns its list");
            return failWith(error, sdta ? "sdta sub-chunk overruns its list" : "INFO sub-chunk overruns its list");
        }
        if (pdta || sdta) {
            for (const Slot& slot : pdta ? std::span<const Slot>(kPdta) : std::span<const Slot>(kSdta))
                if (chunkIdIs(id, slot.id))
                    bank.*slot.chunk = {q + 8, t};
        } else if (chunkIdIs(id, "ifil") && t >= 4) {
            bank.versionMajor = r.u16(q + 8);
            bank.versionMinor = r.u16(q + 10);
        } else if (chunkIdIs(id, "INAM") && t > 0) {
            const char* text = reinterpret_cast<const char*>(data + q + 8);
            bank.name.assign(text, strnlen(text, size_t(std::min<uint64_t>(t, 255))));
        }
        q += 8 + t + (t & 1);
    }
    return true;
}

} // namespace

bool openBank(const uint8_t* data, uint64_t size, Bank& bank, std::string* error)
{
    bank = Bank{};
    if (data == nullptr || size <= 11)
        return failWith(error, "not a SoundFont: file is too small");
    if (size > kMaxBankBytes)
        return failWith(error, "SoundFont is too large to load (over 512 MB). This player holds banks fully in memory, "
                               "so very large banks are refused rather than exhausting RAM.");
    bank.data = data;
    bank.size = size;
    if (!chunkIdIs(data, "RIFF"))
        return failWith(error, "not a RIFF file");
    if (!chunkIdIs(data + 8, "sfbk"))
        return failWith(error, "not a SoundFont (RIFF form is not 'sfbk')");
    Reader r{data, size};
    const uint64_t riffEnd = std::min<uint64_t>(uint64_t(r.u32(4)) + 8, size);
    if (riffEnd < 12)
        return failWith(error, "SoundFont header declares an impossible size");

    if (riffEnd >= 20) {
        for (uint64_t p = 12;;) {
            const uint64_t s = r.u32(p + 4);
            if (riffEnd - (p + 8) < s)
                return failWith(error, "SoundFont chunk overruns the file");
            if (chunkIdIs(data + p, "LIST")) {
                if (p + 12 > size)
                    return failWith(error, "SoundFont is truncated");
                const uint8_t* type = data + p + 8;
                const uint64_t listEnd = p + 8 + s;
                const bool known = chunkIdIs(type, "pdta") || chunkIdIs(type, "sdta") || chunkIdIs(type, "INFO");
                if (known && p + 20 <= listEnd && !walkList(data, p, listEnd, type, bank, error))
                    return false;
            }
            const uint64_t next = p + 8 + s + (s & 1);
            if (next + 8 > riffEnd)
                break;
            p = next;
        }
    }

    for (const Bank::Chunk* c : {&bank.phdr, &bank.pbag, &bank.pgen, &bank.inst, &bank.ibag, &bank.igen, &bank.shdr})
        if (c->size == 0)
            return failWith(error, "SoundFont is missing a mandatory pdta chunk");
    if (bank.smpl.size == 0)
        return failWith(error, "SoundFont contains no sample data (ROM-based banks are not supported)");
    const bool whole = bank.phdr.size % kPhdrSize == 0 && bank.pbag.size % kBagSize == 0 &&
                       bank.pgen.size % kGenSize == 0 && bank.inst.size % kInstSize == 0 &&
                       bank.ibag.size % kBagSize == 0 && bank.igen.size % kGenSize == 0 &&
                       bank.shdr.size % kShdrSize == 0;
    if (!whole)
        return failWith(error, "SoundFont has a malformed pdta chunk (size is not a whole number of records)");

    const uint64_t count = bank.phdr.size / kPhdrSize;
    const uint64_t bagCount = bank.pbag.size / kBagSize;
    for (uint64_t i = 0; i + 1 < count; ++i) {
        const uint64_t at = bank.phdr.offset + i * kPhdrSize;
        Program program;
        program.name = readName(r, at);
        program.preset = int32_t(r.u16(at + 20));
        program.bank = int32_t(r.u16(at + 22));
        const uint32_t b = r.u16(at + 24);
        const uint32_t next = r.u16(at + kPhdrSize + 24);
        program.zoneCount = b <= next && next <= bagCount ? next - b : 0;
        if (program.name.empty())
            program.name = "Program " + std::to_string(program.preset);
        program.headerIndex = int32_t(i);
        bank.programs.push_back(std::move(program));
    }
    if (bank.programs.empty())
        return failWith(error, "SoundFont contains no presets");
    std::stable_sort(bank.programs.begin(), bank.programs.end(), [](const Program& a, const Program& b) {
        return a.bank != b.bank ? a.bank < b.bank : a.preset < b.preset;
    });
    if (error)
        error->clear();
    return true;
}

} // namespace ondrel::soundfont
