// The limiter through its real bundle, the way the host drives it: the
// descriptor and table, the "QTML" blob (layout, refusals, partial reads, no
// reset on load), parameter storage rules, the sidechain channel and the
// latency a host reads after prepare.
#include "BuiltPaths.h"
#include "BundleFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace zdl::test {
namespace {

using namespace ondrel::testfix;
using ondrel::zdp::ZdpDescriptor;
using ondrel::zdp::ZdpParamInfo;

class LimiterBundle : public BundleTest {
protected:
    LimiterBundle() : BundleTest(ondrel::testfix::bundlePath("OndrelLimiter")) {}

    // Runs `frames` of a steady stereo signal; answers the left output.
    std::vector<float> render(ondrel::zdp::IOndrelPlugin& p, float level, int frames)
    {
        const auto n = static_cast<size_t>(frames);
        std::vector<float> in(n, level), l(n), r(n);
        const float* src[2] = {in.data(), in.data()};
        float* dst[2] = {l.data(), r.data()};
        p.process(src, dst, frames);
        return l;
    }
};

struct Row {
    const char* name;
    const char* unit;
    float min, max, def;
    uint32_t flags;
};

const Row kRows[] = {
    {"Input", "dB", -24, 24, 0, 0},     {"Threshold", "dB", -40, 0, -6, 0}, {"Ceiling", "dB", -24, 0, -0.3f, 0},
    {"Release", "ms", 1, 1000, 120, 0}, {"Lookahead", "ms", 1, 5, 2, 0},    {"Sidechain", "", -1, 127, -1, 1},
    {"Key HPF", "Hz", 20, 500, 20, 0},  {"Auto Release", "", 0, 1, 1, 1},   {"Output", "dB", -24, 24, 0, 0},
    {"Style", "", 0, 1, 0, 1},
};

TEST_F(LimiterBundle, DescriptorAndTable)
{
    ZdpDescriptor d;
    ASSERT_EQ(bundle_->queryDescriptors(&d, 1), 1);
    expectEffectDescriptor(d, "ondrel.limiter", "Ondrel Limiter", 10);
    ZdpDescriptor fromPlugin;
    plugin->describe(fromPlugin);
    EXPECT_EQ(std::memcmp(&d, &fromPlugin, sizeof d), 0);

    for (int i = 0; i < 10; ++i) {
        ZdpParamInfo info;
        ASSERT_TRUE(plugin->paramInfo(i, info));
        EXPECT_EQ(info.id, uint32_t(i));
        EXPECT_STREQ(info.name, kRows[i].name);
        EXPECT_STREQ(info.unit, kRows[i].unit);
        EXPECT_EQ(info.minValue, kRows[i].min) << i;
        EXPECT_EQ(info.maxValue, kRows[i].max) << i;
        EXPECT_EQ(info.defaultValue, kRows[i].def) << i;
        EXPECT_EQ(info.flags, kRows[i].flags) << i;
        EXPECT_EQ(plugin->getParameter(uint32_t(i)), kRows[i].def) << i;
    }
    ZdpParamInfo info;
    EXPECT_FALSE(plugin->paramInfo(10, info));
    EXPECT_FALSE(plugin->paramInfo(-1, info));
}

struct StoreCase {
    uint32_t id;
    float given, stored;
};

// Sidechain rounds halves away from zero, switches are on from 0.5, values
// clamp to the row; unknown ids and non-finite values change nothing.
TEST_F(LimiterBundle, StoresRoundedClampedValues)
{
    const StoreCase cases[] = {
        {5, 3.5f, 4},   {5, 2.5f, 3}, {5, -7, -1},  {5, 200, 127}, {5, -1.5f, -1}, {7, 0.49f, 0},
        {7, 0.5f, 1},   {9, 0.7f, 1}, {9, 0.2f, 0}, {0, 30, 24},   {1, -50, -40},  {4, 0.5f, 1},
        {6, 1000, 500}, {2, 0.5f, 0}, {3, 0.1f, 1}, {8, -30, -24}, {7, 0.7f, 1},
    };
    for (const StoreCase& c : cases) {
        plugin->setParameter(c.id, c.given);
        EXPECT_EQ(plugin->getParameter(c.id), c.stored) << c.id << " <- " << c.given;
    }
    const std::vector<float> before = valuesOf(*plugin, 10);
    plugin->setParameter(12, 1);
    plugin->setParameter(1, std::nanf(""));
    plugin->setParameter(5, INFINITY);
    EXPECT_EQ(valuesOf(*plugin, 10), before);
    EXPECT_EQ(plugin->getParameter(12), 0.0f);
}

TEST_F(LimiterBundle, SidechainChannelIsTheRoundedParameter)
{
    EXPECT_EQ(plugin->sidechainSourceChannel(), -1);
    plugin->setParameter(5, 2.5f);
    EXPECT_EQ(plugin->sidechainSourceChannel(), 3);
    plugin->setParameter(5, -7);
    EXPECT_EQ(plugin->sidechainSourceChannel(), -1);
    plugin->setParameter(5, 126.6f);
    EXPECT_EQ(plugin->sidechainSourceChannel(), 127);
}

// A host that asks for the latency after prepare, before any block, gets the
// delay the first block applies.
TEST_F(LimiterBundle, LatencyIsKnownAfterPrepare)
{
    plugin->prepare(48000, 512);
    EXPECT_EQ(plugin->latencySamples(), 96);
    plugin->setParameter(4, 5);
    plugin->prepare(44100, 512);
    EXPECT_EQ(plugin->latencySamples(), 221);
    render(*plugin, 0.1f, 64);
    EXPECT_EQ(plugin->latencySamples(), 221);
    plugin->setParameter(9, 1);
    EXPECT_EQ(plugin->latencySamples(), 0);
    // A rate of 0 means 44.1 kHz.
    plugin->setParameter(9, 0);
    plugin->setParameter(4, 1);
    plugin->prepare(0, 0);
    EXPECT_EQ(plugin->latencySamples(), 44);
}

TEST_F(LimiterBundle, BlobSizeAndLayout)
{
    EXPECT_EQ(plugin->saveState(nullptr, 0), 96);
    Bytes small(95, 0xAB);
    EXPECT_EQ(plugin->saveState(small.data(), 95), 96);
    EXPECT_EQ(small, Bytes(95, 0xAB));

    plugin->setParameter(5, 4.4f);
    plugin->setParameter(7, 0.2f);
    plugin->setParameter(1, -13.5f);
    Bytes b(120, 0xEE);
    ASSERT_EQ(plugin->saveState(b.data(), 120), 96);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "QTML");
    EXPECT_EQ(getLe(b, 4), 1u);
    EXPECT_EQ(getLe(b, 8), 10u);
    EXPECT_EQ(getLe(b, 12), 0u);
    for (uint32_t id = 0; id < 10; ++id) {
        EXPECT_EQ(getLe(b, 16 + 8 * id), id);
        EXPECT_EQ(getLe(b, 20 + 8 * id), bitsOf(plugin->getParameter(id))) << id;
    }
    EXPECT_EQ(getLe(b, 20 + 8 * 5), bitsOf(4.0f));
    EXPECT_EQ(getLe(b, 20 + 8 * 7), bitsOf(0.0f));
    EXPECT_EQ(getLe(b, 20 + 8 * 1), bitsOf(-13.5f));
    EXPECT_EQ(Bytes(b.begin() + 96, b.end()), Bytes(24, 0xEE));

