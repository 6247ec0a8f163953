// The compressor plug-in class: descriptor and parameter table through the
// real bundle, the sidechain source it asks for, sidechain forwarding, the
// editor-side setter, the factory presets and a load while blocks run.
// Expected values are typed from the documented tables, not read from the
// code.
#include "CompBundleFixture.h"
#include "CompPresets.h"
#include "LoadDuringPlayback.h"
#include "OndrelCompPlugin.h"

#include <cmath>

namespace zdc::test {

using ondrel::zdp::ZdpDescriptor;
using ondrel::zdp::ZdpParamInfo;
using CompPlugin = CompBundleTest;

// One expected parameter. A row's position in kRows is its parameter id, so the struct has no id
// field.
struct Row {
    const char* name;
    const char* unit;
    float min, max, def;
    uint32_t flags;
};

// The order is part of the contract: the table test matches row i to id i, the preset test builds
// its expected values by position, and the preset pairs and bare numbers such as 18 (Detector) or
// 9 (RMS size) refer to these positions. Moving a row changes what all of them mean.
const Row kRows[20] = {
    {"Threshold", "dB", -60, 0, -20, 0},    {"Ratio", "", 1, 20, 4, 0},
    {"Knee", "dB", 0, 24, 0.5f, 0},         {"Soft", "", 0, 1, 1, 1},
    {"Attack", "ms", 0.1f, 500, 3, 0},      {"Classic", "", 0, 1, 1, 1},
    {"Release", "ms", 1, 5000, 200, 0},     {"Auto", "", 0, 1, 1, 1},
    {"Pre-comp", "ms", 0, 20, 0, 0},        {"RMS size", "ms", 0, 100, 5, 0},
    {"Lowpass", "Hz", 20, 24000, 24000, 0}, {"Highpass", "Hz", 20, 24000, 20, 0},
    {"Auto make-up", "", 0, 1, 0, 1},       {"Preview filter", "", 0, 1, 0, 1},
    {"Limit output", "", 0, 1, 0, 1},       {"Wet", "dB", -60, 12, 0, 0},
    {"Dry", "dB", -60, 12, -60, 0},         {"Make-up", "dB", -24, 24, 0, 0},
    {"Detector", "", -1, 127, -1, 1},       {"Louder side", "", 0, 1, 0, 1},
};

TEST_F(CompPlugin, DescribesItselfAsTheCompressorEffect)
{
    ZdpDescriptor d;
    // The fill makes the byte comparison below meaningful: a byte that describe() leaves
    // unwritten, padding or the tail of a text field included, keeps 0x5A and would match the
    // exported descriptor only by chance.
    std::memset(&d, 0x5A, sizeof d);
    plugin->describe(d);
    expectEffectDescriptor(d, "ondrel.compressor", "Ondrel Compressor", 20);
    ZdpDescriptor exported;
    ASSERT_EQ(bundle_->queryDescriptors(&exported, 1), 1);
    EXPECT_EQ(std::memcmp(&d, &exported, sizeof d), 0);
}

TEST_F(CompPlugin, ParameterTableMatchesDocumentedRows)
{
    for (int i = 0; i < 20; ++i) {
        ZdpParamInfo row;
        ASSERT_TRUE(plugin->paramInfo(i, row));
        EXPECT_EQ(row.id, uint32_t(i));
        EXPECT_STREQ(row.name, kRows[i].name);
        EXPECT_STREQ(row.unit, kRows[i].unit);
        EXPECT_EQ(row.minValue, kRows[i].min) << row.name;
        EXPECT_EQ(row.maxValue, kRows[i].max) << row.name;
        EXPECT_EQ(row.defaultValue, kRows[i].def) << row.name;
        EXPECT_EQ(row.flags, kRows[i].flags) << row.name;
        // Nothing has been set on this plug-in yet, so the stored value must already equal the
        // default its table row announces.
        EXPECT_EQ(plugin->getParameter(uint32_t(i)), kRows[i].def) << row.name;
    }
    // Zero-initialised so that a refused index can be seen to leave the id alone; -1 and 20 are
    // the nearest indices on either side of the valid 0..19.
    ZdpParamInfo untouched{};
    EXPECT_FALSE(plugin->paramInfo(-1, untouched));
    EXPECT_FALSE(plugin->paramInfo(20, untouched));
    EXPECT_EQ(untouched.id, 0u);
}

// "Detector" -1..127, truncated toward zero; anything outside 0..127 is -1.
TEST_F(CompPlugin, SidechainSourceChannelFollowsDetector)
{
    // -0.5 separates truncation from rounding down, which would give -1 instead of 0. 500 and -7
    // lie outside the parameter's range and are expected at its ends, 127 and -1.
    const struct {
        float detector;
        int channel;
    } cases[] = {{-1.0f, -1},    {-0.5f, 0},    {0.0f, 0},     {3.9f, 3},
                 {126.99f, 126}, {127.0f, 127}, {500.0f, 127}, {-7.0f, -1}};
    for (const auto& c : cases) {
        plugin->setParameter(18, c.detector);
        EXPECT_EQ(plugin->sidechainSourceChannel(), c.channel) << c.detector;
    }
}

// A loud sidechain reduces a quiet main input through processSidechain
// only; process() never sees it.
TEST_F(CompPlugin, ProcessSidechainFeedsTheDetector)
{
    // RMS size 0 selects peak detection, so the alternating full-scale signal reads as a steady
    // level.
    plugin->setParameter(9, 0.0f);
    plugin->prepare(48000.0, 4800);
    // The main input sits at 0.001, or -60 dB, far below the default -20 dB threshold, so only the
    // sidechain can cause reduction. The loud tone reaches the detector at about -1.5 dB after its
    // filters; at 4:1 that is some 18.5 x 0.75 = 13.9 dB of reduction, well past the factor 0.5 (6
    // dB) checked below.
    std::vector<float> main(4800, 0.001f), loud(4800), l(4800), r(4800);
    for (size_t n = 0; n < loud.size(); ++n)
        loud[n] = n % 2 ? -1.0f : 1.0f;
    const float* in[2] = {main.data(), main.data()};
    const float* sc[2] = {loud.data(), loud.data()};
    float* out[2] = {l.data(), r.data()};

    plugin->processSidechain(in, out, sc, 4800);
    EXPECT_LT(l.back(), 0.001f * 0.5f);
    // Clears the reduction built up by the first call. Without it the gain would still be
    // recovering and the exact comparison with 0.001 would fail.
    plugin->reset();
    plugin->process(in, out, 4800);
    EXPECT_EQ(l.back(), 0.001f);
}

TEST(CompPluginEditorSide, ReportsTheStoredValue)
{
    // Declared before the plug-in so that it is destroyed after it, since the plug-in is given a
    // pointer to this host.
    ondrel::testhost::TestHost host;
    ondrel::testhost::PluginPtr owner(new OndrelCompPlugin(&host));
    auto& p = static_cast<OndrelCompPlugin&>(*owner);
    p.setParameterFromEditor(kRatio, 50.0f);
    p.setParameterFromEditor(kThreshold, -12.5f);
    p.setParameterFromEditor(kParamCount, 1.0f);
    // Three calls but two reports: the host hears the clamped ratio, 20 rather than 50, and
    // nothing for an id past the table.
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[0].id, uint32_t(kRatio));
    EXPECT_EQ(host.changes[0].value, 20.0f);
    EXPECT_EQ(host.changes[1].id, uint32_t(kThreshold));
    EXPECT_EQ(host.changes[1].value, -12.5f);
}

