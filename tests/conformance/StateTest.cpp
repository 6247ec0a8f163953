// The state blob: size queries, buffers too small, round trips, and loads of
// data that must be refused without changing anything. The layout is found
// generically: every blob starts with a four-byte magic and a 32-bit
// little-endian version.
#include "Subject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace conformance::state {
namespace {

constexpr unsigned char kSentinel = 0x5A;

uint32_t readU32(const std::vector<unsigned char>& blob, size_t at)
{
    return uint32_t(blob[at]) | uint32_t(blob[at + 1]) << 8 | uint32_t(blob[at + 2]) << 16 |
           uint32_t(blob[at + 3]) << 24;
}

void writeU32(std::vector<unsigned char>& blob, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        blob[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A pair list ({magic, version, count, reserved} then count pairs of the
// table's size) has a 16-byte header; any other blob at least magic and version.
size_t headerBytes(const std::vector<unsigned char>& blob)
{
    const size_t rows = subject().rows.size();
    if (blob.size() == 16 + 8 * rows && readU32(blob, 8) == rows)
        return 16;
    return 8;
}

// A plug-in away from its defaults, so that a load that resets is noticed.
struct Edited : Instance {
    Edited() { setEveryParameter(*plugin, 1); }
};

TEST(State, SizeQueryWritesNothing)
{
    Instance inst;
    const int size = inst->saveState(nullptr, 0);
    EXPECT_GE(size, 8);
    EXPECT_EQ(inst->saveState(nullptr, 1 << 20), size);
}

TEST(State, BufferOneByteShortIsLeftUntouched)
{
    Instance inst;
    const int size = inst->saveState(nullptr, 0);
    ASSERT_GT(size, 0);
    std::vector<unsigned char> buffer(size_t(size) + 16, kSentinel);
    EXPECT_EQ(inst->saveState(buffer.data(), size - 1), size);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](unsigned char b) { return b == kSentinel; }));
}

TEST(State, WritesOnlyTheBytesItAnswers)
{
    Instance inst;
    const int size = inst->saveState(nullptr, 0);
    std::vector<unsigned char> buffer(size_t(size) + 16, kSentinel);
    EXPECT_EQ(inst->saveState(buffer.data(), int(buffer.size())), size);
    EXPECT_TRUE(std::all_of(buffer.begin() + size, buffer.end(), [](unsigned char b) { return b == kSentinel; }));
}

TEST(State, RoundTripGivesIdenticalBytes)
{
    Instance original;
    const auto blob = savedState(*original.plugin);
    Instance restored;
    ASSERT_TRUE(restored->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(savedState(*restored.plugin), blob);
}

// A hidden counter of model edits ("Revision") tells the host of each undo
// step; it is no setting and no blob stores it.
bool isEditCounter(const zdp::ZdpParamInfo& row)
{
    return (row.flags & zdp::kParamInternal) && std::strcmp(row.name, "Revision") == 0;
}

// Exact, or one float step away: a blob that keeps a percentage as its
// single-precision quotient (value / 100) gives value x 100 back, rounded
// once (the sampler's Velocity 60 reads back as 60.000004).
bool restoredValue(float restored, float original)
{
    return restored == original || restored == std::nextafter(original, std::numeric_limits<float>::infinity()) ||
           restored == std::nextafter(original, -std::numeric_limits<float>::infinity());
}

TEST(State, RoundTripRestoresEveryEditedValue)
{
    for (int variant = 0; variant < 2; ++variant) {
        Instance original;
        setEveryParameter(*original.plugin, variant);
        const auto blob = savedState(*original.plugin);
        Instance restored;
        ASSERT_TRUE(restored->loadState(blob.data(), int(blob.size())));
        for (const auto& row : subject().rows) {
            if (isEditCounter(row))
                continue;
            EXPECT_PRED2(restoredValue, restored->getParameter(row.id), original->getParameter(row.id))
                << row.name << ", variant " << variant;
        }
        EXPECT_EQ(savedState(*restored.plugin), blob);
    }
}

void expectRefused(const void* data, int size, const char* what)
{
    Edited inst;
    const auto before = savedState(*inst.plugin);
    EXPECT_FALSE(inst->loadState(data, size)) << what;
    EXPECT_EQ(savedState(*inst.plugin), before) << what;
}

TEST(State, NullDataIsRefused)
{
    const auto blob = savedState(*Instance().plugin);
    expectRefused(nullptr, int(blob.size()), "null data");
    expectRefused(nullptr, 0, "null data, size 0");
}

TEST(State, EveryLengthBelowTheHeaderIsRefused)
{
    const auto blob = savedState(*Instance().plugin);
    for (size_t length = 0; length < headerBytes(blob); ++length) {
        // Exactly `length` bytes on the heap, so a read past them is caught.
        std::vector<unsigned char> shortBlob(blob.begin(), blob.begin() + long(length));
        expectRefused(shortBlob.empty() ? blob.data() : shortBlob.data(), int(length),
                      ("length " + std::to_string(length)).c_str());
    }
}

TEST(State, ForeignMagicIsRefused)
{
    const auto blob = savedState(*Instance().plugin);
    for (size_t at = 0; at < 4; ++at) {
        auto foreign = blob;
        foreign[at] ^= 0x20;
        expectRefused(foreign.data(), int(foreign.size()), ("magic byte " + std::to_string(at)).c_str());
    }
}

TEST(State, NewerVersionIsRefused)
{
    if (const char* reason = loadsNewerVersions())
        GTEST_SKIP() << reason;
    const auto blob = savedState(*Instance().plugin);
    const uint32_t version = readU32(blob, 4);
    for (const uint32_t newer : {version + 1, 0xFFFFFFFFu}) {
        if (newer <= version)
            continue;
        auto future = blob;
        writeU32(future, 4, newer);
        expectRefused(future.data(), int(future.size()), ("version " + std::to_string(newer)).c_str());
    }
}

bool everyValueInRange(const zdp::IOndrelPlugin& plugin)
{
    for (const auto& row : subject().rows) {
        const float v = plugin.getParameter(row.id);
        if (!std::isfinite(v))
            return false;
        if (!storesValuesUnclamped() && !(v >= row.minValue && v <= row.maxValue))
            return false;
    }
    return true;
}

// Seeded junk behind a valid magic and version, half of it random bytes of
// many lengths and half a valid blob with bytes flipped. A refused load
// changes nothing; an accepted one leaves every value finite and (unless the
// bundle stores values as given) in range, and the
// plug-in keeps producing finite output.
TEST(State, JunkNeverCrashesAndRefusedJunkChangesNothing)
{
    const auto valid = savedState(*Instance().plugin);
    Edited inst;
    inst->prepare(48000.0, 64);
    const Stereo input = noise(64, 7);
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<unsigned char> junk;
        if (trial % 2 == 0) {
            const size_t length = size_t(trial) * 3 % (valid.size() * 2 + 64) + 8;
            junk.resize(length);
            for (auto& b : junk)
                b = uint8_t(byte(rng));
        } else {
            junk = valid;
            for (int flips = valid.size() > 8 ? 1 + trial % 5 : 0; flips > 0; --flips)
                junk[8 + size_t(rng()) % (junk.size() - 8)] = uint8_t(byte(rng));
        }
        std::copy(valid.begin(), valid.begin() + 8, junk.begin());

        const auto before = savedState(*inst.plugin);
        if (inst->loadState(junk.data(), int(junk.size()))) {
            ASSERT_TRUE(everyValueInRange(*inst.plugin)) << "trial " << trial;
            Stereo out = input;
            inst->process(input.in(), out.out(), input.frames());
            ASSERT_TRUE(out.allFinite()) << "trial " << trial;
        } else {
            ASSERT_EQ(savedState(*inst.plugin), before) << "trial " << trial;
        }
    }
}

} // namespace
} // namespace conformance::state
