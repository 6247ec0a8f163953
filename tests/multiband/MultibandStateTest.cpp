// The "ZDMB" state blob through the real bundle: size answers, byte layout,
// round trip, the blobs it refuses, the ones it reads in part, and that a
// load neither resets the engine nor reports to the host. The multiband
// names no id as missing from older blobs: what a blob lacks keeps its value.
#include "MultibandBundleFixture.h"

#include <limits>
#include <optional>

namespace zdmb::test {

using MultibandState = MultibandBundleTest;

TEST_F(MultibandState, AnswersItsSizeAndWritesOnlyWhenItFits)
{
    expectSizeQuery(*plugin, 256);
    EXPECT_EQ(plugin->saveState(nullptr, 4096), 256);
}

TEST_F(MultibandState, LayoutIsHeaderThenPairsInIdOrder)
{
    scramble(*plugin, 1);
    Bytes b(300, 0xEE);
    ASSERT_EQ(plugin->saveState(b.data(), 300), 256);
    EXPECT_EQ(Bytes(b.begin() + 256, b.end()), Bytes(44, 0xEE));
    b.resize(256);
    expectPairBlob(b, "ZDMB", valuesOf(*plugin, 30));
}

TEST_F(MultibandState, RoundTripRestoresEveryValue)
{
    scramble(*plugin, 2);
    auto other = create();
    ASSERT_TRUE(other->loadState(saved(*plugin).data(), 256));
    EXPECT_EQ(values(*other), values(*plugin));
    EXPECT_EQ(other->latencySamples(), plugin->latencySamples());
    EXPECT_TRUE(host.changes.empty());
}

struct Refusal {
    const char* name;
    Bytes bytes;
    bool nullData = false;
    std::optional<int> size = {}; // bytes.size() unless given
};

class StateRefusals : public MultibandBundleTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StateRefusals, ChangeNothing)
{
    const Refusal& c = GetParam();
    scramble(*plugin, 3);
    const Bytes before = saved(*plugin);
    EXPECT_FALSE(plugin->loadState(c.nullData ? nullptr : c.bytes.data(), c.size.value_or(int(c.bytes.size()))));
    EXPECT_EQ(saved(*plugin), before);
}

static Bytes validBlob(uint32_t version = 1, const char* magic = "ZDMB")
{
    std::vector<Pair> pairs;
    for (uint32_t id = 0; id < kCount; ++id)
        pairs.push_back({id, 0.0f});
    return makeBlob(magic, version, kCount, pairs);
}

INSTANTIATE_TEST_SUITE_P(Multiband, StateRefusals,
                         ::testing::Values(Refusal{"null data", validBlob(), true},
                                           Refusal{"15 bytes", validBlob(), false, 15},
                                           Refusal{"compressor magic", validBlob(1, "QCMP"), false},
                                           Refusal{"lower-case magic", validBlob(1, "zdmb"), false},
                                           Refusal{"version 2", validBlob(2), false},
                                           Refusal{"version 0xFFFFFFFF", validBlob(0xFFFFFFFFu), false},
                                           Refusal{"negative size", validBlob(), false, -1}));

TEST_F(MultibandState, VersionZeroIsRead)
{
    ASSERT_TRUE(plugin->loadState(makeBlob("ZDMB", 0, 2, {{0, -33.0f}, {27, 4.0f}}).data(), 32));
    EXPECT_EQ(plugin->getParameter(0), -33.0f);
    EXPECT_EQ(plugin->getParameter(27), 4.0f);
}

struct PartialCase {
    const char* name;
    uint32_t count;
    int size;    // bytes handed to loadState
    int applied; // pairs read: min(count as signed, (size - 16) / 8), at least 0
};

class PartialBlobs : public MultibandBundleTest, public ::testing::WithParamInterface<PartialCase> {};

// Pairs are read up to the smaller of the count and the whole pairs present;
// every id they do not carry keeps its current value, and the load succeeds.
TEST_P(PartialBlobs, ApplyTheirWholePairsAndKeepTheRest)
{
    const PartialCase& c = GetParam();
    auto source = create();
    scramble(*source, 4);
    const std::vector<float> from = values(*source);
    scramble(*plugin, 5);
    const std::vector<float> kept = values(*plugin);
    Bytes b = saved(*source);
    for (int i = 0; i < 4; ++i)
        b[size_t(8 + i)] = static_cast<unsigned char>(c.count >> (8 * i));

    ASSERT_TRUE(plugin->loadState(b.data(), c.size));
    for (uint32_t id = 0; id < kCount; ++id)
        EXPECT_EQ(plugin->getParameter(id), int(id) < c.applied ? from[id] : kept[id]) << "id " << id;
}

INSTANTIATE_TEST_SUITE_P(
    Multiband, PartialBlobs,
    ::testing::Values(PartialCase{"100 bytes apply ids 0 to 9", 30, 100, 10}, PartialCase{"count 12", 12, 256, 12},
                      PartialCase{"half a pair dropped", 30, 255, 29}, PartialCase{"count 0", 0, 256, 0},
                      PartialCase{"negative count", 0xFFFFFFFFu, 256, 0},
                      PartialCase{"count beyond the pairs", 1000, 256, 30}, PartialCase{"header only", 30, 16, 0}));

// Unknown ids are skipped, values are clamped, non-finite values are
// ignored, a repeated id ends with its last value.
TEST_F(MultibandState, PairsGoThroughTheClampingSetter)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> before = values(*plugin);
    const Bytes b = makeBlob(
        "ZDMB", 1, 8, {{99, 5.0f}, {1, 50.0f}, {0, nan}, {2, inf}, {24, 5.0f}, {29, 3.0f}, {29, -4.0f}, {30, 1.0f}});
    ASSERT_TRUE(plugin->loadState(b.data(), int(b.size())));
    std::vector<float> expected = before;
    expected[1] = 20.0f;
    expected[24] = 30.0f;
    expected[29] = -4.0f;
    EXPECT_EQ(values(*plugin), expected);
}

// A Cross High below 1.5 x Cross Low is stored as it is: only the engine's
// corners keep the spacing.
TEST_F(MultibandState, CrossoverValuesAreStoredUnchanged)
{
    ASSERT_TRUE(plugin->loadState(makeBlob("ZDMB", 1, 2, {{24, 900.0f}, {25, 500.0f}}).data(), 32));
    EXPECT_EQ(plugin->getParameter(24), 900.0f);
    EXPECT_EQ(plugin->getParameter(25), 500.0f);
}

// Loading keeps the running state: with 10 ms of lookahead, audio that was
// in the delay lines before the load still comes out after it.
TEST_F(MultibandState, LoadingKeepsTheRunningState)
{
    plugin->setParameter(27, 10.0f);
    plugin->prepare(48000.0, 256);
    std::vector<float> loud(256, 0.5f), silent(256, 0.0f), l(256), r(256);
    const float* loudIn[2] = {loud.data(), loud.data()};
    const float* silentIn[2] = {silent.data(), silent.data()};
    float* outs[2] = {l.data(), r.data()};

    plugin->process(loudIn, outs, 256);
    ASSERT_TRUE(plugin->loadState(saved(*plugin).data(), 256));
    plugin->process(silentIn, outs, 256);
    EXPECT_NE(l, silent);
    EXPECT_NE(r, silent);
}

} // namespace zdmb::test
