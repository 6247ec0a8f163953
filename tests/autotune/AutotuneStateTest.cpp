// The pitch corrector through the real bundle, the way the host loads it:
// descriptor and table, the "ZDAT" blob, the reported latency, the
// project key the constructor takes from the host's services, the
// transport, and the start preset read from an isolated settings file.
#include "AutotuneParams.h"
#include "AutotunePresets.h"
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "HostServices.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zdat::test {
namespace {

using ondrel::testfix::expectPairBlob;
using ondrel::testfix::expectSizeQuery;
using ondrel::testfix::makeBlob;
using ondrel::testfix::Pair;
using ondrel::testfix::saved;
using ondrel::testfix::setAll;
using ondrel::testfix::valuesIn;

// One value per parameter, with the id as the index: entry 4 is Retune Speed's 22, entry 10 is
// Detune's 440. Vectors are compared with these exactly, so a changed default has to be changed
// here, in the descriptor test's rows and in preset row zero together.
const std::vector<float> kDefaults = {0, 0, 1, 50, 22, 25, 20, 35, 0, 0, 440, 100, 0, 4095, 0, 1};

// Gives each test the BundleTest members it works through: `plugin`, `host`, `create()` and
// `load()`, all on the Autotune bundle.
class AutotuneState : public ondrel::testfix::BundleTest {
protected:
    AutotuneState() : BundleTest(ondrel::testfix::bundlePath("OndrelAutotune")) {}
};

TEST_F(AutotuneState, DescribesSixteenParameters)
{
    ondrel::zdp::ZdpDescriptor d{};
    plugin->describe(d);
    ondrel::testfix::expectEffectDescriptor(d, "ondrel.autotune", "Ondrel Autotune", 16);
    // The id doubles as the index given to paramInfo, so the rows also pin the order in which the
    // plug-in lists its parameters.
    const struct {
        uint32_t id;
        const char* name;
        const char* unit;
        float lo, hi, def;
        uint32_t flags;
    } rows[] = {{0, "Key", "", 0, 11, 0, 1},
                {1, "Scale", "", 0, 14, 0, 1},
                {2, "Input Type", "", 0, 4, 1, 1},
                {3, "Tracking", "%", 0, 100, 50, 0},
                {4, "Retune Speed", "%", 0, 100, 22, 0},
                {5, "Flex Tune", "%", 0, 100, 25, 0},
                {6, "Humanize", "%", 0, 100, 20, 0},
                {7, "Natural Vibrato", "%", 0, 100, 35, 0},
                {8, "Transpose", "st", -12, 12, 0, 1},
                {9, "Formant", "%", -100, 100, 0, 0},
                {10, "Detune", "Hz", 410, 490, 440, 0},
                {11, "Mix", "%", 0, 100, 100, 0},
                {12, "Output", "dB", -24, 24, 0, 0},
                {13, "Scale Mask", "", 0, 4095, 4095, 3},
                {14, "Bypass Mask", "", 0, 4095, 0, 3},
                {15, "Auto Key", "", 0, 3, 1, 1}};
    for (const auto& r : rows) {
        ondrel::zdp::ZdpParamInfo info{};
        ASSERT_TRUE(plugin->paramInfo(int(r.id), info));
        EXPECT_EQ(info.id, r.id);
        EXPECT_STREQ(info.name, r.name);
        EXPECT_STREQ(info.unit, r.unit);
        EXPECT_EQ(info.minValue, r.lo);
        EXPECT_EQ(info.maxValue, r.hi);
        EXPECT_EQ(info.defaultValue, r.def);
        EXPECT_EQ(info.flags, r.flags) << r.name;
        // Nothing has been set yet, so this reads the value a new instance starts with, not just
        // the default the table advertises.
        EXPECT_EQ(plugin->getParameter(r.id), r.def) << r.name;
    }
    ondrel::zdp::ZdpParamInfo info{};
    // The valid indices are 0 to 15; both neighbours of that range must be refused.
    EXPECT_FALSE(plugin->paramInfo(-1, info));
    EXPECT_FALSE(plugin->paramInfo(16, info));
}

TEST_F(AutotuneState, TheBlobHoldsSixteenPairsIn144Bytes)
{
    // A 16-byte header and 8 bytes for each pair: 16 + 16 * 8 = 144.
    expectSizeQuery(*plugin, 144);
    // Each value differs from its parameter's default, so a pair lost in saving cannot pass as a
    // default. The fractions are exact in binary, which allows exact comparison.
    const std::vector<Pair> edited = {{0, 7},      {1, 14},    {2, 3},     {3, 61.5f},  {4, 12.25f}, {5, 3},
                                      {6, 90},     {7, 0},     {8, -5},    {9, -37.5f}, {10, 432},   {11, 77},
                                      {12, -4.5f}, {13, 2735}, {14, 1040}, {15, 3}};
    setAll(*plugin, edited);
    expectPairBlob(saved(*plugin), "ZDAT", valuesIn(edited));
    expectReloadsExactly(saved(*plugin), 16);
}

TEST_F(AutotuneState, ShortOldAndForeignBlobs)
{
    // 40 bytes claiming 16 pairs carry 3.
    auto blob = makeBlob("ZDAT", 1, 16, {{0, 4}, {3, 80}, {12, -3}});
    // 16 header bytes and 3 * 8 bytes of pairs. The pairs present are applied although the header
    // claims more.
    ASSERT_EQ(blob.size(), 40u);
    ASSERT_TRUE(load(blob));
    EXPECT_EQ(plugin->getParameter(kKey), 4.0f);
    EXPECT_EQ(plugin->getParameter(kTracking), 80.0f);
    EXPECT_EQ(plugin->getParameter(kOutput), -3.0f);
    // A new instance starts with Auto Key at 1, so reading 0 shows that the load itself wrote it.
    EXPECT_EQ(plugin->getParameter(kAutoKey), 0.0f) << "a blob without Auto Key restores manual mode";
    EXPECT_EQ(plugin->getParameter(kDetune), 440.0f) << "absent ids keep their values";

    ASSERT_TRUE(load(makeBlob("ZDAT", 1, 1, {{15, 3}})));
    EXPECT_EQ(plugin->getParameter(kAutoKey), 3.0f);

    // The first differs from an accepted blob in its second argument (2, not 1), the next in its
    // tag, and the last stops after 8 of the 16 header bytes.
    for (const auto& bad : {makeBlob("ZDAT", 2, 1, {{0, 9}}), makeBlob("ZDBC", 1, 1, {{0, 9}}),
                            ondrel::testfix::Bytes{'Z', 'D', 'A', 'T', 1, 0, 0, 0}})
        EXPECT_FALSE(load(bad));
    // 4 and 3 are left from the two accepted loads. The refused blobs carry Key 9, so a refusal
    // must come before any pair is applied.
    EXPECT_EQ(plugin->getParameter(kKey), 4.0f);
    EXPECT_EQ(plugin->getParameter(kAutoKey), 3.0f);
}

// The shifter's latency plus the 6 ms (288 samples) that align its input
// with the pitch analysis.
TEST_F(AutotuneState, ReportsTheShifterLatency)
{
    plugin->prepare(48000, 512);
    EXPECT_EQ(plugin->latencySamples(), 819 + 288);
    // The default Input Type is 1. Switching to 0 moves the expected latency from 1107 to 775
    // samples, read after one block has been processed.
    plugin->setParameter(kInputType, 0);
    std::vector<float> in(64, 0.0f), left(64), right(64);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {left.data(), right.data()};
    plugin->process(ins, outs, 64);
    EXPECT_EQ(plugin->latencySamples(), 487 + 288);
    EXPECT_GE(host.transportCalls.load(), 1);
}

TEST_F(AutotuneState, FollowsTheProjectKeyThroughTheHostServices)
{
    // The services must exist before create(), because the constructor picks them up. That is why
    // this test makes its own instance instead of using the fixture's.
    ondrel::testhost::HostServices services;
    auto inst = create();
    inst->setParameter(kAutoKey, 3);
    inst->prepare(48000, 256);
    std::vector<float> in(256, 0.0f), left(256), right(256);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {left.data(), right.data()};
    // Set after prepare, so the key has to arrive through process(). Root 14 comes out as Key 2,
    // which is 14 modulo 12, and 661 (bits 0, 2, 4, 7 and 9) comes out as Scale 10 with the mask
    // unchanged.
    ondrel::testhost::HostServices::setProjectKey(ondrel::testhost::ProjectKey{14, 661});
    inst->process(ins, outs, 256);
    // The key is set through a static call, so it is cleared here lest a later test inherit it.
    // The parameters keep what the block above gave them.
    ondrel::testhost::HostServices::setProjectKey(std::nullopt);
    EXPECT_EQ(inst->getParameter(kKey), 2.0f);
    EXPECT_EQ(inst->getParameter(kScale), 10.0f);
    EXPECT_EQ(inst->getParameter(kScaleMask), 661.0f);
}

// The start preset, with the default settings moved to a temporary
// directory so the user's own are never read or written.
class StartPreset : public AutotuneState {
protected:
    // The order matters: setPath affects only QSettings objects constructed after it, and the base
    // SetUp runs last so that whatever it creates finds the settings already moved and empty.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings().clear();
        AutotuneState::SetUp();
    }

