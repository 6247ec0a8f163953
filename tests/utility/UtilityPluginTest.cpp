// The utility plug-in through the real bundle and as a class: descriptor
// and table, blobs written by the Python reference writer, presets over the
// defaults, the channels the host leaves out, a load's reset on the audio
// thread, and the soft bypass that writes no parameter but survives a save
// and a load.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "OnSwitchBlob.h"
#include "OndrelUtilityPlugin.h"
#include "UtilityRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace zdu::test {
namespace {

using namespace ondrel::testfix;

class UtilityBundle : public BundleTest {
protected:
    UtilityBundle() : BundleTest(bundlePath("OndrelUtility")) {}
};

Bytes pythonBlob(const char* name)
{
    std::string hex;
    EXPECT_TRUE(ondrel::dsptest::refScriptOutput("../../utility/ref/utility_ref.py", std::string("blob ") + name, hex));
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

struct Row {
    const char* name;
    const char* unit;
    float min, max, def;
    uint32_t flags;
};

const Row kRows[kParamCount] = {
    {"Input", "dB", -24, 24, 0, 0},  {"DC Filter", "", 0, 1, 0, 1},         {"Invert L", "", 0, 1, 0, 1},
    {"Invert R", "", 0, 1, 0, 1},    {"Channel", "", 0, 5, 0, 1},           {"Width", "%", 0, 200, 100, 0},
    {"Mono Bass", "", 0, 1, 0, 1},   {"Mono Below", "Hz", 20, 500, 120, 0}, {"Pan", "%", -100, 100, 0, 0},
    {"Output", "dB", -24, 24, 0, 0},
};

TEST_F(UtilityBundle, DescribesItselfAndPublishesItsTable)
{
    ondrel::zdp::ZdpDescriptor d;
    std::memset(&d, 0x5A, sizeof d);
    plugin->describe(d);
    expectEffectDescriptor(d, "ondrel.utility", "Ondrel Utility", 10);
    for (int i = 0; i < kParamCount; ++i) {
        ondrel::zdp::ZdpParamInfo info;
        ASSERT_TRUE(plugin->paramInfo(i, info));
        EXPECT_EQ(info.id, uint32_t(i));
        EXPECT_STREQ(info.name, kRows[i].name);
        EXPECT_STREQ(info.unit, kRows[i].unit);
        EXPECT_EQ(info.minValue, kRows[i].min);
        EXPECT_EQ(info.maxValue, kRows[i].max);
        EXPECT_EQ(info.defaultValue, kRows[i].def);
        EXPECT_EQ(info.flags, kRows[i].flags);
    }
    ondrel::zdp::ZdpParamInfo untouched{};
    EXPECT_FALSE(plugin->paramInfo(-1, untouched));
    EXPECT_FALSE(plugin->paramInfo(10, untouched));
}

TEST_F(UtilityBundle, SavesNinetySixBytesOfTenPairs)
{
    unsigned char buffer[96];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(plugin->saveState(nullptr, 0), 96);
    EXPECT_EQ(plugin->saveState(buffer, 95), 96);
    EXPECT_EQ(buffer[0], 0xEE);
    const Bytes full = pythonBlob("full");
    ASSERT_EQ(full.size(), 96u);
    ASSERT_TRUE(load(full));
    EXPECT_EQ(saved(*plugin), full);
    expectReloadsExactly(full, kParamCount);
}

struct BlobCase {
    const char* name;
    bool accepted;
    std::vector<std::pair<uint32_t, float>> after; // values changed from the defaults
};

const BlobCase kBlobs[] = {
    {"short", true, {{kInput, 6}, {kWidth, 50}, {kPan, 25}}},
    {"foreign_id", true, {{kWidth, 200}}},
    {"magic", false, {}},
    {"version2", false, {}},
    {"fifteen", false, {}},
    {"nonfinite", true, {{kPan, 30}}},
};

TEST_F(UtilityBundle, BlobsApplyThePairsThatFitAndRefuseForeignOnes)
{
    for (const BlobCase& c : kBlobs) {
        auto p = create();
        const Bytes b = pythonBlob(c.name);
        EXPECT_EQ(p->loadState(b.data(), int(b.size())), c.accepted) << c.name;
        for (int id = 0; id < kParamCount; ++id) {
            float want = kRows[id].def;
            for (const auto& [changed, v] : c.after)
                if (changed == uint32_t(id))
                    want = v;
            EXPECT_EQ(p->getParameter(uint32_t(id)), want) << c.name << " id " << id;
        }
    }
}

// A load keeps what the blob lacks.
TEST_F(UtilityBundle, LoadKeepsValuesTheBlobLacks)
{
    plugin->setParameter(kOutput, -7);
    plugin->setParameter(kChannel, 4);
    ASSERT_TRUE(load(pythonBlob("short")));
    EXPECT_EQ(plugin->getParameter(kOutput), -7.0f);
    EXPECT_EQ(plugin->getParameter(kChannel), 4.0f);
    EXPECT_EQ(plugin->getParameter(kWidth), 50.0f);
}

// Whether 200 ms of a steady pair (25 time constants of the 8 ms smoothers)
// end as they came in, as the bypass and the defaults play them.
bool playsTheInputUnchanged(ondrel::zdp::IOndrelPlugin& p)
{
    p.prepare(48000, 9600);
    std::vector<float> l(9600, 0.5f), r(9600, -0.25f), outL(9600), outR(9600);
    const float* in[2] = {l.data(), r.data()};
    float* out[2] = {outL.data(), outR.data()};
    p.process(in, out, 9600);
    return std::fabs(outL.back() - 0.5f) < 1e-6f && std::fabs(outR.back() + 0.25f) < 1e-6f;
}

// Saved while the "ON" switch is off, the blob holds the user's values and
// the off state; a new instance loads it off over those values, and its
// switch turns them back on.
TEST_F(UtilityBundle, SavedWhileSwitchedOffComesBackOff)
{
    const std::vector<float> user = partWay(paramTable(), kParamCount);
    setAll(*plugin, pairsOf(user));
    clickOnSwitch(*plugin, "onSwitch");
    ASSERT_TRUE(playsTheInputUnchanged(*plugin)) << "the switch should be off";
    const Bytes b = saved(*plugin);
    expectPairBlob(b, "ZDTL", user, 1u);

    auto fresh = create();
    ASSERT_TRUE(fresh->loadState(b.data(), int(b.size())));
    EXPECT_EQ(valuesOf(*fresh, kParamCount), user);
    EXPECT_EQ(saved(*fresh), b);
    EXPECT_TRUE(playsTheInputUnchanged(*fresh));
    clickOnSwitch(*fresh, "onSwitch");
    EXPECT_FALSE(playsTheInputUnchanged(*fresh));
    expectPairBlob(saved(*fresh), "ZDTL", user);
}

class SwitchedBlobs : public UtilityBundle, public ::testing::WithParamInterface<SwitchedBlob> {};

// A blob loads with the switch it names, whatever the switch was before:
// one without the bit, as every older build wrote, loads on.
TEST_P(SwitchedBlobs, LoadWithTheSwitchTheyName)
{
    const std::vector<float> user = partWay(paramTable(), kParamCount);
    const Bytes b = makeBlob("ZDTL", 1, kParamCount, pairsOf(user), GetParam().headerWord);
    for (const bool offBefore : {false, true}) {
        auto p = create();
        if (offBefore)
            clickOnSwitch(*p, "onSwitch");
        ASSERT_TRUE(p->loadState(b.data(), int(b.size())));
        EXPECT_EQ(valuesOf(*p, kParamCount), user);
        EXPECT_EQ(saved(*p), b);
        EXPECT_EQ(playsTheInputUnchanged(*p), GetParam().off) << "off before: " << offBefore;
    }
}

INSTANTIATE_TEST_SUITE_P(Utility, SwitchedBlobs, ::testing::ValuesIn(kSwitchedBlobs));

class UtilityPlugin : public ::testing::Test {
protected:
    OndrelUtilityPlugin& utility() { return static_cast<OndrelUtilityPlugin&>(*plugin); }

    ondrel::testhost::TestHost host;
    ondrel::testhost::PluginPtr plugin{new OndrelUtilityPlugin(&host)};
};

TEST_F(UtilityPlugin, PresetsStartFromTheDefaults)
{
    ASSERT_TRUE(utility().applyPreset(5));
    EXPECT_EQ(plugin->getParameter(kChannel), 5.0f);
    host.changes.clear();
    ASSERT_TRUE(utility().applyPreset(3));
    EXPECT_EQ(plugin->getParameter(kChannel), 0.0f);
    EXPECT_EQ(plugin->getParameter(kWidth), 140.0f);
    EXPECT_EQ(plugin->getParameter(kMonoBass), 1.0f);
    EXPECT_EQ(plugin->getParameter(kMonoBelow), 120.0f);
    // Ten defaults in id order, then the three pairs, every one reported.
    ASSERT_EQ(host.changes.size(), 13u);
    for (uint32_t id = 0; id < 10; ++id)
        EXPECT_EQ(host.changes[id].id, id);
    EXPECT_EQ(host.changes[10].id, uint32_t(kWidth));
    EXPECT_FALSE(utility().applyPreset(6));
    EXPECT_FALSE(utility().applyPreset(-1));
    const std::pair<int, std::pair<uint32_t, float>> singles[] = {
        {1, {kChannel, 1}}, {2, {kWidth, 60}}, {4, {kMonoBass, 1}}};
    for (const auto& [row, pair] : singles) {
        ASSERT_TRUE(utility().applyPreset(row));
        EXPECT_EQ(plugin->getParameter(pair.first), pair.second) << row;
    }
}

// A missing right input reads as the left; a missing right output leaves
// the left written as in stereo.
TEST_F(UtilityPlugin, EveryOutputTheHostPassesIsWritten)
{
    plugin->setParameter(kPan, 50);
    plugin->prepare(48000, 64);
    std::vector<float> left(64), reference(64), outL(64), outR(64);
    for (size_t n = 0; n < 64; ++n)
        left[n] = float(std::sin(0.2 * double(n)));
    const float* mono[2] = {left.data(), nullptr};
    float* both[2] = {outL.data(), outR.data()};
    plugin->process(mono, both, 64);
    float l, r;
    balanceGains(50, l, r);
    for (size_t n = 0; n < 64; ++n) {
        EXPECT_NEAR(outL[n], left[n] * l, 1e-6) << n;
        EXPECT_NEAR(outR[n], left[n] * r, 1e-6) << n;
    }
    const float* stereo[2] = {left.data(), left.data()};
    float* leftOnly[2] = {reference.data(), nullptr};
    plugin->process(stereo, leftOnly, 64);
    EXPECT_EQ(reference, outL);
}

// The reset a load asks for runs at the next block on the audio thread:
// the meters the last block wrote stay until then, and the block starts at
// the loaded gain without a glide.
TEST_F(UtilityPlugin, LoadResetsTheEngineAtTheNextBlock)
{
    plugin->prepare(48000, 256);
    std::vector<float> ones(256, 0.5f), outL(256), outR(256);
    const float* in[2] = {ones.data(), ones.data()};
    float* out[2] = {outL.data(), outR.data()};
    plugin->process(in, out, 256);
    ASSERT_EQ(utility().dsp().outputPeak(0), 0.5f);
    const Bytes b = makeBlob("ZDTL", 1, 1, {{kOutput, -12}});
    ASSERT_TRUE(plugin->loadState(b.data(), int(b.size())));
    EXPECT_EQ(utility().dsp().outputPeak(0), 0.5f);
    plugin->process(in, out, 256);
    EXPECT_NEAR(outL[0], 0.5 * std::pow(10.0, -12.0 / 20.0), 1e-6);
}

// The bypass writes no parameter: the host hears nothing and the saved
// state keeps the user's values (with the off state beside them), while the
// audio plays the defaults.
TEST_F(UtilityPlugin, BypassWritesNoParameter)
{
    plugin->setParameter(kOutput, -12);
    plugin->setParameter(kWidth, 0);
    plugin->prepare(48000, 256);
    const Bytes before = saved(*plugin);
    utility().setBypassed(true);
    EXPECT_TRUE(utility().bypassed());
    EXPECT_TRUE(host.changes.empty());
    Bytes off = before;
    off[12] = 1;
    EXPECT_EQ(saved(*plugin), off);
    // 200 ms: 25 time constants of the 8 ms smoothers.
    std::vector<float> l(9600, 0.5f), r(9600, -0.25f), outL(9600), outR(9600);
    const float* in[2] = {l.data(), r.data()};
    float* out[2] = {outL.data(), outR.data()};
    plugin->process(in, out, 9600);
    EXPECT_NEAR(outL.back(), 0.5f, 1e-6);
    EXPECT_NEAR(outR.back(), -0.25f, 1e-6);
    EXPECT_EQ(plugin->getParameter(kOutput), -12.0f);
}

} // namespace
} // namespace zdu::test
