// The "ZDPM" state blob through the real bundle: size answers, byte layout,
// round trip, refusals, partial blobs, clamping, and that a load neither
// restarts the cycle nor reports to the host. Also the descriptor and table.
#include "PumpBundleFixture.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace zdpump::test {
namespace {

constexpr uint32_t kCount = 9;

using PumpState = PumpBundleTest;

TEST_F(PumpState, DescriptorAndTable)
{
    ondrel::zdp::ZdpDescriptor d;
    plugin->describe(d);
    expectEffectDescriptor(d, "ondrel.pump", "Ondrel Pump", 9);
    struct Row {
        const char* name;
        const char* unit;
        float min, max, def;
        uint32_t flags;
    };
    const Row rows[kCount] = {
        {"Rate", "Hz", 0.05f, 20, 2, 0}, {"Sync", "", 0, 1, 1, 1},         {"Division", "", 0, 12, 6, 1},
        {"Depth", "%", 0, 100, 75, 0},   {"Attack", "ms", 0.1f, 80, 3, 0}, {"Release", "%", 2, 100, 55, 0},
        {"Curve", "%", 0, 100, 65, 0},   {"Mix", "%", 0, 100, 100, 0},     {"Output", "dB", -24, 24, 0, 0}};
    for (uint32_t i = 0; i < kCount; ++i) {
        ondrel::zdp::ZdpParamInfo info;
        ASSERT_TRUE(plugin->paramInfo(int(i), info));
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.name, rows[i].name);
        EXPECT_STREQ(info.unit, rows[i].unit);
        EXPECT_EQ(info.minValue, rows[i].min);
        EXPECT_EQ(info.maxValue, rows[i].max);
        EXPECT_EQ(info.defaultValue, rows[i].def);
        EXPECT_EQ(info.flags, rows[i].flags);
        EXPECT_EQ(plugin->getParameter(i), rows[i].def);
    }
}

TEST_F(PumpState, AnswersItsSizeAndWritesOnlyWhenItFits)
{
    EXPECT_EQ(plugin->saveState(nullptr, 0), 88);
    Bytes small(87, 0xAB);
    EXPECT_EQ(plugin->saveState(small.data(), 87), 88);
    EXPECT_EQ(small, Bytes(87, 0xAB));
}

TEST_F(PumpState, LayoutIsHeaderThenPairsInIdOrder)
{
    plugin->setParameter(kAttack, 12.5f);
    plugin->setParameter(kSync, 0);
    Bytes b(100, 0xEE);
    ASSERT_EQ(plugin->saveState(b.data(), 100), 88);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "ZDPM");
    EXPECT_EQ(getLe(b, 4), 1u);
    EXPECT_EQ(getLe(b, 8), 9u);
    EXPECT_EQ(getLe(b, 12), 0u);
    const float want[kCount] = {2, 0, 6, 75, 12.5f, 55, 65, 100, 0};
    for (uint32_t id = 0; id < kCount; ++id) {
        EXPECT_EQ(getLe(b, 16 + 8 * id), id);
        EXPECT_EQ(getLe(b, 20 + 8 * id), bitsOf(want[id])) << "id " << id;
    }
    EXPECT_EQ(Bytes(b.begin() + 88, b.end()), Bytes(12, 0xEE));
}

TEST_F(PumpState, RoundTripRestoresEveryValueWithoutReporting)
{
    const float set[kCount] = {7.5f, 0, 3, 12, 40, 90, 5, 33, -7};
    for (uint32_t id = 0; id < kCount; ++id)
        plugin->setParameter(id, set[id]);
    auto other = create();
    ASSERT_TRUE(other->loadState(saved(*plugin).data(), 88));
    EXPECT_EQ(valuesOf(*other, kCount), std::vector<float>(set, set + kCount));
    EXPECT_TRUE(host.changes.empty());
}

struct Refusal {
    const char* name;
    Bytes bytes;
    bool nullData = false;
    std::optional<int> size = {};
};

