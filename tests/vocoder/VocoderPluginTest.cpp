// The vocoder through the real bundle, the way the host drives it: the
// descriptor and table, the setter's clamping and rounding, the sidechain
// request, the "ZDVC" blob, and a sidechain the test host's Renderer
// delivers replacing the carrier.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "Renderer.h"
#include "VocoderParams.h"
#include "VocoderSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace zdvc::test {
namespace {

using ondrel::testfix::Bytes;
using ondrel::testfix::makeBlob;
using ondrel::testfix::Pair;
using ondrel::testfix::saved;

// Each test drives the plugin object that this fixture supplies, through the same calls a host
// makes. The parameter ids come from VocoderParams.h, and a few tests use plain numbers where the
// exact position in the table is the thing being checked.
class VocoderBundle : public ondrel::testfix::BundleTest {
protected:
    VocoderBundle() : BundleTest(ondrel::testfix::bundlePath("OndrelVocoder")) {}

    // A null sidechain goes through to the Renderer as it is and means a render without one.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value, so a failed
    // render is reported with its error text and the test carries on.
    ondrel::testhost::Audio render(const ondrel::testhost::Audio& in, const ondrel::testhost::Audio* sidechain)
    {
        ondrel::testhost::RenderOptions options;
        options.sidechain = sidechain;
        ondrel::testhost::Audio out;
        std::string error;
        EXPECT_TRUE(ondrel::testhost::Renderer::render(*plugin, in, options, out, error)) << error;
        return out;
    }
};

TEST_F(VocoderBundle, DescriptorAndTable)
{
    ondrel::zdp::ZdpDescriptor d{};
    plugin->describe(d);
    ondrel::testfix::expectEffectDescriptor(d, "ondrel.vocoder", "Ondrel Vocoder", 52);
    ondrel::zdp::ZdpParamInfo row{};
    // Ids 20 to 51 are the 32 band levels, so band b sits at id 19 + b: band 1 at 20, band 32 at
    // 51. Changing the table's order breaks these checks.
    ASSERT_TRUE(plugin->paramInfo(20, row));
    EXPECT_STREQ(row.name, "Band 1 Level");
    EXPECT_STREQ(row.unit, "dB");
    EXPECT_EQ(row.flags, 2u);
    EXPECT_EQ(row.minValue, -24.0f);
    EXPECT_EQ(row.maxValue, 12.0f);
    ASSERT_TRUE(plugin->paramInfo(51, row));
    EXPECT_STREQ(row.name, "Band 32 Level");
    EXPECT_EQ(row.id, 51u);
    // The row is filled with a pattern so that a write by a refused call shows up. 52 is the first
    // index past the end and -1 the last before the start.
    std::memset(&row, 0x5A, sizeof row);
    const ondrel::zdp::ZdpParamInfo untouched = row;
    EXPECT_FALSE(plugin->paramInfo(52, row));
    EXPECT_FALSE(plugin->paramInfo(-1, row));
    EXPECT_EQ(std::memcmp(&row, &untouched, sizeof row), 0);
    ASSERT_TRUE(plugin->paramInfo(9, row));
    EXPECT_STREQ(row.name, "Bands");
    EXPECT_EQ(row.flags, 1u);
    EXPECT_EQ(row.defaultValue, 20.0f);
}

TEST_F(VocoderBundle, TheSetterClampsRoundsAndIgnores)
{
    // Choices round to the nearest whole number, so 1.6 becomes 2. Values out of range stop at the
    // limit: -3 becomes -1, which also stands for no track, and 20 becomes 40. An unknown id is
    // ignored and reads as 0, and a NaN leaves the stored value standing.
    plugin->setParameter(kCarrier, 1.6f);
    EXPECT_EQ(plugin->getParameter(kCarrier), 2.0f);
    plugin->setParameter(kCarrierTrack, -3.0f);
    EXPECT_EQ(plugin->getParameter(kCarrierTrack), -1.0f);
    plugin->setParameter(52, 1.0f);
    EXPECT_EQ(plugin->getParameter(52), 0.0f);
    plugin->setParameter(kLow, 20.0f);
    EXPECT_EQ(plugin->getParameter(kLow), 40.0f);
    plugin->setParameter(kLow, std::nanf(""));
    EXPECT_EQ(plugin->getParameter(kLow), 40.0f);
}

TEST_F(VocoderBundle, TheHostIsAskedForTheTrackOnlyWhileTheCarrierIsATrack)
{
    // Two conditions must hold together: the carrier is 2 and a track is chosen. The last step
    // leaves track 5 stored and changes just the carrier, which is enough to withdraw the request.
    EXPECT_EQ(plugin->sidechainSourceChannel(), -1);
    plugin->setParameter(kCarrier, 2);
    EXPECT_EQ(plugin->sidechainSourceChannel(), -1) << "no track chosen";
    plugin->setParameter(kCarrierTrack, 5);
    EXPECT_EQ(plugin->sidechainSourceChannel(), 5);
    plugin->setParameter(kCarrier, 1);
    EXPECT_EQ(plugin->sidechainSourceChannel(), -1);
}

TEST_F(VocoderBundle, TheBlobHolds52PairsIn432Bytes)
{
    // 432 bytes are a 16-byte header and 52 pairs of 8 bytes, an id and a float each.
    ondrel::testfix::expectSizeQuery(*plugin, 432);
    std::vector<Pair> edited;
    for (uint32_t id = 0; id < 52; ++id) {
        const ondrel::zdp::ZdpParamInfo& row = paramTable()[id];
        // Rows with flag bit 1 get their maximum, because the setter would round a fraction. The
        // others go 30% up their range: a band level becomes -24 + 36 * 0.3 = -13.2, so fractions
        // have to survive saving too.
        edited.push_back({id, (row.flags & 1) ? row.maxValue : row.minValue + (row.maxValue - row.minValue) * 0.3f});
    }
    ondrel::testfix::setAll(*plugin, edited);
    ondrel::testfix::expectPairBlob(saved(*plugin), "ZDVC", ondrel::testfix::valuesIn(edited));
    expectReloadsExactly(saved(*plugin), 52);
}

TEST_F(VocoderBundle, LoadingTakesWhatFitsAndRefusesTheForeign)
{
    // The header promises 52 pairs, but a single stray byte follows it, too short for a pair.
    // Loading still succeeds and Bands keeps its default.
    Bytes header = makeBlob("ZDVC", 1, 52, {});
    header.push_back(7);
    ASSERT_EQ(header.size(), 17u);
    EXPECT_TRUE(load(header));
    EXPECT_EQ(plugin->getParameter(kBands), 20.0f);

    // Loaded values pass through the same rounding and limits as the setter: 8.4 becomes 8 and 150
    // becomes 100.
    EXPECT_TRUE(load(makeBlob("ZDVC", 0, 2, {{kBands, 8.4f}, {kMix, 150}})));
    EXPECT_EQ(plugin->getParameter(kBands), 8.0f);
    EXPECT_EQ(plugin->getParameter(kMix), 100.0f);
    // Refused are a higher second argument, another tag and a blob that ends inside the header.
    // Bands staying at 8 and not 4 shows that a refused blob changes nothing.
    for (const Bytes& b : {makeBlob("ZDVC", 2, 1, {{kBands, 4}}), makeBlob("ZDDL", 1, 1, {{kBands, 4}}),
                           Bytes{'Z', 'D', 'V', 'C', 1, 0, 0, 0}})
        EXPECT_FALSE(load(b));
    EXPECT_EQ(plugin->getParameter(kBands), 8.0f);

    // A count of 60 in a 432-byte blob: the 52 pairs that are there.
    std::vector<Pair> all;
    for (uint32_t id = 0; id < 52; ++id)
        all.push_back({id, id >= kBandLevel1 ? -6.0f : paramTable()[id].defaultValue});
    EXPECT_TRUE(load(makeBlob("ZDVC", 1, 60, all)));
    EXPECT_EQ(plugin->getParameter(51), -6.0f);
    // A NaN inside a well-formed blob does not fail the load; the parameter just keeps its value.
    EXPECT_TRUE(load(makeBlob("ZDVC", 1, 1, {{kOutput, std::nanf("")}})));
    EXPECT_EQ(plugin->getParameter(kOutput), 0.0f);
}

TEST_F(VocoderBundle, ASidechainReplacesTheCarrierAndWithoutOneTheSynthPlays)
{
    const double fs = 48000.0;
    const size_t n = size_t(fs);
    // White noise opens every band; the carrier then decides the spectrum.
    ondrel::testhost::Audio in = ondrel::testhost::Audio::silence(int64_t(n), fs);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    for (auto& channel : in.channels)
        for (float& v : channel)
            v = u(rng);
    ondrel::testhost::Audio carrier = ondrel::testhost::Audio::silence(int64_t(n), fs);
    for (size_t i = 0; i < n; ++i)
        carrier.channels[0][i] = carrier.channels[1][i] =
            0.5f * float(std::sin(2.0 * std::numbers::pi * 3000.0 * double(i) / fs));

    // Both renders share these settings, so the sidechain is the one thing that differs between
    // them. Note 45 is A2.
    plugin->setParameter(kCarrier, 2);
    plugin->setParameter(kCarrierTrack, 0);
    plugin->setParameter(kConsonants, 0);
    plugin->setParameter(kCarrierPitch, 1);
    plugin->setParameter(kNote, 45);

    // Measuring starts at sample 12000, a quarter of a second in, past the onset. The 36000
    // samples left are padded with zeros to the FFT's length. The result is in decibels: -1 means
    // about 79% of the energy lies near 3 kHz, -20 means 1%.
    const auto toneShare = [fs](const std::vector<float>& y) {
        return decibels(bandEnergy(y, 12000, fs, 2900, 3100) / bandEnergy(y, 12000, fs, 50, 20000));
    };
    const ondrel::testhost::Audio track = render(in, &carrier);
    EXPECT_GT(toneShare(track.channels[0]), -1.0) << "the track's tone carries nearly all of it";
    // The share is a ratio and could look right on a nearly silent output, so the level is checked
    // as well.
    EXPECT_GT(bandEnergy(track.channels[0], 12000, fs, 2900, 3100), 1.0);

    const ondrel::testhost::Audio synth = render(in, nullptr);
    EXPECT_LT(toneShare(synth.channels[0]), -20.0);
    // The synthesizer on A2 (110 Hz): its harmonics are where the energy is.
    EXPECT_GT(decibels(bandEnergy(synth.channels[0], 12000, fs, 105, 115) /
                       bandEnergy(synth.channels[0], 12000, fs, 120, 210)),
              10.0);
}

} // namespace
} // namespace zdvc::test
