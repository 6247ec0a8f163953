// The player's SoundFont 2 banks: opening lists the programs and selects one,
// selection translates and loads it with the buses its sends need, restored
// programs follow the bank numbers, and failures leave what plays.
#include "SoundFontRig.h"

#include <gtest/gtest.h>

namespace soundfont_test::banks {

namespace {

using ondrel::sfzengine::Bus;

// Two presets over one looped ramp: (0, 0) with a reverb send, (0, 5) with a
// chorus send, and (128, 0) with both.
BankSpec sendsBank()
{
    BankSpec spec = simpleBank({{16, 200}}, {{54, 1}}, {"smp", 0, 1000, 100, 900}, 1000);
    spec.presets.push_back({"Chorus", 5, 0, {{{15, 300}, {41, 0}}}});
    spec.presets.push_back({"Both", 0, 128, {{{15, 300}, {16, 100}, {41, 0}}}});
    return spec;
}

std::vector<Bus> busesOf(const SoundFontPlugin& p)
{
    std::vector<Bus> buses;
    for (const auto& e : p.sfzEngine.activeSlot()->engine.instrument().effects)
        buses.push_back(e.bus);
    return buses;
}

TEST(SoundFontBanks, OpeningListsTheProgramsAndSelectsTheFirst)
{
    Scratch s("open");
    const std::string path = writeBankFile(s, "Piano.sfz.sf2", sendsBank());
    PluginRig rig;
    ASSERT_TRUE(rig->openAnyFile(path.c_str())) << rig->lastError;
    ASSERT_EQ(rig->programs.size(), 3u);
    EXPECT_EQ(rig->programs[0].name, "Ramp");
    EXPECT_EQ(rig->programs[1].preset, 5);
    EXPECT_EQ(rig->programs[2].bank, 128);
    EXPECT_EQ(rig->bankName, "Fixture");
    EXPECT_EQ(rig->filePath, path);
    EXPECT_EQ(rig->selectedIndex, 0);
    EXPECT_TRUE(rig->translatedProgram.load());
    EXPECT_TRUE(rig->lastError.empty());
    char current[512];
    rig->sfzEngine.currentPreset(current, sizeof current);
    EXPECT_EQ(current, path); // the bank names the loaded content
    // A reverb send and no chorus send: the fx1 bus only.
    EXPECT_EQ(busesOf(*rig.plugin), std::vector<Bus>{Bus::Fx1});
    rig->noteOn(60, 1.0f, 0);
    float peak = 0.0f;
    for (float v : rig.render(20))
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);

