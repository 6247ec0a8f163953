// The DLS reader on banks the tests write from the format's chunk layouts:
// its five refusals, the program list (checked against gigtools' dlsdump),
// the walk's tolerance of damage below the top level, the unit conversions
// against their closed forms, and cut or corrupted banks that never make it
// read outside the bytes.
#include "DlsFixture.h"
#include "DlsTranslate.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace soundfont_test::dls_bank {

namespace {

using namespace ondrel::soundfont;

// The flag set to true writes the instrument's header, and the empty list after it means no
// articulation at instrument level.
DlsInstSpec oneRegion(const std::string& name, uint32_t bank, uint32_t program)
{
    return {name, bank, program, true, {}, {DlsRegionSpec{}}};
}

// Sets only the key range and the wave. All else keeps the fixture's defaults.
DlsRegionSpec region(uint16_t keyLow, uint16_t keyHigh, uint32_t waveIndex = 0)
{
    DlsRegionSpec r;
    r.keyLow = keyLow;
    r.keyHigh = keyHigh;
    r.waveIndex = waveIndex;
    return r;
}

// A small bank that opens, with one instrument, one region and one wave. The tests below damage or
// extend it one aspect at a time.
DlsSpec simpleDls()
{
    DlsSpec s;
    s.instruments.push_back(oneRegion("Ramp", 0, 0));
    s.waves.push_back(rampWave());
    return s;
}

// Overwrites four bytes in place, low byte first as RIFF stores them: 0xfffffff8 becomes f8 ff ff
// ff. The buffer must already reach at + 4.
void setU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Searches byte by byte without regard to chunk boundaries, so it finds the id wherever the four
// bytes occur first, sample data included.
size_t find(const Bytes& b, const char* id, size_t from = 0)
{
    for (size_t p = from; p + 4 <= b.size(); ++p)
        if (std::memcmp(&b[p], id, 4) == 0)
            return p;
    return std::string::npos;
}

// The bank's own INFO list comes last in the fixture's layout.
size_t findLast(const Bytes& b, const char* id)
{
    // Runs backwards from the last place where four bytes fit, so the buffer must hold at least
    // four.
    for (size_t p = b.size() - 4; p > 0; --p)
        if (std::memcmp(&b[p], id, 4) == 0)
            return p;
    return std::string::npos;
}

TEST(DlsBank, RefusalsSayWhy)
{
    // The RIFF size of 4 covers just the form type, so this is a well-formed DLS file with nothing
    // inside.
    Bytes minimal = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'D', 'L', 'S', ' '};
    DlsSpec noWaves = simpleDls();
    noWaves.waves.clear();
    DlsSpec noInstruments = simpleDls();
    noInstruments.instruments.clear();
    Bytes overrun = writeDls(simpleDls());
    // The last top-level chunk claims bytes past the RIFF size, though the
    // file holds them.
    const size_t info = findLast(overrun, "INFO") - 8;
    // The right size would leave out the 8-byte chunk header. Counting from the header's start
    // claims 8 bytes too many, which ends past the RIFF.
    setU32(overrun, info + 4, uint32_t(overrun.size() - info));
    // With real bytes behind the RIFF, a check against the buffer length alone would let the
    // overrun pass. The parent's size has to be the limit.
    overrun.resize(overrun.size() + 64, 0);
    // A size that wraps a 32-bit offset sum back inside the RIFF.
    Bytes wrapping = writeDls(simpleDls());
    // Header and size together are 8 + 0xfffffff8 = 2^32, which is 0 in 32 bits. A wrapped sum
    // would put the chunk's end at its own start and look fine.
    setU32(wrapping, find(wrapping, "colh") + 4, 0xfffffff8u);
    Bytes smallList = writeDls(simpleDls());
    // The size field sits just before the list type. A size of 2 has no room for that four-byte
    // type.
    setU32(smallList, findLast(smallList, "INFO") - 4, 2);
    // A valid RIFF file of another kind, so only the form type can give it away.
    Bytes sfbk = writeBank(simpleBank({}, {}));
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"null", {}, "not a DLS file (RIFF form is not 'DLS ')"},
        {"11 bytes", Bytes(minimal.begin(), minimal.begin() + 11), "not a DLS file (RIFF form is not 'DLS ')"},
        {"sfbk form", sfbk, "not a DLS file (RIFF form is not 'DLS ')"},
        {"RIFF of 12 bytes", minimal, "DLS file contains no instruments"},
        {"no wave pool", writeDls(noWaves), "DLS file contains no wave data"},
        {"no instruments", writeDls(noInstruments), "DLS file contains no instruments"},
        {"top-level overrun", overrun, "DLS file is truncated or a chunk overruns its parent"},
        {"size wrapping 32 bits", wrapping, "DLS file is truncated or a chunk overruns its parent"},
        {"list of 2 bytes", smallList, "DLS file is truncated or a chunk overruns its parent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DlsBank bank;
        bank.name = "stale";
        // Starting with text in the error shows that each refusal replaces it, and further down
        // that a successful open clears it.
        std::string error = "stale";
        // rfind with position 0 asks whether the message starts that way. isDlsData looks at the
        // form alone, so a DLS file that is damaged or has no instruments still counts as one.
        EXPECT_EQ(isDlsData(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size()),
                  std::string(c.message).rfind("not a DLS", 0) != 0);
        EXPECT_FALSE(openDlsBank(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size(), bank, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_TRUE(bank.programs.empty());
    }
    DlsBank bank;
    std::string error = "stale";
    const Bytes good = writeDls(simpleDls());
    EXPECT_TRUE(openDlsBank(good.data(), good.size(), bank, &error));
    EXPECT_TRUE(error.empty());
    // The bank points into the caller's bytes and does not copy them, so they have to outlive it.
    EXPECT_EQ(bank.data, good.data());
}

// 512 MiB opens, one byte more is refused; zero pages of an anonymous
// mapping stand in for the bytes past the RIFF size, which are never read.
TEST(DlsBank, SizeLimitIsInclusive)
{
    const Bytes good = writeDls(simpleDls());
    // One page more than the limit, so the length that is one byte over still lies within the
    // mapping.
    const size_t mapped = size_t(kMaxBankBytes) + 4096;
    // Pages get memory only once they are touched, and no swap is reserved, so half a gigabyte
    // costs next to nothing here.
    void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    std::memcpy(m, good.data(), good.size());
    const auto* bytes = static_cast<const uint8_t*>(m);
    DlsBank bank;
    std::string error;
    EXPECT_TRUE(openDlsBank(bytes, kMaxBankBytes, bank, &error)) << error;
    EXPECT_FALSE(openDlsBank(bytes, kMaxBankBytes + 1, bank, &error));
    EXPECT_EQ(error, "DLS bank is too large to load (over 512 MB). This player holds banks fully in memory.");
    // Byte 8 is the first letter of the form type. The bank is now both too large and of the wrong
    // form, which shows the order of the two checks.
    static_cast<uint8_t*>(m)[8] = 'X'; // not DLS: that message comes first
    EXPECT_FALSE(openDlsBank(bytes, kMaxBankBytes + 1, bank, &error));
    EXPECT_EQ(error, "not a DLS file (RIFF form is not 'DLS ')");
    munmap(m, mapped);
}

TEST(DlsBank, ProgramsAreListedByBankAndPreset)
{
    DlsSpec s;
    s.waves.push_back(rampWave());
    // A region without a wave link has nothing to play and is left out of the zone count: the
    // unnamed instrument has three regions and lists two zones.
    DlsRegionSpec linkless;
    linkless.withLink = false;
    // The file order differs from the expected order on purpose. The list is sorted by bank, then
    // preset, and the two instruments that share bank 0 and preset 1 stay in file order.
    s.instruments = {
        {"Kit", 0x80000000u, 0, true, {}, {DlsRegionSpec{}}},
        {"Melodic 513", (1u << 8) | 2u, 7, true, {}, {DlsRegionSpec{}}},
        {"", 0, 5, true, {}, {DlsRegionSpec{}, linkless, DlsRegionSpec{}}},
        {"First of two", 0, 1, true, {}, {DlsRegionSpec{}}},
        {"Second of two", 0, 1, true, {}, {}},
        {"No header", 0, 9, false, {}, {DlsRegionSpec{}}},
        {"Program bits", 0, 0x1234u, true, {}, {DlsRegionSpec{}}},
    };
    const Bytes bytes = writeDls(s);
    DlsBank bank;
    std::string error;
    ASSERT_TRUE(openDlsBank(bytes.data(), bytes.size(), bank, &error)) << error;
    EXPECT_EQ(bank.name, "DLS Fixture");
    struct Row {
        int32_t bank, preset;
        const char* name;
        uint32_t zones;
        // The instrument's index in file order, which ties a sorted row back to its source.
        int32_t instrument;
    } expected[] = {
        {0, 0, "No header", 1, 5},     {0, 1, "First of two", 1, 3},    {0, 1, "Second of two", 0, 4},
        {0, 5, "Program 5", 2, 2},     {0, 0x34, "Program bits", 1, 6}, {128, 0, "Kit", 1, 0},
        {513, 7, "Melodic 513", 1, 1},
    };
    ASSERT_EQ(bank.programs.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(bank.programs[i].bank, expected[i].bank);
        EXPECT_EQ(bank.programs[i].preset, expected[i].preset);
        EXPECT_EQ(bank.programs[i].name, expected[i].name);
        EXPECT_EQ(bank.programs[i].zoneCount, expected[i].zones);
        // programInstrument runs parallel to programs, so both must be sorted together.
        EXPECT_EQ(bank.programInstrument[i], expected[i].instrument);
    }
}

// gigtools' dlsdump reads the same file: its instruments, in file order, are
// the reader's, with their names and MIDI numbers.
TEST(DlsBank, ProgramListMatchesDlsdump)
{
    DlsSpec s;
    s.name = "Dumped Bank";
    s.waves = {rampWave(), rampWave(400)};
    s.instruments = {{"Strings", (1u << 8) | 2u, 48, true, {}, {DlsRegionSpec{}}},
                     {"Drums", 0x80000000u, 0, true, {}, {DlsRegionSpec{}}},
                     {"Piano", 0, 0, true, {}, {DlsRegionSpec{}, region(0, 127, 1)}}};
    const Bytes bytes = writeDls(s);
    const std::string path = ::testing::TempDir() + "dls_dumped.dls";
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // dlsdump opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    // The tool's error output is captured too. popen starts a shell and succeeds even when dlsdump
    // is not installed, in which case the first name lookup below fails and prints the shell's
    // message.
    FILE* pipe = popen(("dlsdump '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dump;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe))
        dump += buf;
    pclose(pipe);
    std::filesystem::remove(path);

    DlsBank bank;
    std::string error;
    ASSERT_TRUE(openDlsBank(bytes.data(), bytes.size(), bank, &error)) << error;
    // dlsdump lists the instruments in file order with their name, bank
    // (MSB x 128 + LSB), program and one "Region n)" line per region.
    size_t at = 0;
    for (const DlsInstrument& ins : bank.instruments) {
        SCOPED_TRACE(ins.name);
        // Searching onward from the previous instrument's place, not from the start, is what
        // proves the file order.
        const size_t found = dump.find("\"" + ins.name + "\"", at);
        ASSERT_NE(found, std::string::npos) << dump;
        // The text up to the next instrument's heading belongs to this one. The last instrument
        // takes the rest of the dump.
        const size_t next = dump.find("Instrument ", found);
        const std::string block = dump.substr(found, next == std::string::npos ? std::string::npos : next - found);
        // Each half of the bank number has seven bits: 0x102 is 1 x 128 + 2 = 130. The masks drop
        // the drum flag, so the drum kit is expected as bank 0. This differs from the number in
        // the program list.
        const uint32_t bankNumber = (ins.midiBank >> 8 & 0x7f) * 128 + (ins.midiBank & 0x7f);
        EXPECT_NE(block.find("MIDIBank=" + std::to_string(bankNumber) +
                             ", MIDIProgram=" + std::to_string(ins.midiProgram & 0x7f)),
                  std::string::npos)
            << block;
        size_t regions = 0;
        for (size_t p = block.find("Region "); p != std::string::npos; p = block.find("Region ", p + 1))
            ++regions;
        EXPECT_EQ(regions, ins.regions.size()) << block;
        at = found;
    }
    EXPECT_NE(dump.find("Dumped Bank"), std::string::npos) << dump;
}

TEST(DlsBank, DamageBelowTheTopLevelEndsOnlyThatList)
{
    DlsSpec s = simpleDls();
    // Two regions; the second's LIST claims more than the "lrgn" holds.
    s.instruments[0].regions.push_back(region(10, 20));
    Bytes bytes = writeDls(s);
    // The search resumes after the first match to reach the second region. The space in the id
    // keeps "lrgn" and "rgnh" from matching. Going back 8 bytes leads from the list type to the
    // start of its LIST chunk.
    const size_t second = find(bytes, "rgn ", find(bytes, "rgn ") + 4) - 8;
    setU32(bytes, second + 4, 0xfffffff0u);
    DlsBank bank;
    std::string error;
    ASSERT_TRUE(openDlsBank(bytes.data(), bytes.size(), bank, &error)) << error;
    ASSERT_EQ(bank.instruments.size(), 1u);
    // The region before the damage is kept and the damaged one is dropped, while the instrument
    // itself stays.
    EXPECT_EQ(bank.instruments[0].regions.size(), 1u);
    EXPECT_EQ(bank.waves.size(), 1u);
    EXPECT_EQ(bank.name, "DLS Fixture"); // the walk went on after the instrument list
}

TEST(DlsBank, ChunkDetailsAreReadAsLaidOut)
{
    DlsSpec s = simpleDls();
    WsmpSpec many;
    // Loop i starts at i, so the start value tells which loops were kept. 16 of the 20 are, the
    // first ones, and the last of them starts at 15.
    for (uint32_t i = 0; i < 20; ++i)
        many.loops.push_back({i & 1, i, 10});
    s.waves[0].wsmp = many;
    DlsRegionSpec bare;
    // An empty articulation list is written out, unlike none at all. The reader has to report it
    // as present but without connections.
    bare.articulation = std::vector<DlsConnSpec>{};
    s.instruments[0].regions = {bare};
    s.name = std::string(300, 'x');   // no zero byte within 255
    s.waves.push_back(rampWave(3));   // 6 data bytes
    s.waves.back().data.push_back(7); // 7: an odd chunk and its pad byte
    // Blanks and tabs at the end of a name are trimmed.
    s.instruments.push_back(oneRegion("Tail \t", 0, 1));
    Bytes bytes = writeDls(s);
    DlsBank bank;
    std::string error;
    ASSERT_TRUE(openDlsBank(bytes.data(), bytes.size(), bank, &error)) << error;
    EXPECT_EQ(bank.name, std::string(255, 'x'));
    ASSERT_EQ(bank.instruments.size(), 2u);
    EXPECT_EQ(bank.instruments[1].name, "Tail");
    EXPECT_TRUE(bank.instruments[0].regions[0].hasArticulation);
    EXPECT_TRUE(bank.instruments[0].regions[0].connections.empty());
    ASSERT_EQ(bank.waves.size(), 2u);
    EXPECT_TRUE(bank.waves[0].sampleInfo.present);
    EXPECT_EQ(bank.waves[0].sampleInfo.loops.size(), 16u);
    EXPECT_EQ(bank.waves[0].sampleInfo.loops[15].start, 15u);
    EXPECT_EQ(bank.waves[1].dataSize, 7u);
    // The data offset counts from the start of the file bytes. The seventh byte is the odd one, so
    // it must be read as data while the pad byte after it is not.
    EXPECT_EQ(bytes[bank.waves[1].dataOffset + 6], 7);
    // The pool table's cues are the waves' offsets from the byte after "wvpl".
    ASSERT_EQ(bank.poolOffsets.size(), 2u);
    EXPECT_EQ(bank.poolOffsets[0], bank.waves[0].poolOffset);
    EXPECT_EQ(bank.poolOffsets[1], bank.waves[1].poolOffset);
    EXPECT_EQ(bank.waves[0].poolOffset, 0u);
    // Adding the offset to the first byte after the list type has to land on the second wave's own
    // LIST header.
    EXPECT_EQ(std::memcmp(&bytes[find(bytes, "wvpl") + 4 + bank.waves[1].poolOffset], "LIST", 4), 0);

    // A "wsmp" of 18 bytes is not read; an extensible "fmt " gives its
    // sub-format's code.
    Bytes shortWsmp;
    // The fixed part of a "wsmp" chunk takes 20 bytes, so 18 cannot hold it.
    for (int i = 0; i < 18; ++i)
        shortWsmp.push_back(1);
    Bytes ext;
    // 65534 is the tag for an extensible format, which puts the real code further back. The 2 is
    // the channel count.
    for (uint32_t v : {65534u, 2u})
        putU16(ext, v);
    putU32(ext, 44100);
    // Two channels of three bytes make 6 bytes per frame, used here for the byte rate and below
    // for the block size.
    putU32(ext, 44100 * 6);
    putU16(ext, 6);
    putU16(ext, 24);
    putU16(ext, 22);
    putU16(ext, 24);
    putU32(ext, 3);
    putU16(ext, 1); // the sub-format's first two bytes
    // 18 bytes of basic fields and the 22 announced as extension make 40. The rest of the
    // sub-format is left at zero.
    ext.resize(40, 0);
    const Bytes wave = list("wave", {chunk("fmt ", ext), chunk("wsmp", shortWsmp), chunk("data", Bytes(12, 0))});
    Bytes body;
    putId(body, "DLS ");
    // This bank has no "colh", pool table or INFO list, and it still has to open.
    for (const Bytes& b : {list("lins", {instrumentList(oneRegion("E", 0, 0))}), list("wvpl", {wave})})
        body.insert(body.end(), b.begin(), b.end());
    const Bytes extBank = chunk("RIFF", body);
    ASSERT_TRUE(openDlsBank(extBank.data(), extBank.size(), bank, &error)) << error;
    EXPECT_EQ(bank.waves[0].formatTag, 1);
    EXPECT_EQ(bank.waves[0].channels, 2);
    EXPECT_EQ(bank.waves[0].bitsPerSample, 24);
    EXPECT_EQ(bank.waves[0].sampleRate, 44100u);
    EXPECT_FALSE(bank.waves[0].sampleInfo.present);
    // The same bank object held two offsets from the first open, so this also shows that opening
    // clears old contents.
    EXPECT_TRUE(bank.poolOffsets.empty());
}

TEST(DlsBank, UnitConversionsFollowTheirClosedForms)
{
    struct Case {
        const char* what;
        // The converters share one signature and take the raw 32-bit number from the file, so a
        // single table can drive them all.
        double (*convert)(int32_t);
        int32_t value;
        double expected;
        double tolerance;
    } cases[] = {
        {"default LFO rate", dlsAbsPitchToHz, int32_t(0xfcacae9bu), 5.0, 1e-6},
        {"A4", dlsAbsPitchToHz, 6900 * 65536, 440.0, 1e-9},
        {"an octave up", dlsAbsPitchToHz, 8100 * 65536, 880.0, 1e-9},
        {"default LFO delay", dlsTimeToSeconds, int32_t(0xe0db5c45u), 0.00999993, 1e-8},
        {"zero time", dlsTimeToSeconds, INT32_MIN, 0.0, 0.0},
        {"one second", dlsTimeToSeconds, 0, 1.0, 0.0},
        {"two seconds", dlsTimeToSeconds, 1200 * 65536, 2.0, 1e-12},
        {"-6 dB", dlsGainToDb, -6 * 655360, -6.0, 0.0},
        {"50 %", dlsPercent, 500 * 65536, 50.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.convert(c.value), c.expected, c.tolerance);
    }
}

// Truncated and corrupted copies of a bank with every feature: each opens or
// is refused with a sentence, each listed program translates or fails with
// one, and under the address sanitizer no read leaves the bytes.
TEST(DlsBank, CorruptAndTruncatedBanksNeverReadOutside)
{
    DlsSpec s = simpleDls();
    s.waves[0].wsmp = wsmp(60, -20, 0, {{0, 100, 50}});
    // Format 3 is floating point, here in stereo with 32 bits. Two samples lie beyond full scale,
    // so the translation meets those as well.
    s.waves.push_back({3, 2, 32, 44100, std::nullopt, floatBytes({0.5f, -0.5f, 1.5f, -1.5f})});
    DlsRegionSpec stereo = dlsRegion(0, 127, 0, 127, 2, 2, 1);
    stereo.articulation = std::vector<DlsConnSpec>{{0, 0, 0x206, 0, 0}, {1, 0, 3, 0, 50 * 65536}};
    s.instruments[0].regions.push_back(stereo);
    s.instruments[0].articulation = {{0, 0, 0x500, 0, 6000 * 65536}};
    s.instruments.push_back(oneRegion("Two", 0x80000000u, 3));
    const Bytes good = writeDls(s);
    auto check = [](const Bytes& bytes) {
        // The copy is exactly as long as its contents, so even one byte read past the end leaves
        // the allocation and is reported by the sanitizer.
        std::vector<uint8_t> exact(bytes);
        DlsBank bank;
        std::string error;
        if (!openDlsBank(exact.data(), exact.size(), bank, &error)) {
            EXPECT_FALSE(error.empty());
            return;
        }
        for (int i = 0; i < int(bank.programs.size()); ++i) {
            const Translation t = translateDlsProgram(bank, i);
            // The error text is empty exactly when the translation succeeded, and a success must
            // bring at least one region.
            EXPECT_EQ(t.ok, t.error.empty());
            EXPECT_TRUE(!t.ok || t.regionCount > 0);
        }
    };
    // Cuts at each length from nothing up to the full size, so the last round checks the undamaged
    // bank.
    for (size_t n = 0; n <= good.size(); ++n)
        check(Bytes(good.begin(), good.begin() + long(n)));
    // RIFF chunks start at even offsets, so steps of two hit the 16-bit fields squarely and each
    // half of the 32-bit ones. The three values try zero, all bits set and the top bit alone.
    for (size_t at = 0; at + 1 < good.size(); at += 2)
        for (uint16_t v : {uint16_t(0), uint16_t(0xffff), uint16_t(0x8000)}) {
            // A new copy each time keeps the damage to a single place, so a failure can be traced
            // to one field.
            Bytes bad = good;
            bad[at] = uint8_t(v);
            bad[at + 1] = uint8_t(v >> 8);
            check(bad);
        }
}

} // namespace

} // namespace soundfont_test::dls_bank