    // Deletes the directory when destroyed, so it is a member that lasts as long as the test.
    QTemporaryDir dir_;
};

TEST_F(StartPreset, ASkippedStartScreenAppliesTheRememberedPreset)
{
    // A preset is applied only if the skip flag is set and the index is a row, 0 to 8. So 9 and -3
    // fall back to the defaults, and so does a valid 4 without the flag.
    const struct {
        bool skip;
        int preset;
        int applied; // -1: the defaults
    } cases[] = {{true, 4, 4}, {true, 9, -1}, {true, -3, -1}, {false, 4, -1}, {true, 3, 3}};
    for (const auto& c : cases) {
        QSettings().clear();
        {
            // The inner scope destroys this object, which writes its values out, before the
            // chooser and the new instance read them.
            QSettings s;
            s.setValue("OndrelAutotune/skipStartScreen", c.skip);
            s.setValue("OndrelAutotune/startPreset", c.preset);
        }
        EXPECT_EQ(PresetChooser::suppressed(), c.skip);
        // The remembered index does not depend on the skip flag: the {false, 4} case still reports
        // 4 while the instance starts on the defaults.
        EXPECT_EQ(PresetChooser::rememberedPreset(), c.preset >= 0 && c.preset <= 8 ? c.preset : -1);
        auto inst = create();
        const std::vector<float> expected =
            c.applied < 0 ? kDefaults
                          : std::vector<float>(std::begin(presetTable()[size_t(c.applied)].values),
                                               std::end(presetTable()[size_t(c.applied)].values));
        EXPECT_EQ(ondrel::testfix::valuesOf(*inst, 16), expected) << c.preset;
    }
    EXPECT_STREQ(presetTable()[4].name, "Pop Polish");
}

