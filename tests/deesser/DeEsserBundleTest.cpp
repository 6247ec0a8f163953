// The de-esser bundle loaded the way the host loads it: descriptor and
// parameter table, the "ZDDE" state blob (layout, refusals, partial blobs, a
// load that keeps the audio running), what process feeds the analyser, a
// non-finite block leaving no trace, and the factory presets with the rule
// that recognises them.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "DeEsserPlugin.h"
#include "DeEsserPresets.h"
#include "DeEsserRig.h"
#include "NonFiniteChecks.h"
#include "PairListBlob.h"

#include <QWidget>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace zdde::test {
namespace {

using namespace ondrel::testfix;
using ondrel::zdp::ZdpParamInfo;

class DeEsserBundle : public BundleTest {
protected:
    DeEsserBundle() : BundleTest(ondrel::testfix::bundlePath("OndrelDeEsser")) {}
};

// Sets every parameter to a point of its range that is not its default.
void scramble(ondrel::zdp::IOndrelPlugin& p)
{
    const float values[kParamCount] = {9100, -41.5f, 11.25f, 3.5f, 222, 0, 1, -7.5f};
    for (uint32_t id = 0; id < kParamCount; ++id)
        p.setParameter(id, values[id]);
}

struct Row {
    const char* name;
    const char* unit;
    float min, max, def;
    bool stepped;
};
constexpr Row kRows[kParamCount] = {
    {"Frequency", "Hz", 2000, 12000, 7000, false},
    {"Threshold", "dB", -60, 0, -30, false},
    {"Range", "dB", 0, 24, 6, false},
    {"Attack", "ms", 0.1f, 20, 1, false},
    {"Release", "ms", 10, 500, 60, false},
    {"Mode", "", 0, 1, 1, true},
    {"Listen", "", 0, 1, 0, true},
    {"Output", "dB", -24, 24, 0, false},
};

TEST_F(DeEsserBundle, DescribesItselfAndItsEightParameters)
{
    ondrel::zdp::ZdpDescriptor d;
    std::memset(&d, 0xCD, sizeof d);
    plugin->describe(d);
    expectEffectDescriptor(d, "ondrel.deesser", "Ondrel De-Esser", kParamCount);
    for (int i = 0; i < kParamCount; ++i) {
        ZdpParamInfo info;
        ASSERT_TRUE(plugin->paramInfo(i, info));
        const Row& r = kRows[i];
        EXPECT_EQ(info.id, uint32_t(i));
        EXPECT_STREQ(info.name, r.name);
        EXPECT_STREQ(info.unit, r.unit);
        EXPECT_EQ(info.minValue, r.min) << r.name;
        EXPECT_EQ(info.maxValue, r.max) << r.name;
        EXPECT_EQ(info.defaultValue, r.def) << r.name;
        EXPECT_EQ(info.flags, r.stepped ? 1u : 0u) << r.name;
        EXPECT_EQ(plugin->getParameter(uint32_t(i)), r.def) << r.name;
    }
    ZdpParamInfo info;
    EXPECT_FALSE(plugin->paramInfo(kParamCount, info));
    EXPECT_EQ(plugin->latencySamples(), 0);
    EXPECT_EQ(plugin->sidechainSourceChannel(), -1);
}

TEST_F(DeEsserBundle, StateAnswersEightyBytesAndWritesOnlyWhenItFits)
{
    EXPECT_EQ(plugin->saveState(nullptr, 0), 80);
    Bytes small(79, 0xAB);
    EXPECT_EQ(plugin->saveState(small.data(), 79), 80);
    EXPECT_EQ(small, Bytes(79, 0xAB));

    scramble(*plugin);
    Bytes b(96, 0xEE);
    ASSERT_EQ(plugin->saveState(b.data(), 96), 80);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "ZDDE");
    EXPECT_EQ(getLe(b, 4), 1u);
    EXPECT_EQ(getLe(b, 8), 8u);
    EXPECT_EQ(getLe(b, 12), 0u);
    for (uint32_t id = 0; id < kParamCount; ++id) {
        EXPECT_EQ(getLe(b, 16 + 8 * id), id);
        EXPECT_EQ(getLe(b, 20 + 8 * id), bitsOf(plugin->getParameter(id))) << id;
    }
    EXPECT_EQ(Bytes(b.begin() + 80, b.end()), Bytes(16, 0xEE));

    auto other = create();
    ASSERT_TRUE(other->loadState(b.data(), 80));
    EXPECT_EQ(valuesOf(*other, kParamCount), valuesOf(*plugin, kParamCount));
}

Bytes fullBlob(uint32_t version = 1, const char* magic = "ZDDE")
{
    std::vector<Pair> pairs;
    for (uint32_t id = 0; id < kParamCount; ++id)
        pairs.push_back({id, kRows[id].min});
    return makeBlob(magic, version, kParamCount, pairs);
}

