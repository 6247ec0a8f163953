// The 192-byte state blob through the bundle as the host loads it: the
// fresh blob, program 0's bytes, refusals, non-finite and out-of-range
// contents, and the order of program changes and loads.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "FmPluginRig.h"
#include "FmRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace fmtest::state {
namespace {

using ondrel::testfix::Bytes;

// Saves and reloads the plug-in's state through the bundle and checks the bytes directly. The blob
// is four magic bytes, a little-endian version at 4, seven floats from 8 and a 156-byte patch from
// 36: 145 parameter bytes, a ten-byte name and one spare byte, which ends it at 191. The tests on
// this fixture take a saved blob, compare it or alter it through the value helpers, and load it
// back; the ordering test at the end builds its own rigs so that it can render between requests.
class FmState : public ondrel::testfix::BundleTest {
protected:
    FmState() : BundleTest(ondrel::testfix::bundlePath("OndrelFM")) {}
};

float valueAt(const Bytes& b, int id)
{
    // The float is copied out because its offset in a byte buffer promises no alignment. Id 2 sits
    // at 8 + 4 * 2 = 16, and id 6 ends at byte 35, right before the patch.
    float v;
    std::memcpy(&v, b.data() + 8 + 4 * id, 4);
    return v;
}

void setValue(Bytes& b, int id, float v)
{
    // Nothing is checked here, so a test can plant NaN, infinity or an out-of-range number exactly
    // as a damaged blob would carry it.
    std::memcpy(b.data() + 8 + 4 * id, &v, 4);
}

// Program 0, "Velvet Tine", byte for byte as the patch format lists it.
const uint8_t kVelvetTine[156] = {
    99,  34,  24,  50,  99,  82,  0,   0,   39,  0,   18, 0,  0,  3, 0, 5, 68, 0, 1,  0, 13, // op 6
    99,  25,  18,  38,  99,  94,  0,   0,   39,  0,   0,  0,  0,  3, 0, 0, 99, 0, 1,  0, 2,  // op 5
    99,  32,  22,  48,  99,  84,  0,   0,   39,  0,   18, 0,  0,  3, 0, 6, 74, 0, 1,  0, 9,  // op 4
    99,  26,  19,  39,  99,  92,  0,   0,   39,  0,   0,  0,  0,  3, 0, 2, 99, 0, 1,  0, 7,  // op 3
    99,  58,  44,  70,  99,  58,  0,   0,   39,  0,   34, 0,  0,  3, 0, 7, 62, 0, 14, 0, 7,  // op 2
    99,  28,  20,  40,  99,  88,  0,   0,   39,  0,   0,  0,  0,  3, 0, 2, 99, 0, 1,  0, 12, // op 1
    99,  99,  99,  99,  50,  50,  50,  50,  4,   6,   1,  34, 40, 0, 0, 1, 4,  3, 24,        // globals
    'V', 'e', 'l', 'v', 'e', 't', 'T', 'i', 'n', 'e', 0};

TEST_F(FmState, FreshBlobHoldsTheDefaultsAndClassicTine)
{
    const Bytes b = ondrel::testfix::saved(*plugin);
    ASSERT_EQ(b.size(), 192u);
    EXPECT_EQ(std::memcmp(b.data(), "ZDFM", 4), 0);
    // The version is put together byte by byte, which pins little-endian order on any machine: 1,
    // 0, 0, 0 reads as 1.
    EXPECT_EQ(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24, 1);
    const float defaults[7] = {28, -6, 0, 0, 2, 1, 0};
    for (int id = 0; id < 7; ++id)
        EXPECT_EQ(valueAt(b, id), defaults[id]) << "value " << id;
    // The name field starts at 36 + 145 = 181 and has no terminator, so exactly ten characters are
    // compared.
    EXPECT_EQ(std::memcmp(b.data() + 36 + 145, "ClassicTin", 10), 0);
    EXPECT_EQ(b[191], 0);
}

TEST_F(FmState, ProgramZeroSavesItsListedBytes)
{
    plugin->setParameter(ondrelfm::kProgram, 0.0f);
    // Saved before prepare and before any block, so the program change must already show in the
    // state without the audio side having run.
    const Bytes before = ondrel::testfix::saved(*plugin);
    EXPECT_EQ(std::memcmp(before.data() + 36, kVelvetTine, 156), 0) << "before the next block";
    float l[64], r[64];
    float* out[2] = {l, r};
    plugin->prepare(48000.0, 64);
    plugin->process(nullptr, out, 64);
    // The block gives the engine its chance to take up the change; the state saved afterwards must
    // still hold the same 156 bytes.
    const Bytes after = ondrel::testfix::saved(*plugin);
    EXPECT_EQ(std::memcmp(after.data() + 36, kVelvetTine, 156), 0) << "after it";
}

TEST_F(FmState, ShortCapacityWritesNothing)
{
    Bytes b(191, 0xab);
    // One byte short of the blob, the call still returns the full 192, so a caller can learn the
    // size it needs; the 0xab fill shows that not even a partial blob was written.
    EXPECT_EQ(plugin->saveState(b.data(), 191), 192);
    EXPECT_EQ(std::count(b.begin(), b.end(), 0xab), 191);
}

TEST_F(FmState, ForeignBlobsAreRefusedAndChangeNothing)
{
    const Bytes fresh = ondrel::testfix::saved(*plugin);
    Bytes version2 = fresh;
    version2[4] = 2;
    // The changed volume makes a partly applied load visible: had any value been taken before the
    // version was refused, the final comparison would differ.
    setValue(version2, ondrelfm::kVolume, 3.0f);
    Bytes magic = fresh;
    magic[0] = 'X';
    const Bytes shortBlob(fresh.begin(), fresh.begin() + 191);
    for (const Bytes* b : std::initializer_list<const Bytes*>{&version2, &magic, &shortBlob})
        EXPECT_FALSE(load(*b));
    EXPECT_FALSE(plugin->loadState(nullptr, 192));
    EXPECT_EQ(ondrel::testfix::saved(*plugin), fresh);
}

TEST_F(FmState, NonFiniteValuesLoadAsDefaultsAndOutOfRangeOnesClamp)
{
    Bytes b = ondrel::testfix::saved(*plugin);
    // NaN and infinity fall back to the default (-6 for volume, 0 for fine tune), while finite
    // values go to the nearer limit: -3 becomes 0 and 99 becomes 24.
    setValue(b, ondrelfm::kVolume, std::numeric_limits<float>::quiet_NaN());
    setValue(b, ondrelfm::kFineTune, std::numeric_limits<float>::infinity());
    setValue(b, ondrelfm::kBendRange, -3.0f);
    setValue(b, ondrelfm::kTranspose, 99.0f);
    ASSERT_TRUE(load(b));
    EXPECT_EQ(plugin->getParameter(ondrelfm::kVolume), -6.0f);
    EXPECT_EQ(plugin->getParameter(ondrelfm::kFineTune), 0.0f);
    EXPECT_EQ(plugin->getParameter(ondrelfm::kBendRange), 0.0f);
    EXPECT_EQ(plugin->getParameter(ondrelfm::kTranspose), 24.0f);
}

// A damaged patch in a blob is clamped byte by byte; its name and spare
// byte come back as they were.
TEST_F(FmState, PatchBytesOutOfRangeAreClampedNameAndSpareKept)
{
    Bytes b = ondrel::testfix::saved(*plugin);
    for (int i = 0; i < 156; ++i)
        b[size_t(36 + i)] = 200;
    // The name gets control and non-ASCII bytes, which a clean-up of the text would alter; this
    // and the next line overwrite the 200s the loop left there.
    std::memcpy(b.data() + 36 + 145, "Odd\x01Name\xee\x7f", 10);
    b[191] = 77;
    ASSERT_TRUE(load(b));
    const Bytes back = ondrel::testfix::saved(*plugin);
    for (int i = 0; i < 145; ++i)
        EXPECT_EQ(back[size_t(36 + i)], ondrelfm::patchByteMax(i)) << "byte " << i;
    EXPECT_EQ(std::memcmp(back.data() + 36 + 145, "Odd\x01Name\xee\x7f", 10), 0);
    EXPECT_EQ(back[191], 77);
}

// Requests apply in the order they were made, before or after a block.
TEST(FmStateOrder, LaterOfProgramChangeAndLoadStands)
{
    Bytes loaded(192);
    {
        // Program 3's state comes from a separate rig, so the rigs under test start fresh and know
        // it only through the blob.
        FmRig source;
        source->setParameter(ondrelfm::kProgram, 3.0f);
        source->saveState(loaded.data(), 192);
    }
    for (bool blockBetween : {false, true}) {
        FmRig rig;
        rig->loadState(loaded.data(), 192);
        // Without the block the load may still be waiting when the program change arrives; with
        // it, the load has been through a render first.
        if (blockBetween)
            rig.render(64);
        rig->setParameter(ondrelfm::kProgram, 9.0f);
        Bytes b(192);
        rig->saveState(b.data(), 192);
        EXPECT_EQ(std::memcmp(b.data() + 36, ondrelfm::factoryPatches()[9].bytes, 156), 0) << blockBetween;
        // Saving again after a render catches an earlier request that the block might apply late,
        // over the newer one.
        rig.render(64);
        rig->saveState(b.data(), 192);
        EXPECT_EQ(std::memcmp(b.data() + 36, ondrelfm::factoryPatches()[9].bytes, 156), 0) << blockBetween;

        // Now the other way round: program 12 is requested first and the blob with program 3
        // loaded after it, so program 3 must stand.
        rig->setParameter(ondrelfm::kProgram, 12.0f);
        rig->loadState(loaded.data(), 192);
        rig->saveState(b.data(), 192);
        EXPECT_EQ(std::memcmp(b.data() + 36, ondrelfm::factoryPatches()[3].bytes, 156), 0) << blockBetween;
        rig.render(64);
        // The snapshot is read after the render and compared too, so the patch it reports must
        // agree with the saved state.
        uint8_t snap[156];
        ASSERT_TRUE(rig->readPatchSnapshot(snap));
        EXPECT_EQ(std::memcmp(snap, ondrelfm::factoryPatches()[3].bytes, 156), 0) << blockBetween;
    }
}

} // namespace
} // namespace fmtest::state
