// The delay's "ZDDL" state through the real bundle, the way the host loads
// it: size and bytes, the round trip, versions, short blobs, the fixed
// values of ids older blobs lack, clamping and non-finite values.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "DelayParams.h"

#include <gtest/gtest.h>

namespace zddl::test {
namespace {

using ondrel::testfix::expectPairBlob;
using ondrel::testfix::expectSizeQuery;
using ondrel::testfix::makeBlob;
using ondrel::testfix::Pair;
using ondrel::testfix::saved;
using ondrel::testfix::setAll;
using ondrel::testfix::valuesIn;

class DelayState : public ondrel::testfix::BundleTest {
protected:
    DelayState() : BundleTest(ondrel::testfix::bundlePath("OndrelDelay")) {}
};

// Every id with a value apart from its default, inside its range.
const std::vector<Pair> kEdited = {{0, 733.5f}, {1, 0},      {2, 3},   {3, 61.25f}, {4, 40},
                                   {5, 4321},   {6, 333.5f}, {7, 150}, {8, 55.5f},  {9, -3.25f},
                                   {10, 0},     {11, 1},     {12, 1},  {13, 1},     {14, 0}};

TEST_F(DelayState, TheBlobHolds15PairsIn136Bytes)
{
    ondrel::zdp::ZdpDescriptor d{};
    plugin->describe(d);
    ondrel::testfix::expectEffectDescriptor(d, "ondrel.delay", "Ondrel Delay", 15);
    expectSizeQuery(*plugin, 136);
    setAll(*plugin, kEdited);
    expectPairBlob(saved(*plugin), "ZDDL", valuesIn(kEdited));
    expectReloadsExactly(saved(*plugin), 15);
}

TEST_F(DelayState, VersionsAboveOneAndForeignBlobsAreRefused)
{
    setAll(*plugin, kEdited);
    EXPECT_TRUE(load(makeBlob("ZDDL", 0, 1, {{0, 120}})));
    EXPECT_EQ(plugin->getParameter(0), 120.0f);
    for (const auto& blob : {makeBlob("ZDDL", 2, 1, {{0, 50}}), makeBlob("ZDBC", 1, 1, {{0, 50}}),
                             ondrel::testfix::Bytes{'Z', 'D', 'D', 'L', 1, 0, 0}})
        EXPECT_FALSE(load(blob));
    EXPECT_EQ(plugin->getParameter(0), 120.0f);
    EXPECT_FALSE(plugin->loadState(nullptr, 16));
}

TEST_F(DelayState, OlderBlobsGetTheirFixedValuesAndShortOnesWhatFits)
{
    setAll(*plugin, kEdited); // High Quality 0, Filter 0
    plugin->setParameter(kHighQuality, 1);
    std::vector<Pair> first10(kEdited.begin(), kEdited.begin() + 10);
    ASSERT_TRUE(load(makeBlob("ZDDL", 1, 10, first10)));
    EXPECT_EQ(plugin->getParameter(kHighQuality), 0.0f);
    EXPECT_EQ(plugin->getParameter(kFilter), 1.0f);
    EXPECT_EQ(plugin->getParameter(kFilterEveryEcho), 1.0f) << "absent ids keep their values";

    // Count 15, but only 60 bytes: the first five pairs.
    std::vector<Pair> pairs = {{0, 99}, {1, 1}, {2, 5}, {3, 12}, {4, 77}, {5, 2500}, {6, 500}};
    ondrel::testfix::Bytes blob = makeBlob("ZDDL", 1, 15, pairs);
    blob.resize(60);
    ASSERT_TRUE(load(blob));
    EXPECT_EQ(plugin->getParameter(4), 77.0f);
    EXPECT_EQ(plugin->getParameter(5), 4321.0f);
    EXPECT_EQ(plugin->getParameter(kHighQuality), 0.0f) << "no id 10 in the five pairs";

    // No pairs at all: both fixed values.
    plugin->setParameter(kHighQuality, 1);
    plugin->setParameter(kFilter, 0);
    ASSERT_TRUE(load(makeBlob("ZDDL", 1, 0, {})));
    EXPECT_EQ(plugin->getParameter(kHighQuality), 0.0f);
    EXPECT_EQ(plugin->getParameter(kFilter), 1.0f);
}

TEST_F(DelayState, ValuesAreClampedAndNonFiniteOnesIgnored)
{
    ASSERT_TRUE(load(makeBlob("ZDDL", 1, 3, {{8, 150}, {0, std::nanf("")}, {42, 1}})));
    EXPECT_EQ(plugin->getParameter(kMix), 100.0f);
    EXPECT_EQ(plugin->getParameter(kTime), 400.0f);
}

} // namespace
} // namespace zddl::test