class PumpStateRefusals : public PumpBundleTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PumpStateRefusals, ChangeNothing)
{
    const Refusal& c = GetParam();
    const auto before = valuesOf(*plugin, kCount);
    EXPECT_FALSE(plugin->loadState(c.nullData ? nullptr : c.bytes.data(), c.size.value_or(int(c.bytes.size()))));
    EXPECT_EQ(valuesOf(*plugin, kCount), before);
}

Bytes fifteenBytes()
{
    Bytes b = makeBlob("ZDPM", 1, 0, {});
    b.resize(15);
    return b;
}

INSTANTIATE_TEST_SUITE_P(Blobs, PumpStateRefusals,
                         ::testing::Values(Refusal{"Null", makeBlob("ZDPM", 1, 1, {{kDepth, 10}}), true},
                                           Refusal{"Fifteen", fifteenBytes()},
                                           Refusal{"ForeignMagic", makeBlob("ZDMB", 1, 1, {{kDepth, 10}})},
                                           Refusal{"Version2", makeBlob("ZDPM", 2, 1, {{kDepth, 10}})},
                                           Refusal{"NegativeSize", makeBlob("ZDPM", 1, 1, {{kDepth, 10}}), false, -8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PumpState, PartialAndOddBlobsApplyWhatFits)
{
    struct Case {
        const char* name;
        Bytes blob;
        std::vector<float> want;
    };
    const float d[kCount] = {2, 1, 6, 75, 3, 55, 65, 100, 0};
    auto with = [&](std::initializer_list<std::pair<uint32_t, float>> changes) {
        std::vector<float> v(d, d + kCount);
        for (auto [id, value] : changes)
            v[id] = value;
        return v;
    };
    Bytes forty = makeBlob("ZDPM", 1, 9, {{0, 5}, {1, 0}, {2, 9}, {3, 10}, {4, 20}});
    forty.resize(40);
    const Case cases[] = {
        {"forty bytes carry three pairs", forty, with({{0, 5}, {1, 0}, {2, 9}})},
        {"version 0 is read", makeBlob("ZDPM", 0, 1, {{kMix, 50}}), with({{kMix, 50}})},
        {"unknown id skipped, value clamped", makeBlob("ZDPM", 1, 2, {{12, 3}, {kAttack, 500}}), with({{kAttack, 80}})},
        {"negative count applies nothing", makeBlob("ZDPM", 1, 0xFFFFFFFFu, {{kMix, 50}}), with({})},
        {"repeated id ends with its last value", makeBlob("ZDPM", 1, 2, {{kDepth, 10}, {kDepth, 20}}),
         with({{kDepth, 20}})},
        {"NaN keeps the value", makeBlob("ZDPM", 1, 1, {{kDepth, std::nanf("")}}), with({})},
    };
    for (const Case& c : cases) {
        auto p = create();
        EXPECT_TRUE(p->loadState(c.blob.data(), int(c.blob.size()))) << c.name;
        EXPECT_EQ(valuesOf(*p, kCount), c.want) << c.name;
    }
}

// The cycle and the glides run on through a load.
TEST_F(PumpState, LoadKeepsTheRunningCycle)
{
    plugin->prepare(48000, 512);
    std::vector<float> in(512, 1.0f), out(512);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    plugin->process(ins, outs, 512);
    plugin->process(ins, outs, 512);
    const Bytes blob = makeBlob("ZDPM", 1, 1, {{kDepth, 75}});
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    // Stopped transport: the next block goes on at frame 1024 of the cycle.
    plugin->process(ins, outs, 512);
    const double x = 1024.0 / 24000 - 0.006;
    const double w = std::pow(x / (0.994 * 0.55), std::pow(2.0, -0.6));
    EXPECT_NEAR(out[0], 1 - 0.75 * (1 - w), 2e-4);
}

} // namespace
} // namespace zdpump::test