// The flag is stored on each call, but an index outside the table leaves the earlier one in place:
// after (true, -1) the flag is on and the preset is still 2.
TEST_F(StartPreset, RememberWritesThePresetOnlyWhenItIsARow)
{
    PresetChooser::remember(false, 2);
    EXPECT_FALSE(PresetChooser::suppressed());
    EXPECT_EQ(PresetChooser::rememberedPreset(), 2);
    PresetChooser::remember(true, -1);
    EXPECT_TRUE(PresetChooser::suppressed());
    EXPECT_EQ(PresetChooser::rememberedPreset(), 2);
    PresetChooser::remember(true, 9);
    // Read raw, because rememberedPreset() turns an out-of-range index into -1 and so would not
    // show what was stored. 9 is the first index past the last row.
    EXPECT_EQ(QSettings().value("OndrelAutotune/startPreset").toInt(), 2);
}

TEST(AutotunePresets, RowZeroHoldsTheDefaultsAndEveryRowIsInRange)
{
    // Stops the test here if the count is wrong, before row 0 is indexed. The chooser's accepted
    // range of 0 to 8 rests on the same count.
    ASSERT_EQ(presetTable().size(), 9u);
    EXPECT_EQ(std::vector<float>(std::begin(presetTable()[0].values), std::end(presetTable()[0].values)), kDefaults);
    for (const AutotunePreset& p : presetTable())
        for (uint32_t id = 0; id < uint32_t(kParamCount); ++id) {
            // Preset values and the parameter table are both indexed by id, so reordering either
            // one alone would check values against another parameter's limits.
            EXPECT_GE(p.values[id], paramTable()[id].minValue) << p.name;
            EXPECT_LE(p.values[id], paramTable()[id].maxValue) << p.name;
        }
}

} // namespace
} // namespace zdat::test