TEST(CompPluginEditorSide, StoresWithoutAHost)
{
    ondrel::testhost::PluginPtr owner(new OndrelCompPlugin(nullptr));
    auto& p = static_cast<OndrelCompPlugin&>(*owner);
    p.setParameterFromEditor(kKnee, 7.0f);
    EXPECT_EQ(p.getParameter(kKnee), 7.0f);
}

struct PresetCase {
    const char* name;
    // Only what the preset sends on top of the defaults. A pair may repeat a default, as {3, 1}
    // does for Soft, and the order of the pairs has no effect on the expected result.
    std::vector<Pair> pairs;
};

// The factory presets as documented, in selector order.
const PresetCase kExpectedPresets[] = {
    {"Default", {}},
    {"Vocal Levelling", {{0, -18}, {1, 3}, {2, 6}, {3, 1}, {4, 8}, {6, 120}, {7, 1}, {12, 1}}},
    {"Bus Glue", {{0, -14}, {1, 2}, {2, 9}, {3, 1}, {4, 30}, {6, 300}, {7, 1}, {9, 12}}},
    {"Drum Punch", {{0, -12}, {1, 6}, {2, 2}, {3, 1}, {4, 1}, {6, 80}, {8, 2}, {9, 0}}},
    {"De-Esser", {{0, -28}, {1, 8}, {4, 0.5f}, {6, 60}, {11, 5000}, {9, 0}, {2, 3}, {3, 1}}},
    {"Ducker", {{0, -30}, {1, 8}, {4, 5}, {6, 250}, {7, 1}}},
    {"Safety Limit", {{0, -3}, {1, 20}, {2, 0}, {3, 0}, {4, 0.5f}, {6, 50}, {8, 3}, {14, 1}}},
};

