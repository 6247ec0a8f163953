// The player's files: which opener a path goes to, SFZ files as one-program
// lists, closing, and bank files read whole under the size cap.
#include "SoundFontRig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace soundfont_test::files {

namespace {

// Writes tone.wav, 480 frames of a constant 0.25, and beside it a one-region SFZ that names it,
// then returns the SFZ's path. Tests that write more SFZ files into the same Scratch can name
// tone.wav again.
std::string silentSfz(const Scratch& s, const std::string& name)
{
    s.wav("tone.wav", std::vector<float>(480, 0.25f));
    return s.write(name, "<region> sample=tone.wav\n");
}

TEST(SoundFontFiles, DisplayNamesDropFolderAndExtension)
{
    // Both slash and backslash end a folder, and the last dot after the folder starts the
    // extension: "My.Kit.sfz" keeps its first dot, and the dot in "/a.b/" is not taken for one. A
    // name that starts with its one dot, ".sfz", is kept whole, and a path ending in a slash has
    // no name.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/a/b/My.Kit.sfz", "My.Kit"}, {"C:\\x\\Piano.SFZ", "Piano"},
        {"/a/.sfz", ".sfz"},           {"Piano", "Piano"},
        {"/a.b/Piano", "Piano"},       {"/a/b/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(soundfont::displayNameOf(c.path), c.name) << c.path;
}

TEST(SoundFontFiles, SfzFilesBecomeAOneProgramList)
{
    Scratch s("sfz");
    PluginRig rig;
    // The upper-case extension shows that the choice of opener ignores case.
    const std::string path = silentSfz(s, "My.Kit.SFZ");
    ASSERT_TRUE(rig->openAnyFile(path.c_str()));
    ASSERT_EQ(rig->programs.size(), 1u);
    EXPECT_EQ(rig->programs[0].name, "My.Kit");
    EXPECT_EQ(rig->bankName, "My.Kit");
    EXPECT_EQ(rig->filePath, path);
    EXPECT_EQ(rig->selectedIndex, 0);
    EXPECT_EQ(rig->selectedBank, 0);
    EXPECT_FALSE(rig->translatedProgram.load());
    EXPECT_TRUE(rig->lastError.empty());
    EXPECT_TRUE(rig->selectProgram(0));
    EXPECT_FALSE(rig->selectProgram(1));
    EXPECT_FALSE(rig->selectProgram(-1));
    EXPECT_TRUE(rig->selectProgramByNumber(3, 4)); // none matches: entry 0
    // The file's own buses stay as written.
    rig->setParameter(9, 200.0f);
    // A return of -1 means that the player has set none. Parameter 9 was just put at 200 %, but
    // with no translated program loaded it must not override the file.
    EXPECT_EQ(rig->sfzEngine.effectReturn(1), -1.0f);
}

TEST(SoundFontFiles, FailuresLeaveWhatPlaysAndSayWhy)
{
    Scratch s("failures");
    PluginRig rig;
    // A file that opens comes first, so that the failures below have a path, a program list and an
    // engine slot to disturb. It also leaves tone.wav in the folder, so the crowded and unmapped
    // cases don't fail for want of a sample.
    const std::string good = silentSfz(s, "good.sfz");
    ASSERT_TRUE(rig->openAnyFile(good.c_str()));
    const std::string fifo = s.dir + "/pipe.sf2";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string manyRegions;
    // The loop runs 65537 times, one region more than the limit the error text gives.
    for (int i = 0; i <= 65536; ++i)
        manyRegions += "<region> sample=tone.wav\n";
    // The file exists but holds no audio header, so the error has to name the format and not a
    // missing sample.
    s.write("junk.wav", std::string(4096, 'x'));
    // A folder with an .sfz name goes to the SFZ opener, whose message differs from the one for
    // the plain folder s.dir.
    std::filesystem::create_directories(s.dir + "/folder.sfz");
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {"", "no file given"},
        {s.dir + "/missing.sf2", "could not open the file"},
        {s.dir, "could not open the file"}, // a folder
        {fifo, "could not open the file"},  // never blocks on a FIFO
        {s.write("empty.sf2", ""), "the file is empty"},
        {s.dir + "/missing.sfz", "this SFZ could not be loaded: the file is missing"},
        {s.write("blank.sfz", ""), "this SFZ could not be loaded: the file is empty"},
        {s.dir + "/folder.sfz", "this SFZ could not be loaded: the file could not be opened"},
        {s.write("noregions.sfz", "<global> volume=-3\n"), "this SFZ could not be loaded: the text has no regions"},
        {s.write("crowded.sfz", manyRegions), "this SFZ could not be loaded: the text has more than 65536 regions"},
        // Its regions were to come from a file that is not there.
        {s.write("lost.sfz", "#include \"gone.sfz\"\n"),
         "this SFZ could not be loaded: the text has no regions (#include \"gone.sfz\": the file is missing)"},
        {s.write("junk.sfz", "<region> sample=junk.wav\n"),
         "this SFZ could not be loaded: no region has a sample that could be loaded (not an audio file this can "
         "read (WAV, AIFF, FLAC, MP3, Ogg Vorbis or Opus))"},
        // A SoundFont 2 bank under an SFZ name is parsed as SFZ text.
        {s.write("bank.sfz", std::string("RIFF\x04\0\0\0sfbk", 12)),
         "this SFZ could not be loaded: the text has no regions"},
        // Regions that map no sample to any key.
        {s.write("unmapped.sfz", "<region> sample=tone.wav lokey=70 hikey=60\n"),
         "this SFZ could not be loaded: no region maps a sample to any key"},
        {s.write("nosamples.sfz", "<control> default_path=Gone/\n<region> sample=tone.wav\n"),
         "this SFZ could not be loaded: no region has a sample that could be loaded (the sample \"Gone/tone.wav\" "
         "was not found)"},
    };
    // The rig is shared by all the cases, so a failure that damaged the loaded file would also
    // show in the cases after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(rig->openAnyFile(c.path.c_str()));
        EXPECT_EQ(rig->lastError, c.error);
        EXPECT_EQ(rig->filePath, good);
        EXPECT_EQ(rig->programs.size(), 1u);
        // The player's own fields could be right while the engine had already switched, so the
        // engine's active slot is compared too.
        EXPECT_EQ(rig->sfzEngine.activeSlot()->path, good);
    }
    EXPECT_FALSE(rig->openAnyFile(nullptr));
    EXPECT_FALSE(rig->openFile(nullptr));
    EXPECT_FALSE(rig->openSfzFile(""));
    EXPECT_EQ(rig->lastError, "no file given");
}

