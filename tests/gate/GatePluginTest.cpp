// The gate plug-in class: descriptor and parameter table through the real
// bundle, the sidechain source and latency it reports, sidechain
// forwarding, the editor-side setter, the factory presets, the on switch
// and a load while blocks run. Expected values are typed from the
// documented tables.
#include "GateBundleFixture.h"
#include "LoadDuringPlayback.h"
#include "OndrelGatePlugin.h"

#include <cmath>

namespace zdg::test {

using ondrel::zdp::ZdpDescriptor;
using ondrel::zdp::ZdpParamInfo;
using GatePlugin = GateBundleTest;

struct Row {
    const char* name;
    const char* unit;
    float min, max, def;
    uint32_t flags;
};

const Row kRows[19] = {
    {"Threshold", "dB", -60, 0, -40, 0},
    {"Range", "dB", -80, 0, -60, 0},
    {"Attack", "ms", 0.01f, 500, 1, 0},
    {"Hold", "ms", 0, 1000, 10, 0},
    {"Release", "ms", 1, 5000, 100, 0},
    {"Hysteresis", "dB", 0, 24, 3, 0},
    {"Pre-open", "ms", 0, 20, 0, 0},
    {"Lowpass", "Hz", 20, 24000, 24000, 0},
    {"Highpass", "Hz", 20, 24000, 20, 0},
    {"Soft", "", 0, 1, 1, 1},
    {"Auto", "", 0, 1, 0, 1},
    {"Duck", "", 0, 1, 0, 1},
    {"RMS detect", "", 0, 1, 0, 1},
    {"Preview filter", "", 0, 1, 0, 1},
    {"Stereo link", "", 0, 1, 1, 1},
    {"Wet", "dB", -60, 12, 0, 0},
    {"Dry", "dB", -60, 12, -60, 0},
    {"Output", "dB", -24, 24, 0, 0},
    {"Detector", "", -1, 127, -1, 1},
};

TEST_F(GatePlugin, DescribesItselfAsTheGateEffect)
{
    ZdpDescriptor d;
    std::memset(&d, 0x5A, sizeof d);
    plugin->describe(d);
    expectEffectDescriptor(d, "ondrel.gate", "Ondrel Gate", 19);
    ZdpDescriptor exported;
    ASSERT_EQ(bundle_->queryDescriptors(&exported, 1), 1);
    EXPECT_EQ(std::memcmp(&d, &exported, sizeof d), 0);
    EXPECT_EQ(bundle_->bootstrap(&host, "ondrel.compressor", ondrel::zdp::kZdpMagic), nullptr);
}

TEST_F(GatePlugin, ParameterTableMatchesDocumentedRows)
{
    for (int i = 0; i < 19; ++i) {
        ZdpParamInfo row;
        ASSERT_TRUE(plugin->paramInfo(i, row));
        EXPECT_EQ(row.id, uint32_t(i));
        EXPECT_STREQ(row.name, kRows[i].name);
        EXPECT_STREQ(row.unit, kRows[i].unit);
        EXPECT_EQ(row.minValue, kRows[i].min) << row.name;
        EXPECT_EQ(row.maxValue, kRows[i].max) << row.name;
        EXPECT_EQ(row.defaultValue, kRows[i].def) << row.name;
        EXPECT_EQ(row.flags, kRows[i].flags) << row.name;
        EXPECT_EQ(plugin->getParameter(uint32_t(i)), kRows[i].def) << row.name;
    }
    ZdpParamInfo untouched{};
    EXPECT_FALSE(plugin->paramInfo(-1, untouched));
    EXPECT_FALSE(plugin->paramInfo(19, untouched));
    EXPECT_EQ(untouched.id, 0u);
    EXPECT_EQ(plugin->getParameter(19), 0.0f);
}

// "Detector" -1..127, truncated toward zero; anything outside 0..127 is -1.
TEST_F(GatePlugin, SidechainSourceChannelFollowsDetector)
{
    const struct {
        float detector;
        int channel;
    } cases[] = {{-1.0f, -1},    {-0.5f, 0},    {0.0f, 0},     {5.0f, 5},
                 {126.99f, 126}, {127.0f, 127}, {500.0f, 127}, {-7.0f, -1}};
    for (const auto& c : cases) {
        plugin->setParameter(18, c.detector);
        EXPECT_EQ(plugin->sidechainSourceChannel(), c.channel) << c.detector;
    }
}

// A loud sidechain opens the gate on a quiet main input through
// processSidechain only; process() never sees it.
TEST_F(GatePlugin, ProcessSidechainFeedsTheDetector)
{
    plugin->setParameter(9, 0.0f);
    plugin->prepare(48000.0, 4800);
    std::vector<float> quiet(4800, 0.001f), loud(4800), l(4800), r(4800);
    for (size_t n = 0; n < loud.size(); ++n)
        loud[n] = n % 2 ? -1.0f : 1.0f;
    const float* in[2] = {quiet.data(), quiet.data()};
    const float* sc[2] = {loud.data(), loud.data()};
    float* out[2] = {l.data(), r.data()};

    plugin->processSidechain(in, out, sc, 4800);
    EXPECT_EQ(l.back(), 0.001f);
    plugin->reset();
    plugin->process(in, out, 4800);
    EXPECT_NEAR(l.back(), 0.001f * 0.001f, 1e-9f);
}

// An own plug-in object with a recording host, for the editor-side calls.
class GateEditorSide : public ::testing::Test {
protected:
    GateEditorSide() : owner(new OndrelGatePlugin(&host)), p(static_cast<OndrelGatePlugin&>(*owner)) {}
    ondrel::testhost::TestHost host;
    ondrel::testhost::PluginPtr owner;
    OndrelGatePlugin& p;
};

TEST_F(GateEditorSide, ReportsTheStoredValue)
{
    p.setParameterFromEditor(kRange, -100.0f);
    p.setParameterFromEditor(kThreshold, -12.5f);
    p.setParameterFromEditor(kParamCount, 1.0f);
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[0].id, uint32_t(kRange));
    EXPECT_EQ(host.changes[0].value, -80.0f);
    EXPECT_EQ(host.changes[1].id, uint32_t(kThreshold));
    EXPECT_EQ(host.changes[1].value, -12.5f);
}

