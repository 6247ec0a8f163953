// DLS banks through the player: opened by content whatever their name,
// listed, and played, measured on the rendered output: a wave sounds at its
// unity note's pitch, its first loop sustains it, and a stereo pair of mono
// waves on channels 1 and 2 sounds hard left and hard right.
#include "DlsFixture.h"
#include "HarmonicProbe.h"
#include "SoundFontRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace soundfont_test::dls_play {

namespace {

using ondrel::testfix::amplitudeAt;

constexpr double kWaveRate = 22050.0;

// `cycles` whole periods of a sine of 22050 / `period` Hz.
DlsWaveSpec sineWave(int period, int cycles)
{
    std::vector<int16_t> v;
    for (int k = 0; k < period * cycles; ++k)
        v.push_back(int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * k / period))));
    return {1, 1, 16, uint32_t(kWaveRate), std::nullopt, pcm16(v)};
}

std::string writeDlsFile(const Scratch& s, const std::string& name, const DlsSpec& spec)
{
    const Bytes bytes = writeDls(spec);
    return s.write(name, std::string(bytes.begin(), bytes.end()));
}

struct Stereo {
    std::vector<float> left, right;
};

Stereo renderBlocks(PluginRig& rig, int blocks)
{
    Stereo out;
    for (int b = 0; b < blocks; ++b) {
        rig.block();
        out.left.insert(out.left.end(), rig.left.begin(), rig.left.end());
        out.right.insert(out.right.end(), rig.right.begin(), rig.right.end());
    }
    return out;
}

std::vector<float> tail(const std::vector<float>& x, size_t n)
{
    return std::vector<float>(x.end() - long(n), x.end());
}

TEST(DlsPlay, AWaveSoundsAtItsUnityNoteAndItsLoopSustainsIt)
{
    // 441 Hz (50 samples a period), 20 periods: 45 ms of sample, looped whole.
    DlsSpec spec;
    spec.name = "Sine Bank";
    DlsWaveSpec wave = sineWave(50, 20);
    wave.wsmp = wsmp(69, 0, 0, {{0, 0, 1000}});
    spec.waves.push_back(wave);
    spec.instruments.push_back({"Sine", 0, 4, true, {}, {DlsRegionSpec{}}});
    Scratch s("dls_pitch");
    const std::string path = writeDlsFile(s, "sine.sf2", spec); // told by content, not by name
    PluginRig rig;
    ASSERT_TRUE(rig->openAnyFile(path.c_str())) << rig->lastError;
    EXPECT_TRUE(rig->isDls);
    EXPECT_EQ(rig->bankName, "Sine Bank");
    ASSERT_EQ(rig->programs.size(), 1u);
    EXPECT_EQ(rig->programs[0].name, "Sine");
    EXPECT_EQ(rig->programs[0].preset, 4);
    EXPECT_EQ(rig->selectedIndex, 0);
    EXPECT_FALSE(rig->translatedProgram.load() && rig->lastError.size() > 0) << rig->lastError;

    rig->noteOn(69, 1.0f, 0);
    const Stereo out = renderBlocks(rig, 94); // about 1 s, twenty times the sample's length
    const std::vector<float> late = tail(out.left, 8192);
    const double at = amplitudeAt(late, 441.0, 48000.0);
    EXPECT_GT(at, 0.02) << "the loop should still sound after a second";
    EXPECT_GT(at, 20.0 * amplitudeAt(late, 441.0 * std::exp2(1.0 / 12.0), 48000.0));
    EXPECT_GT(at, 20.0 * amplitudeAt(late, 441.0 * std::exp2(-1.0 / 12.0), 48000.0));
    for (float v : out.left)
        ASSERT_TRUE(std::isfinite(v));

    // Without the loop the 45 ms sample has long ended by then.
    spec.waves[0].wsmp->loops.clear();
    const std::string unlooped = writeDlsFile(s, "unlooped.dls", spec);
    ASSERT_TRUE(rig->openAnyFile(unlooped.c_str())) << rig->lastError;
    rig->noteOn(69, 1.0f, 0);
    const Stereo once = renderBlocks(rig, 94);
    EXPECT_LT(amplitudeAt(tail(once.left, 8192), 441.0, 48000.0), 0.1 * at);
}

