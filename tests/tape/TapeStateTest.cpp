// The tape plug-in: its descriptor, latency and "ZDTP" state with the "PRET"
// preset tail through the real bundle, and its presets on the plug-in class.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "TapePlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zdtp::test {
namespace {

using ondrel::testfix::Bytes;
using ondrel::testfix::getLe;
using ondrel::testfix::makeBlob;
using ondrel::testfix::Pair;
using ondrel::testfix::putLe;
using ondrel::testfix::saved;

// The fixture's plugin comes from the built bundle. Tests that call TapePlugin's own methods build
// a second instance on the same host.
class TapeState : public ondrel::testfix::BundleTest {
protected:
    TapeState() : BundleTest(ondrel::testfix::bundlePath("OndrelTape")) {}
};

// Values inside every row's range, none of them a default.
constexpr float kEdited[13] = {12, 1.5f, 22, 11, 33, 44, 55, 66, 77, 88, 50, -6, 75};

// The pair list of kEdited, then the given tail.
Bytes blobWithTail(const char* tag, int32_t index)
{
    std::vector<Pair> pairs;
    // Ids go in ascending order because the save test compares whole blobs byte for byte.
    for (uint32_t id = 0; id < 13; ++id)
        pairs.push_back({id, kEdited[id]});
    Bytes b = makeBlob("ZDTP", 1, 13, pairs);
    // Copies the four tag characters without the terminating null, so the tail is exactly 8 bytes:
    // tag, then index.
    b.insert(b.end(), tag, tag + 4);
    // The cast lets a negative index such as -3 go into the blob as its 32-bit pattern.
    putLe(b, uint32_t(index));
    return b;
}

// Deletes through destroy(), as the host ends a plug-in.
struct Destroy {
    void operator()(TapePlugin* p) const { p->destroy(); }
};

TEST_F(TapeState, DescriptorParametersAndLatency)
{
    ondrel::zdp::ZdpDescriptor d{};
    plugin->describe(d);
    ondrel::testfix::expectEffectDescriptor(d, "ondrel.tape", "Ondrel Tape", 13);
    struct Row {
        const char* name;
        const char* unit;
        float min, max, def;
    };
    const Row rows[] = {
        {"Wow", "%", 0, 100, 35},         {"Wow Rate", "Hz", 0.1f, 3, 0.55f}, {"Flutter", "%", 0, 100, 30},
        {"Flutter Rate", "Hz", 3, 20, 9}, {"Drift", "%", 0, 100, 50},         {"Drive", "%", 0, 100, 40},
        {"Hiss", "%", 0, 100, 20},        {"Dust", "%", 0, 100, 20},          {"Pops", "%", 0, 100, 0},
        {"Age", "%", 0, 100, 25},         {"Mix", "%", 0, 100, 100},          {"Output", "dB", -24, 24, 0},
        {"Amount", "%", 0, 100, 100}};
    for (int i = 0; i < 13; ++i) {
        ondrel::zdp::ZdpParamInfo info{};
        ASSERT_TRUE(plugin->paramInfo(i, info));
        EXPECT_EQ(info.id, uint32_t(i));
        EXPECT_STREQ(info.name, rows[i].name);
        EXPECT_STREQ(info.unit, rows[i].unit);
        EXPECT_EQ(info.minValue, rows[i].min);
        EXPECT_EQ(info.maxValue, rows[i].max);
        EXPECT_EQ(info.defaultValue, rows[i].def);
        EXPECT_EQ(info.flags, 0u);
        EXPECT_EQ(plugin->getParameter(uint32_t(i)), rows[i].def);
    }
    ondrel::zdp::ZdpParamInfo info{};
    // Ids run from 0 to 12, so 13 is the first one past the end.
    EXPECT_FALSE(plugin->paramInfo(13, info));

    EXPECT_EQ(plugin->latencySamples(), 1001) << "prepared at 48 kHz on creation";
    // The latency is not a plain scaling with the rate: 1001 * 44100 / 48000 is about 920, not
    // 923. Each rate therefore has its own expected figure.
    plugin->prepare(44100, 256);
    EXPECT_EQ(plugin->latencySamples(), 923);
    // Going back to 48 kHz must give the first figure again, so latency follows the latest
    // prepare() and not the history.
    plugin->prepare(48000, 256);
    EXPECT_EQ(plugin->latencySamples(), 1001);
}

TEST_F(TapeState, TheBlobHoldsThirteenPairsAndThePresetTailIn128Bytes)
{
    ondrel::testfix::expectSizeQuery(*plugin, 128);
    // No edited value is a default, so a pair that was dropped or left at its default would show
    // up in the comparison.
    for (uint32_t id = 0; id < 13; ++id)
        plugin->setParameter(id, kEdited[id]);
    const Bytes b = saved(*plugin);
    const Bytes want = blobWithTail("PRET", 0);
    ASSERT_EQ(b.size(), 128u);
    EXPECT_EQ(b, want) << "the pairs in id order, then \"PRET\" and preset 0";
    expectReloadsExactly(b, 13);
}

TEST_F(TapeState, ThePresetIndexTravelsOnlyInItsTail)
{
    auto tape = std::unique_ptr<TapePlugin, Destroy>(new TapePlugin(&host));
    ASSERT_TRUE(tape->applyPreset(6));
    // The index sits behind 16 header bytes, 13 pairs of 8 bytes and the 4-byte tag: 16 + 104 + 4
    // = 124.
    EXPECT_EQ(getLe(saved(*tape), 124), 6u);

    struct Case {
        Bytes blob;
        int index; // after the load, from 6
    };
    Bytes bare = blobWithTail("PRET", 2);
    // Cutting 128 bytes to 120 removes just the tail and keeps all 13 pairs.
    bare.resize(120);
    // Valid presets are 0 to 9. A missing tail or a foreign tag leaves the index at 6, while a
    // proper tag with an index out of range gives -1. The load succeeds in every case.
    const Case cases[] = {
        {blobWithTail("PRET", 2), 2},   {bare, 6},
        {blobWithTail("TERP", 2), 6},   {blobWithTail("PRET", 10), -1},
        {blobWithTail("PRET", -3), -1}, {blobWithTail("PRET", 9), 9},
    };
    for (const Case& c : cases) {
        // Starts each case from 6, so an index kept from before the load can be told from one read
        // out of the tail.
        tape->applyPreset(6);
        ASSERT_TRUE(tape->loadState(c.blob.data(), int(c.blob.size())));
        EXPECT_EQ(tape->lastPreset(), c.index) << c.blob.size() << " bytes";
        EXPECT_EQ(tape->getParameter(kAmount), 75.0f);
    }

    // A count of 13 in 64 bytes: the six pairs that fit, and no tag.
    tape->applyPreset(6);
    Bytes shortBlob = blobWithTail("PRET", 1);
    // 64 bytes less the 16-byte header leave 48, room for six pairs of 8 bytes.
    shortBlob.resize(64);
    for (uint32_t id = 0; id < 13; ++id)
        tape->setParameter(id, 1.0f);
    // The value 1 is neither in kEdited nor a default, so it marks parameters the load left alone.
    // Ids 6 to 12 have minimums of 0 or below and so must still read 1.
    ASSERT_TRUE(tape->loadState(shortBlob.data(), 64));
    for (uint32_t id = 0; id < 13; ++id)
        EXPECT_EQ(tape->getParameter(id), id < 6 ? kEdited[id] : std::max(1.0f, paramTable()[id].minValue)) << id;
    // The tail with index 1 was cut off, so the index set by applyPreset(6) stays.
    EXPECT_EQ(tape->lastPreset(), 6);

    // Refused: nothing touched.
    for (const Bytes& bad : {makeBlob("ZDTP", 2, 1, {{0, 50}}), makeBlob("ZDSA", 1, 1, {{0, 50}}), Bytes{'Z', 'D'}})
        EXPECT_FALSE(tape->loadState(bad.data(), int(bad.size())));
    // The refused blobs carry 50 for id 0, but the value is still the 12 from the short load.
    EXPECT_EQ(tape->getParameter(kWow), kEdited[kWow]);
}

TEST_F(TapeState, APresetReportsTenChangesAndLeavesMixOutputAndAmount)
{
    auto tape = std::unique_ptr<TapePlugin, Destroy>(new TapePlugin(&host));
    tape->setParameter(kMix, 40.0f);
    tape->setParameter(kOutput, -3.0f);
    tape->setParameter(kAmount, 70.0f);
    EXPECT_FALSE(tape->applyPreset(10));
    EXPECT_FALSE(tape->applyPreset(-1));
    // Holds after the two refused presets and also after the three setParameter calls, so neither
    // is reported to the host.
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(tape->lastPreset(), 0);

    ASSERT_TRUE(tape->applyPreset(3));
    // "Worn cassette".
    const float worn[] = {55, 0.8f, 50, 8, 75, 55, 40, 10, 5, 60};
    // One report for each of ids 0 to 9, in id order. Mix, Output and Amount are ids 10 to 12 and
    // get none.
    ASSERT_EQ(host.changes.size(), 10u);
    for (uint32_t id = 0; id < 10; ++id) {
        EXPECT_EQ(host.changes[id].id, id);
        EXPECT_EQ(host.changes[id].value, worn[id]);
        EXPECT_EQ(tape->getParameter(id), worn[id]);
    }
    EXPECT_EQ(tape->getParameter(kMix), 40.0f);
    EXPECT_EQ(tape->getParameter(kOutput), -3.0f);
    EXPECT_EQ(tape->getParameter(kAmount), 70.0f);
    EXPECT_EQ(tape->lastPreset(), 3);
    // The match is found although Mix, Output and Amount are off their defaults, so those three do
    // not count in it.
    EXPECT_EQ(tape->matchingPreset(), 3);

    // Preset 0 is the table of defaults.
    for (uint32_t id = 0; id < 10; ++id)
        EXPECT_EQ(presetTable()[0].values[id], paramTable()[id].defaultValue) << id;
}

TEST_F(TapeState, AtMixZeroTheBundleDelaysTheInputByItsLatency)
{
    plugin->setParameter(kMix, 0.0f);
    // Preparing at 44.1 kHz selects the 923-sample latency used below.
    plugin->prepare(44100, 512);
    std::vector<float> in(2048), left(2048), right(2048);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(0.05 * double(i)));
    // The right input is null, yet both outputs are expected to carry the left signal.
    const float* ins[2] = {in.data(), nullptr};
    float* outs[2] = {left.data(), right.data()};
    for (int at = 0; at < 2048; at += 512) {
        // Only the left input pointer moves on with the block. The right one must stay null, since
        // adding an offset would make it look like a real buffer.
        const float* i2[2] = {ins[0] + at, nullptr};
        float* o2[2] = {outs[0] + at, outs[1] + at};
        plugin->process(i2, o2, 512);
    }
    // The delay ends inside the second block, at 923 - 512 = 411, so the delayed signal must carry
    // on across block borders. The comparison is exact: out[924] must equal in[1], sin(0.05).
    for (size_t i = 0; i < in.size(); ++i) {
        const float want = i < 923 ? 0.0f : in[i - 923];
        ASSERT_EQ(left[i], want) << i;
        ASSERT_EQ(right[i], want) << i;
    }
}

} // namespace
} // namespace zdtp::test