TEST(SoundFontFiles, BankFilesAreReadWholeUpTo512MiB)
{
    Scratch s("sizes");
    // The cap is inclusive: kMaxBankBytes itself opens and one byte more is refused. An empty file
    // has a result of its own.
    const struct {
        off_t size;
        soundfont::MappedFile::Result result;
    } cases[] = {
        {0, soundfont::MappedFile::Result::Empty},
        {off_t(ondrel::soundfont::kMaxBankBytes) + 1, soundfont::MappedFile::Result::TooLarge},
        {off_t(ondrel::soundfont::kMaxBankBytes), soundfont::MappedFile::Result::Opened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = s.write("bank.sf2", "");
        // Truncating upwards sets the length without writing data, so a file at the cap takes next
        // to no disk space where the file system supports holes.
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0); // sparse
        soundfont::MappedFile file;
        EXPECT_EQ(file.open(path.c_str()), c.result);
        // After a refused open the size must read 0, not the length of the refused file.
        EXPECT_EQ(file.size(), c.result == soundfont::MappedFile::Result::Opened ? uint64_t(c.size) : 0u);
        ::unlink(path.c_str());
    }
    PluginRig rig;
    const std::string big = s.write("big.sf2", "");
    ASSERT_EQ(::truncate(big.c_str(), off_t(ondrel::soundfont::kMaxBankBytes) + 1), 0);
    EXPECT_FALSE(rig->openAnyFile(big.c_str()));
    EXPECT_EQ(rig->lastError, "this SoundFont is larger than 512 MB, which this player refuses rather than risk "
                              "exhausting memory on a malformed or unreasonable bank.");
}

TEST(SoundFontFiles, ClosingLeavesThePlaceholderAndAnEmptyPath)
{
    Scratch s("close");
    PluginRig rig;
    ASSERT_TRUE(rig->openAnyFile(silentSfz(s, "a.sfz").c_str()));
    rig->closeFile();
    EXPECT_TRUE(rig->programs.empty());
    EXPECT_TRUE(rig->filePath.empty());
    EXPECT_TRUE(rig->bankName.empty());
    EXPECT_EQ(rig->selectedIndex, -1);
    EXPECT_EQ(rig->selectedBank, -1);
    // The fallback to entry 0 needs an entry: the same call with an unmatched number succeeds on a
    // one-program list and fails on the empty one.
    EXPECT_FALSE(rig->selectProgramByNumber(0, 0));
    char path[32];
    EXPECT_GT(rig->sfzEngine.currentPreset(path, sizeof path), 0);
    // Closing puts a placeholder name in the engine, which therefore still reports a preset
    // although the player's own path is empty.
    EXPECT_STREQ(path, "<ondrel:empty:b>");
    const auto blob = blobOf(*rig.plugin);
    // With no path the blob is its fixed part: 12 bytes of header, 11 parameters of 4 bytes and a
    // 16-byte trailer, 72 in all. The word at 64 is the loaded flag.
    EXPECT_EQ(blob.size(), 72u);
    EXPECT_EQ(u32At(blob, 64), 0u);
    rig->noteOn(60, 1.0f, 0);
    for (float v : rig.render(4))
        EXPECT_EQ(v, 0.0f);
}

} // namespace

} // namespace soundfont_test::files
