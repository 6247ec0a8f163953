// Pad samples from files and the library, their hand-over and freeing, and
// the "ZDDM" blob.
#include "DrumRig.h"
#include "DrumTables.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace drumstate_test {
namespace {

using drummachine::padParamId;
using drumtest::DrumRig;
using drumtest::PadFiles;

// Checks how pads take samples, how replaced samples are freed, and how the state blob is written
// and read. The fixture runs the file-making script once and shares its directory, so tests that
// add files there use names of their own. setPadSample records a reference, a missing flag and an
// owned sample; a replaced sample moves to the retired list, which reclaim empties once enough
// blocks have completed. The blob tests save from one rig or build bytes by hand, then load them
// into a fresh rig and compare values, references or a second save.
class PadSamples : public ::testing::Test {
protected:
    static void SetUpTestSuite() { files = new PadFiles(); }
    static void TearDownTestSuite()
    {
        delete files;
        files = nullptr;
    }
    static PadFiles* files;
};
PadFiles* PadSamples::files = nullptr;

// Bytes the process has read through read() and its kin so far.
std::uint64_t bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // Lines have the form "name: value", and the extraction leaves the colon on the key, hence the
    // comparison with "rchar:".
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// Writes little-endian whatever the machine's byte order: 258 becomes 02 01 00 00. The vector is
// not grown, so at + 4 must lie within it.
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

uint32_t getU32(const std::vector<uint8_t>& b, size_t at)
{
    // The bytes are widened to uint32_t before shifting; as plain int, a top byte of 128 or more
    // shifted by 24 would run into the sign bit.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A blob header and `count` values, every value `fill`.
std::vector<uint8_t> blob(uint32_t version, int32_t kit, uint32_t count, size_t values, float fill)
{
    // The stored count and the number of values present are separate arguments, so a test can
    // build a blob whose header promises more than it holds.
    std::vector<uint8_t> b(16 + 4 * values);
    std::memcpy(b.data(), "ZDDM", 4);
    putU32(b, 4, version);
    putU32(b, 8, uint32_t(kit));
    putU32(b, 12, count);
    uint32_t bits;
    // Copies the float's bit pattern rather than converting its value: 0.5 is stored as
    // 0x3F000000.
    std::memcpy(&bits, &fill, 4);
    for (size_t i = 0; i < values; ++i)
        putU32(b, 16 + 4 * i, bits);
    return b;
}

std::vector<uint8_t> save(const DrumRig& rig)
{
    // The first call, with no buffer, returns the size needed; the second fills a buffer of
    // exactly that size and must report the same number.
    std::vector<uint8_t> out(size_t(rig->saveState(nullptr, 0)));
    EXPECT_EQ(rig->saveState(out.data(), int(out.size())), int(out.size()));
    return out;
}

// The neutral pad plays the decoded samples themselves: Catmull-Rom at
// h = 0 and the 1/peak x peak round trip.
TEST_F(PadSamples, NeutralSamplePadPlaysTheFileAsDecoded)
{
    ASSERT_TRUE(files->made);
    DrumRig rig(48000.0);
    const uint32_t pad = 4;
    const float neutral[10] = {15, 0, 0, 0, 1, 0.5f, 0.3f, 0, 0, 0};
    // Writes the pad's ten consecutive ids, 64 to 73, starting with Sound = 15 so that the pad
    // plays its sample.
    for (uint32_t k = 0; k < 10; ++k)
        rig->setParameter(pad * 16 + k, neutral[k]);
    std::string error = "untouched";
    ASSERT_TRUE(rig->setPadSample(int(pad), files->path("quiet.wav"), &error)) << error;
    EXPECT_EQ(error, "");
    const std::vector<float> expected = files->soxMono("quiet.wav");
    rig->noteOn(36 + int(pad), 1.0f, 0);
    // Renders 512 frames more than the file holds, to see the silence after its end.
    const std::vector<float> y = rig.renderLeft(int(expected.size()) + 512);
    for (size_t i = 0; i + 1 < expected.size(); ++i)
        ASSERT_NEAR(y[i], expected[i], 1e-6f) << "sample " << i;
    // The last frame is never played; the rest is silence.
    for (size_t i = expected.size() - 1; i < y.size(); ++i)
        ASSERT_EQ(y[i], 0.0f) << i;
}

TEST_F(PadSamples, ReferencesThatCannotLoadKeepTheirReasons)
{
    ASSERT_TRUE(files->made);
    const std::string fifo = files->path("pipe");
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that opened
    // it like a regular file would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = files->path("big.wav");
    {
        std::ofstream(big).put('R');
        // 268435457 is 256 MiB plus one. Extending by truncate sets the size without writing the
        // data.
        ASSERT_EQ(::truncate(big.c_str(), 268435457), 0); // sparse, one byte past the cap
    }
    const std::string text = files->path("notes.txt");
    std::ofstream(text) << "not a recording, just some words in a file";
    const std::string empty = files->path("empty.wav");
    // Opening the stream for output is enough to create the zero-length file.
    std::ofstream(empty).flush();
    struct Case {
        std::string ref;
        const char* error;
    };
    // Library names must match exactly, including case. Without the colon, "lib" is an ordinary
    // file path, which is why its message is the one for a missing file.
    const Case cases[] = {
        {"lib:Kick/No Such Kick", "this library sound is not in this version of Drum Machine"},
        {"lib:", "this library sound is not in this version of Drum Machine"},
        {"lib:kick/acoustic kick", "this library sound is not in this version of Drum Machine"},
        {"lib", "the file is missing"},
        {files->path("absent.wav"), "the file is missing"},
        {fifo, "the file could not be opened"},
        {files->dir.string(), "the file could not be opened"},
        {"/dev/zero", "the file could not be opened"},
        {big, "the file is too large for a drum pad"},
        {text, "not an audio file this can read (WAV, AIFF, FLAC or MP3)"},
        {empty, "the file is empty"},
    };
    for (const Case& c : cases) {
        DrumRig rig;
        std::string error;
        const std::uint64_t before = bytesRead();
        // The byte count also includes reading /proc/self/io itself, which is tiny beside the 1
        // MiB allowed.
        EXPECT_FALSE(rig->setPadSample(2, c.ref, &error)) << c.ref;
        // None reads the file through (the big one, /dev/zero) to refuse it.
        EXPECT_LT(bytesRead() - before, std::uint64_t(1) << 20) << c.ref;
        EXPECT_EQ(error, c.error) << c.ref;
        // A failed load still keeps the reference, so the pad knows what it lacks and can try
        // again; the flag and the null sample mark the failure.
        EXPECT_EQ(rig->padSampleRefs[2], c.ref);
        EXPECT_TRUE(rig->padSampleMissing[2]);
        EXPECT_EQ(rig->ownedSamples[2], nullptr);
    }
    DrumRig rig;
    // Pad numbers outside 0 to 15 are refused whatever the reference, be it a valid library sound
    // or an empty one.
    EXPECT_FALSE(rig->setPadSample(16, "lib:Kick/Acoustic Kick", nullptr));
    EXPECT_FALSE(rig->setPadSample(-1, "", nullptr));
}

TEST_F(PadSamples, SameReferenceKeepsItsSampleAndAMissingOneRetries)
{
    ASSERT_TRUE(files->made);
    DrumRig rig;
    ASSERT_TRUE(rig->setPadSample(0, "lib:Kick/Acoustic Kick", nullptr));
    const drumsynth::SampleData* first = rig->ownedSamples[0].get();
    ASSERT_TRUE(rig->setPadSample(0, "lib:Kick/Acoustic Kick", nullptr));
    // The same pointer and an empty retired list show that repeating a loaded reference does no
    // second load and no exchange.
    EXPECT_EQ(rig->ownedSamples[0].get(), first);
    EXPECT_TRUE(rig->retired.empty());

    const std::string later = files->path("later.wav");
    EXPECT_FALSE(rig->setPadSample(1, later, nullptr));
    // The file appears under the path that has just failed. Setting the identical reference must
    // now load it, so the shortcut for repeated references may not apply to a missing one.
    std::filesystem::copy_file(files->path("mono.wav"), later);
    EXPECT_TRUE(rig->setPadSample(1, later, nullptr));
    EXPECT_FALSE(rig->padSampleMissing[1]);
    EXPECT_NE(rig->ownedSamples[1], nullptr);
}

// A replaced sample lives while a voice plays it and until two blocks have
// completed since the exchange.
TEST_F(PadSamples, ReplacedSampleIsFreedOnlyWhenNoBlockCanUseIt)
{
    DrumRig rig;
    rig->setParameter(padParamId(0, drummachine::kSound), 15.0f);
    // A long decay keeps the crash sounding through the blocks below.
    rig->setParameter(padParamId(0, drummachine::kDecay), 1.0f);
    ASSERT_TRUE(rig->setPadSample(0, "lib:Cymbal/Crash", nullptr));
    rig->noteOn(36, 1.0f, 0);
    rig.block(256);
    ASSERT_TRUE(rig->setPadSample(0, "lib:Hat/Hat Closed", nullptr));
    ASSERT_EQ(rig->retired.size(), 1u);
    // Four blocks are more than the two that the block rule asks for, so the playing voice is what
    // still holds the sample. They last about 21 ms, far less than the crash.
    for (int b = 0; b < 4; ++b)
        rig.block(256);
    rig->reclaim();
    EXPECT_EQ(rig->retired.size(), 1u) << "the crash still rings";
    // The pad's next hit fades the crash over 3 ms; the voice ends at its
    // next checkpoint inside this block, and the block that saw it last has
    // completed.
    rig->noteOn(36, 1.0f, 0);
    // 256 frames are about 5.3 ms at 48 kHz, enough for the 3 ms fade of 144 frames to finish.
    rig.block(256);
    rig->reclaim();
    EXPECT_TRUE(rig->retired.empty());
}

TEST_F(PadSamples, WithoutPlaybackTwoCompletedBlocksFreeAReplacedSample)
{
    DrumRig rig;
    ASSERT_TRUE(rig->setPadSample(0, "lib:Hat/Hat Closed", nullptr));
    // An empty reference clears the pad, which retires the old sample just as a replacement does.
    ASSERT_TRUE(rig->setPadSample(0, "", nullptr));
    ASSERT_EQ(rig->retired.size(), 1u);
    rig.block(64);
    rig->reclaim();
    // One completed block proves too little: it could have begun before the exchange and still
    // have used the old pointer. The second must have begun after it.
    EXPECT_EQ(rig->retired.size(), 1u);
    rig.block(64);
    rig->reclaim();
    EXPECT_TRUE(rig->retired.empty());
}

TEST(DrumState, RoundTripKeepsValuesKitAndReferences)
{
    DrumRig a;
    a->applyKit(6, false);
    a->setParameter(padParamId(5, drummachine::kTune), -7.25f);
    a->setParameter(257, 0.4f);
    // The missing file is deliberate: the reference and its missing flag have to come through the
    // round trip too.
    a->setPadSample(9, "/nowhere/snare.flac", nullptr);
    const std::vector<uint8_t> b = save(a);
    size_t refs = 0;
    for (const auto& r : a->padSampleRefs)
        refs += r.size();
    // 1080 is a 16-byte header, 258 values of 4 bytes (1032) and sixteen two-byte reference
    // lengths (32). The text of the references comes on top.
    EXPECT_EQ(b.size(), 1080 + refs);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "ZDDM");
    EXPECT_EQ(getU32(b, 4), 2u);
    EXPECT_EQ(getU32(b, 12), 258u);

    DrumRig c;
    ASSERT_TRUE(c->loadState(b.data(), int(b.size())));
    // Runs over ids, not table rows, so the unused ids between pads are compared as well.
    for (uint32_t id = 0; id < 258; ++id)
        EXPECT_EQ(c->getParameter(id), a->getParameter(id)) << id;
    EXPECT_EQ(c->padSampleRefs, a->padSampleRefs);
    EXPECT_EQ(c->padSampleMissing, a->padSampleMissing);
    // The kit index is still 6 despite the changes above, because setParameter and setPadSample do
    // not mark the kit as modified.
    EXPECT_EQ(c->kitIndex.load(), 6);
    EXPECT_EQ(save(c), b);

    // A small buffer gets nothing but the size.
    std::vector<uint8_t> small(100, 0xAB);
    // The return value is the full size needed, and the 0xAB filling shows that no partial blob
    // was written.
    EXPECT_EQ(a->saveState(small.data(), 100), int(b.size()));
    EXPECT_EQ(small, std::vector<uint8_t>(100, 0xAB));
}

// Sound and Choke round half away from zero; values in (-0.5, 0] are stored
// as +0 (all bits clear), so save, load, save gives the same bytes.
TEST(DrumState, SteppedValuesJustBelowZeroSaveAsPositiveZero)
{
    for (const float v : {-0.0f, -1e-30f, -1e-7f, -0.25f, -0.4999f}) {
        for (const drummachine::PadField field : {drummachine::kSound, drummachine::kChoke}) {
            const uint32_t id = padParamId(7, field);
            DrumRig a;
            a->setParameter(id, v);
            const std::vector<uint8_t> b = save(a);
            // Compares bits because -0.0 == 0.0 is true for floats, while their bytes differ. For
            // pad 7, Sound is id 112 at byte 16 + 448 = 464.
            EXPECT_EQ(getU32(b, 16 + 4 * id), 0u) << v << " id " << id;
            DrumRig c;
            ASSERT_TRUE(c->loadState(b.data(), int(b.size())));
            EXPECT_EQ(save(c), b) << v << " id " << id;
        }
        // The same values arriving in a blob.
        const std::vector<uint8_t> in = blob(2, -1, 258, 258, v);
        DrumRig d;
        ASSERT_TRUE(d->loadState(in.data(), int(in.size())));
        const std::vector<uint8_t> b = save(d);
        for (int p = 0; p < 16; ++p)
            for (const drummachine::PadField field : {drummachine::kSound, drummachine::kChoke})
                EXPECT_EQ(getU32(b, 16 + 4 * padParamId(p, field)), 0u) << v << " pad " << p;
        // The second save is compared with the first, not with the incoming blob, whose values may
        // have been rounded or clamped on loading.
        DrumRig e;
        ASSERT_TRUE(e->loadState(b.data(), int(b.size())));
        EXPECT_EQ(save(e), b) << v;
    }
}

TEST(DrumState, BlobsOfEveryShapeLoadByTheRules)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool accepted;
        uint32_t restoredIds; // ids below this hold 0.5; the rest defaults
        int32_t kit;
    };
    std::vector<uint8_t> v2 = blob(2, 4, 258, 258, 0.5f);
    // The 32 added zero bytes are sixteen reference lengths of 0.
    v2.resize(1080, 0);
    std::vector<uint8_t> wrongMagic = v2;
    std::memcpy(wrongMagic.data(), "ZDRZ", 4);
    std::vector<uint8_t> v3 = v2;
    putU32(v3, 4, 3);
    // The rules for accepted blobs: values are restored up to the count or the end of the data,
    // whichever comes first, so a count of 1000 with 20 values restores 20. A kit index of 9 or -2
    // becomes -1. A wrong magic, version 3 or fewer than 16 bytes is refused.
    const Case cases[] = {
        {"version 2, 1080 bytes", v2, true, 258, 4},
        {"version 1, 1048 bytes", blob(1, 7, 258, 258, 0.5f), true, 258, 7},
        {"count 10, 56 bytes", blob(2, -1, 10, 10, 0.5f), true, 10, -1},
        {"count past the data", blob(1, 2, 1000, 20, 0.5f), true, 20, 2},
        {"kit index 9", blob(2, 9, 258, 258, 0.5f), true, 258, -1},
        {"kit index -2", blob(2, -2, 258, 258, 0.5f), true, 258, -1},
        {"magic ZDRZ", wrongMagic, false, 0, 0},
        {"version 3", v3, false, 0, 0},
        {"15 bytes", std::vector<uint8_t>(v2.begin(), v2.begin() + 15), false, 0, 0},
    };
    for (const Case& c : cases) {
        DrumRig rig;
        // Gives the rig a reference and a value of its own first: a refused blob must leave both
        // in place, an accepted one must replace them.
        rig->setPadSample(3, "lib:Kick/Acoustic Kick", nullptr);
        rig->setParameter(257, 0.1f);
        ASSERT_EQ(rig->loadState(c.bytes.data(), int(c.bytes.size())), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(rig->getParameter(257), 0.1f) << c.what;
            EXPECT_EQ(rig->padSampleRefs[3], "lib:Kick/Acoustic Kick") << c.what;
            continue;
        }
        for (int r = 0; r < drummachine::kParamCount; ++r) {
            const ondrel::zdp::ZdpParamInfo& row = drummachine::paramTable()[r];
            // Restored values go through the same clamp as live ones, so 0.5 in a stepped field is
            // expected as 1. Ids past the restored part return to their defaults instead of
            // keeping the rig's earlier values.
            const float expected = row.id < c.restoredIds ? drummachine::clampParam(row, 0.5f) : row.defaultValue;
            EXPECT_EQ(rig->getParameter(row.id), expected) << c.what << " id " << row.id;
        }
        // Pad 3's earlier reference has to be gone even when the blob ends before any reference
        // list.
        for (const auto& ref : rig->padSampleRefs)
            EXPECT_EQ(ref, "") << c.what;
        EXPECT_EQ(rig->kitIndex.load(), c.kit) << c.what;
    }
    // A null pointer is refused even though the length claims 100 bytes.
    EXPECT_FALSE(DrumRig()->loadState(nullptr, 100));
}