    ASSERT_TRUE(rig->selectProgram(1));
    EXPECT_EQ(busesOf(*rig.plugin), std::vector<Bus>{Bus::Fx2});
    ASSERT_TRUE(rig->selectProgramByNumber(128, 0));
    EXPECT_EQ(rig->selectedIndex, 2);
    EXPECT_EQ(busesOf(*rig.plugin), (std::vector<Bus>{Bus::Fx1, Bus::Fx2}));
    EXPECT_TRUE(rig->selectProgramByNumber(3, 3)); // none: entry 0
    EXPECT_EQ(rig->selectedIndex, 0);
    EXPECT_FALSE(rig->selectProgram(3));
    EXPECT_EQ(rig->selectedIndex, 0);
}

TEST(SoundFontBanks, ReverbAndChorusForceTheReturnsOfATranslatedProgram)
{
    Scratch s("returns");
    PluginRig rig;
    ASSERT_TRUE(rig->openFile(writeBankFile(s, "bank.sf2", sendsBank()).c_str()));
    EXPECT_FLOAT_EQ(rig->sfzEngine.effectReturn(1), 1.0f);
    rig->setParameter(9, 200.0f);
    rig->setParameter(10, 50.0f);
    EXPECT_FLOAT_EQ(rig->sfzEngine.effectReturn(1), 2.0f);
    EXPECT_FLOAT_EQ(rig->sfzEngine.effectReturn(2), 0.5f);
    // An SFZ file afterwards releases them.
    s.wav("tone.wav", std::vector<float>(480, 0.25f));
    ASSERT_TRUE(rig->openAnyFile(s.write("a.sfz", "<region> sample=tone.wav\n").c_str()));
    EXPECT_EQ(rig->sfzEngine.effectReturn(1), -1.0f);
    EXPECT_EQ(rig->sfzEngine.effectReturn(2), -1.0f);
    EXPECT_TRUE(rig->sf2Bank.programs.empty());
    EXPECT_EQ(rig->file.size(), 0u);
}

TEST(SoundFontBanks, StateNamesTheProgramAndRestoresIt)
{
    Scratch s("state");
    const std::string path = writeBankFile(s, "bank.sf2", sendsBank());
    PluginRig rig;
    ASSERT_TRUE(rig->openFile(path.c_str()));
    ASSERT_TRUE(rig->selectProgram(1));
    const auto blob = blobOf(*rig.plugin);
    EXPECT_EQ(u32At(blob, 56), 0u);
    EXPECT_EQ(u32At(blob, 60), 5u);
    EXPECT_EQ(u32At(blob, 64), 1u);
    PluginRig restored;
    ASSERT_TRUE(restored->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(restored->selectedIndex, 1);
    EXPECT_EQ(restored->selectedPreset, 5);
}

TEST(SoundFontBanks, AProgramOfAMissingBankIsSelectedInTheNextBankThatHasIt)
{
    Scratch s("pending");
    const std::string other = writeBankFile(s, "other.sf2", sendsBank());
    BankSpec plain = simpleBank({}, {});
    const std::string without = writeBankFile(s, "without.sf2", plain);
    const struct {
        std::string opened;
        int selected;
    } cases[] = {{other, 1}, {without, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opened);
        PluginRig rig;
        const auto blob = ysf2(2, {0, 0, 1, 0, 0, 0, 0, 64, 0, 100, 100}, 0, 5, 1, s.dir + "/gone.sf2");
        ASSERT_TRUE(rig->loadState(blob.data(), int(blob.size())));
        EXPECT_EQ(rig->pendingPreset, 5);
        ASSERT_TRUE(rig->openAnyFile(c.opened.c_str()));
        EXPECT_EQ(rig->selectedIndex, c.selected);
        EXPECT_EQ(rig->pendingBank, -1);
        EXPECT_TRUE(rig->missingPath.empty());
    }
}

TEST(SoundFontBanks, ABankWhoseFirstProgramCannotPlayOpensWithoutASelection)
{
    Scratch s("unplayable");
    s.wav("tone.wav", std::vector<float>(480, 0.25f));
    const std::string sfz = s.write("a.sfz", "<region> sample=tone.wav\n");
    BankSpec spec = simpleBank({}, {});
    spec.presets.insert(spec.presets.begin(), PresetSpec{"NoInst", 0, 0, {{{41, 5}}}});
    spec.presets[1].preset = 1;
    PluginRig rig;
    ASSERT_TRUE(rig->openAnyFile(sfz.c_str()));
    ASSERT_TRUE(rig->openAnyFile(writeBankFile(s, "bank.sf2", spec).c_str()));
    EXPECT_EQ(rig->selectedIndex, -1);
    EXPECT_EQ(rig->lastError, "this program contains no playable regions");
    EXPECT_EQ(rig->sfzEngine.activeSlot()->path, sfz); // still playing
    EXPECT_TRUE(rig->selectProgram(1));
    EXPECT_TRUE(rig->lastError.empty());
}

TEST(SoundFontBanks, LeftOutSamplesAreSaidInLastError)
{
    Scratch s("rom");
    BankSpec spec = simpleBank({}, {});
    spec.versionMajor = 3;
    spec.samples[0].type = 0x8001;
    spec.samples.push_back({"pcm", 0, 500});
    spec.instruments[0].bags = {{range(43, 0, 59), {53, 0}}, {range(43, 60, 127), {53, 1}}};
    PluginRig rig;
    ASSERT_TRUE(rig->openFile(writeBankFile(s, "rom.sf2", spec).c_str()));
    EXPECT_EQ(rig->selectedIndex, 0);
    EXPECT_EQ(rig->sfzEngine.numRegions(), 1);
    EXPECT_EQ(rig->lastError, "some regions of this program use compressed or ROM samples, which this player "
                              "cannot play; they were left out");
}

TEST(SoundFontBanks, ARefusedBankChangesNothing)
{
    Scratch s("refused");
    PluginRig rig;
    const std::string good = writeBankFile(s, "good.sf2", sendsBank());
    ASSERT_TRUE(rig->openFile(good.c_str()));
    const Bytes bytes = writeBank(sendsBank());
    const std::string notRiff = s.write("x.sf2", "RIFX" + std::string(bytes.begin() + 4, bytes.end()));
    EXPECT_FALSE(rig->openAnyFile(notRiff.c_str()));
    EXPECT_FALSE(rig->lastError.empty());
    EXPECT_EQ(rig->filePath, good);
    EXPECT_EQ(rig->programs.size(), 3u);
    EXPECT_EQ(rig->selectedIndex, 0);
    // The bank still reads from the bytes held for it.
    EXPECT_TRUE(rig->selectProgram(2));
}

} // namespace

} // namespace soundfont_test::banks