TEST(GateEditorSideWithoutHost, StoresTheValue)
{
    ondrel::testhost::PluginPtr owner(new OndrelGatePlugin(nullptr));
    auto& p = static_cast<OndrelGatePlugin&>(*owner);
    p.setParameterFromEditor(kHold, 70.0f);
    EXPECT_EQ(p.getParameter(kHold), 70.0f);
}

struct PresetCase {
    const char* name;
    std::vector<Pair> pairs;
};

// The factory presets as documented, in selector order.
const PresetCase kExpectedPresets[] = {
    {"Default", {}},
    {"Vocal Cleanup", {{0, -38}, {1, -14}, {2, 3}, {3, 60}, {4, 250}, {5, 5}, {9, 1}}},
    {"Snare Gate", {{0, -24}, {1, -40}, {2, 0.1f}, {3, 40}, {4, 120}, {5, 6}, {6, 2}, {8, 180}, {7, 6000}, {9, 0}}},
    {"Kick Gate", {{0, -20}, {1, -50}, {2, 0.1f}, {3, 50}, {4, 150}, {5, 6}, {6, 2}, {7, 250}, {9, 0}}},
    {"Noise Floor", {{0, -52}, {1, -24}, {2, 5}, {3, 200}, {4, 600}, {5, 8}, {9, 1}, {12, 1}}},
    {"Tight Gate", {{0, -18}, {1, -80}, {2, 0.05f}, {3, 5}, {4, 40}, {5, 3}, {9, 0}, {6, 1}}},
    {"Ducker", {{0, -30}, {1, -10}, {2, 5}, {3, 60}, {4, 300}, {11, 1}, {9, 1}}},
};

// The defaults a preset starts from, ids 0 to 17.
const float kPresetBase[18] = {-40, -60, 1, 10, 100, 3, 0, 24000, 20, 1, 0, 0, 0, 0, 1, 0, -60, 0};

class GatePresets : public GateEditorSide, public ::testing::WithParamInterface<int> {};