// CompBundleTest is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base. The int is the preset's row.
class Presets : public CompBundleTest, public ::testing::WithParamInterface<int> {};

// From any state, a preset leaves the defaults with its pairs on top, and
// the sidechain source where it was.
TEST_P(Presets, ResultMatchesTable)
{
    const int row = GetParam();
    const PresetCase& expected = kExpectedPresets[row];
    ASSERT_EQ(kPresetCount, 7);
    EXPECT_STREQ(kPresets[row].name, expected.name);

    // Starting from scrambled values forces the preset to restore each default itself; one that
    // sent only its pairs would leave the other parameters scrambled. Detector is set afterwards
    // so that its expected value is known.
    scramble(*plugin, 7);
    plugin->setParameter(18, 9.0f);
    ASSERT_TRUE(applyPresetValues(row, [&](uint32_t id, float v) { plugin->setParameter(id, v); }));

    std::vector<float> want;
    for (const Row& r : kRows)
        want.push_back(r.def);
    // The preset must not touch Detector, so the 9 set above replaces the default of -1 before the
    // pairs go on top.
    want[18] = 9.0f;
    for (const Pair& p : expected.pairs)
        want[p.id] = p.value;
    EXPECT_EQ(values(*plugin), want);
}

// Range excludes its end, so this runs rows 0 to 6. A new preset needs this bound, the count
// asserted in the test and kExpectedPresets changed together.
INSTANTIATE_TEST_SUITE_P(Comp, Presets, ::testing::Range(0, 7),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(CompPlugin, PresetRowsOutsideTheTableSendNothing)
{
    // Counting the calls shows that a refused row sends nothing at all, which the false result
    // alone would not prove.
    int calls = 0;
    const auto count = [&](uint32_t, float) { ++calls; };
    EXPECT_FALSE(applyPresetValues(7, count));
    EXPECT_FALSE(applyPresetValues(-1, count));
    EXPECT_EQ(calls, 0);
}

// Through the editor-side setter the host hears every value but Detector.
TEST(CompPluginEditorSide, DefaultPresetReportsEveryParameterButDetector)
{
    ondrel::testhost::TestHost host;
    ondrel::testhost::PluginPtr owner(new OndrelCompPlugin(&host));
    auto& p = static_cast<OndrelCompPlugin&>(*owner);
    p.setParameter(kDetector, 5.0f);
    p.setParameter(kRatio, 9.0f);
    ASSERT_TRUE(applyPresetValues(0, [&](uint32_t id, float v) { p.setParameterFromEditor(id, v); }));
    // 19 is the 20 parameters less Detector. The count also shows that plain setParameter()
    // reports nothing, or the two calls above would add to it, and that a value equal to the
    // stored one is still reported.
    ASSERT_EQ(host.changes.size(), 19u);
    for (const auto& change : host.changes) {
        EXPECT_NE(change.id, uint32_t(kDetector));
        EXPECT_EQ(change.value, kRows[change.id].def) << kRows[change.id].name;
    }
    EXPECT_EQ(p.getParameter(kDetector), 5.0f);
    EXPECT_EQ(p.getParameter(kRatio), 4.0f);
}

// Off: no compression and no make-up (Ratio 1, Make-up 0, Auto make-up 0,
// each reported); on again: every value from before, the sidechain source
// included.
TEST(CompPluginEditorSide, OnSwitchNeutralisesAndRestores)
{
    ondrel::testhost::TestHost host;
    ondrel::testhost::PluginPtr owner(new OndrelCompPlugin(&host));
    auto& p = static_cast<OndrelCompPlugin&>(*owner);
    scramble(p, 11);
    const std::vector<float> before = values(p);
    p.setSwitchedOn(false);
    // Must stay an ASSERT, because the loop below indexes three entries. The reports are expected
    // in the order Ratio, Make-up, Auto make-up.
    ASSERT_EQ(host.changes.size(), 3u);
    const Pair neutral[] = {{kRatio, 1.0f}, {kMakeup, 0.0f}, {kAutoMakeup, 0.0f}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(host.changes[i].id, neutral[i].id);
        EXPECT_EQ(host.changes[i].value, neutral[i].value);
    }
    // Detector is moved while the compressor is off, so switching on has to restore the value
    // saved at switch-off and not keep the newer one.
    p.setParameterFromEditor(kDetector, 40.0f);
    p.setSwitchedOn(true);
    EXPECT_EQ(values(p), before);
}

TEST_F(CompPlugin, DrumPunchLooksAheadTwoMilliseconds)
{
    // Row 3 sets Pre-comp to 2 ms: 2 x 48 = 96 samples at 48 kHz, and 2 x 44.1 = 88.2, reported as
    // 88, at 44.1 kHz. The second prepare() shows that latency follows the rate.
    applyPresetValues(3, [&](uint32_t id, float v) { plugin->setParameter(id, v); });
    plugin->prepare(48000.0, 256);
    EXPECT_EQ(plugin->latencySamples(), 96);
    plugin->prepare(44100.0, 256);
    EXPECT_EQ(plugin->latencySamples(), 88);
}

// A load while blocks run.
namespace loadhandover {

using ondrel::testfix::playNoise;

// Flattens the meters into a vector so that whole snapshots can be compared. The order matters:
// the test below reads index 0 as the left input peak and index 4 as the gain reduction.
std::vector<float> readings(const CompMeters& m)
{
    return {m.inputPeakL, m.inputPeakR, m.outputPeakL, m.outputPeakR, m.gainReductionDb, m.detectorDb};
}

// A state unlike the defaults, with 10 ms of look-ahead.
Bytes loadedState()
{
    // The source instance is never prepared or played, so only its parameters go into the saved
    // state. Its 10 ms look-ahead is half that of playedCompressor(), 480 samples against 960 at
    // 48 kHz.
    ondrel::testhost::PluginPtr source(new OndrelCompPlugin(nullptr));
    source->setParameter(kThreshold, -30.0f);
    source->setParameter(kRatio, 8.0f);
    source->setParameter(kPreComp, 10.0f);
    source->setParameter(kMakeup, 2.0f);
    return saved(*source);
}

// A compressor at 48 kHz that has played noise with 20 ms of look-ahead
// and a -40 dB threshold, so its delay line, gain and meters hold state.
ondrel::testhost::PluginPtr playedCompressor()
{
    ondrel::testhost::PluginPtr p(new OndrelCompPlugin(nullptr));
    p->prepare(48000.0, 256);
    p->setParameter(kPreComp, 20.0f);
    p->setParameter(kThreshold, -40.0f);
    playNoise(*p, 1, 40);
    return p;
}

class CompLoadHandOver : public ::testing::TestWithParam<bool> {};

TEST_P(CompLoadHandOver, ResetWaitsForTheNextBlock)
{
    ondrel::testhost::PluginPtr p = playedCompressor();
    const auto& engine = static_cast<OndrelCompPlugin&>(*p).dsp();
    const auto engineReadings = [&] { return readings(engine.meters()); };
    // Both asserts guard the check that follows: if the meters were still at zero before the load,
    // a reset that came too early could go unnoticed.
    ASSERT_GT(engineReadings()[0], 0.0f);
    ASSERT_GT(engineReadings()[4], 0.0f) << "the compressor should be reducing gain";
    ondrel::testhost::PluginPtr fresh(new OndrelCompPlugin(nullptr));
    ondrel::testfix::expectResetWaitsForTheNextBlock(*p, *fresh, loadedState(), engineReadings, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Comp, CompLoadHandOver, ::testing::Values(false, true), ondrel::testfix::entryPointName);

TEST(CompLoadDuringPlayback, LoadsOnTheUiThreadWhileBlocksRun)
{
    ondrel::testhost::PluginPtr p = playedCompressor();
    const Bytes first = loadedState();
    // Scrambling after taking the first state makes the two differ; the second is the playing
    // instance's own current state.
    scramble(*p, 13);
    ondrel::testfix::expectLoadsWhileBlocksRun(*p, first, saved(*p));
}

} // namespace loadhandover

} // namespace zdc::test