    auto other = create();
    ASSERT_TRUE(other->loadState(b.data(), 96));
    EXPECT_EQ(valuesOf(*other, 10), valuesOf(*plugin, 10));
}

Bytes blobOf(const std::vector<Pair>& pairs, uint32_t version = 1, const char* magic = "QTML",
             std::optional<uint32_t> count = {})
{
    return makeBlob(magic, version, count.value_or(uint32_t(pairs.size())), pairs);
}

std::vector<Pair> everyId(float offset)
{
    std::vector<Pair> pairs;
    for (uint32_t id = 0; id < 10; ++id)
        pairs.push_back({id, kRows[id].min + offset * (kRows[id].max - kRows[id].min)});
    return pairs;
}

TEST_F(LimiterBundle, RefusesNullShortForeignAndNewerBlobs)
{
    plugin->setParameter(1, -20);
    const Bytes before = saved(*plugin);
    const Bytes good = blobOf(everyId(0.3f));
    EXPECT_FALSE(plugin->loadState(nullptr, 96));
    EXPECT_FALSE(plugin->loadState(good.data(), 15));
    EXPECT_FALSE(plugin->loadState(blobOf(everyId(0.3f), 1, "QCMP").data(), 96));
    EXPECT_FALSE(plugin->loadState(blobOf(everyId(0.3f), 1, "qtml").data(), 96));
    EXPECT_FALSE(plugin->loadState(blobOf(everyId(0.3f), 2).data(), 96));
    EXPECT_EQ(saved(*plugin), before);
    EXPECT_TRUE(plugin->loadState(blobOf(everyId(0.3f), 0).data(), 96));
    EXPECT_EQ(plugin->getParameter(1), -40 + 0.3f * 40);
}

