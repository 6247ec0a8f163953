#include "Sf2Fixture.h"
#include "Sf2Translate.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

namespace soundfont_test::bank {

namespace {

using namespace ondrel::soundfont;

// A bank whose records are all present and consistent, to cut pieces from.
Bytes pdtaOf(const Bytes& bank)
{
    for (size_t p = 12; p + 12 <= bank.size();) {
        const uint32_t s = uint32_t(bank[p + 4]) | uint32_t(bank[p + 5]) << 8 | uint32_t(bank[p + 6]) << 16 |
                           uint32_t(bank[p + 7]) << 24;
        if (std::memcmp(&bank[p + 8], "pdta", 4) == 0)
            return Bytes(bank.begin() + long(p), bank.begin() + long(p + 8 + s));
        p += 8 + s + (s & 1);
    }
    return {};
}

Bytes smplList()
{
    return list("sdta", {chunk("smpl", Bytes(200, 0))});
}

Bytes withRiffSize(Bytes b, uint32_t size)
{
    b[4] = uint8_t(size);
    b[5] = uint8_t(size >> 8);
    b[6] = uint8_t(size >> 16);
    b[7] = uint8_t(size >> 24);
    return b;
}

} // namespace

// Every refusal of openBank with its sentence, in the order of the checks.
TEST(Sf2Bank, RefusesMalformedBanksWithTheirSentence)
{
    const Bytes good = writeBank(simpleBank({}, {}));
    const Bytes pdta = pdtaOf(good);
    Bytes onlyTerminator = good;
    {
        BankSpec s = simpleBank({}, {});
        s.presets.clear();
        onlyTerminator = writeBank(s);
    }
    Bytes riff12 = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'};
    Bytes listTypeMissing = concat({riff12, {'L', 'I', 'S', 'T', 0, 0, 0, 0}});
    listTypeMissing = withRiffSize(listTypeMissing, 12);
    // A chunk the file holds but the RIFF size does not.
    const Bytes pastRiffEnd = withRiffSize(good, uint32_t(good.size() - 8 - 20));
    Bytes badPhdr = riff("sfbk", {smplList(), list("pdta", {chunk("phdr", Bytes(37, 0)), chunk("pbag", Bytes(4, 0)),
                                                            chunk("pgen", Bytes(4, 0)), chunk("inst", Bytes(22, 0)),
                                                            chunk("ibag", Bytes(4, 0)), chunk("igen", Bytes(4, 0)),
                                                            chunk("shdr", Bytes(46, 0))})});
    Bytes noSmpl = riff("sfbk", {list("sdta", {chunk("sm24", Bytes(8, 0))}), pdta});
    Bytes noShdr = riff("sfbk", {smplList(), list("pdta", {chunk("phdr", Bytes(76, 0)), chunk("pbag", Bytes(8, 0)),
                                                           chunk("pgen", Bytes(4, 0)), chunk("inst", Bytes(44, 0)),
                                                           chunk("ibag", Bytes(4, 0)), chunk("igen", Bytes(4, 0))})});
    // A list whose last sub-chunk claims more than the list holds.
    auto overrunIn = [](const char* type) {
        Bytes inner = chunk("abcd", Bytes(8, 0));
        inner[4] = 9; // one byte more than there is
        Bytes body;
        putId(body, type);
        body.insert(body.end(), inner.begin(), inner.end());
        return riff("sfbk", {chunk("LIST", body)});
    };

    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"no bytes", {}, "not a SoundFont: file is too small"},
        {"11 bytes", Bytes(riff12.begin(), riff12.end() - 1), "not a SoundFont: file is too small"},
        {"not RIFF", concat({{'R', 'I', 'F', 'X'}, Bytes(riff12.begin() + 4, riff12.end())}), "not a RIFF file"},
        {"form", concat({Bytes(riff12.begin(), riff12.end() - 4), {'W', 'A', 'V', 'E'}}),
         "not a SoundFont (RIFF form is not 'sfbk')"},
        {"riff size 0", withRiffSize(riff12, 0), "SoundFont header declares an impossible size"},
        {"12 bytes", riff12, "SoundFont is missing a mandatory pdta chunk"},
        {"chunk past the RIFF size", pastRiffEnd, "SoundFont chunk overruns the file"},
        {"list type missing", listTypeMissing, "SoundFont is truncated"},
        {"pdta overrun", overrunIn("pdta"), "pdta sub-chunk overruns its list"},
        {"sdta overrun", overrunIn("sdta"), "sdta sub-chunk overruns its list"},
        {"INFO overrun", overrunIn("INFO"), "INFO sub-chunk overruns its list"},
        {"no shdr", noShdr, "SoundFont is missing a mandatory pdta chunk"},
        {"no smpl", noSmpl, "SoundFont contains no sample data (ROM-based banks are not supported)"},
        {"phdr of 37 bytes", badPhdr, "SoundFont has a malformed pdta chunk (size is not a whole number of records)"},
        {"only the terminator", onlyTerminator, "SoundFont contains no presets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bank bank;
        bank.name = "stale";
        std::string error = "stale";
        EXPECT_FALSE(openBank(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size(), bank, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_TRUE(bank.programs.empty());
    }
}

// 512 MiB is the inclusive limit; the bytes past the bank's RIFF size are
// never read, so zero pages of an anonymous mapping stand in for them.
TEST(Sf2Bank, SizeLimitIsInclusive)
{
    const Bytes good = writeBank(simpleBank({}, {}));
    const size_t mapped = size_t(kMaxBankBytes) + 4096;
    void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    std::memcpy(m, good.data(), good.size());
    Bank bank;
    std::string error;
    EXPECT_TRUE(openBank(static_cast<uint8_t*>(m), kMaxBankBytes, bank, &error)) << error;
    EXPECT_FALSE(openBank(static_cast<uint8_t*>(m), kMaxBankBytes + 1, bank, &error));
    EXPECT_EQ(error.rfind("SoundFont is too large to load (over 512 MB).", 0), 0u) << error;
    munmap(m, mapped);
}

TEST(Sf2Bank, ListsPresetsSortedWithNamesAndZoneCounts)
{
    BankSpec s = simpleBank({}, {});
    const Bag zone = {{41, 0}};
    s.presets = {
        {"Later", 3, 1, {zone}},  {"", 5, 0, {{{48, 10}}, zone, zone}}, // a global zone and two more
        {"Twin A", 2, 0, {zone}}, {"Twin B   \t", 2, 0, {zone}},        {"Exactly twenty chars", 0, 128, {zone}},
    };
    const Bytes bytes = writeBank(s);
    Bank bank;
    std::string error = "stale";
    ASSERT_TRUE(openBank(bytes.data(), bytes.size(), bank, &error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(bank.name, "Fixture");
    EXPECT_EQ(bank.versionMajor, 2u);
    EXPECT_EQ(bank.versionMinor, 1u);
    EXPECT_EQ(bank.data, bytes.data());
    EXPECT_EQ(bank.size, bytes.size());
    struct Row {
        int bank, preset;
        const char* name;
        uint32_t zones;
        int header;
    };
    const Row rows[] = {{0, 2, "Twin A", 1, 2},
                        {0, 2, "Twin B", 1, 3},
                        {0, 5, "Program 5", 3, 1},
                        {1, 3, "Later", 1, 0},
                        {128, 0, "Exactly twenty chars", 1, 4}};
    ASSERT_EQ(bank.programs.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bank.programs[i].bank, rows[i].bank);
        EXPECT_EQ(bank.programs[i].preset, rows[i].preset);
        EXPECT_EQ(bank.programs[i].name, rows[i].name);
        EXPECT_EQ(bank.programs[i].zoneCount, rows[i].zones);
        EXPECT_EQ(bank.programs[i].headerIndex, rows[i].header);
    }
    // The phdr chunk: six 38-byte records, its data right after its header.
    EXPECT_EQ(bank.phdr.size, 6u * 38u);
    EXPECT_EQ(std::memcmp(bytes.data() + bank.phdr.offset - 8, "phdr", 4), 0);
}

// Odd sub-chunks are padded, unknown ones skipped, pmod/imod optional, INAM
// capped at 255 bytes, inconsistent bag indices give a zone count of 0.
TEST(Sf2Bank, WalksPaddingOptionalChunksAndLongNames)
{
    const Bytes good = writeBank(simpleBank({}, {}));
    Bank reference;
    ASSERT_TRUE(openBank(good.data(), good.size(), reference));
    auto part = [&](const Bank::Chunk& c, const char* id) {
        return chunk(id, Bytes(good.begin() + long(c.offset), good.begin() + long(c.offset + c.size)));
    };
    Bytes phdr(good.begin() + long(reference.phdr.offset),
               good.begin() + long(reference.phdr.offset + reference.phdr.size));
    phdr[38 + 24] = 7; // the terminator's bag index beyond the two pbag records
    const Bytes longName(300, 'n');
    const Bytes odd = riff(
        "sfbk", {list("INFO", {chunk("ICMT", Bytes(3, 'c')), chunk("INAM", longName), chunk("ifil", {3, 0, 4, 0})}),
                 chunk("junk", Bytes(5, 1)), list("sdta", {chunk("smpl", Bytes(100, 0))}),
                 list("pdta", {chunk("xxxx", Bytes(7, 0)), chunk("phdr", phdr), part(reference.pbag, "pbag"),
                               part(reference.pgen, "pgen"), part(reference.inst, "inst"), part(reference.ibag, "ibag"),
                               part(reference.igen, "igen"), part(reference.shdr, "shdr")})});
    Bank bank;
    std::string error;
    ASSERT_TRUE(openBank(odd.data(), odd.size(), bank, &error)) << error;
    EXPECT_EQ(bank.name, std::string(255, 'n'));
    EXPECT_EQ(bank.versionMajor, 3u);
    EXPECT_EQ(bank.versionMinor, 4u);
    EXPECT_EQ(bank.smpl.size, 100u);
    ASSERT_EQ(bank.programs.size(), 1u);
    EXPECT_EQ(bank.programs[0].zoneCount, 0u);
}

// collectZones: the first bag without a link is the global zone, a later one
// is dropped, a link generator that is not last links nothing.
TEST(Sf2Bank, CollectsZonesGlobalFirstAndLinksOnlyLast)
{
    BankSpec s = simpleBank({}, {});
    s.presets[0].bags = {
        {{48, 30}, {17, 100}},       // global
        {{17, -50}, {41, 0}},        // zone linking instrument 0
        {{41, 0}, {48, 5}},          // link not last: no zone
        {{48, 7}},                   // no link after the first bag: dropped
        {range(43, 10, 20), {41, 0}} // zone
    };
    const Bytes bytes = writeBank(s);
    Bank bank;
    ASSERT_TRUE(openBank(bytes.data(), bytes.size(), bank));
    Reader r{bank.data, bank.size};
    GenSet global;
    std::vector<Zone> zones;
    ASSERT_TRUE(collectZones(r, bank.pbag, bank.pgen, 0, 5, 41, global, zones));
    EXPECT_TRUE(global.present[48]);
    EXPECT_EQ(global.amount[48], 30);
    EXPECT_EQ(global.amount[17], 100);
    EXPECT_FALSE(global.present[43]);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].gens.amount[17], -50);
    EXPECT_FALSE(zones[0].gens.present[41]);
    EXPECT_TRUE(zones[0].hasLink);
    EXPECT_EQ(zones[1].gens.amount[43], 10 | 20 << 8);

    // Index checks: an end beyond the bags or before the first; equal is empty.
    zones.clear();
    EXPECT_FALSE(collectZones(r, bank.pbag, bank.pgen, 0, 7, 41, global, zones));
    EXPECT_FALSE(collectZones(r, bank.pbag, bank.pgen, 3, 2, 41, global, zones));
    EXPECT_TRUE(collectZones(r, bank.pbag, bank.pgen, 2, 2, 41, global, zones));
    EXPECT_TRUE(zones.empty());
}

// Truncated and corrupted copies of a valid bank, cut at every byte and with
// every 16-bit word set to extremes: each opens or is refused with a
// sentence, and each program that lists translates or fails with one; under
// the address sanitizer no read leaves the bytes.
TEST(Sf2Bank, CorruptAndTruncatedBanksNeverReadOutside)
{
    BankSpec s = simpleBank({{16, 200}, range(43, 0, 100)}, {{54, 1}, {58, 60}}, {"s", 10, 900, 100, 800});
    s.presets.push_back({"Second", 1, 0, {{{41, 0}}}});
    const Bytes good = writeBank(s);
    auto check = [](const Bytes& bytes) {
        // The reader gets exactly the bytes: a copy of that size lets the
        // sanitizer see a read one past them.
        std::vector<uint8_t> exact(bytes);
        Bank bank;
        std::string error;
        if (!openBank(exact.data(), exact.size(), bank, &error)) {
            EXPECT_FALSE(error.empty());
            return;
        }
        for (int i = 0; i < int(bank.programs.size()); ++i) {
            const Translation t = translateProgram(bank, i);
            EXPECT_EQ(t.ok, t.error.empty());
            EXPECT_TRUE(!t.ok || t.regionCount > 0);
        }
    };
    for (size_t n = 0; n <= good.size(); ++n)
        check(Bytes(good.begin(), good.begin() + long(n)));
    for (size_t at = 0; at + 1 < good.size(); at += 2)
        for (const uint16_t v : {uint16_t(0xffff), uint16_t(0x7fff), uint16_t(0x8000), uint16_t(1)}) {
            Bytes b = good;
            b[at] = uint8_t(v);
            b[at + 1] = uint8_t(v >> 8);
            check(b);
        }
}

} // namespace soundfont_test::bank
