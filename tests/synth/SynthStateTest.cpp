// The state blob byte by byte against the layout: header, values, the user
// wavetable chunk, other counts and versions, damaged chunks, names, and the
// loads that must rebuild nothing or change nothing.
#include "SynthRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace synthtest::state {
namespace {

using Bytes = std::vector<unsigned char>;

// Asks for the size with a null buffer first, then saves into a buffer of just that size; the
// check holds the two calls to the same byte count.
Bytes save(const ysynth::YSynthPlugin& p)
{
    Bytes b(size_t(p.saveState(nullptr, 0)));
    EXPECT_EQ(p.saveState(b.data(), int(b.size())), int(b.size()));
    return b;
}

// Puts the bytes together low byte first, so the result doesn't depend on the machine's byte
// order. The caller keeps at + 3 inside the blob.
uint32_t u32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Copies the bit pattern rather than converting the value, so the blob holds the float exactly.
void putFloat(Bytes& b, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put32(b, bits);
}

// Takes exactly four characters; the literal's terminating zero stays out of the blob.
void putText(Bytes& b, const char* four)
{
    b.insert(b.end(), four, four + 4);
}

// A slot as the chunk stores it: frames, a 64-byte name, frames x 4096 bytes.
void putSlot(Bytes& b, uint32_t frames, const std::string& name, uint32_t framesHeld)
{
    // The frame count written here is only a claim: framesHeld decides how many samples follow, so
    // a test can make the two disagree.
    put32(b, frames);
    std::string padded = name;
    // Pads a short name with zeros up to the fixed 64 bytes; a longer one would be cut here
    // without a terminator.
    padded.resize(64, '\0');
    b.insert(b.end(), padded.begin(), padded.end());
    for (uint32_t i = 0; i < framesHeld * 2048; ++i) {
        // Each frame is one square cycle, 1024 samples high and 1024 low. 12000 is 0x2EE0 and goes
        // out as E0 2E; -12000 is 0xD120 and goes out as 20 D1.
        const int16_t s = int16_t(i % 2048 < 1024 ? 12000 : -12000);
        b.push_back(uint8_t(uint16_t(s)));
        b.push_back(uint8_t(uint16_t(s) >> 8));
    }
}

// A blob with `count` values (value of id i: i + 0.25) and the given chunk.
Bytes blob(uint32_t version, uint32_t count, const Bytes& chunk)
{
    Bytes b;
    putText(b, "YSY2");
    put32(b, version);
    // The count is written as given and the loop below writes that many values, so header and
    // values agree; tests that need a mismatch alter the bytes afterwards.
    put32(b, count);
    for (uint32_t i = 0; i < count; ++i)
        putFloat(b, float(i) + 0.25f);
    b.insert(b.end(), chunk.begin(), chunk.end());
    return b;
}

// An empty slot still writes its frame count and name, so chunkWith(0, 0) is 4 + 2 x 68 = 140
// bytes.
Bytes chunkWith(uint32_t frames0, uint32_t held0, uint32_t frames1 = 0, uint32_t held1 = 0)
{
    Bytes c;
    putText(c, "UWT1");
    putSlot(c, frames0, "zero", held0);
    putSlot(c, frames1, "one", held1);
    return c;
}

bool load(ysynth::YSynthPlugin& p, const Bytes& b)
{
    return p.loadState(b.data(), int(b.size()));
}

// 488 bytes are 12 of header, 84 x 4 = 336 of values, 4 of chunk magic and two empty slots of 4 +
// 64 each. The values thus end at 348 and the first slot starts at 352.
TEST(State, FreshBlobByteByByte)
{
    SynthRig rig;
    const Bytes b = save(*rig.plugin);
    ASSERT_EQ(b.size(), 488u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "YSY2");
    EXPECT_EQ(u32(b, 4), 3u);
    EXPECT_EQ(u32(b, 8), 84u);
    for (uint32_t id = 0; id < 84; ++id) {
        float v;
        const uint32_t bits = u32(b, 12 + 4 * id);
        std::memcpy(&v, &bits, 4);
        EXPECT_EQ(v, ysynth::kParamTable[id].defaultValue) << "id " << id;
    }
    EXPECT_EQ(std::string(b.begin() + 348, b.begin() + 352), "UWT1");
    for (size_t i = 352; i < 488; ++i)
        EXPECT_EQ(b[i], 0) << "byte " << i;
}

struct CountCase {
    const char* name;
    uint32_t count;
};

// 80 falls short of the 84 parameters, 84 matches them and 90 goes beyond them.
class Counts : public testing::TestWithParam<CountCase> {};

// Fewer values take the defaults for the rest, more are skipped; the chunk
// follows the values wherever they end.
TEST_P(Counts, LoadTheValuesTheyHoldAndFindTheChunk)
{
    const uint32_t count = GetParam().count;
    SynthRig rig;
    ASSERT_TRUE(load(*rig.plugin, blob(3, count, chunkWith(1, 1))));
    for (uint32_t id = 0; id < 84; ++id) {
        // With 80 values, ids 80 to 83 must show their defaults. Multiples of a quarter this small
        // are exact in a float, so the comparison needs no tolerance.
        const float want = id < count ? float(id) + 0.25f : ysynth::kParamTable[id].defaultValue;
        EXPECT_EQ(rig->getParameter(id), want) << "id " << id;
    }
    // Slot 0 can only come out right if the loader looked for the chunk after the stored count of
    // values, not after 84.
    EXPECT_EQ(rig->userData[0].frames, 1u);
    EXPECT_EQ(rig->userData[0].name, "zero");
    EXPECT_NE(rig->installed[0], nullptr);
    EXPECT_EQ(rig->userData[1].frames, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Counts,
                         testing::Values(CountCase{"count80", 80}, CountCase{"count84", 84}, CountCase{"count90", 90}),
                         [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// Checks the blob helper itself, without a plug-in, so the count cases above rest on the right
// offsets.
TEST(State, ChunkOffsetsFollowTheCount)
{
    // The chunk's magic sits at 12 + 4 x count: 332 for 80, 372 for 90.
    const Bytes b80 = blob(3, 80, chunkWith(0, 0));
    EXPECT_EQ(std::string(b80.begin() + 332, b80.begin() + 336), "UWT1");
    const Bytes b90 = blob(3, 90, chunkWith(0, 0));
    EXPECT_EQ(std::string(b90.begin() + 372, b90.begin() + 376), "UWT1");
}

struct DamagedCase {
    const char* name;
    Bytes chunk;
};

class DamagedChunk : public testing::TestWithParam<DamagedCase> {};

// A damaged chunk doesn't fail the load: the values still apply, and both slots end up empty.
TEST_P(DamagedChunk, LoadsWithBothSlotsEmpty)
{
    SynthRig rig;
    // Slot 0 is filled beforehand, so finding it empty afterwards shows that the load cleared it.
    ASSERT_TRUE(rig->setUserWavetable(0, [] {
        ysynth::UserTableData d;
        d.name = "kept?";
        d.frames = 1;
        d.samples.assign(2048, 1000);
        return d;
    }()));
    ASSERT_TRUE(load(*rig.plugin, blob(3, 84, GetParam().chunk)));
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(rig->userData[slot].frames, 0u) << slot;
        EXPECT_EQ(rig->installed[slot], nullptr) << slot;
    }
    EXPECT_EQ(rig->getParameter(20), 20.25f);
}

// Ten frames need 40960 bytes of samples, but only 20480 and slot 1's 68-byte header follow.
Bytes chunkClaimingTenHoldingFive()
{
    return chunkWith(10, 5);
}

// Slot 0 is whole and slot 1 lacks its last byte. Both must still end empty, so the chunk is taken
// as a whole or not at all.
Bytes slotOneTooShort()
{
    Bytes c = chunkWith(1, 1, 2, 2);
    c.resize(c.size() - 1);
    return c;
}

// The 65-frame case holds all the samples it claims, so it must be turned down for its frame
// count, not for its length.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedChunk,
                         testing::Values(DamagedCase{"missing", {}},
                                         DamagedCase{"ten_frames_holding_five", chunkClaimingTenHoldingFive()},
                                         DamagedCase{"slot_one_short", slotOneTooShort()},
                                         DamagedCase{"sixty_five_frames", chunkWith(65, 65)},
                                         DamagedCase{"wrong_magic",
                                                     [] {
                                                         Bytes c = chunkWith(1, 1);
                                                         c[3] = 'X';
                                                         return c;
                                                     }()}),
                         [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// The refused load is checked by comparing whole saved blobs, which covers the values and both
// slots at once.
TEST(State, VersionsTwoRefusedFourLoaded)
{
    SynthRig rig;
    const Bytes before = save(*rig.plugin);
    EXPECT_FALSE(load(*rig.plugin, blob(2, 84, chunkWith(0, 0))));
    EXPECT_EQ(save(*rig.plugin), before);
    EXPECT_TRUE(load(*rig.plugin, blob(4, 84, chunkWith(0, 0))));
    EXPECT_EQ(rig->getParameter(3), 3.25f);
}

TEST(State, TruncatedValuesAreRefusedAndChangeNothing)
{
    SynthRig rig;
    const Bytes before = save(*rig.plugin);
    Bytes b = blob(3, 84, {});
    // One byte short of the last value: 347 bytes instead of 348.
    b.resize(12 + 4 * 84 - 1);
    EXPECT_FALSE(load(*rig.plugin, b));
    // In 32 bits, 12 + 4 x count would wrap round to 8 for this count and seem to fit the blob, so
    // the size check must not overflow.
    Bytes huge = blob(3, 84, {});
    huge[8] = huge[9] = huge[10] = huge[11] = 0xFF; // count 2^32 - 1
    EXPECT_FALSE(load(*rig.plugin, huge));
    EXPECT_EQ(save(*rig.plugin), before);
}

// Two frames add 2 x 2048 x 2 = 8192 bytes after slot 0's header, from 420 on, and push slot 1's
// header to 8612.
TEST(State, TwoFrameSlotSavesItsSamples)
{
    SynthRig rig;
    ysynth::UserTableData d;
    d.name = "two";
    d.frames = 2;
    d.samples.resize(4096);
    // The ramp runs from -14000 to 14665, within 16 bits and with no value repeated, so a shifted
    // or swapped sample shows.
    for (size_t i = 0; i < d.samples.size(); ++i)
        d.samples[i] = int16_t(int(i) * 7 - 14000);
    ASSERT_TRUE(rig->setUserWavetable(0, d));
    const Bytes b = save(*rig.plugin);
    ASSERT_EQ(b.size(), 488u + 8192u);
    EXPECT_EQ(u32(b, 352), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 356), "two");
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(int16_t(uint16_t(b[420 + 2 * i] | b[421 + 2 * i] << 8)), d.samples[i]) << i;
    for (size_t i = 420 + 8192; i < b.size(); ++i)
        EXPECT_EQ(b[i], 0) << "slot 1 header byte " << i;

    // Loading into a second plug-in and saving again must give the same bytes.
    SynthRig other;
    ASSERT_TRUE(load(*other.plugin, b));
    EXPECT_EQ(other->userData[0], rig->userData[0]);
    EXPECT_EQ(save(*other.plugin), b);
}

struct NameCase {
    const char* name;
    std::string given;
    std::string saved;
};

class Names : public testing::TestWithParam<NameCase> {};

// Fault: a name is cut at 63 bytes on a character boundary, never inside one.
TEST_P(Names, AreCutAt63BytesOnACharacterBoundary)
{
    const NameCase& c = GetParam();
    SynthRig rig;
    ysynth::UserTableData d;
    d.name = c.given;
    d.frames = 1;
    d.samples.assign(2048, 100);
    ASSERT_TRUE(rig->setUserWavetable(0, d));
    const Bytes b = save(*rig.plugin);
    // Reads all 64 bytes, zeros included, so the padding after the name is checked too; a name of
    // 63 bytes still leaves one zero.
    const std::string stored(reinterpret_cast<const char*>(b.data()) + 356, 64);
    EXPECT_EQ(stored, c.saved + std::string(64 - c.saved.size(), '\0'));
    SynthRig other;
    ASSERT_TRUE(load(*other.plugin, b));
    EXPECT_EQ(other->userData[0].name, c.saved);
}

const std::string kEuro = "\xE2\x82\xAC"; // three bytes

// After 62 letters the three-byte character would end at 65, so it is dropped whole and 62 bytes
// remain. After 60 letters it ends exactly at 63 and stays, while the "b" goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Names,
    testing::Values(NameCase{"seventy_ascii", std::string(70, 'a'), std::string(63, 'a')},
                    NameCase{"euro_across_63", std::string(62, 'a') + kEuro, std::string(62, 'a')},
                    NameCase{"euro_ending_at_63", std::string(60, 'a') + kEuro + "b", std::string(60, 'a') + kEuro},
                    NameCase{"two_byte_across_63", std::string(62, 'a') + "\xC3\xA9", std::string(62, 'a')},
                    NameCase{"short", "Vox", "Vox"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(State, SecondLoadOfTheSameBlobBuildsNothing)
{
    SynthRig rig;
    const Bytes b = blob(3, 84, chunkWith(1, 1, 2, 2));
    ASSERT_TRUE(load(*rig.plugin, b));
    const ysynth::Wavetable* first[2] = {rig->installed[0].get(), rig->installed[1].get()};
    ASSERT_NE(first[0], nullptr);
    ASSERT_NE(first[1], nullptr);
    // Counted after the first load, so only tables retired by the second one would change it.
    const size_t retired = rig->retired.size();
    ASSERT_TRUE(load(*rig.plugin, b));
    EXPECT_EQ(rig->installed[0].get(), first[0]);
    EXPECT_EQ(rig->installed[1].get(), first[1]);
    EXPECT_EQ(rig->retired.size(), retired);
}

// Fault: a value that is no number takes its row's default.
TEST(State, NonFiniteValuesTakeTheirDefaults)
{
    SynthRig rig;
    Bytes b = blob(3, 84, chunkWith(0, 0));
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // Value i starts at 12 + 4 x i, so these three sit at bytes 92, 260 and 340.
    const uint32_t ids[] = {20, 62, 82};
    for (int i = 0; i < 3; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &bad[i], 4);
        for (int k = 0; k < 4; ++k)
            b[12 + 4 * ids[i] + size_t(k)] = uint8_t(bits >> (8 * k));
    }
    ASSERT_TRUE(load(*rig.plugin, b));
    for (const uint32_t id : ids)
        EXPECT_EQ(rig->getParameter(id), ysynth::kParamTable[id].defaultValue) << id;
    // The neighbour of a bad value keeps what the blob gave it; only the bad one falls back.
    EXPECT_EQ(rig->getParameter(21), 21.25f);
    EXPECT_TRUE(std::isfinite(rig->engine.vp.cutoff1));
}

// Reads the engine's own fields, as getParameter alone would not show that the values reached it.
TEST(State, LoadAppliesEveryValueToTheEngine)
{
    SynthRig rig;
    ASSERT_TRUE(load(*rig.plugin, blob(3, 84, chunkWith(0, 0))));
    EXPECT_EQ(rig->engine.vp.cutoff1, 20.25f);
    EXPECT_EQ(rig->engine.vp.fine[0], 4.25f);
    // Output's 62.25 lies beyond its row: it stays stored as given and is heard at the row's 12 dB.
    EXPECT_EQ(rig->getParameter(62), 62.25f);
    // 12 dB is a gain of 10^0.6, about 3.98; 62.25 dB unclamped would be about 1296.
    EXPECT_NEAR(rig->shell.outputGain, std::pow(10.0f, 12.0f * 0.05f), 1e-5f);
}

} // namespace
} // namespace synthtest::state
