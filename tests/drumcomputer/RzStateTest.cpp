// The "ZDRZ" blob: round trip with the folder, older and shorter blobs, and
// folder lengths that must not read past the blob.
#include "RzRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace rzstate_test {
namespace {

using rztest::constant;
using rztest::RzRig;
using rztest::TempDir;
using rztest::writeWav;

// Stores the value least significant byte first whatever the machine's own byte order: 528 (0x210)
// becomes 10 02 00 00. It overwrites and never grows the vector, so the four bytes from `at` must
// already exist.
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void putF32(std::vector<uint8_t>& b, size_t at, float v)
{
    // Copying the bits keeps a NaN's pattern intact; 0.25 is stored as 00 00 80 3E.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    putU32(b, at, bits);
}

// A blob of `count` values (all 0.25 except Kit = kit) and `path`.
std::vector<uint8_t> blob(uint32_t version, uint32_t count, float kit, const std::string& path)
{
    // A 16-byte header (tag, version, value count, path length), then the values, then the path
    // without a terminator.
    std::vector<uint8_t> b(16 + 4 * size_t(count) + path.size());
    std::memcpy(b.data(), "ZDRZ", 4);
    putU32(b, 4, version);
    putU32(b, 8, count);
    putU32(b, 12, uint32_t(path.size()));
    for (uint32_t id = 0; id < count; ++id)
        putF32(b, 16 + 4 * size_t(id), id == rzcomp::kKitId ? kit : 0.25f);
    std::memcpy(b.data() + 16 + 4 * size_t(count), path.data(), path.size());
    return b;
}

TEST(RzState, RoundTripKeepsValuesAndFolder)
{
    TempDir dir;
    writeWav(dir.file("snare.wav"), constant(0.5f, 1000), 48000);
    RzRig a;
    ASSERT_TRUE(a->setKitFolder(dir.path, nullptr));
    a->setParameter(rzcomp::kKitId, 3.0f);
    a->setParameter(rzcomp::kShuffleId, 66.0f);
    a->setParameter(rzcomp::voiceParamId(4, rzcomp::kPan), -0.5f);
    // With no buffer the call only reports the size needed: 16 + 4 * 128 = 528, plus the path.
    const int size = a->saveState(nullptr, 0);
    EXPECT_EQ(size, 528 + int(dir.path.size()));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // The result is the size needed, not the bytes written, so one byte too few gives the same
    // number as an exact fit.
    EXPECT_EQ(a->saveState(bytes.data(), size - 1), size);
    EXPECT_EQ(a->saveState(bytes.data(), size), size);

    RzRig b;
    ASSERT_TRUE(b->loadState(bytes.data(), size));
    EXPECT_EQ(b->kitFolder(), dir.path);
    EXPECT_EQ(b->loadedCount(), 1);
    for (uint32_t id = 0; id < 128; ++id)
        EXPECT_EQ(b->getParameter(id), a->getParameter(id)) << id;
    // Voice 1 is the snare, so the load has read the folder again and not just kept its name.
    EXPECT_NE(b->currentKit()[1].data, nullptr);
}

TEST(RzState, OlderAndShorterBlobs)
{
    {
        RzRig rig;
        const std::vector<uint8_t> b = blob(1, 128, 1.0f, "");
        ASSERT_TRUE(rig->loadState(b.data(), int(b.size())));
        // Kit 1 of a version 1 blob is Kit 2 now; version 2 numbers are taken as they are.
        EXPECT_EQ(rig->getParameter(rzcomp::kKitId), 2.0f);
    }
    {
        // 68 values: ids 0..67 from the blob, the globals at their defaults.
        RzRig rig;
        const std::vector<uint8_t> b = blob(2, 68, 0.0f, "");
        ASSERT_TRUE(rig->loadState(b.data(), int(b.size())));
        EXPECT_EQ(rig->getParameter(0), 0.25f);
        // No parameter has id 4, so the blob's 0.25 for it is dropped.
        EXPECT_EQ(rig->getParameter(4), 0.0f);
        EXPECT_EQ(rig->getParameter(rzcomp::kVolumeId), 0.0f);
        EXPECT_EQ(rig->getParameter(rzcomp::kVelocityId), 0.5f);
        EXPECT_EQ(rig->getParameter(rzcomp::kShuffleId), 50.0f);
    }
    {
        // A stored NaN loads as the default.
        RzRig rig;
        std::vector<uint8_t> b = blob(2, 128, 0.0f, "");
        putF32(b, 16 + 4 * size_t(rzcomp::kGateId), std::nanf(""));
        ASSERT_TRUE(rig->loadState(b.data(), int(b.size())));
        EXPECT_EQ(rig->getParameter(rzcomp::kGateId), 0.45f);
    }
    for (const std::vector<uint8_t>& bad : {blob(3, 128, 0.0f, ""), std::vector<uint8_t>(15, 0)}) {
        RzRig rig;
        // 1.0 is neither the default (-3) nor the blob's 0.25, so finding it afterwards shows that
        // a refused blob changed nothing.
        rig->setParameter(0, 1.0f);
        EXPECT_FALSE(rig->loadState(bad.data(), int(bad.size())));
        EXPECT_EQ(rig->getParameter(0), 1.0f);
    }
}

TEST(RzState, FolderLengthsBeyondTheBlobOrLimitAreRefused)
{
    TempDir dir;
    writeWav(dir.file("kick.wav"), constant(0.5f, 1000), 48000);
    struct Case {
        uint32_t length;
        size_t extra; // bytes after the values
    };
    // A length near 2^32 would wrap a 32-bit bounds sum and read far past the blob.
    for (const Case c : {Case{0xFFFFFFF0u, 8}, Case{0xFFFFFE00u, 600}, Case{65536, 65536}, Case{40, 39}}) {
        std::vector<uint8_t> b = blob(2, 128, 3.0f, "");
        b.resize(b.size() + c.extra, 'x');
        putU32(b, 12, c.length);
        RzRig rig;
        // A folder is set first, so the empty name below shows that the load cleared it.
        ASSERT_TRUE(rig->setKitFolder(dir.path, nullptr));
        ASSERT_TRUE(rig->loadState(b.data(), int(b.size()))) << c.length;
        EXPECT_EQ(rig->kitFolder(), "") << c.length;
        EXPECT_EQ(rig->getParameter(rzcomp::kKitId), 3.0f);
    }
}

TEST(RzState, UnreadableFolderStillAppliesTheValues)
{
    RzRig rig;
    const std::vector<uint8_t> b = blob(2, 128, 3.0f, "/nonexistent/rz-kit");
    EXPECT_TRUE(rig->loadState(b.data(), int(b.size())));
    EXPECT_EQ(rig->getParameter(rzcomp::kKitId), 3.0f);
    EXPECT_EQ(rig->getParameter(0), 0.25f);
    EXPECT_EQ(rig->kitFolder(), "/nonexistent/rz-kit");
    EXPECT_EQ(rig->loadedCount(), 0);
    // The folder kit is selected but empty, so a kick must leave every sample at exactly zero.
    rig->noteOn(36, 1.0f, 0);
    rig.block(256);
    EXPECT_EQ(rztest::firstSound(rig.left), -1);
}

} // namespace
} // namespace rzstate_test
