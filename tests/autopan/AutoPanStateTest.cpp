// The auto-pan's "ZDAP" state and descriptor through the real bundle, the way
// the host loads it, and its presets against their published values.
#include "AutoPanParams.h"
#include "AutoPanPlugin.h"
#include "AutoPanPresets.h"
#include "BuiltPaths.h"
#include "BundleFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace zdap::test {
namespace {

using ondrel::testfix::bitsOf;
using ondrel::testfix::Bytes;
using ondrel::testfix::getLe;
using ondrel::testfix::makeBlob;
using ondrel::testfix::Pair;
using ondrel::testfix::saved;
using ondrel::testfix::valuesOf;

// Checks the plug-in's descriptor, saved state and presets by their exact values. The state tests
// load the built bundle through the fixture and write, save or load through the host interface,
// then compare every parameter value before and after. The preset tests build the plug-in directly
// on a test host, so they can also read the changes it reports. Parameter ids tie it together:
// they index the parameter table, the pairs of the blob and each preset row, with the 16 steps at
// ids 15 to 30.
class AutoPanState : public ondrel::testfix::BundleTest {
protected:
    AutoPanState() : BundleTest(ondrel::testfix::bundlePath("OndrelAutoPan")) {}
    bool load(const Bytes& b) { return plugin->loadState(b.data(), int(b.size())); }
};

TEST_F(AutoPanState, DescriptorAndTable)
{
    ondrel::zdp::ZdpDescriptor d;
    // Fills the struct with a non-zero pattern first, so a field that describe() left unwritten
    // would show up below, above all the reserved field and the last byte checked in id.
    std::memset(&d, 0x5A, sizeof d);
    plugin->describe(d);
    EXPECT_STREQ(d.id, "ondrel.autopan");
    EXPECT_STREQ(d.name, "Ondrel Auto Pan");
    EXPECT_STREQ(d.vendor, "Ondrel");
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(d.version, 100);
    EXPECT_EQ(d.paramCount, 31);
    EXPECT_EQ(d.reserved, 0);
    EXPECT_EQ(d.id[63], 0);

    // The steps are sampled at both ends of their range, since their defaults alternate between
    // 100 and 0. Flag 1 marks the parameters that take whole numbers, such as Mode and Wave.
    struct Row {
        uint32_t id;
        const char* name;
        const char* unit;
        float lo, hi, def;
        uint32_t flags;
    } const kRows[] = {
        {0, "Mode", "", 0, 1, 0, 1},
        {1, "Depth", "%", 0, 100, 60, 0},
        {2, "Follow Tempo", "", 0, 1, 1, 1},
        {3, "Division", "", 0, 21, 12, 1},
        {4, "Rate", "Hz", 0.01f, 60, 1, 0},
        {5, "Wave", "", 0, 8, 0, 1},
        {6, "Shape", "%", -100, 100, 0, 0},
        {7, "Skew", "%", -100, 100, 0, 0},
        {8, "Stereo Phase", "deg", 0, 360, 180, 0},
        {9, "Start", "deg", 0, 360, 0, 0},
        {10, "Spin", "%", 0, 50, 0, 0},
        {11, "Invert", "", 0, 1, 0, 1},
        {12, "Smooth", "ms", 0, 50, 1, 0},
        {13, "Pan Law", "", 0, 3, 0, 1},
        {14, "Output", "dB", -24, 12, 0, 0},
        {15, "Step 1", "%", 0, 100, 100, 0},
        {16, "Step 2", "%", 0, 100, 0, 0},
        {29, "Step 15", "%", 0, 100, 100, 0},
        {30, "Step 16", "%", 0, 100, 0, 0},
    };
    for (const Row& r : kRows) {
        ondrel::zdp::ZdpParamInfo info{};
        // Asks by index and then compares the id, which pins index and id as equal. It asserts
        // because the checks after it read info.
        ASSERT_TRUE(plugin->paramInfo(int(r.id), info));
        EXPECT_EQ(info.id, r.id);
        EXPECT_STREQ(info.name, r.name);
        EXPECT_STREQ(info.unit, r.unit);
        EXPECT_FLOAT_EQ(info.minValue, r.lo) << r.name;
        EXPECT_FLOAT_EQ(info.maxValue, r.hi) << r.name;
        EXPECT_FLOAT_EQ(info.defaultValue, r.def) << r.name;
        EXPECT_EQ(info.flags, r.flags) << r.name;
        EXPECT_FLOAT_EQ(plugin->getParameter(r.id), r.def) << r.name;
    }
    ondrel::zdp::ZdpParamInfo untouched{};
    // With 31 parameters the last index is 30, so this is the first one past the end.
    EXPECT_FALSE(plugin->paramInfo(31, untouched));
    EXPECT_FALSE(plugin->paramInfo(-1, untouched));
}

// The size is a 16-byte header plus 31 pairs of 8 bytes: 16 + 248 = 264.
TEST_F(AutoPanState, TheBlobHolds31PairsIn264Bytes)
{
    // A null buffer of size 0 asks for the size needed; a host can call this first and allocate
    // from the answer.
    EXPECT_EQ(plugin->saveState(nullptr, 0), 264);
    // Moves one value off its default, so the pairs are shown to carry live values and not just
    // the table's defaults.
    plugin->setParameter(kRate, 7.25f);
    Bytes small(263, 0xEE);
    // One byte short: the call still answers the full size and must write nothing, not even the
    // header.
    EXPECT_EQ(plugin->saveState(small.data(), 263), 264);
    EXPECT_EQ(small, Bytes(263, 0xEE)) << "a short buffer stays untouched";
    const Bytes b = saved(*plugin);
    ASSERT_EQ(b.size(), 264u);
    EXPECT_EQ(std::memcmp(b.data(), "ZDAP", 4), 0);
    // The header's little-endian words are the version at 4, the pair count at 8 and a zero at 12.
    EXPECT_EQ(getLe(b, 4), 1u);
    EXPECT_EQ(getLe(b, 8), 31u);
    EXPECT_EQ(getLe(b, 12), 0u);
    for (uint32_t id = 0; id < 31; ++id) {
        // Each pair is an id and then the value's float bits. Rate, id 4, has its id at 16 + 32 =
        // 48 and the bits of 7.25 at 52.
        EXPECT_EQ(getLe(b, 16 + 8 * id), id);
        EXPECT_EQ(getLe(b, 20 + 8 * id), bitsOf(plugin->getParameter(id)));
    }
}

TEST_F(AutoPanState, RoundTripIntoAFreshPlugin)
{
    // The values lie within their ranges, and those with flag 1 are whole, so clamping and
    // rounding leave them alone. The 15 settings before the steps all differ from their defaults,
    // so one lost on the way would show.
    const float kValues[31] = {1,  33.5f, 0,  7,   2.75f, 5,  -40, 25, 90,  45, 12.5f, 1,  3,  2,   -4.5f, 0,
                               25, 50,    75, 100, 0,     25, 50,  75, 100, 0,  25,    50, 75, 100, 0};
    for (uint32_t id = 0; id < 31; ++id)
        plugin->setParameter(id, kValues[id]);
    const Bytes b = saved(*plugin);
    auto fresh = create();
    ASSERT_TRUE(fresh->loadState(b.data(), int(b.size())));
    EXPECT_EQ(valuesOf(*fresh, 31), std::vector<float>(std::begin(kValues), std::end(kValues)));
}

TEST_F(AutoPanState, LoadRulesForShortForeignAndOddBlobs)
{
    const auto before = valuesOf(*plugin, 31);
    struct Case {
        const char* name;
        Bytes blob;
        bool loads;
    };
    // The header announces two pairs but only one and a half follow. Loading must keep the whole
    // pair and drop the rest.
    Bytes partial = makeBlob("ZDAP", 1, 2, {{kDepth, 20}});
    partial.insert(partial.end(), {1, 0, 0, 0}); // half a pair
    // 15 bytes is one less than the header. The other two are well formed apart from the magic or
    // the version, so each refusal has a single cause.
    const Case kRefused[] = {
        {"short", Bytes(15, 0), false},
        {"foreign magic", makeBlob("ZDFL", 1, 1, {{kDepth, 20}}), false},
        {"newer version", makeBlob("ZDAP", 2, 1, {{kDepth, 20}}), false},
    };
    for (const Case& c : kRefused) {
        EXPECT_FALSE(load(c.blob)) << c.name;
        EXPECT_EQ(valuesOf(*plugin, 31), before) << c.name;
    }
    EXPECT_FALSE(plugin->loadState(nullptr, 264));

    EXPECT_TRUE(load(makeBlob("ZDAP", 1, 0, {})));
    EXPECT_EQ(valuesOf(*plugin, 31), before) << "an empty blob changes nothing";
    // Read as a signed 32-bit number this count is -1. The load succeeds, yet the Depth pair
    // behind it is not applied, so Depth keeps its default of 60.
    EXPECT_TRUE(load(makeBlob("ZDAP", 1, 0xFFFFFFFFu, {{kDepth, 20}})));
    EXPECT_EQ(plugin->getParameter(kDepth), 60.0f) << "a negative count carries no pairs";

    EXPECT_TRUE(load(partial));
    EXPECT_EQ(plugin->getParameter(kDepth), 20.0f);
    // Version 0 loads too, and the unknown id 999 is skipped without failing the load.
    EXPECT_TRUE(load(
        makeBlob("ZDAP", 0, 4,
                 {{kDivision, 30.0f}, {kWave, 2.6f}, {999, 5}, {kShape, std::numeric_limits<float>::quiet_NaN()}})));
    EXPECT_EQ(plugin->getParameter(kDivision), 21.0f) << "clamped";
    EXPECT_EQ(plugin->getParameter(kWave), 3.0f) << "rounded";
    EXPECT_EQ(plugin->getParameter(kShape), 0.0f) << "a NaN is ignored";
}

TEST_F(AutoPanState, LoadingKeepsTheRunningWave)
{
    // Two plug-ins render alike; one loads its own state between blocks. A
    // load that restarted the wave or the smoothing would change its output.
    auto other = create();
    std::vector<float> in(256, 1.0f), a(256), b(256);
    const float* ins[2] = {in.data(), in.data()};
    float* outA[2] = {a.data(), nullptr};
    float* outB[2] = {b.data(), nullptr};
    // At 20 Hz and 48 kHz a cycle lasts 2400 samples, so the 256-sample first block leaves both
    // waves part-way through one, where a restart would be heard.
    for (auto* p : {plugin.get(), other.get()}) {
        p->setParameter(kFollowTempo, 0);
        p->setParameter(kRate, 20);
        p->prepare(48000, 256);
    }
    plugin->process(ins, outA, 256);
    other->process(ins, outB, 256);
    ASSERT_TRUE(load(saved(*plugin)));
    plugin->process(ins, outA, 256);
    other->process(ins, outB, 256);
    // The second blocks have overwritten the first, so this compares only what was rendered after
    // the load, sample for sample.
    EXPECT_EQ(a, b);
}

// ---- presets

struct PresetCase {
    int row;
    const char* name;
    float mode, depth, follow, division, rate, wave, shape, phase, smooth;
};

const PresetCase kPresets[] = {
    {0, "Init", 0, 60, 1, 12, 1, 0, 0, 180, 1},
    {1, "Slow Swirl", 0, 70, 1, 6, 1, 0, 0, 180, 1},
    {2, "Eighth Bounce", 0, 85, 1, 15, 1, 4, 0, 180, 6},
    {3, "Wide Drift", 0, 45, 0, 12, 0.12f, 7, 0, 180, 1},
    {4, "Classic Tremolo", 1, 55, 1, 15, 1, 0, 0, 0, 1},
    {5, "Helicopter", 1, 100, 1, 17, 1, 4, 0, 0, 2},
    {6, "Stereo Shimmer", 1, 60, 1, 17, 1, 1, 0, 90, 1},
    {7, "Sixteenth Gate", 1, 100, 1, 6, 1, 8, 0, 0, 3},
    {8, "Duck on the Beat", 1, 80, 1, 12, 1, 2, 30, 0, 2},
};

TEST(AutoPanPresets, EveryRowHoldsItsPublishedValues)
{
    ASSERT_EQ(presetTable().size(), 9u);
    const float gate[16] = {100, 0, 100, 100, 0, 100, 0, 100, 100, 0, 100, 0, 100, 100, 0, 0};
    for (const PresetCase& c : kPresets) {
        const auto& row = presetTable()[size_t(c.row)];
        EXPECT_STREQ(row.name, c.name);
        // Puts the case's fields in id order. The zeros are Skew, Start, Spin, Invert, Pan Law and
        // Output, which no preset changes.
        const float want[15] = {c.mode,  c.depth, c.follow, c.division, c.rate,   c.wave, c.shape, 0,
                                c.phase, 0,       0,        0,          c.smooth, 0,      0};
        for (int id = 0; id < 15; ++id)
            EXPECT_EQ(row.values[id], want[id]) << c.name << " id " << id;
        for (int i = 0; i < 16; ++i) {
            // Only Sixteenth Gate, row 7, has its own pattern; the other rows hold the default
            // one, full on odd steps and empty on even ones.
            const float step = c.row == 7 ? gate[i] : (i % 2 == 0 ? 100.0f : 0.0f);
            EXPECT_EQ(row.values[15 + i], step) << c.name << " step " << i + 1;
        }
    }
}

TEST(AutoPanPresets, ApplyReportsEveryIdInOrderAndMatches)
{
    ondrel::testhost::TestHost host;
    auto* plugin = new AutoPanPlugin(&host);
    EXPECT_EQ(plugin->matchingPreset(), 0) << "the defaults are Init";
    EXPECT_TRUE(plugin->applyPreset(7));
    // Must hold before the loop indexes the changes: applying a preset reports each parameter
    // once.
    ASSERT_EQ(host.changes.size(), 31u);
    for (uint32_t id = 0; id < 31; ++id) {
        EXPECT_EQ(host.changes[id].id, id);
        EXPECT_EQ(host.changes[id].value, presetTable()[7].values[id]);
    }
    // Step 4 is 100 in the gate pattern but 0 in the default one, so this tells the two apart.
    EXPECT_EQ(plugin->getParameter(kStep1 + 3), 100.0f);
    EXPECT_EQ(plugin->getParameter(kStep1 + 15), 0.0f);
    EXPECT_EQ(plugin->matchingPreset(), 7);
    // 0.005 away from the preset's 100 still matches, while 99.9, which is 0.1 away, does not.
    plugin->setParameter(kDepth, 99.995f); // inside the match tolerance
    EXPECT_EQ(plugin->matchingPreset(), 7);
    plugin->setParameter(kDepth, 99.9f);
    EXPECT_EQ(plugin->matchingPreset(), -1);
    // Drops the changes recorded so far, so the empty list below shows that the refused rows
    // reported nothing.
    host.changes.clear();
    EXPECT_FALSE(plugin->applyPreset(9));
    EXPECT_FALSE(plugin->applyPreset(-1));
    EXPECT_TRUE(host.changes.empty());
    plugin->destroy();
}

} // namespace
} // namespace zdap::test