TEST_F(DeEsserBundle, RefusedBlobsChangeNothing)
{
    struct Refusal {
        const char* name;
        Bytes bytes;
        bool nullData;
        std::optional<int> size;
    };
    const Refusal cases[] = {
        {"null data", fullBlob(), true, {}},
        {"15 bytes", fullBlob(), false, 15},
        {"gate magic", fullBlob(1, "QGAT"), false, {}},
        {"lower-case magic", fullBlob(1, "zdde"), false, {}},
        {"version 2", fullBlob(2), false, {}},
        {"negative size", fullBlob(), false, -80},
    };
    scramble(*plugin);
    const Bytes before = saved(*plugin);
    for (const Refusal& c : cases) {
        EXPECT_FALSE(plugin->loadState(c.nullData ? nullptr : c.bytes.data(), c.size.value_or(int(c.bytes.size()))))
            << c.name;
        EXPECT_EQ(saved(*plugin), before) << c.name;
    }
    const Bytes version0 = fullBlob(0);
    EXPECT_TRUE(plugin->loadState(version0.data(), int(version0.size())));
    EXPECT_EQ(plugin->getParameter(kFrequency), 2000.0f);
}

TEST_F(DeEsserBundle, PartialBlobsApplyWholePairsAndLeaveTheRest)
{
    scramble(*plugin);
    const std::vector<float> before = valuesOf(*plugin, kParamCount);

    // Count 8 but three whole pairs and half of a fourth.
    Bytes truncated = makeBlob("ZDDE", 1, 8, {{0, 3000}, {1, -12}, {2, 1}, {3, 2}});
    truncated.erase(truncated.end() - 4, truncated.end());
    ASSERT_TRUE(plugin->loadState(truncated.data(), int(truncated.size())));
    std::vector<float> expected = before;
    expected[0] = 3000;
    expected[1] = -12;
    expected[2] = 1;
    EXPECT_EQ(valuesOf(*plugin, kParamCount), expected);

    // More pairs than ids: unknown ids are skipped, a repeated id ends with
    // its last value, a value past the range is stored at its end.
    const Bytes extra = makeBlob("ZDDE", 1, 12, {{99, 5}, {4, 100}, {4, 900}, {7, -50}, {8, 1}});
    ASSERT_TRUE(plugin->loadState(extra.data(), int(extra.size())));
    expected[4] = 500;
    expected[7] = -24;
    EXPECT_EQ(valuesOf(*plugin, kParamCount), expected);

    // Count 0 applies nothing and still succeeds.
    const Bytes empty = makeBlob("ZDDE", 1, 0, {});
    ASSERT_TRUE(plugin->loadState(empty.data(), int(empty.size())));
    EXPECT_EQ(valuesOf(*plugin, kParamCount), expected);
}

// A load keeps the filters and the gain glide running: two plug-ins fed the
// same sibilance stay sample-identical when one of them loads its own state
// mid-stream, and a load that switches to wideband starts from the reduced
// gain instead of jumping back to unity.
TEST_F(DeEsserBundle, LoadingKeepsTheRunningState)
{
    auto twin = create();
    for (auto* p : {plugin.get(), twin.get()}) {
        p->setParameter(kThreshold, -40);
        p->prepare(kRate, 512);
    }
    const Signal tone = sine(0.5, 7000, 512);
    const float* in[2] = {tone.data(), tone.data()};
    Signal a(512), b(512), c(512), d(512);
    float* outA[2] = {a.data(), b.data()};
    float* outB[2] = {c.data(), d.data()};
    for (int block = 0; block < 20; ++block) {
        if (block == 10) {
            const Bytes own = saved(*plugin);
            ASSERT_TRUE(plugin->loadState(own.data(), int(own.size())));
        }
        plugin->process(in, outA, 512);
        twin->process(in, outB, 512);
        ASSERT_EQ(a, c) << "block " << block;
    }

    Bytes wideband = saved(*plugin);
    ondrel::zdp::blob::putF32(wideband.data() + 20 + 8 * kMode, 0.0f);
    ASSERT_TRUE(plugin->loadState(wideband.data(), int(wideband.size())));
    plugin->process(in, outA, 512);
    // The floor of Range 6 dB holds from the first sample on.
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(a[size_t(i)], tone[size_t(i)] * 0.5011872f, 1e-4) << i;
}

