// The saturation plug-in through the real bundle: descriptor and table, the
// latency that follows Oversample at once, the "ZDSA" state (size, bytes,
// round trip, truncated and refused blobs) and its presets.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "SaturationParams.h"
#include "SaturationPresets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zdsa::test {
namespace {

using ondrel::testfix::Bytes;
using ondrel::testfix::expectPairBlob;
using ondrel::testfix::expectSizeQuery;
using ondrel::testfix::makeBlob;
using ondrel::testfix::Pair;
using ondrel::testfix::saved;
using ondrel::testfix::setAll;
using ondrel::testfix::valuesIn;

// GoogleTest builds a new fixture object for each test, and tests here that expect defaults
// without setting them rely on starting from an unedited plugin.
class SaturationState : public ondrel::testfix::BundleTest {
protected:
    SaturationState() : BundleTest(ondrel::testfix::bundlePath("OndrelSaturation")) {}
};

// Indexed by parameter id; must agree with the def column of the table test below and with the
// Init preset.
constexpr float kDefaults[7] = {9, 0, 15, 0, 2, 100, 0};
// Entry i carries id i, so kEdited[id] finds its own pair. Each value lies in range and differs
// from its default, so a pair that was not applied shows up.
const std::vector<Pair> kEdited = {{0, 21.5f}, {1, 3}, {2, -42.5f}, {3, 7.25f}, {4, 1}, {5, 62.5f}, {6, -3.5f}};

TEST_F(SaturationState, DescriptorAndParameterTable)
{
    ondrel::zdp::ZdpDescriptor d{};
    plugin->describe(d);
    ondrel::testfix::expectEffectDescriptor(d, "ondrel.saturation", "Ondrel Saturation", 7);
    struct Row {
        const char* name;
        const char* unit;
        float min, max, def;
        uint32_t flags;
    };
    // A row's position is its parameter id. The flag is 1 on the two parameters that select among
    // whole numbers, Character and Oversample.
    const Row rows[] = {{"Drive", "dB", 0, 36, 9, 0},   {"Character", "", 0, 3, 0, 1},  {"Bias", "%", -100, 100, 15, 0},
                        {"Focus", "dB", -12, 12, 0, 0}, {"Oversample", "", 0, 2, 2, 1}, {"Mix", "%", 0, 100, 100, 0},
                        {"Output", "dB", -24, 24, 0, 0}};
    for (int i = 0; i < 7; ++i) {
        // Zeroed afresh for each id, so a field left unfilled cannot pass with the previous row's
        // value.
        ondrel::zdp::ZdpParamInfo info{};
        ASSERT_TRUE(plugin->paramInfo(i, info));
        EXPECT_EQ(info.id, uint32_t(i));
        EXPECT_STREQ(info.name, rows[i].name);
        EXPECT_STREQ(info.unit, rows[i].unit);
        EXPECT_EQ(info.minValue, rows[i].min);
        EXPECT_EQ(info.maxValue, rows[i].max);
        EXPECT_EQ(info.defaultValue, rows[i].def);
        EXPECT_EQ(info.flags, rows[i].flags);
    }
    ondrel::zdp::ZdpParamInfo info{};
    EXPECT_FALSE(plugin->paramInfo(7, info));
    EXPECT_FALSE(plugin->paramInfo(-1, info));
}

TEST_F(SaturationState, LatencyFollowsOversampleAtOnce)
{
    struct Case {
        float oversample;
        int latency;
    };
    EXPECT_EQ(plugin->latencySamples(), 48) << "4x by default, before any prepare";
    plugin->prepare(48000, 256);
    // No prepare comes between the steps, so the latency has to move with the parameter itself.
    // Fractions round to the nearest choice: 1.4 reports 41 like 1, 1.5 reports 48 like 2, and 0.4
    // reports 0.
    for (const Case& c : {Case{0, 0}, Case{2, 48}, Case{1, 41}, Case{1.4f, 41}, Case{1.5f, 48}, Case{0.4f, 0}}) {
        plugin->setParameter(kOversample, c.oversample);
        EXPECT_EQ(plugin->latencySamples(), c.latency) << c.oversample;
    }
}

TEST_F(SaturationState, TheBlobHoldsSevenPairsIn72Bytes)
{
    // A 16-byte header plus seven pairs of 8 bytes: 16 + 56 = 72.
    expectSizeQuery(*plugin, 72);
    setAll(*plugin, kEdited);
    expectPairBlob(saved(*plugin), "ZDSA", valuesIn(kEdited));
    expectReloadsExactly(saved(*plugin), 7);
}

TEST_F(SaturationState, ATruncatedBlobAppliesThePairsItHolds)
{
    // 40 bytes: the header and three pairs, though it counts seven.
    Bytes b = makeBlob("ZDSA", 1, 7, kEdited);
    b.resize(40);
    ASSERT_TRUE(load(b));
    for (uint32_t id = 0; id < 3; ++id)
        EXPECT_EQ(plugin->getParameter(id), kEdited[id].value) << id;
    // The cut-off pairs held edited values, so finding defaults here shows that the count of seven
    // was not followed past the end.
    for (uint32_t id = 3; id < 7; ++id)
        EXPECT_EQ(plugin->getParameter(id), kDefaults[id]) << id;
}

TEST_F(SaturationState, RefusedBlobsChangeNothing)
{
    // 15 bytes, one less than the header, with the right magic, so only the length can refuse it.
    const Bytes tooShort{'Z', 'D', 'S', 'A', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The first blob differs in version, the second in magic. Their Drive of 30 is within 0 to 36
    // and would show if applied.
    for (const Bytes& b : {makeBlob("ZDSA", 2, 1, {{0, 30}}), makeBlob("ZDBC", 1, 1, {{0, 30}}), tooShort}) {
        EXPECT_FALSE(load(b));
        EXPECT_EQ(plugin->getParameter(kDrive), 9.0f);
    }
    EXPECT_FALSE(plugin->loadState(nullptr, 72));
    // Version 0 is accepted. The unknown id 42 sits between known ones and does not fail the load,
    // and Output's 99 comes down to its maximum of 24.
    ASSERT_TRUE(load(makeBlob("ZDSA", 0, 3, {{6, 99}, {42, 1}, {2, std::nanf("")}})));
    EXPECT_EQ(plugin->getParameter(kOutput), 24.0f) << "clamped";
    EXPECT_EQ(plugin->getParameter(kBias), 15.0f) << "a non-finite value is ignored";
}

TEST_F(SaturationState, NinePresetsNamedInOrder)
{
    const char* names[] = {"Init",           "Console Warmth", "Tape Glue", "Transformer Iron", "Vocal Air",
                           "Parallel Crush", "Bass Thickener", "Fuzz Box",  "Cheap Converter"};
    const auto presets = presetTable();
    // Stops the test here on a mismatch, since the loop below would read past the nine names if
    // the table were longer.
    ASSERT_EQ(presets.size(), 9u);
    for (size_t i = 0; i < presets.size(); ++i)
        EXPECT_STREQ(presets[i].name, names[i]);
    for (uint32_t id = 0; id < 7; ++id)
        EXPECT_EQ(presets[0].values[id], kDefaults[id]) << "Init holds the defaults";
    // Spot checks on values that differ from the defaults, 0 for Output and 2 for Oversample.
    EXPECT_EQ(presets[3].values[kOutput], -1.5f);
    EXPECT_EQ(presets[8].values[kOversample], 0.0f);
}

} // namespace
} // namespace zdsa::test
