// The reverb plug-in: its "ZDVR" state (values without ids) through the
// real bundle, the way the host loads it, and on the plug-in class the
// preset bank, the editor-side setter's reports and the silent stand-in
// for missing input channels.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "ReverbPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace zdr::statetest {
namespace {

using ondrel::testfix::bitsOf;
using ondrel::testfix::Bytes;
using ondrel::testfix::expectSizeQuery;
using ondrel::testfix::getLe;
using ondrel::testfix::putLe;
using ondrel::testfix::saved;
using ondrel::testfix::valuesOf;

// Each test gets the plug-in out of the built bundle, so these tests see only what the plug-in
// interface offers and not the class behind it.
class ReverbState : public ondrel::testfix::BundleTest {
protected:
    ReverbState() : BundleTest(ondrel::testfix::bundlePath("OndrelReverb")) {}
};

// A "ZDVR" blob field by field: header, then the values without ids.
Bytes makeState(uint32_t version, uint32_t count, int32_t preset, const std::vector<float>& values)
{
    // The header takes 16 bytes: magic, version, count and preset, so the preset sits at byte 12
    // and the values start at 16. The count is written as given and never checked against the
    // values, which lets tests build headers that promise more than follows.
    Bytes b{'Z', 'D', 'V', 'R'};
    putLe(b, version);
    putLe(b, count);
    // A negative preset goes in as its two's complement, so -1 becomes 0xFFFFFFFF.
    putLe(b, uint32_t(preset));
    for (float v : values)
        putLe(b, bitsOf(v));
    return b;
}

// Every id away from its default, within its range.
const std::vector<float> kEdited = {12.5f, 20,   7.5f,  3.25f, 0.7f, 42, 0.4f, 1.6f, 0.5f, 0.75f, -0.25f,
                                    0.5f,  0.3f, -0.6f, 150,   7000, -3, 2,    1,    0,    0.35f};

TEST_F(ReverbState, TheBlobIsAHeaderAndTwentyOneValuesIn100Bytes)
{
    ondrel::zdp::ZdpDescriptor d{};
    plugin->describe(d);
    ondrel::testfix::expectEffectDescriptor(d, "ondrel.reverb", "Ondrel Reverb", 21);
    // 16 header bytes plus 21 values of 4 bytes make 100.
    expectSizeQuery(*plugin, 100);
    for (uint32_t id = 0; id < 21; ++id)
        plugin->setParameter(id, kEdited[id]);
    const Bytes b = saved(*plugin);
    ASSERT_EQ(b.size(), 100u);
    // A blob built by hand must equal the saved one byte for byte, which pins the field order, the
    // little-endian layout, the version 2 and the preset -1 of a plug-in whose values were set one
    // by one.
    EXPECT_EQ(b, makeState(2, 21, -1, kEdited));
    expectReloadsExactly(b, 21);
}

TEST_F(ReverbState, ShortAndOlderBlobsSwitchOffWhatTheyLack)
{
    const std::vector<float> defaults = valuesOf(*plugin, 21);
    // Ids the blob holds load from it, ids from firstZeroed on load as 0 and ids between the two
    // keep their defaults. Only the 10-value case has such a gap: 10 to 17 stay at default, 18 to
    // 20 become 0. A preset survives only from a version 2 blob and only within the bank's 0 to 5;
    // otherwise it becomes -1.
    const struct {
        const char* what;
        uint32_t version, count;
        int values;
        int32_t preset;
        int firstZeroed; // ids from here on load as 0
        int presetAfter;
    } cases[] = {
        {"version 1, 18 values", 1, 18, 18, 3, 18, -1},
        {"count 21, room for 19", 2, 21, 19, 2, 19, 2},
        {"version 2, 20 values", 2, 20, 20, 4, 20, 4},
        {"version 2, 21 values, preset 6", 2, 21, 21, 6, 21, -1},
        {"version 2, 21 values, preset -5", 2, 21, 21, -5, 21, -1},
        {"version 2, 10 values", 2, 10, 10, 1, 18, 1},
    };
    for (const auto& c : cases) {
        // A new instance for each case, so that values from an earlier blob can't pass for
        // defaults.
        auto fresh = create();
        const Bytes b =
            makeState(c.version, c.count, c.preset, std::vector<float>(kEdited.begin(), kEdited.begin() + c.values));
        ASSERT_TRUE(fresh->loadState(b.data(), int(b.size()))) << c.what;
        for (int id = 0; id < 21; ++id) {
            const float expected = id < c.values         ? kEdited[size_t(id)]
                                   : id >= c.firstZeroed ? 0.0f
                                                         : defaults[size_t(id)];
            EXPECT_EQ(fresh->getParameter(uint32_t(id)), expected) << c.what << ", id " << id;
        }
        // The preset is read back from byte 12 of a fresh save, because the plug-in interface used
        // here has no getter for it.
        EXPECT_EQ(int32_t(getLe(saved(*fresh), 12)), c.presetAfter) << c.what;
    }
}

TEST_F(ReverbState, RefusedBlobsChangeNothing)
{
    // Neither 5 nor the default width of 9 occurs in kEdited, so a blob that was refused only
    // after some values had been applied would show up below.
    plugin->setParameter(kDecay, 5);
    Bytes wrongMagic = makeState(2, 21, 1, kEdited);
    wrongMagic[3] = 'X';
    Bytes truncated = makeState(2, 21, 1, kEdited);
    // One byte short of the 16-byte header.
    truncated.resize(15);
    // Besides the unknown versions, the list has a count of 0, a count of 21 with no value behind
    // it, and 0x80000000, which is negative as a signed number and whose size in bytes, times 4,
    // wraps to 0 in 32 bits.
    for (const Bytes& b : {makeState(3, 21, 1, kEdited), makeState(0, 21, 1, kEdited), wrongMagic, truncated,
                           makeState(2, 0, 1, kEdited), makeState(2, 21, 1, {}), makeState(2, 0x80000000u, 1, kEdited)})
        EXPECT_FALSE(load(b));
    EXPECT_EQ(plugin->getParameter(kDecay), 5.0f);
    EXPECT_EQ(plugin->getParameter(kRoomWidth), 9.0f);
}

TEST_F(ReverbState, LoadedValuesAreClampedAndNonFiniteOnesIgnored)
{
    std::vector<float> values = kEdited;
    values[kRoomWidth] = 100;
    values[kPreDelay] = -5;
    values[kDecay] = std::nanf("");
    // One bad value doesn't refuse the blob. The width and pre-delay move to the nearest limit,
    // while the NaN has no nearest limit and leaves the decay at its default of 2.4.
    ASSERT_TRUE(load(makeState(2, 21, -1, values)));
    EXPECT_EQ(plugin->getParameter(kRoomWidth), 30.0f);
    EXPECT_EQ(plugin->getParameter(kPreDelay), 0.0f);
    EXPECT_EQ(plugin->getParameter(kDecay), 2.4f);
}

// The plug-in class itself, with a recording host.
class ReverbPluginTest : public ::testing::Test {
protected:
    // The plug-in is released through its own destroy(), not delete. This body runs before the
    // members go, so the host is still there for it.
    ~ReverbPluginTest() override { plugin->destroy(); }