// With an editor attached the analyser hears the mono sum, or the left input
// of a mono host; a tone at a bin centre reads amplitude x 0.5 x 2047.5 /
// 2048 (Hann).
TEST_F(DeEsserBundle, ProcessFeedsTheAnalyserWithTheMonoSum)
{
    constexpr double kBinHz = 96 * 48000.0 / 4096;
    const Signal tone = sine(0.5, kBinHz, 4096);
    const Signal silence(4096, 0.0f);
    struct Case {
        const char* name;
        const float* right;
        double amplitude;
    };
    const Case cases[] = {{"left only", silence.data(), 0.25}, {"both", tone.data(), 0.5}, {"mono host", nullptr, 0.5}};
    for (const Case& c : cases) {
        auto p = ondrel::testhost::PluginPtr(new DeEsserPlugin(&host));
        p->prepare(48000, 4096);
        ASSERT_NE(p->createEditor(nullptr), nullptr);
        Signal outL(4096), outR(4096, 7.0f);
        const float* in[2] = {tone.data(), c.right};
        float* out[2] = {outL.data(), outR.data()};
        p->process(in, out, 4096);
        auto* analyser = static_cast<DeEsserPlugin&>(*p).analyser();
        analyser->analyse(0.0f);
        EXPECT_NEAR(analyser->spectrum()[96], c.amplitude * 0.5 * 2047.5 / 2048, 1e-4) << c.name;
        if (!c.right) {
            EXPECT_EQ(outR, outL) << "a mono host's right output carries the left result";
        }
    }
}

// The detector's and the splitter's sections and the band power would each
// keep a non-finite sample for good; in split mode, with the detector at
// work on a low threshold, a bad block reads as silence and leaves no trace.
TEST_F(DeEsserBundle, ANonFiniteBlockLeavesNoTrace)
{
    for (const ondrel::testfix::NonFiniteCase& c : ondrel::testfix::nonFiniteCases()) {
        auto spoiled = create();
        auto silenced = create();
        for (auto* p : {spoiled.get(), silenced.get()}) {
            setAll(*p, {{kMode, 1.0f}, {kThreshold, -50.0f}, {kFrequency, 4000.0f}});
            p->prepare(48000.0, 256);
        }
        ondrel::testfix::expectForgetsNonFinite(*spoiled, *silenced, c);
    }
}

// The analyser hears the block the engine hears: a non-finite sample as
// silence, so the plot's spectrum stays finite.
TEST_F(DeEsserBundle, TheAnalyserHearsNonFiniteSamplesAsSilence)
{
    auto p = ondrel::testhost::PluginPtr(new DeEsserPlugin(&host));
    p->prepare(48000, 4096);
    ASSERT_NE(p->createEditor(nullptr), nullptr);
    Signal in = sine(0.5, 1000.0, 4096), outL(4096), outR(4096);
    in[7] = std::numeric_limits<float>::quiet_NaN();
    in[8] = -std::numeric_limits<float>::infinity();
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    p->process(ins, outs, 4096);
    auto* analyser = static_cast<DeEsserPlugin&>(*p).analyser();
    analyser->analyse(0.0f);
    for (float m : analyser->spectrum())
        ASSERT_TRUE(std::isfinite(m));
}

// Nobody sees the analyser without an editor: nothing goes in until one is
// attached, and nothing more once it has closed.
TEST_F(DeEsserBundle, TheAnalyserIsFedOnlyWhileAnEditorIsAttached)
{
    constexpr double kBinHz = 96 * 48000.0 / 4096;
    const Signal tone = sine(0.5, kBinHz, 4096), silence(4096, 0.0f);
    Signal outL(4096), outR(4096);
    const float* toneIn[2] = {tone.data(), tone.data()};
    const float* quietIn[2] = {silence.data(), silence.data()};
    float* out[2] = {outL.data(), outR.data()};
    auto p = ondrel::testhost::PluginPtr(new DeEsserPlugin(&host));
    p->prepare(48000, 4096);
    auto* analyser = static_cast<DeEsserPlugin&>(*p).analyser();
    const auto reading = [&] {
        analyser->analyse(0.0f);
        return analyser->spectrum()[96];
    };
    const double expected = 0.5 * 0.5 * 2047.5 / 2048;

    p->process(toneIn, out, 4096);
    EXPECT_EQ(reading(), 0.0f) << "no editor";
    QWidget* editor = p->createEditor(nullptr);
    ASSERT_NE(editor, nullptr);
    p->process(toneIn, out, 4096);
    EXPECT_NEAR(reading(), expected, 1e-4) << "editor attached";
    p->editorClosed();
    delete editor;
    p->process(quietIn, out, 4096);
    EXPECT_NEAR(reading(), expected, 1e-4) << "editor closed: the silence never went in";
}

TEST_F(DeEsserBundle, AnalyserRunsAtThePreparedRate)
{
    for (const auto& [asked, expected] : {std::pair{96000.0, 96000.0}, std::pair{0.0, 48000.0}}) {
        auto p = ondrel::testhost::PluginPtr(new DeEsserPlugin(&host));
        p->prepare(asked, 256);
        EXPECT_EQ(static_cast<DeEsserPlugin&>(*p).analyser()->rate(), expected) << asked;
    }
}