TEST(DrumState, ReferenceListsStopAtTheDamage)
{
    DrumRig a;
    a->setPadSample(0, "/a.wav", nullptr);
    a->setPadSample(1, "/bb.wav", nullptr);
    a->setPadSample(2, "/ccc.wav", nullptr);
    std::vector<uint8_t> b = save(a);
    // Cut inside the third reference.
    b.resize(1048 + 2 + 6 + 2 + 7 + 2 + 3);
    DrumRig c;
    // The damage does not fail the load: references before the cut are kept, and the broken one
    // and those after it are empty.
    ASSERT_TRUE(c->loadState(b.data(), int(b.size())));
    EXPECT_EQ(c->padSampleRefs[0], "/a.wav");
    EXPECT_EQ(c->padSampleRefs[1], "/bb.wav");
    for (int p = 2; p < 16; ++p)
        EXPECT_EQ(c->padSampleRefs[size_t(p)], "") << p;
}

// Cut at 65535 bytes a reference would name another path: it is saved empty.
TEST(DrumState, OverlongReferenceIsSavedEmpty)
{
    DrumRig a;
    const std::string longRef = "/" + std::string(70000, 'x') + ".wav";
    // 1 + 65530 + 4 = 65535, the largest length two bytes can hold, so this one must survive
    // whole.
    const std::string exact = "/" + std::string(65530, 'y') + ".wav";
    ASSERT_EQ(exact.size(), 65535u);
    a->setPadSample(0, longRef, nullptr);
    a->setPadSample(1, exact, nullptr);
    EXPECT_EQ(a->padSampleRefs[0], longRef);
    const std::vector<uint8_t> b = save(a);
    // The long reference adds no text, and its two length bytes are already within the 1080.
    EXPECT_EQ(b.size(), 1080u + 65535u);
    DrumRig c;
    ASSERT_TRUE(c->loadState(b.data(), int(b.size())));
    EXPECT_EQ(c->padSampleRefs[0], "");
    EXPECT_EQ(c->padSampleRefs[1], exact);
}

} // namespace
} // namespace drumstate_test