    // Declared before the plug-in, whose constructor takes its address.
    ondrel::testhost::TestHost host;
    StockReverbPlugin* plugin = new StockReverbPlugin(&host);
};

TEST_F(ReverbPluginTest, APresetSetsAndReportsTwentyOneValuesInIdOrder)
{
    for (int row = 0; row < kPresetCount; ++row) {
        // Cleared for each row, so that the count of 21 and the index by id refer to this preset
        // alone.
        host.changes.clear();
        plugin->applyPreset(row);
        EXPECT_EQ(plugin->presetIndex(), row);
        ASSERT_EQ(host.changes.size(), 21u) << presetBank[row].name;
        for (uint32_t id = 0; id < 21; ++id) {
            EXPECT_EQ(host.changes[id].id, id);
            EXPECT_EQ(host.changes[id].value, presetBank[row].values[id]) << presetBank[row].name << ", id " << id;
            EXPECT_EQ(plugin->getParameter(id), presetBank[row].values[id]) << presetBank[row].name << ", id " << id;
        }
    }
    host.changes.clear();
    // Indexes just past either end and far outside are ignored: the last preset applied, 5, stays
    // current and the host hears nothing.
    for (int outside : {6, -1, 1 << 30}) {
        plugin->applyPreset(outside);
        EXPECT_EQ(plugin->presetIndex(), 5);
    }
    EXPECT_TRUE(host.changes.empty());
}

TEST_F(ReverbPluginTest, AnEditLeavesThePresetAndReportsTheStoredValue)
{
    // Starts from a real preset, so that the first edit can be seen to drop the index to -1.
    plugin->applyPreset(2);
    host.changes.clear();
    // The host must be told the value after clamping, not the one the editor sent: 50 is reported
    // as 30, while 0.5 lies in range and passes unchanged.
    const struct {
        uint32_t id;
        float value, stored;
    } cases[] = {{kRoomWidth, 50, 30}, {kLowCut, 5, 20}, {kMix, 0.5f, 0.5f}, {kSourceZ, -2, -1}};
    for (const auto& c : cases) {
        plugin->setParameterFromEditor(c.id, c.value);
        EXPECT_EQ(plugin->presetIndex(), -1);
        ASSERT_FALSE(host.changes.empty());
        EXPECT_EQ(host.changes.back().id, c.id);
        EXPECT_EQ(host.changes.back().value, c.stored);
    }
}

TEST_F(ReverbPluginTest, MissingInputsReadSilenceInBlocksLongerThanPrepared)
{
    StockReverbPlugin* twin = new StockReverbPlugin(&host);
    // Prepared for 64 frames but given 3000, so one call spans 46 full blocks and a rest of 56.
    plugin->prepare(48000, 64);
    twin->prepare(48000, 64);
    constexpr int kFrames = 3000;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> left(kFrames), right(kFrames);
    // The output buffers start out full of noise, so output left unwritten, or read as if it were
    // input, can't look like silence.
    for (int i = 0; i < kFrames; ++i)
        left[size_t(i)] = right[size_t(i)] = u(rng);
    float* out[2] = {left.data(), right.data()};
    plugin->process(nullptr, out, kFrames);

    // The same block from explicit silence.
    std::vector<float> zero(kFrames, 0.0f), twinLeft(kFrames, 9.0f), twinRight(kFrames, 9.0f);
    const float* in[2] = {zero.data(), zero.data()};
    float* twinOut[2] = {twinLeft.data(), twinRight.data()};
    twin->process(in, twinOut, kFrames);
    twin->destroy();
    EXPECT_EQ(left, twinLeft);
    EXPECT_EQ(right, twinRight);
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(left[size_t(i)], 0.0f) << i;
}

} // namespace
} // namespace zdr::statetest