// The factory presets, typed from the product's table: name and every value.
struct PresetRow {
    const char* name;
    float values[kParamCount];
};
constexpr PresetRow kExpectedPresets[] = {
    {"Init", {7000, -30, 6, 1, 60, 1, 0, 0}},
    {"Bright Vocal", {8600, -33, 8, 0.8f, 45, 1, 0, 0}},
    {"Deep Vocal", {5800, -28, 6, 1.2f, 75, 1, 0, 0}},
    {"Sh and Ch", {3900, -27, 7, 2, 95, 1, 0, 0}},
    {"Gentle Polish", {7000, -25, 3, 1.5f, 80, 1, 0, 0}},
    {"Hard Tame", {7000, -37, 14, 0.5f, 45, 1, 0, 0}},
    {"Overheads", {6500, -30, 5, 2, 130, 0, 0, 0}},
    {"Mix Bus Harshness", {4400, -24, 4, 3, 160, 1, 0, 0}},
    {"Find the Sibilance", {7000, -30, 0, 1, 60, 1, 1, 12}},
};

class DeEsserPresets : public ::testing::Test {
protected:
    DeEsserPlugin& de() { return static_cast<DeEsserPlugin&>(*plugin); }
    ondrel::testhost::TestHost host;
    ondrel::testhost::PluginPtr plugin{new DeEsserPlugin(&host)};
};

TEST_F(DeEsserPresets, EveryRowSetsAllEightValuesAndTheHostHearsEach)
{
    ASSERT_EQ(presetTable().size(), std::size(kExpectedPresets));
    for (size_t r = 0; r < std::size(kExpectedPresets); ++r) {
        const PresetRow& row = kExpectedPresets[r];
        EXPECT_STREQ(presetTable()[r].name, row.name);
        scramble(*plugin);
        host.changes.clear();
        ASSERT_TRUE(de().applyPreset(int(r))) << row.name;
        ASSERT_EQ(host.changes.size(), size_t(kParamCount)) << row.name;
        for (uint32_t id = 0; id < kParamCount; ++id) {
            EXPECT_EQ(plugin->getParameter(id), row.values[id]) << row.name << " id " << id;
            EXPECT_EQ(host.changes[id].id, id);
            EXPECT_EQ(host.changes[id].value, row.values[id]);
        }
        EXPECT_EQ(
            matchingPreset(std::span<const float, kParamCount>(valuesOf(*plugin, kParamCount).data(), kParamCount)),
            int(r))
            << row.name;
    }
    // "Init" is the table's defaults.
    for (uint32_t id = 0; id < kParamCount; ++id)
        EXPECT_EQ(kExpectedPresets[0].values[id], kRows[id].def);
}

TEST_F(DeEsserPresets, RowsOutsideTheTableSendNothing)
{
    scramble(*plugin);
    const std::vector<float> before = valuesOf(*plugin, kParamCount);
    for (int row : {-1, 9, 1000}) {
        EXPECT_FALSE(de().applyPreset(row)) << row;
        EXPECT_TRUE(host.changes.empty()) << row;
        EXPECT_EQ(valuesOf(*plugin, kParamCount), before);
    }
}

// Tolerance for a continuous value v: (max - min) x 1e-4 + |v| x 1e-5.
TEST(DeEsserPresetMatch, ValuesWithinTheToleranceStillNameThePreset)
{
    struct Case {
        const char* name;
        uint32_t id;
        float value;
        int expected; // row the values then match
    };
    const float hardTame[kParamCount] = {7000, -37, 14, 0.5f, 45, 1, 0, 0};
    const Case cases[] = {
        {"exact", kThreshold, -37.0f, 5},
        {"threshold 0.001 dB off", kThreshold, -37.001f, 5},
        {"threshold 0.1 dB off", kThreshold, -37.1f, -1},
        {"frequency 1.0 Hz off", kFrequency, 7001.0f, 5}, // 10000 x 1e-4 + 7000 x 1e-5 = 1.07
        {"frequency 1.2 Hz off", kFrequency, 7001.2f, -1},
        {"mode 0.6 rounds to split", kMode, 0.6f, 5},
        {"mode 0.4 rounds to wideband", kMode, 0.4f, -1},
        {"not finite", kRange, NAN, -1},
    };
    for (const Case& c : cases) {
        float current[kParamCount];
        std::copy(std::begin(hardTame), std::end(hardTame), current);
        current[c.id] = c.value;
        EXPECT_EQ(matchingPreset(current), c.expected) << c.name;
    }
}

} // namespace
} // namespace zdde::test
