// The pitch shifter's "ZDPS" state and latency through the real bundle, the
// way the host loads it: size and bytes, refused blobs, partial blobs,
// clamping and rounding, and prepare at the same and another rate.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "PitchShifterParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zdps::statetest {
namespace {

using ondrel::testfix::expectPairBlob;
using ondrel::testfix::expectSizeQuery;
using ondrel::testfix::makeBlob;
using ondrel::testfix::Pair;
using ondrel::testfix::saved;
using ondrel::testfix::setAll;
using ondrel::testfix::valuesIn;

class PitchShifterState : public ondrel::testfix::BundleTest {
protected:
    PitchShifterState() : BundleTest(ondrel::testfix::bundlePath("OndrelPitchShifter")) {}
};

const std::vector<Pair> kEdited = {{0, -7}, {1, 35.5f}, {2, 2.25f}, {3, 1}, {4, 62.5f}, {5, -3.5f}};

TEST_F(PitchShifterState, TheBlobHoldsSixPairsIn64Bytes)
{
    ondrel::zdp::ZdpDescriptor d{};
    plugin->describe(d);
    ondrel::testfix::expectEffectDescriptor(d, "ondrel.pitchshifter", "Ondrel Pitch Shifter", 6);
    expectSizeQuery(*plugin, 64);
    setAll(*plugin, kEdited);
    expectPairBlob(saved(*plugin), "ZDPS", valuesIn(kEdited));
    expectReloadsExactly(saved(*plugin), 6);
}

TEST_F(PitchShifterState, RefusesForeignShortAndNewerBlobs)
{
    plugin->setParameter(kPitch, 5);
    for (const auto& blob : {makeBlob("ZDPS", 2, 1, {{0, -3}}), makeBlob("ZDBC", 1, 1, {{0, -3}}),
                             ondrel::testfix::Bytes{'Z', 'D', 'P', 'S', 1, 0, 0, 0}})
        EXPECT_FALSE(load(blob));
    EXPECT_EQ(plugin->getParameter(kPitch), 5.0f);
    EXPECT_TRUE(load(makeBlob("ZDPS", 1, 0, {})));
    EXPECT_TRUE(load(makeBlob("ZDPS", 1, 6, {})));
    EXPECT_EQ(plugin->getParameter(kPitch), 5.0f) << "a header alone applies nothing";
}

TEST_F(PitchShifterState, ClampsRoundsAndKeepsAbsentIds)
{
    ASSERT_TRUE(load(makeBlob("ZDPS", 1, 3, {{kPitch, 30}, {kKeepFormants, 0.6f}, {99, 4}})));
    EXPECT_EQ(plugin->getParameter(kPitch), 24.0f);
    EXPECT_EQ(plugin->getParameter(kKeepFormants), 1.0f);
    EXPECT_EQ(plugin->getParameter(kMix), 100.0f);
    ASSERT_TRUE(load(makeBlob("ZDPS", 0, 2, {{kMix, std::nanf("")}, {kOutput, -40}})));
    EXPECT_EQ(plugin->getParameter(kMix), 100.0f);
    EXPECT_EQ(plugin->getParameter(kOutput), -24.0f);
}

TEST_F(PitchShifterState, ReportsTheLatencyOfItsRate)
{
    EXPECT_EQ(plugin->latencySamples(), 9712) << "configured at 48 kHz from the start";
    plugin->prepare(44100.0, 512);
    EXPECT_EQ(plugin->latencySamples(), 8931);
    plugin->prepare(44100.0, 256);
    EXPECT_EQ(plugin->latencySamples(), 8931);
    plugin->prepare(48000.0, 512);
    EXPECT_EQ(plugin->latencySamples(), 9712);
}

} // namespace
} // namespace zdps::statetest
