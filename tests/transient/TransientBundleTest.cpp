// The transient shaper bundle loaded the way the host loads it: descriptor,
// parameter table, latency, channel handling, the "ZDTR" blob and its
// refusals, the factory rows typed from the documented table, and the
// preset rule that names the current values.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "TransientPresets.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace zdtr::test {
namespace {

using namespace ondrel::testfix;
using ondrel::zdp::ZdpDescriptor;
using ondrel::zdp::ZdpParamInfo;

class TransientBundle : public BundleTest {
protected:
    TransientBundle() : BundleTest(ondrel::testfix::bundlePath("OndrelTransient")) {}
};

TEST_F(TransientBundle, DescriptorNamesAnEffectWithSixParameters)
{
    ZdpDescriptor d;
    // The pattern makes bytes that the bundle does not write stand out; the loop below needs zeros
    // in the whole rest of the name field, not just one terminator.
    std::memset(&d, 0xAB, sizeof d);
    ASSERT_EQ(bundle_->queryDescriptors(&d, 1), 1);
    expectEffectDescriptor(d, "ondrel.transient", "Ondrel Transient", 6);
    for (size_t i = std::strlen(d.name); i < sizeof d.name; ++i)
        ASSERT_EQ(d.name[i], 0);
    ZdpDescriptor own;
    plugin->describe(own);
    // The descriptor from the bundle and the one from the instance must agree in every byte, not
    // only field by field.
    EXPECT_EQ(std::memcmp(&own, &d, sizeof d), 0);
}

TEST_F(TransientBundle, ParameterRowsHoldTheirRangesAndDefaults)
{
    struct Row {
        const char* name;
        const char* unit;
        float min, max, def;
        uint32_t flags;
    };
    // The position in this table is the parameter id, so a reordered row changes what saved blobs
    // and presets refer to.
    const Row rows[] = {{"Attack", "%", -100, 100, 0, 0}, {"Sustain", "%", -100, 100, 0, 0},
                        {"Speed", "ms", 5, 200, 40, 0},   {"Listen", "", 0, 1, 0, 1},
                        {"Mix", "%", 0, 100, 100, 0},     {"Output", "dB", -24, 24, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        ZdpParamInfo p;
        ASSERT_TRUE(plugin->paramInfo(i, p));
        EXPECT_EQ(p.id, uint32_t(i));
        EXPECT_STREQ(p.name, rows[i].name);
        EXPECT_STREQ(p.unit, rows[i].unit);
        EXPECT_EQ(p.minValue, rows[i].min);
        EXPECT_EQ(p.maxValue, rows[i].max);
        EXPECT_EQ(p.defaultValue, rows[i].def);
        EXPECT_EQ(p.flags, rows[i].flags);
        // No parameter has been set yet, so a new plug-in must already stand at the defaults it
        // announces.
        EXPECT_EQ(plugin->getParameter(uint32_t(i)), rows[i].def);
    }
    ZdpParamInfo p;
    EXPECT_FALSE(plugin->paramInfo(-1, p));
    EXPECT_FALSE(plugin->paramInfo(6, p));
    EXPECT_EQ(plugin->sidechainSourceChannel(), -1);
}

TEST_F(TransientBundle, LatencyIsTheLookaheadOfThePreparedRate)
{
    // The latency is unknown until prepare() has supplied a sample rate.
    EXPECT_EQ(plugin->latencySamples(), 0);
    plugin->prepare(48000.0, 512);
    // 72 samples at 48000 Hz are 1.5 ms. At 44100 Hz that comes to 66.15, which gives 66.
    EXPECT_EQ(plugin->latencySamples(), 72);
    plugin->prepare(44100.0, 512);
    EXPECT_EQ(plugin->latencySamples(), 66);
}

// At the defaults the shaper is the input delayed by 72 samples, so every
// output shows which input fed it: a mono input feeds both outputs, a
// missing left input or input array is silence, and only a call without an
// output array leaves the host's buffers alone.
TEST_F(TransientBundle, EveryGivenOutputIsWrittenWhateverInputIsMissing)
{
    plugin->prepare(48000.0, 256);
    std::vector<float> in(256);
    // Steps of 1/256 are exact in a float, so the delayed copy can be compared for equality.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(i) / 256.0f;
    const auto delayed = [&](bool heard, size_t i) { return heard && i >= 72 ? in[i - 72] : 0.0f; };
    struct Case {
        const char* name;
        bool array, left, right;
    };
    const Case cases[] = {
        {"mono", true, true, false},     {"no left", true, false, true}, {"no inputs", true, false, false},
        {"no array", false, true, true}, {"stereo", true, true, true},
    };
    for (const Case& c : cases) {
        // 5.0 lies outside the input's range, so an output sample left unwritten cannot pass for
        // signal or silence.
        std::vector<float> outL(256, 5.0f), outR(256, 5.0f);
        const float* ins[2] = {c.left ? in.data() : nullptr, c.right ? in.data() : nullptr};
        float* outs[2] = {outL.data(), outR.data()};
        // Clears the delay line; otherwise the last 72 input samples of the previous case would
        // open this one.
        plugin->reset();
        plugin->process(c.array ? ins : nullptr, outs, 256);
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(outL[i], delayed(c.array && c.left, i)) << c.name << " left " << i;
            // The right output falls back to the left input when the right one is missing, but the
            // left output has no such fallback and stays silent.
            ASSERT_EQ(outR[i], delayed(c.array && (c.right || c.left), i)) << c.name << " right " << i;
        }
    }

    std::vector<float> untouched(256, 5.0f);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {untouched.data(), untouched.data()};
    plugin->process(ins, nullptr, 256);
    plugin->process(ins, outs, 0);
    EXPECT_EQ(untouched, std::vector<float>(256, 5.0f));
}

TEST_F(TransientBundle, BlobIsSixtyFourBytesOfPairsInIdOrder)
{
    plugin->setParameter(kAttack, 55.0f);
    plugin->setParameter(kOutput, -1.5f);
    // Six pairs of a 4-byte id and a 4-byte float take 48 bytes, after a header of 16.
    expectSizeQuery(*plugin, 64);
    expectPairBlob(saved(*plugin), "ZDTR", {55, 0, 40, 0, 100, -1.5f});
}

TEST_F(TransientBundle, ForeignShortOrNewerBlobsAreRefusedAndChangeNothing)
{
    // 12 differs from both the default 0 and the -50 in the blobs, so a partial load and a reset
    // would each be noticed.
    plugin->setParameter(kSustain, 12.0f);
    const Bytes good = makeBlob("ZDTR", 1, 1, {{kSustain, -50.0f}});
    // The first blob is one byte short of the header. The tag is compared with its case, and the
    // last version would turn into -1 if it were read as signed, and so seem older than 1.
    const Bytes cases[] = {
        Bytes(good.begin(), good.begin() + 15),
        makeBlob("ZDPM", 1, 1, {{kSustain, -50.0f}}),
        makeBlob("zdtr", 1, 1, {{kSustain, -50.0f}}),
        makeBlob("ZDTR", 2, 1, {{kSustain, -50.0f}}),
        makeBlob("ZDTR", 0xFFFFFFFFu, 1, {{kSustain, -50.0f}}),
    };
    for (const Bytes& blob : cases) {
        EXPECT_FALSE(plugin->loadState(blob.data(), int(blob.size())));
        EXPECT_EQ(plugin->getParameter(kSustain), 12.0f);
    }
    EXPECT_FALSE(plugin->loadState(nullptr, 64));
    EXPECT_EQ(plugin->getParameter(kSustain), 12.0f);
}

// Pairs apply in order, clamped, skipping unknown ids; ids the blob lacks
// keep their values; a count beyond the bytes is cut to the whole pairs.
TEST_F(TransientBundle, PairsApplyClampedAndMissingIdsKeepTheirValues)
{
    plugin->setParameter(kMix, 70.0f);
    plugin->setParameter(kOutput, 3.0f);
    // Version 0 is accepted. The count claims 40 pairs where six follow.
    Bytes blob = makeBlob("ZDTR", 0, 40,
                          {{kSpeed, 1.0f},
                           {99, 5.0f},
                           {kListen, 0.7f},
                           {kAttack, 300.0f},
                           {kSustain, std::numeric_limits<float>::quiet_NaN()},
                           {kAttack, -20.0f}});
    // That makes 69 bytes: 53 after the header, which hold six whole pairs with 5 bytes left over
    // to be ignored.
    blob.resize(blob.size() + 5, 0); // a partial pair at the end
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(plugin->getParameter(kSpeed), 5.0f);
    EXPECT_EQ(plugin->getParameter(kListen), 0.7f);
    // 300 would be clamped to 100, but the later pair for the same id wins.
    EXPECT_EQ(plugin->getParameter(kAttack), -20.0f);
    // A NaN must never reach the parameter, which still reads its default of 0.
    EXPECT_EQ(plugin->getParameter(kSustain), 0.0f);
    EXPECT_EQ(plugin->getParameter(kMix), 70.0f);
    EXPECT_EQ(plugin->getParameter(kOutput), 3.0f);
    // Loading is not reported to the host as parameter changes.
    EXPECT_TRUE(host.changes.empty());

    // A bare header with no pairs is a valid state that changes nothing, unlike the refused blobs.
    const Bytes none = makeBlob("ZDTR", 1, 0, {});
    EXPECT_TRUE(plugin->loadState(none.data(), int(none.size())));
    EXPECT_EQ(plugin->getParameter(kMix), 70.0f);
}

TEST_F(TransientBundle, SavedStateLoadsIntoAFreshPluginUnchanged)
{
    // Each value differs from its parameter's default, so one that is lost on the way shows up in
    // the new plug-in.
    const float values[6] = {-55, 10, 25, 1, 65, -0.5f};
    for (uint32_t id = 0; id < 6; ++id)
        plugin->setParameter(id, values[id]);
    const Bytes b = saved(*plugin);
    auto other = create();
    ASSERT_TRUE(other->loadState(b.data(), int(b.size())));
    EXPECT_EQ(valuesOf(*other, 6), std::vector<float>(values, values + 6));
    EXPECT_EQ(saved(*other), b);
}

// The engine runs on through a load: a plug-in that loads its own state
// mid-stream sounds exactly like one that does not.
TEST_F(TransientBundle, LoadingDoesNotResetTheEngine)
{
    auto twin = create();
    for (auto* p : {plugin.get(), twin.get()}) {
        p->setParameter(kAttack, 60.0f);
        p->prepare(48000.0, 128);
    }
    std::vector<float> in(128), outA(128), outB(128);
    // The phase runs on from block to block. Block 3 jumps from 0.1 to 0.9, so the load that
    // follows it meets an engine still busy with a transient, where a reset would be heard in
    // block 4.
    const auto block = [&](int k) {
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = std::sin(0.05f * float(i + 128 * size_t(k))) * (k == 3 ? 0.9f : 0.1f);
        const float* ins[2] = {in.data(), in.data()};
        // Left and right get the same input and settings, so both outputs may share one buffer.
        float* a[2] = {outA.data(), outA.data()};
        float* b[2] = {outB.data(), outB.data()};
        plugin->process(ins, a, 128);
        twin->process(ins, b, 128);
    };
    for (int k = 0; k < 4; ++k)
        block(k);
    const Bytes state = saved(*plugin);
    ASSERT_TRUE(plugin->loadState(state.data(), int(state.size())));
    for (int k = 4; k < 8; ++k) {
        block(k);
        EXPECT_EQ(outA, outB) << k;
    }
}

// The factory rows as the product documents them: Attack, Sustain, Speed,
// Listen, Mix, Output.
struct PresetRow {
    const char* name;
    std::array<float, kParamCount> values;
};
// The position in this table is the index that matchingPreset() returns. "Init" repeats the
// parameter defaults.
const PresetRow kPresetRows[] = {
    {"Init", {0, 0, 40, 0, 100, 0}},
    {"Snare Crack", {55, -35, 30, 0, 100, 0}},
    {"Kick Beater", {45, -20, 45, 0, 100, -0.5f}},
    {"Tighten Room", {0, -60, 55, 0, 100, 0}},
    {"Open The Room", {0, 45, 70, 0, 100, -1.5f}},
    {"Click Only", {70, 0, 12, 0, 100, -1}},
    {"Loop Glue", {25, -15, 120, 0, 100, 0}},
    {"Pluck Definition", {50, 0, 18, 0, 100, -0.5f}},
    {"Soften Attack", {-55, 10, 25, 0, 65, 0}},
};

TEST(TransientPresets, TheTableHoldsTheDocumentedRowsInSelectorOrder)
{
    // Must hold before the loop, which indexes both tables by the same row.
    ASSERT_EQ(presetTable().size(), std::size(kPresetRows));
    for (size_t r = 0; r < std::size(kPresetRows); ++r) {
        EXPECT_STREQ(presetTable()[r].name, kPresetRows[r].name);
        for (uint32_t id = 0; id < kParamCount; ++id)
            EXPECT_EQ(presetTable()[r].values[id], kPresetRows[r].values[id]) << kPresetRows[r].name << ", id " << id;
    }
}

// Preset recognition: the first row whose six values all match.
TEST(TransientPresets, CurrentValuesNameTheFirstMatchingRowOrNone)
{
    // Since the first match wins, this also proves that no row lies within tolerance of an earlier
    // one.
    for (int r = 0; r < int(std::size(kPresetRows)); ++r)
        EXPECT_EQ(matchingPreset(kPresetRows[r].values), r) << kPresetRows[r].name;

    struct Case {
        uint32_t id;
        float value;
        int want;
    };
    // Output tolerance: 48 x 1e-4 dB; Listen matches by rounding.
    const Case cases[] = {
        {kOutput, 0.004f, 1},        {kOutput, 0.005f, -1}, {kListen, 0.4f, 1},
        {kListen, 0.7f, -1},         {kAttack, 55.019f, 1}, {kAttack, 55.03f, -1},
        {kSpeed, std::nanf(""), -1}, {kMix, 99.99f, 1},     {kMix, 99.98f, -1},
    };
    // The tolerance is a ten-thousandth of each range. Attack spans 200, so it may be off by 0.02:
    // 55.019 still matches and 55.03 does not. Listen at 0.4 rounds to 0 and matches, 0.7 rounds
    // to 1 and does not, and a NaN matches no row.
    for (const Case& c : cases) {
        auto v = kPresetRows[1].values; // "Snare Crack"
        // Only one value departs from row 1 at a time, so the result is either 1 or, as no other
        // row is close, -1.
        v[c.id] = c.value;
        EXPECT_EQ(matchingPreset(v), c.want) << c.id << " = " << c.value;
    }
}

} // namespace
} // namespace zdtr::test