// Count 10 in a blob of 56 bytes: the first 5 pairs apply, ids 5..9 keep theirs.
// Unknown ids are skipped, values clamp, a repeated id ends with its last
// value, a count of 0 or below applies nothing and still succeeds.
TEST_F(LimiterBundle, ReadsWhatTheBlobHolds)
{
    plugin->setParameter(5, 9);
    plugin->setParameter(9, 1);
    Bytes b = blobOf(everyId(0.5f));
    b.resize(56);
    ASSERT_TRUE(plugin->loadState(b.data(), int(b.size())));
    for (uint32_t id = 0; id < 5; ++id)
        EXPECT_EQ(plugin->getParameter(id), kRows[id].min + 0.5f * (kRows[id].max - kRows[id].min)) << id;
    EXPECT_EQ(plugin->getParameter(5), 9.0f);
    EXPECT_EQ(plugin->getParameter(9), 1.0f);
    EXPECT_EQ(plugin->getParameter(7), 1.0f);

    ASSERT_TRUE(plugin->loadState(blobOf({{99, 3}, {0, 100}, {3, 10}, {3, 20}}).data(), 16 + 32));
    EXPECT_EQ(plugin->getParameter(0), 24.0f);
    EXPECT_EQ(plugin->getParameter(3), 20.0f);

    const std::vector<float> before = valuesOf(*plugin, 10);
    EXPECT_TRUE(plugin->loadState(blobOf(everyId(0.1f), 1, "QTML", 0).data(), 96));
    EXPECT_TRUE(plugin->loadState(blobOf(everyId(0.1f), 1, "QTML", 0xFFFFFFFFu).data(), 96));
    EXPECT_EQ(valuesOf(*plugin, 10), before);
}

// Loading carries the running gain, window and delay lines on: a plug-in
// that loads the values it already has goes on exactly like a twin that did
// not load. A Style change from a blob takes effect at the next block.
TEST_F(LimiterBundle, LoadingDoesNotReset)
{
    auto twin = create();
    for (auto* p : {plugin.get(), twin.get()}) {
        p->setParameter(1, -12);
        p->prepare(48000, 4096);
        render(*p, 1.0f, 4000);
    }
    ASSERT_TRUE(plugin->loadState(saved(*plugin).data(), 96));
    EXPECT_EQ(render(*plugin, 0.9f, 300), render(*twin, 0.9f, 300));

    Bytes clip = saved(*plugin);
    std::memcpy(clip.data() + 20 + 8 * 9, "\x00\x00\x80\x3f", 4); // Style = 1.0f
    ASSERT_TRUE(plugin->loadState(clip.data(), 96));
    EXPECT_EQ(plugin->latencySamples(), 0);
    // No delay any more: the first sample comes out at once, levelled by the
    // leveller that starts from silence (gain 1), clipped at the ceiling.
    const std::vector<float> out = render(*plugin, 0.5f, 16);
    EXPECT_EQ(out[0], 0.5f);
}