// From any state, a preset leaves the defaults with its pairs on top and the
// sidechain source where it was, and the host hears every value it sent.
TEST_P(GatePresets, ResultMatchesTableAndIsReported)
{
    const int row = GetParam();
    const PresetCase& expected = kExpectedPresets[row];
    ASSERT_EQ(kPresetCount, 7);
    EXPECT_STREQ(kPresets[row].name, expected.name);

    scramble(p, 7);
    p.setParameter(kDetector, 9.0f);
    ASSERT_TRUE(p.applyPreset(row));

    std::vector<float> want(kPresetBase, kPresetBase + 18);
    want.push_back(9.0f);
    for (const Pair& pair : expected.pairs)
        want[pair.id] = pair.value;
    EXPECT_EQ(values(p), want);
    ASSERT_EQ(host.changes.size(), 18u + expected.pairs.size());
    for (size_t i = 0; i < host.changes.size(); ++i) {
        const uint32_t id = i < 18 ? uint32_t(i) : expected.pairs[i - 18].id;
        const float value = i < 18 ? kPresetBase[i] : expected.pairs[i - 18].value;
        EXPECT_EQ(host.changes[i].id, id) << "change " << i;
        EXPECT_EQ(host.changes[i].value, value) << "change " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Gate, GatePresets, ::testing::Range(0, 7),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(GateEditorSide, PresetRowsOutsideTheTableSendNothing)
{
    scramble(p, 8);
    const std::vector<float> before = values(p);
    EXPECT_FALSE(p.applyPreset(7));
    EXPECT_FALSE(p.applyPreset(-1));
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(values(p), before);
}

TEST_F(GateEditorSide, SnareGateLooksAheadTwoMilliseconds)
{
    p.applyPreset(2);
    p.prepare(48000.0, 256);
    EXPECT_EQ(p.latencySamples(), 96);
    p.prepare(44100.0, 256);
    EXPECT_EQ(p.latencySamples(), 88);
}

// Off: Range and Output go to 0 dB (reported), everything else stays. On
// again: every value from before is back, also ones edited while off, and
// the host hears all 19.
TEST_F(GateEditorSide, OnSwitchRestoresEveryValueFromBeforeItWasTurnedOff)
{
    scramble(p, 9);
    const std::vector<float> before = values(p);
    ASSERT_TRUE(p.switchedOn());

    p.setSwitchedOn(false);
    EXPECT_FALSE(p.switchedOn());
    std::vector<float> off = before;
    off[kRange] = 0.0f;
    off[kOutput] = 0.0f;
    EXPECT_EQ(values(p), off);
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[0].id, uint32_t(kRange));
    EXPECT_EQ(host.changes[1].id, uint32_t(kOutput));

    p.setSwitchedOn(false);
    EXPECT_EQ(host.changes.size(), 2u) << "turning off twice keeps the first snapshot";

    p.setParameterFromEditor(kRange, -20.0f);
    p.setParameterFromEditor(kThreshold, -5.0f);
    p.setParameterFromEditor(kDetector, 3.0f);
    host.changes.clear();
    p.setSwitchedOn(true);
    EXPECT_TRUE(p.switchedOn());
    EXPECT_EQ(values(p), before);
    ASSERT_EQ(host.changes.size(), 19u);
    for (uint32_t id = 0; id < 19; ++id)
        EXPECT_EQ(host.changes[id].id, id);

    host.changes.clear();
    p.setSwitchedOn(true);
    EXPECT_TRUE(host.changes.empty()) << "turning on while on does nothing";
}

struct PendingCase {
    const char* name;
    bool viaLoad; // else a preset
};

class PendingSnapshot : public GateEditorSide, public ::testing::WithParamInterface<PendingCase> {};

// Loading a state or choosing a preset while switched off ends the pending
// snapshot: the switch reads on and turning it on restores nothing.
TEST_P(PendingSnapshot, LoadOrPresetClearsIt)
{
    scramble(p, 10);
    const Bytes blob = saved(p);
    p.setSwitchedOn(false);
    if (GetParam().viaLoad)
        ASSERT_TRUE(p.loadState(blob.data(), int(blob.size())));
    else
        ASSERT_TRUE(p.applyPreset(4));
    EXPECT_TRUE(p.switchedOn());
    const std::vector<float> now = values(p);
    host.changes.clear();
    p.setSwitchedOn(true);
    EXPECT_EQ(values(p), now);
    EXPECT_TRUE(host.changes.empty());
}

INSTANTIATE_TEST_SUITE_P(Gate, PendingSnapshot,
                         ::testing::Values(PendingCase{"load", true}, PendingCase{"preset", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A load while blocks run.
namespace loadhandover {

using ondrel::testfix::playNoise;

std::vector<float> readings(const GateMeters& m)
{
    return {m.outputPeakL, m.outputPeakR, m.gainReductionDb, m.detectorDb};
}

// A state unlike the defaults, with 10 ms of pre-open.
Bytes loadedState()
{
    ondrel::testhost::PluginPtr source(new OndrelGatePlugin(nullptr));
    source->setParameter(kThreshold, -20.0f);
    source->setParameter(kRange, -30.0f);
    source->setParameter(kPreOpen, 10.0f);
    source->setParameter(kOutput, 2.0f);
    return saved(*source);
}

// A gate at 48 kHz that has played noise with 20 ms of pre-open, so its
// delay line, gate state and meters hold state: open on the noise.
ondrel::testhost::PluginPtr playedGate()
{
    ondrel::testhost::PluginPtr p(new OndrelGatePlugin(nullptr));
    p->prepare(48000.0, 256);
    p->setParameter(kPreOpen, 20.0f);
    playNoise(*p, 1, 40);
    return p;
}

class GateLoadHandOver : public ::testing::TestWithParam<bool> {};

TEST_P(GateLoadHandOver, ResetWaitsForTheNextBlock)
{
    ondrel::testhost::PluginPtr p = playedGate();
    const auto& engine = static_cast<OndrelGatePlugin&>(*p).dsp();
    const auto engineReadings = [&] { return readings(engine.meters()); };
    ASSERT_GT(engineReadings()[0], 0.0f);
    ASSERT_LT(engineReadings()[2], 1.0f) << "the gate should be open";
    ondrel::testhost::PluginPtr fresh(new OndrelGatePlugin(nullptr));
    ondrel::testfix::expectResetWaitsForTheNextBlock(*p, *fresh, loadedState(), engineReadings, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Gate, GateLoadHandOver, ::testing::Values(false, true), ondrel::testfix::entryPointName);

TEST(GateLoadDuringPlayback, LoadsOnTheUiThreadWhileBlocksRun)
{
    ondrel::testhost::PluginPtr p = playedGate();
    const Bytes first = loadedState();
    scramble(*p, 13);
    ondrel::testfix::expectLoadsWhileBlocksRun(*p, first, saved(*p));
}

} // namespace loadhandover

} // namespace zdg::test
