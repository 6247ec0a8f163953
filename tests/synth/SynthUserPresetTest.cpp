// User preset files: hand-written files through the strict reader and the
// wavetable reader, the writer checked by Python's printf, base64 and ISO
// 8601 under a comma locale, file names, refusals, the size cap, and the
// enumeration's order against glibc's collation. The data folder is a
// temporary one (XDG_DATA_HOME).
#include "SynthParams.h"
#include "UserTables.h"
#include "ref_script.h"
#include "wavetable/UserPresets.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace synthuserpresets {
namespace {

namespace up = ysynth::userpreset;
using ysynth::kParamTable;
using ysynth::UserTableData;

// Points the generic data location at a fresh folder for each test.
class UserPresetFiles : public ::testing::Test {
protected:
    // The folder member is built before this runs, so its path is ready. The old value is saved
    // first because the next call overwrites it for the whole process.
    void SetUp() override
    {
        saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        root = data.path() + "/Ondrel/OndSynth Presets";
    }
    // A variable that was unset comes back as an empty one, which the XDG convention treats the
    // same way.
    void TearDown() override { qputenv("XDG_DATA_HOME", saved); }

    // Puts a file under the preset root, making the folders on its way, so "Keys/In Folder.ysyn"
    // creates Keys. An existing file of that name is truncated. The file closes on return, so the
    // caller can hand the path straight to a reader.
    QString write(const QString& relative, const QByteArray& text)
    {
        const QString path = root + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    // Deleted with all its contents when the fixture goes, once per test; no preset is carried
    // over from one test to the next.
    QTemporaryDir data;
    QByteArray saved;
    // Where the tests place files by hand, and where the writer is expected to put its own.
    QString root;
};

// A file as a person would write it: header, the given header lines, then
// "id = value" for each id (value id + 0.5 unless overridden), then extras.
QByteArray fileText(const std::vector<std::string>& head, const std::vector<int>& ids,
                    const std::vector<std::string>& extra = {}, const char* eol = "\n")
{
    // With "\n" this line is 16 bytes long; the "no header" case cuts exactly that many.
    std::string text = std::string("OndSynth Preset") + eol;
    for (const std::string& line : head)
        text += line + eol;
    for (int id : ids)
        text += std::to_string(id) + " = " + std::to_string(id) + ".5" + eol;
    // The extras come after the ids, so an extra "7 = 99" is a second line for id 7, read later
    // than "7 = 7.5".
    for (const std::string& line : extra)
        text += line + eol;
    return QByteArray::fromStdString(text);
}

// The ids 0 to n - 1 in order, less one if asked. The default of -1 matches no id, so nothing is
// left out.
std::vector<int> idsBelow(int n, int skip = -1)
{
    std::vector<int> ids;
    for (int id = 0; id < n; ++id)
        if (id != skip)
            ids.push_back(id);
    return ids;
}

// A complete header for state version 3. It promises 84 parameters, so a file built on it needs
// the ids 0 to 83.
const std::vector<std::string> kHead = {"format = 1", "stateVersion = 3", "params = 84", "name = Case"};

// The rules the table pins down: a format that is absent or not a number passes, but 2 does not;
// the state version must be there and equal the caller's; params runs from 1 to 84; each id below
// it needs a number.
TEST_F(UserPresetFiles, StrictReaderCases)
{
    // Two cases show what is counted. With id 40 missing and id 120 added there are still 84
    // lines, yet the file is refused, since 120 is beyond the table. With id 7 given twice there
    // are 85 lines and it passes, since distinct ids count. Id 83 in an 80-parameter file is
    // different again: it is a real id the header did not announce, and refuses the file.
    const struct {
        const char* what;
        QByteArray text;
        bool accepted;
    } cases[] = {
        {"format absent", fileText({"stateVersion = 3", "params = 84"}, idsBelow(84)), true},
        {"format 1", fileText(kHead, idsBelow(84)), true},
        {"format 2", fileText({"format = 2", "stateVersion = 3", "params = 84"}, idsBelow(84)), false},
        {"format not a number", fileText({"format = one", "stateVersion = 3", "params = 84"}, idsBelow(84)), true},
        {"stateVersion 2", fileText({"format = 1", "stateVersion = 2", "params = 84"}, idsBelow(84)), false},
        {"stateVersion absent", fileText({"format = 1", "params = 84"}, idsBelow(84)), false},
        {"params 80, ids 0-79", fileText({"stateVersion = 3", "params = 80"}, idsBelow(80)), true},
        {"params 80, ids 0-79 and 83", fileText({"stateVersion = 3", "params = 80"}, idsBelow(80), {"83 = 1"}), false},
        {"a missing id", fileText(kHead, idsBelow(84, 40)), false},
        {"id 120 does not count", fileText(kHead, idsBelow(84, 40), {"120 = 1"}), false},
        {"id 120 beside all 84", fileText(kHead, idsBelow(84), {"120 = 1"}), true},
        {"a repeated id counts once", fileText(kHead, idsBelow(84), {"7 = 99"}), true},
        {"CR LF lines", fileText(kHead, idsBelow(84), {}, "\r\n"), true},
        {"params 0", fileText({"stateVersion = 3", "params = 0"}, {}), false},
        {"params 85", fileText({"stateVersion = 3", "params = 85"}, idsBelow(84)), false},
        {"no header", fileText(kHead, idsBelow(84)).mid(16), false},
        {"a value that is not a number", fileText(kHead, idsBelow(84, 9), {"9 = loud"}), false},
    };
    for (const auto& c : cases) {
        const QString path = write("case.ysyn", c.text);
        up::Entry e;
        // A marker: a refused file must leave the caller's entry as it was, so the name has to
        // survive.
        e.name = "untouched";
        EXPECT_EQ(up::load(path, 3, e), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(e.name, "untouched") << c.what;
            continue;
        }
        EXPECT_EQ(e.path, path) << c.what;
        // The file lies directly in the root, and the category is the name of the subfolder.
        EXPECT_EQ(e.category, "") << c.what;
        EXPECT_FLOAT_EQ(e.values[0], 0.5f) << c.what;
        // Id 79 is the highest one present in every accepted case, the 80-parameter file included.
        EXPECT_FLOAT_EQ(e.values[79], 79.5f) << c.what;
    }

    up::Entry e;
    ASSERT_TRUE(up::load(write("p80.ysyn", fileText({"stateVersion = 3", "params = 80"}, idsBelow(80))), 3, e));
    // Parameters the shorter file does not have take their defaults from the table, rather than
    // zero or what the entry held.
    for (int id = 80; id < 84; ++id)
        EXPECT_EQ(e.values[size_t(id)], kParamTable[id].defaultValue) << id;
    ASSERT_TRUE(up::load(write("rep.ysyn", fileText(kHead, idsBelow(84), {"7 = 99"})), 3, e));
    // The later of two lines for one id wins: 7.5 first, then 99.
    EXPECT_EQ(e.values[7], 99.0f);
    EXPECT_EQ(e.name, "Case");
}

// Names with "#" and without text, the number forms the reader takes, and the category given by a
// folder.
TEST_F(UserPresetFiles, NamesNumbersAndNonFiniteValues)
{
    up::Entry e;
    // The whole rest of the name line is the name, "#" included.
    ASSERT_TRUE(up::load(
        write("hash.ysyn", fileText({"stateVersion = 3", "params = 84", "name = Lead #2"}, idsBelow(84))), 3, e));
    EXPECT_EQ(e.name, "Lead #2");
    ASSERT_TRUE(up::load(
        write("#Start.ysyn", fileText({"stateVersion = 3", "params = 84", "name = #Start"}, idsBelow(84))), 3, e));
    EXPECT_EQ(e.name, "#Start");
    // An empty name falls back to the file's name. Only the last extension goes, so the ".x"
    // stays.
    ASSERT_TRUE(up::load(
        write("From File.x.ysyn", fileText({"stateVersion = 3", "params = 84", "name ="}, idsBelow(84))), 3, e));
    EXPECT_EQ(e.name, "From File.x");

    // Each of these ids already has a line, "22 = 22.5" for instance, so the extras also override.
    // A "#" after a number starts a comment, unlike in a name.
    const QByteArray numbers = fileText(
        kHead, idsBelow(84, -1), {"20 = 1.5e+03", "21 = +2.25", "22 = nan", "23 = inf", "24 = -1e-05    # comment"});
    ASSERT_TRUE(up::load(write("numbers.ysyn", numbers), 3, e));
    EXPECT_EQ(e.values[20], 1500.0f);
    EXPECT_EQ(e.values[21], 2.25f);
    // "nan" and "inf" count as numbers, so the file is not refused as it is for "loud", but the
    // parameter takes its default. The earlier 22.5 does not come back.
    EXPECT_EQ(e.values[22], kParamTable[22].defaultValue);
    EXPECT_EQ(e.values[23], kParamTable[23].defaultValue);
    EXPECT_EQ(e.values[24], -1e-05f);

    ASSERT_TRUE(up::load(write("Keys/In Folder.ysyn", fileText(kHead, idsBelow(84))), 3, e));
    EXPECT_EQ(e.category, "Keys");
}

// A table whose samples depend on the seed and the position, so a shifted, swapped or shortened
// table compares unequal. Seed 11 starts -32757, -24838. The step 7919 is odd, so no value repeats
// within 65536 samples; the remainder keeps the result inside 16 bits, and the 64-bit product
// cannot overflow.
UserTableData table(uint32_t frames, const std::string& name, int seed)
{
    UserTableData t;
    t.name = name;
    t.frames = frames;
    for (size_t i = 0; i < size_t(frames) * 2048; ++i)
        t.samples.push_back(int16_t(((seed + 7919 * int64_t(i)) % 65536) - 32768));
    return t;
}

// The slot and the frame count are taken apart from the table, so a case can state a count that
// its samples do not match.
QByteArray tableLine(int slot, int frames, const QByteArray& name, const UserTableData& t)
{
    QByteArray raw;
    // Low byte first whatever the host's order: -2 is 0xFFFE and goes out as FE FF. The cast to
    // unsigned keeps the shift free of sign bits.
    for (int16_t s : t.samples) {
        raw.append(char(uint16_t(s) & 0xFF));
        raw.append(char(uint16_t(s) >> 8));
    }
    // An empty name encodes to nothing and leaves two spaces in a row, which the reader must take
    // as an empty field.
    return "wavetable" + QByteArray::number(slot) + " = " + QByteArray::number(frames) + " " + name.toBase64() + " " +
           raw.toBase64();
}

// The wavetable reader on its own: a bad line empties its slot, and does not stop the parameters
// from loading.
TEST_F(UserPresetFiles, WavetableLines)
{
    // The two tables differ in frames, name and seed, so a table that lands in the wrong slot
    // shows.
    const UserTableData a = table(2, "", 11);
    const UserTableData b = table(1, "Glass", 5);
    const struct {
        const char* what;
        std::vector<QByteArray> lines;
        bool slot0, slot1;
    } cases[] = {
        {"no lines", {}, false, false},
        {"slot 1 only", {tableLine(1, 1, "Glass", b)}, false, true},
        {"an empty name", {tableLine(0, 2, "", a)}, true, false},
        {"sample count off by a frame", {tableLine(0, 3, "", a)}, false, false},
        {"frames 0", {tableLine(0, 0, "", a)}, false, false},
        {"slot 2", {tableLine(2, 1, "Glass", b)}, false, false},
        {"both, CR LF", {tableLine(0, 2, "", a) + "\r", tableLine(1, 1, "Glass", b) + "\r"}, true, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> extra;
        for (const QByteArray& l : c.lines)
            extra.push_back(l.toStdString());
        const QString path = write("tables.ysyn", fileText(kHead, idsBelow(84), extra));
        // Both slots start with an old table. A slot without a usable line must be emptied, so
        // that the last preset's table does not sound in this one.
        UserTableData out[2] = {table(1, "old", 1), table(1, "old", 2)};
        up::loadTables(path, out);
        EXPECT_EQ(out[0], c.slot0 ? a : UserTableData{}) << c.what;
        EXPECT_EQ(out[1], c.slot1 ? b : UserTableData{}) << c.what;
        up::Entry e;
        EXPECT_TRUE(up::load(path, 3, e)) << c.what; // the parameters load beside any table line
    }
    // A name longer than the blob keeps is cut where a character ends.
    const std::string longName = std::string(62, 'x') + "\xC3\xA9";
    // The name is 64 bytes, the last two being one character. A cut at 63 would leave half of it,
    // so the whole character goes and 62 remain.
    const QString path =
        write("long.ysyn",
              fileText(kHead, idsBelow(84), {tableLine(0, 1, QByteArray::fromStdString(longName), b).toStdString()}));
    UserTableData out[2];
    up::loadTables(path, out);
    EXPECT_EQ(out[0].name, std::string(62, 'x'));
}

// Both caps, on the file and on a line, refuse the whole file rather than reading the part that
// fits.
TEST_F(UserPresetFiles, OversizedFilesAndLinesAreRefused)
{
    // Short lines past the cap: a valid file and table line ahead of them do
    // not make it readable.
    const UserTableData t = table(1, "Big", 4);
    QByteArray big = fileText(kHead, idsBelow(84), {tableLine(0, 1, "Big", t).toStdString()});
    const QByteArray fits = big;
    // Stops at the first size past the cap, at most 10 bytes over, since each padding line is 10
    // bytes.
    while (big.size() <= up::kMaxFileBytes)
        big += "# padding\n";
    up::Entry e;
    UserTableData out[2];
    // The same text without padding must load first; otherwise the refusal below could have
    // another cause.
    ASSERT_TRUE(up::load(write("fits.ysyn", fits), 3, e));
    up::loadTables(write("fits.ysyn", fits), out);
    ASSERT_EQ(out[0], t);
    const QString path = write("big.ysyn", big);
    EXPECT_FALSE(up::load(path, 3, e));
    // The slot still holds the table from the good file, so the next check also shows that a
    // refused file clears it.
    up::loadTables(path, out);
    EXPECT_FALSE(out[0].valid());

    // Two bytes past the cap, and only a comment: its length alone has to refuse the file.
    const std::string longLine = "# " + std::string(size_t(up::kMaxLineBytes), 'z');
    EXPECT_FALSE(up::load(write("longline.ysyn", fileText(kHead, idsBelow(84), {longLine})), 3, e));
}

// Each pair is the name typed and the file name expected. Reserved characters and the tab each
// become one dash.
TEST_F(UserPresetFiles, SanitisedFileNames)
{
    // Spaces are trimmed before the dots at the end are dropped, once each: "  Pad. . " becomes
    // "Pad. .", then "Pad. " with its inner space now last. "..." comes out empty and ".hidden"
    // keeps its dot; the writer refuses both.
    const std::vector<std::pair<QString, QString>> cases = {{"A:B", "A-B"},
                                                            {"A?B", "A-B"},
                                                            {"a<b>c\"d/e\\f|g*h", "a-b-c-d-e-f-g-h"},
                                                            {"  Pad. . ", "Pad. "},
                                                            {"...", ""},
                                                            {"Lead #2 = x", "Lead #2 = x"},
                                                            {".hidden", ".hidden"},
                                                            {"tab\there", "tab-here"},
                                                            {"Grüße 音", "Grüße 音"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(up::sanitise(in), out) << in.toStdString();
}

// Sets LC_ALL to a comma locale built into a temporary folder, and Qt's
// default locale to German, for the life of the guard.
struct CommaLocale {
    CommaLocale()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir = QDir::tempPath() + "/synth-locale-" + QString::number(QCoreApplication::applicationPid());
        QDir().mkpath(dir);
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + (dir + "/de_DE.UTF-8").toStdString() + "' >/dev/null 2>&1";
        // A constructor cannot use ASSERT, so failure is kept in a flag that the test checks.
        built = std::system(cmd.c_str()) == 0;
        savedLocpath = qgetenv("LOCPATH");
        // Has to come before setlocale, which looks for the locale under this path.
        qputenv("LOCPATH", dir.toUtf8());
        built = built && std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        // Qt keeps a default locale of its own, so setlocale alone would not put Qt's formatting
        // to the test.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    // Leaves the locale before deleting the folder it was built in.
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(QLocale::c());
        // Null means the variable was not set, as opposed to set but empty, so it is removed again
        // rather than left empty.
        if (savedLocpath.isNull())
            qunsetenv("LOCPATH");
        else
            qputenv("LOCPATH", savedLocpath);
        QDir(dir).removeRecursively();
    }
    QString dir;
    QByteArray savedLocpath;
    bool built = false;
};

// Saves under a comma locale, then checks the file twice: by an independent script and by reading
// it back.
TEST_F(UserPresetFiles, WrittenFileMatchesPrintfBase64AndIsoTime)
{
    std::array<float, 84> values{};
    // Picked for six-digit printing: 999999.5 rounds up to 1e+06, 1234567 needs an exponent, 1/3
    // is cut short, and negative zero has a sign to keep.
    const float awkward[] = {0.1f,     1e-05f, 123456789.0f, -0.0001f,       1234567.0f, 2.5e-07f, 100.0f,
                             18000.0f, -24.0f, 1.0f / 3.0f,  0.00012345678f, 999999.5f,  -0.0f,    65.4321f};
    for (size_t id = 0; id < 84; ++id)
        values[id] = id < std::size(awkward) ? awkward[id] : kParamTable[id].defaultValue + 0.37f * float(id);
    // One name with a space and letters beyond ASCII, one empty; different frame counts and seeds.
    const UserTableData tables[2] = {table(2, "Wavé Ø", 3), table(1, "", 9)};
    const QString name = "  Grüße #1 ";
    QString savedPath;
    {
        // The block bounds the locale: the arguments printed further down need decimal points
        // again.
        CommaLocale comma;
        ASSERT_TRUE(comma.built) << "localedef (package locales) could not build de_DE";
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        // Without proof that the comma is in force, the test could pass while checking nothing.
        ASSERT_STREQ(probe, "1,5");
        ASSERT_TRUE(up::save(name, "Leads", values, 3, &savedPath, tables));
    }
    // The spaces round the name are gone, and the category has become a folder.
    EXPECT_EQ(savedPath, root + "/Leads/Grüße #1.ysyn");
    // The writer fills a ".part" file and renames it; none may stay behind.
    EXPECT_FALSE(QFile::exists(savedPath + ".part"));

    std::ostringstream args;
    // The path is quoted for its spaces, and the names go as hex so the shell cannot alter them.
    // Each table is slot, frames, hex name and seed, the same figures its samples were made from.
    args << "'" << savedPath.toStdString() << "' 3 " << name.toUtf8().toHex().toStdString()
         << " 0:2:" << QByteArray("Wavé Ø").toHex().toStdString() << ":3,1:1::9";
    for (float v : values) {
        char text[32];
        // Nine digits identify any float exactly, so the script gets the true value and does the
        // rounding to the file's form itself.
        std::snprintf(text, sizeof text, " %.9g", double(v));
        args << text;
    }
    const std::vector<double> ref = ondrel::dsptest::runRefScript("../../synth/ref/preset_file_ref.py", args.str());
    ASSERT_EQ(ref, (std::vector<double>{1, 1, 1, 1, 93})) << "header, params, created, tables, lines";

    // Read back: values at six digits, the tables exactly, the name whole.
    up::Entry e;
    ASSERT_TRUE(up::load(savedPath, 3, e));
    EXPECT_EQ(e.name, "Grüße #1");
    EXPECT_EQ(e.category, "Leads");
    // 0.1 survives six digits exactly, but 123456789 is written as 1.23457e+08 and returns as
    // 123457000.
    EXPECT_EQ(e.values[0], 0.1f);
    EXPECT_EQ(e.values[2], 123457000.0f);
    UserTableData back[2];
    up::loadTables(savedPath, back);
    EXPECT_EQ(back[0], tables[0]);
    EXPECT_EQ(back[1], tables[1]);
}

// Names that could not be listed or read back are refused before anything is written; a failed
// rename leaves no debris, and a second save replaces the first.
TEST_F(UserPresetFiles, SaveRefusesUnlistableNamesAndKeepsTheOldFileOnAFailedReplace)
{
    std::array<float, 84> values{};
    // "..." and blanks sanitise to nothing, a leading dot would be skipped by the enumeration, and
    // a line break would split the name line. An empty category means the root, but one that only
    // becomes empty by sanitising is refused.
    for (const auto& [name, category] : std::vector<std::pair<QString, QString>>{
             {"...", ""}, {"   ", ""}, {".hidden", ""}, {"Fine", ".git"}, {"Fine", "..."}, {"Two\nLines", ""}})
        EXPECT_FALSE(up::save(name, category, values, 3, nullptr, nullptr)) << name.toStdString();
    // Also shows that the list of failures is optional.
    EXPECT_TRUE(up::enumerateAll(3, nullptr).empty());

    ASSERT_TRUE(up::save("Keep", "", values, 3, nullptr, nullptr));
    // A folder where the file should go makes the rename fail.
    ASSERT_TRUE(QDir().mkpath(root + "/Blocked.ysyn/inside"));
    EXPECT_FALSE(up::save("Blocked", "", values, 3, nullptr, nullptr));
    EXPECT_FALSE(QFile::exists(root + "/Blocked.ysyn.part"));
    // The first save held 0 here, so 500 can only come from the second.
    values[20] = 500.0f;
    ASSERT_TRUE(up::save("Keep", "", values, 3, nullptr, nullptr));
    up::Entry e;
    ASSERT_TRUE(up::load(root + "/Keep.ysyn", 3, e));
    EXPECT_EQ(e.values[20], 500.0f);
}

// glibc's collation order of `names` under en_US.UTF-8 (built into a
// temporary folder), by sort(1).
std::vector<QString> glibcOrder(const std::vector<QString>& names)
{
    // Named by the process id, like the comma locale's folder, but apart from it.
    const QString dir = QDir::tempPath() + "/synth-collate-" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    std::string cmd = "localedef -i en_US -f UTF-8 '" + (dir + "/en_US.UTF-8").toStdString() + "' >/dev/null 2>&1";
    std::vector<QString> sorted;
    // An empty result means the locale could not be built; the caller checks the size.
    if (std::system(cmd.c_str()) != 0)
        return sorted;
    // The names become part of printf's format inside single quotes, so they must hold no quote,
    // percent sign or backslash. The shell's printf turns each "\n" into a line end.
    cmd = "printf '";
    for (const QString& n : names)
        cmd += n.toStdString() + "\\n";
    // Both variables stand before sort and so apply to sort alone; this process keeps its locale.
    cmd += "' | LOCPATH='" + dir.toStdString() + "' LC_ALL=en_US.UTF-8 sort";
    FILE* pipe = popen(cmd.c_str(), "r");
    char line[256];
    // One name per line, shorter than the buffer. A pipe that did not open skips the loop and
    // gives an empty list.
    while (pipe && std::fgets(line, sizeof line, pipe))
        sorted.push_back(QString::fromUtf8(line).trimmed());
    if (pipe)
        pclose(pipe);
    QDir(dir).removeRecursively();
    return sorted;
}

// What is listed, in which order, and which files are reported as failed.
TEST_F(UserPresetFiles, EnumerationOrderAndFailures)
{
    // Mixed case on purpose: by byte value Bravo and Charlie would come first, while the collation
    // gives alpha, Bravo, Charlie, delta, echo.
    const std::vector<QString> names = {"delta", "Bravo", "echo", "alpha", "Charlie"};
    for (const QString& n : names)
        write(n + ".ysyn", fileText({"stateVersion = 3", "params = 84", ("name = " + n).toStdString()}, idsBelow(84)));
    // Upper-case extensions count, and Zed is written before Bass so that creation order cannot
    // pass for sorting.
    write("Zed/z1.YSYN", fileText(kHead, idsBelow(84)));
    write("Bass/b1.ysyn", fileText(kHead, idsBelow(84)));
    // Two levels down, and next a hidden folder: both are passed over and neither is a failure.
    write("Bass/deeper/never.ysyn", fileText(kHead, idsBelow(84)));
    write(".hidden/h.ysyn", fileText(kHead, idsBelow(84)));
    write("old.ysyn", fileText({"stateVersion = 2", "params = 84"}, idsBelow(84)));
    // Starts like a preset, but the extension decides, so it is not even tried.
    write("notes.txt", "OndSynth Preset\n");
    QList<QString> failed;
    // The user's locale orders names within a folder.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::vector<up::Entry> entries = up::enumerateAll(3, &failed);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(failed, QList<QString>{"old.ysyn"});
    // Five in the root, one in Bass and one in Zed. The root's come first, then the folders in
    // order.
    ASSERT_EQ(entries.size(), 7u);
    const std::vector<QString> expectedRoot = glibcOrder(names);
    ASSERT_EQ(expectedRoot.size(), 5u) << "localedef could not build en_US";
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[i].name, expectedRoot[i]) << i;
        EXPECT_EQ(entries[i].category, "");
    }
    EXPECT_EQ(entries[5].category, "Bass");
    EXPECT_EQ(entries[6].category, "Zed");
    EXPECT_EQ(entries[6].name, "Case");
    // Another version lists nothing and names every file as failed.
    failed.clear();
    // For version 2 the one preset listed is old.ysyn; the seven that version 3 listed are now the
    // failures.
    EXPECT_TRUE(up::enumerateAll(2, &failed).size() == 1u);
    EXPECT_EQ(failed.size(), 7);
}

} // namespace
} // namespace synthuserpresets