TEST_F(LimiterBundle, ProcessSidechainKeysAndProcessEqualsIt)
{
    plugin->prepare(48000, 512);
    auto twin = create();
    twin->prepare(48000, 512);
    std::vector<float> in(512, 0.01f), key(512, 1.0f), l(512), r(512), l2(512), r2(512);
    const float* src[2] = {in.data(), in.data()};
    const float* sc[2] = {key.data(), key.data()};
    const float* noSc[2] = {nullptr, nullptr};
    float* dst[2] = {l.data(), r.data()};
    float* dst2[2] = {l2.data(), r2.data()};
    for (int i = 0; i < 10; ++i) {
        plugin->processSidechain(src, dst, noSc, 512);
        twin->process(src, dst2, 512);
        ASSERT_EQ(l, l2);
    }
    for (int i = 0; i < 40; ++i)
        plugin->processSidechain(src, dst, sc, 512);
    // A full-scale key pulls the quiet input down by the Threshold's 6 dB.
    EXPECT_NEAR(l.back(), 0.01 * std::pow(10.0, -6.0 / 20.0), 1e-5);
}

// Calls with nothing to write (no output array, no output channel, no
// frames) write nothing, and neither does any block before prepare.
TEST_F(LimiterBundle, CallsWithNothingToWriteWriteNothing)
{
    std::vector<float> in(64, 0.5f), l(64, 7.0f), r(64, 7.0f);
    const float* src[2] = {in.data(), in.data()};
    float* dst[2] = {l.data(), r.data()};
    plugin->process(src, dst, 64);
    EXPECT_EQ(l, std::vector<float>(64, 7.0f));
    plugin->prepare(48000, 64);
    float* noOut[2] = {nullptr, nullptr};
    plugin->process(src, nullptr, 64);
    plugin->process(src, noOut, 64);
    plugin->process(src, dst, 0);
    EXPECT_EQ(l, std::vector<float>(64, 7.0f));
    EXPECT_EQ(r, std::vector<float>(64, 7.0f));
}

// Each output the host passes carries its own channel: a missing right
// input reads the left, a missing left input is silence, and a single left
// output gets the left channel, not the right.
TEST_F(LimiterBundle, EachGivenOutputCarriesItsOwnChannel)
{
    plugin->setParameter(9, 1); // Clip: no delay, so sample n answers input n
    plugin->prepare(48000, 64);
    std::vector<float> left(64, 0.25f), right(64, -0.125f);
    struct Case {
        const char* name;
        bool inLeft, inRight, outLeft, outRight;
        float wantLeft, wantRight;
    };
    const Case cases[] = {
        {"mono input", true, false, true, true, 0.25f, 0.25f},
        {"no left input", false, true, true, true, 0.0f, -0.125f},
        {"left output only", true, true, true, false, 0.25f, 7.0f},
        {"right output only", true, true, false, true, 7.0f, -0.125f},
    };
    for (const Case& c : cases) {
        std::vector<float> outL(64, 7.0f), outR(64, 7.0f);
        const float* src[2] = {c.inLeft ? left.data() : nullptr, c.inRight ? right.data() : nullptr};
        float* dst[2] = {c.outLeft ? outL.data() : nullptr, c.outRight ? outR.data() : nullptr};
        plugin->process(src, dst, 64);
        EXPECT_EQ(outL, std::vector<float>(64, c.wantLeft)) << c.name;
        EXPECT_EQ(outR, std::vector<float>(64, c.wantRight)) << c.name;
    }
}

} // namespace
} // namespace zdl::test