TEST(DlsPlay, AStereoPairSoundsHardLeftAndHardRight)
{
    // 441 Hz on channel 1, 882 Hz on channel 2, both looped.
    DlsSpec spec;
    for (int period : {50, 25}) {
        DlsWaveSpec w = sineWave(period, 1000 / period);
        w.wsmp = wsmp(69, 0, 0, {{0, 0, 1000}});
        spec.waves.push_back(w);
    }
    spec.instruments.push_back(
        {"Pair", 0, 0, true, {}, {dlsRegion(0, 127, 0, 127, 0, 1, 0), dlsRegion(0, 127, 0, 127, 0, 2, 1)}});
    Scratch s("dls_pair");
    PluginRig rig;
    ASSERT_TRUE(rig->openAnyFile(writeDlsFile(s, "pair.dls", spec).c_str())) << rig->lastError;
    rig->noteOn(69, 1.0f, 0);
    const Stereo out = renderBlocks(rig, 40);
    const std::vector<float> left = tail(out.left, 8192), right = tail(out.right, 8192);
    const double leftLow = amplitudeAt(left, 441.0, 48000.0), leftHigh = amplitudeAt(left, 882.0, 48000.0);
    const double rightLow = amplitudeAt(right, 441.0, 48000.0), rightHigh = amplitudeAt(right, 882.0, 48000.0);
    EXPECT_GT(leftLow, 0.02);
    EXPECT_GT(rightHigh, 0.02);
    // Hard panned: the other side holds nothing of each (below -40 dB).
    EXPECT_LT(leftHigh, 0.01 * rightHigh);
    EXPECT_LT(rightLow, 0.01 * leftLow);
}

// One bank at a time: a refused DLS file leaves the SoundFont 2 bank that
// plays; a DLS bank replaces it and is replaced in turn; the state names the
// DLS program, and a new instance reopens it by its numbers.
TEST(DlsPlay, BanksOfEitherFormatReplaceEachOther)
{
    Scratch s("dls_switch");
    const std::string sf2 = writeBankFile(s, "ramp.sf2", simpleBank({}, {{54, 1}}, {"smp", 0, 1000, 100, 900}));
    DlsSpec spec;
    spec.waves.push_back(sineWave(50, 20));
    spec.instruments = {{"Lead", 0, 3, true, {}, {DlsRegionSpec{}}},
                        {"Kit", 0x80000000u, 0, true, {}, {DlsRegionSpec{}}}};
    const std::string dls = writeDlsFile(s, "two.dls", spec);
    DlsSpec empty = spec;
    empty.instruments.clear();
    const std::string refused = writeDlsFile(s, "empty.dls", empty);

    PluginRig rig;
    ASSERT_TRUE(rig->openAnyFile(sf2.c_str())) << rig->lastError;
    EXPECT_FALSE(rig->openAnyFile(refused.c_str()));
    EXPECT_EQ(rig->lastError, "DLS file contains no instruments");
    EXPECT_FALSE(rig->isDls);
    EXPECT_EQ(rig->filePath, sf2);
    EXPECT_TRUE(rig->selectProgram(0));

    ASSERT_TRUE(rig->openAnyFile(dls.c_str())) << rig->lastError;
    EXPECT_TRUE(rig->isDls);
    EXPECT_EQ(rig->sf2Bank.data, nullptr);
    ASSERT_EQ(rig->programs.size(), 2u);
    EXPECT_EQ(rig->programs[1].bank, 128);
    ASSERT_TRUE(rig->selectProgramByNumber(128, 0));
    EXPECT_EQ(rig->selectedIndex, 1);
    EXPECT_EQ(rig->translatedProgram.load(), true);
    const std::vector<unsigned char> state = blobOf(*rig.plugin);

    PluginRig restored;
    ASSERT_TRUE(restored->loadState(state.data(), int(state.size())));
    EXPECT_TRUE(restored->isDls);
    EXPECT_EQ(restored->filePath, dls);
    EXPECT_EQ(restored->selectedIndex, 1);

    ASSERT_TRUE(rig->openAnyFile(sf2.c_str())) << rig->lastError;
    EXPECT_FALSE(rig->isDls);
    EXPECT_EQ(rig->dlsBank.data, nullptr);
    EXPECT_TRUE(rig->dlsBank.programs.empty());
    ASSERT_TRUE(rig->openAnyFile(dls.c_str()));
    rig->closeFile();
    EXPECT_FALSE(rig->isDls);
    EXPECT_EQ(rig->dlsBank.data, nullptr);
    EXPECT_TRUE(rig->programs.empty());
}

} // namespace

} // namespace soundfont_test::dls_play
