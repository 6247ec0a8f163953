// The bitcrusher's "ZDBC" state through the real bundle, the way the host
// loads it: size and bytes, the round trip, versions, blobs without pairs,
// in another order or with unknown ids, and clamping.
#include "BitcrushParams.h"
#include "BuiltPaths.h"
#include "BundleFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zdbc::test {
namespace {

using ondrel::testfix::expectPairBlob;
using ondrel::testfix::expectSizeQuery;
using ondrel::testfix::makeBlob;
using ondrel::testfix::Pair;
using ondrel::testfix::saved;
using ondrel::testfix::setAll;
using ondrel::testfix::valuesIn;

// Every test here gets its `plugin` and `load` from the base class, which is given the path of the
// built bundle, so calls go through the plugin interface and not straight into the DSP class.
class BitcrushState : public ondrel::testfix::BundleTest {
protected:
    BitcrushState() : BundleTest(ondrel::testfix::bundlePath("OndrelBitcrush")) {}
};

// One pair for each id from 0 to 8, in id order; the list serves both as the input to setAll and
// as the values expected in the saved blob.
const std::vector<Pair> kEdited = {{0, 11025.5f}, {1, 7.25f}, {2, 0.35f}, {3, 0.5f}, {4, 0.25f},
                                   {5, 9.5f},     {6, 2},     {7, 62.5f}, {8, -3.5f}};

TEST_F(BitcrushState, TheBlobHoldsNinePairsIn88Bytes)
{
    ondrel::zdp::ZdpDescriptor d{};
    plugin->describe(d);
    ondrel::testfix::expectEffectDescriptor(d, "ondrel.bitcrush", "Ondrel Bitcrush", 9);
    // A 16-byte header and 9 pairs of 8 bytes give 16 + 72 = 88.
    expectSizeQuery(*plugin, 88);
    setAll(*plugin, kEdited);
    expectPairBlob(saved(*plugin), "ZDBC", valuesIn(kEdited));
    expectReloadsExactly(saved(*plugin), 9);
}

TEST_F(BitcrushState, LoadsVersionsZeroAndOneInAnyOrder)
{
    // Id 99 sits between two known ids, so the load must step over it and still reach the pair for
    // id 1.
    ASSERT_TRUE(load(makeBlob("ZDBC", 0, 3, {{8, -6}, {99, 5}, {1, 4}})));
    EXPECT_EQ(plugin->getParameter(kOutput), -6.0f);
    EXPECT_EQ(plugin->getParameter(kBits), 4.0f);
    EXPECT_EQ(plugin->getParameter(kRate), 6000.0f) << "absent ids keep their values";
    // The three refusals are a version above 1, a foreign magic and a blob that ends after 8
    // bytes. Two of them carry a rate of 500, so a load that wrote values before refusing would
    // show in the next check.
    for (const auto& blob : {makeBlob("ZDBC", 2, 1, {{0, 500}}), makeBlob("ZDDL", 1, 1, {{0, 500}}),
                             ondrel::testfix::Bytes{'Z', 'D', 'B', 'C', 1, 0, 0, 0}})
        EXPECT_FALSE(load(blob));
    EXPECT_EQ(plugin->getParameter(kRate), 6000.0f);
    // With no pairs behind the header, a count of 9 loads just like a count of 0 and changes
    // nothing.
    EXPECT_TRUE(load(makeBlob("ZDBC", 1, 0, {})));
    EXPECT_TRUE(load(makeBlob("ZDBC", 1, 9, {})));
    EXPECT_EQ(plugin->getParameter(kBits), 4.0f);
}

TEST_F(BitcrushState, MixIsClampedAndClipStoredUnrounded)
{
    ASSERT_TRUE(load(makeBlob("ZDBC", 1, 3, {{kMix, 150}, {kClip, 1.6f}, {kDrive, std::nanf("")}})));
    EXPECT_EQ(plugin->getParameter(kMix), 100.0f);
    EXPECT_EQ(plugin->getParameter(kClip), 1.6f);
    EXPECT_EQ(plugin->getParameter(kDrive), 0.0f);

    // Clip 1.6 plays as the fold: a 3x drive (+9.54 dB) of 0.5 gives
    // 1.5, folded back to 0.5.
    plugin->setParameter(kDrive, 20.0f * std::log10(3.0f));
    // A rate equal to the host's and 24 bits keep the reduction's own error far below the 1e-5
    // tolerance, which leaves the fold to set the level. Mix is still 100 from the load, so no dry
    // signal blends in.
    plugin->setParameter(kRate, 48000);
    plugin->setParameter(kBits, 24);
    plugin->setParameter(kAdcQ, 0);
    plugin->setParameter(kDacQ, 0);
    plugin->prepare(48000, 4096);
    std::vector<float> in(4096, 0.5f), left(4096), right(4096);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {left.data(), right.data()};
    // The second call overwrites the first block's output, and only its last sample is checked,
    // after 8192 samples of constant input.
    plugin->process(ins, outs, 4096);
    plugin->process(ins, outs, 4096);
    EXPECT_NEAR(left.back(), 0.5f, 1e-5);
}

} // namespace
} // namespace zdbc::test
