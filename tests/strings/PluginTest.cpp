// The strings plug-in object: parameters, the state blob, note labels, the
// event queue, the content-folder search and the loader's outcomes.
#include "BuiltPaths.h"
#include "Bundle.h"
#include "StringsRig.h"
#include "TestHost.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace stringstest::plugin {
namespace {

using stringsfix::Rig;
using ystrings::StringsPlugin;
namespace zdp = ondrel::zdp;

// Builds a plug-in with no host, neither prepared nor given a content folder, so a test sees only
// the state it sets itself. PluginPtr ends the object through destroy(), not delete.
stringsfix::PluginPtr bare()
{
    return stringsfix::PluginPtr(new StringsPlugin(nullptr));
}

TEST(Plugin, TableRowsAndDefaults)
{
    auto p = bare();
    zdp::ZdpParamInfo row;
    // Valid ids run from 0 to 14, so 15 and -1 are the nearest ids on either side that must be
    // refused.
    EXPECT_FALSE(p->paramInfo(15, row));
    EXPECT_FALSE(p->paramInfo(-1, row));
    ASSERT_TRUE(p->paramInfo(14, row));
    EXPECT_STREQ(row.name, "Solo Level");
    EXPECT_STREQ(row.unit, "dB");
    EXPECT_EQ(row.minValue, -60.0f);
    const float defaults[] = {0, 0.7f, 0, 0.5f, 0.5f, 0.5f, 0, 1, 0.25f, 0, 0, 0, 0, 0, 0};
    for (uint32_t id = 0; id < 15; ++id)
        EXPECT_EQ(p->getParameter(id), defaults[id]) << id;
    // An unknown id reads as 0 rather than failing.
    EXPECT_EQ(p->getParameter(15), 0.0f);
}

TEST(Plugin, ArticulationRequestsItsEnginesInTheSectionMode)
{
    auto p = bare();
    // Engine numbers are section x 4 + articulation. Mode 5 plays section 4 alone, and 2.6 rounds
    // to articulation 3, so the request is bit 4 x 4 + 3 = 19. The parameter itself keeps the
    // unrounded 2.6.
    p->sectionMode.store(5);
    p->setParameter(ystrings::kArticulation, 2.6f);
    EXPECT_EQ(p->getParameter(ystrings::kArticulation), 2.6f);
    EXPECT_EQ(p->requestMask.load(), 1u << 19);
    p->sectionMode.store(0);
    p->setParameter(ystrings::kArticulation, 1.0f);
    // Mode 0 asks for articulation 1 in sections 0 to 3, giving bits 1, 5, 9 and 13. Bit 19 is
    // still there because a new request is added to the pending ones and does not replace them.
    EXPECT_EQ(p->requestMask.load(), 1u << 19 | 1u << 1 | 1u << 5 | 1u << 9 | 1u << 13);
    p->requestMask.store(0);
    p->setParameter(ystrings::kArticulation, 1e30f); // rounds to 3 without overflowing an int
    EXPECT_EQ(p->requestMask.load(), 1u << 3 | 1u << 7 | 1u << 11 | 1u << 15);
    // A finite value beyond the range is clamped to the nearest limit, here 6.
    p->setParameter(ystrings::kVolume, 99.0f);
    EXPECT_EQ(p->getParameter(ystrings::kVolume), 6.0f);
}

// A value that is no number changes nothing, from the host or from a blob.
TEST(Plugin, NonFiniteValuesAreIgnored)
{
    auto p = bare();
    // The infinities must be dropped like NaN and not clamped to a limit, unlike a large finite
    // value such as 1e30.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        p->setParameter(ystrings::kDynamics, bad);
        EXPECT_EQ(p->getParameter(ystrings::kDynamics), 0.7f);
        p->setParameterFromEditor(ystrings::kTone, bad);
        EXPECT_EQ(p->getParameter(ystrings::kTone), 0.0f);
    }
    unsigned char blob[ystrings::kStateSize];
    ASSERT_EQ(p->saveState(blob, sizeof blob), ystrings::kStateSize);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A 20-byte header comes first, then one 8-byte pair per parameter: a 4-byte id and a 4-byte
    // value. The value of parameter i therefore starts at 24 + 8i.
    std::memcpy(blob + 24 + 8 * ystrings::kWidth, &nan, 4);
    // One bad value does not fail the whole blob: the load succeeds and that parameter keeps what
    // it had.
    ASSERT_TRUE(p->loadState(blob, sizeof blob));
    EXPECT_EQ(p->getParameter(ystrings::kWidth), 1.0f);
}

TEST(Plugin, StateBlobLayoutAndRoundTrip)
{
    auto p = bare();
    p->setParameter(ystrings::kTone, -0.25f);
    p->setParameter(ystrings::kFirstLevel + 3, -12.0f);
    p->sectionMode.store(3);
    // The 0xEE filler shows which bytes saveState wrote, both when it must write nothing and past
    // the end of the blob.
    std::vector<unsigned char> blob(200, 0xEE);
    // The return value is the size needed, 20 + 15 x 8 = 140, whether or not anything was written.
    // A caller can ask with a null buffer first, and a buffer one byte short stays untouched.
    EXPECT_EQ(p->saveState(nullptr, 0), 140);
    EXPECT_EQ(p->saveState(blob.data(), 139), 140);
    EXPECT_EQ(blob[0], 0xEE);
    ASSERT_EQ(p->saveState(blob.data(), 200), 140);
    // Little-endian header: four letters, then 1 at byte 4, the section mode (3) at byte 8, zeros
    // at byte 12 and the number of pairs (15) at byte 16. memcmp with a length is needed because
    // the text holds zero bytes.
    EXPECT_EQ(std::memcmp(blob.data(), "ZDST\x01\0\0\0\x03\0\0\0\0\0\0\0\x0f\0\0\0", 20), 0);
    EXPECT_EQ(blob[140], 0xEE);
    uint32_t id;
    float value;
    std::memcpy(&id, &blob[20 + 8 * 6], 4);
    std::memcpy(&value, &blob[24 + 8 * 6], 4);
    EXPECT_EQ(id, 6u);
    EXPECT_EQ(value, -0.25f);

    auto q = bare();
    ASSERT_TRUE(q->loadState(blob.data(), 140));
    for (uint32_t i = 0; i < 15; ++i)
        EXPECT_EQ(q->getParameter(i), p->getParameter(i)) << i;
    EXPECT_EQ(q->sectionMode.load(), 3);
}

TEST(Plugin, LoadStateEdgeCases)
{
    auto p = bare();
    unsigned char blob[140];
    p->saveState(blob, 140);
    blob[8] = 9;                         // section mode 9 restores as 5
    // The header still announces 15 pairs, but a blob that ends before them is accepted.
    ASSERT_TRUE(p->loadState(blob, 20)); // header only: no pair, the mode still applies
    EXPECT_EQ(p->sectionMode.load(), 5);
    blob[4] = 2;
    EXPECT_FALSE(p->loadState(blob, 140));
    // Put back to the accepted value, so that the next two refusals can only come from the short
    // length and the null pointer.
    blob[4] = 1;
    EXPECT_FALSE(p->loadState(blob, 19));
    EXPECT_FALSE(p->loadState(nullptr, 140));
    blob[0] = 'X';
    EXPECT_FALSE(p->loadState(blob, 140));
}

TEST(Plugin, KeySwitchNotesAreLabelled)
{
    auto p = bare();
    const char* const names[] = {"Sustain", "Tremolo", "Spiccato", "Pizzicato"};
    for (int note = 0; note < 128; ++note) {
        zdp::ZdpNoteInfo info;
        // Filling the struct with a pattern first means a field that noteInfo leaves unwritten
        // fails the checks for 0 below.
        std::memset(&info, 0x5A, sizeof info);
        const bool labelled = p->noteInfo(note, info);
        EXPECT_EQ(labelled, note >= 12 && note <= 15) << note;
        if (labelled) {
            EXPECT_STREQ(info.name, names[note - 12]);
            EXPECT_EQ(info.color, 0u);
            EXPECT_EQ(info.hasColor, 0);
        }
    }
}

TEST(Plugin, TheQueueHoldsFiveHundredTwelveEvents)
{
    auto p = bare();
    // Nothing calls process() here, so no event is taken out. The 513th call finds the queue full
    // and is dropped without disturbing the count.
    for (int i = 0; i < 513; ++i)
        p->controlChange(7, i % 128, 0);
    EXPECT_EQ(p->eventCount, 512);
    p->allNotesOff();
    EXPECT_EQ(p->eventCount, 0);
}

TEST(Plugin, MissingDescriptionLeavesStateThreeWithItsSentence)
{
    stringsfix::TempDir empty;
    auto p = bare();
    p->setContentDirectory(empty.str());
    // Checked without waiting: a missing description is found within the call itself, not later by
    // the loader.
    EXPECT_EQ(p->contentState.load(), 3);
    EXPECT_EQ(p->lastErrorText(), "no strings.json in " + empty.str());
    p->setContentDirectory("");
    EXPECT_EQ(p->contentState.load(), 0);
}

TEST(Plugin, VersionAndFailedFilesAreReported)
{
    std::string json = stringsfix::packJson();
    const std::string from = "\"file\": \"level.wav\"";
    // find returns the first match, so only the first section's sustain zone names the absent
    // file. The other zones still use level.wav, which is why exactly one failure is reported and
    // some bytes are cached.
    json.replace(json.find(from), from.size(), "\"file\": \"gone.wav\"");
    Rig rig(json);
    auto p = rig.plugin();
    EXPECT_EQ(p->contentVersion.load(), 7);
    EXPECT_EQ(p->lastErrorText(), "1 sample files could not be read");
    EXPECT_GT(p->cachedBytes.load(), 0);
}

TEST(Plugin, ASecondInstanceLoadsWithoutDecoding)
{
    Rig rig;
    auto first = rig.plugin();
    // Read after the first instance has finished loading, since rig.plugin() waits for that. Any
    // later increase would come from the second instance.
    const long long before = ystrings::decodeCallCount();
    auto second = rig.plugin();
    // Engines 0 and 12 are articulation 0 of the first and last sections that mode 0 uses.
    EXPECT_EQ(second->loaded[0].load(), 1);
    EXPECT_EQ(second->loaded[12].load(), 1);
    EXPECT_EQ(ystrings::decodeCallCount(), before);
}

// What may lie where the description should be. Each is read or refused at
// once: the folder is set on a thread of the test's, so a read that blocks
// shows as a failure (then released by a writer opening the FIFO) instead of
// a hung run.
struct DescriptionCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It returns
    // void because the ASSERT macros only work in such functions.
    void (*make)(const std::filesystem::path& file);
    std::string (*message)(const std::string& folder); // null: the description loads
};

// 4,194,304 bytes: a file of exactly this size loads and one byte more is refused.
constexpr size_t kDescriptionCap = size_t(4) << 20;

// JSON allows white space after the value, so the padding changes the size and nothing else. The
// pack text must be shorter than `bytes`, or resize would cut it.
void paddedPack(const std::filesystem::path& file, size_t bytes)
{
    std::string json = stringsfix::packJson();
    json.resize(bytes, ' ');
    stringsfix::writeText(file, json);
}

std::string notReadable(const std::string& folder)
{
    return "strings.json in " + folder + " is not a readable file";
}

const DescriptionCase kDescriptions[] = {
    {"fifo", [](const std::filesystem::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, notReadable},
    {"link to the zero device", [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/zero", f); },
     notReadable},
    {"folder", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); }, notReadable},
    {"one byte over the cap", [](const std::filesystem::path& f) { paddedPack(f, kDescriptionCap + 1); },
     [](const std::string&) { return std::string("strings.json is larger than 4 MiB"); }},
    {"at the cap", [](const std::filesystem::path& f) { paddedPack(f, kDescriptionCap); }, nullptr},
    {"malformed", [](const std::filesystem::path& f) { stringsfix::writeText(f, "{\"format\": 1, \"sections\": ["); },
     [](const std::string&) { return std::string("strings.json is not valid JSON"); }},
};

TEST(Plugin, AnyDescriptionIsReadOrRefusedAtOnce)
{
    for (const DescriptionCase& c : kDescriptions) {
        stringsfix::TempDir dir;
        const auto file = dir.path() / "strings.json";
        c.make(file);
        auto p = bare();
        auto set = std::async(std::launch::async, [&] { p->setContentDirectory(dir.str()); });
        const bool returned = set.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // With O_NONBLOCK the open succeeds only if a reader already has the FIFO open. Closing it
        // again gives that reader the end of the file. Without a reader the open fails at once, so
        // this line cannot hang too.
        if (!returned)
            close(open(file.c_str(), O_WRONLY | O_NONBLOCK));
        // Must come before `p` and `dir` go out of scope, because the thread uses both by
        // reference.
        set.get();
        EXPECT_TRUE(returned) << c.name;
        if (c.message) {
            EXPECT_EQ(p->contentState.load(), 3) << c.name;
            EXPECT_EQ(p->lastErrorText(), c.message(dir.str())) << c.name;
        } else {
            // The folder has no sample files, so this checks the description alone. Its version is
            // known as soon as the call returns, while the loader may still be at work.
            EXPECT_NE(p->contentState.load(), 3) << c.name << ": " << p->lastErrorText();
            EXPECT_EQ(p->contentVersion.load(), 7) << c.name;
        }
    }
}

TEST(Plugin, NoThreadForTheLoaderLeavesTheErrorState)
{
    Rig rig;
    auto p = bare();
    {
        // Lives only for this block: the later call needs its thread, so the default stack size
        // must be restored first.
        stringsfix::NoNewThreads none;
        EXPECT_NO_THROW(p->setContentDirectory(rig.dir.str()));
    }
    EXPECT_EQ(p->contentState.load(), 3);
    EXPECT_EQ(p->lastErrorText(), "the strings could not start loading: no thread is available");
    // Once threads can start again, setting the folder loads it.
    p->setContentDirectory(rig.dir.str());
    EXPECT_TRUE(Rig::waitReady(*p));
    EXPECT_EQ(p->contentVersion.load(), 7);
}

// Environment variables for one test, restored afterwards.
class Env {
public:
    void set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        // nullopt records that the variable was not set, which differs from being set to an empty
        // text.
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    ~Env()
    {
        // Goes backwards so that a variable set twice ends with its first value: A changed to B
        // and then C saves A, B and restores B, then A.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

struct CloudCase {
    const char* path;
    bool cloud;
};

// The pairs mark the limits of the match: "dropboxes" is not a cloud folder though it begins with
// "dropbox", while "OneDrive - Firm" counts despite the added words.
const CloudCase kCloud[] = {
    {"/Users/a/Library/CloudStorage/GoogleDrive-x/Strings", true},
    {"/home/a/dropboxes/Strings", false},
    {"/home/a/DROPBOX/Strings", true},
    {"/home/a/dropbox/Strings", true},
    {"/Users/a/My Drive/Strings", true},
    {"/Users/a/OneDrive - Firm/Strings", true},
    {"/Users/a/Library/Mobile Documents/x", true},
    {"/opt/Ondrel/Instrument Content/Ondrel Strings", false},
};

TEST(ContentSearch, CloudMarkersIgnoreCase)
{
    for (const CloudCase& c : kCloud)
        EXPECT_EQ(ystrings::isCloudStorage(c.path), c.cloud) << c.path;
}

TEST(ContentSearch, TheEnvironmentsFolderWinsEvenInCloudStorage)
{
    stringsfix::TempDir root;
    const auto cloud = root.path() / "Library/CloudStorage/Pack";
    // An empty object is enough, as the search looks for the file and does not judge its content.
    stringsfix::writeText(cloud / "strings.json", "{}");
    Env env;
    env.set("ONDREL_STRINGS_CONTENT", cloud.string());
    EXPECT_EQ(ystrings::findContentDirectory(), cloud.string());
}

TEST(ContentSearch, CloudDocumentsServeOnlyAsFallback)
{
    stringsfix::TempDir root;
    // The home folder lies under "Dropbox", so the Documents pack inside it counts as cloud
    // storage.
    const auto home = root.path() / "Dropbox" / "home";
    const auto docsPack = home / "Documents/Ondrel/Sound Packs/Ondrel Strings";
    stringsfix::writeText(docsPack / "strings.json", "{}");
    Env env;
    env.set("ONDREL_STRINGS_CONTENT", "");
    env.set("HOME", home.string());
    // These two folders are never created, which keeps the user's own settings and packs out of
    // the search.
    env.set("XDG_CONFIG_HOME", (root.path() / "config").string());
    env.set("XDG_DATA_HOME", (root.path() / "data").string());
    EXPECT_EQ(ystrings::findContentDirectory(), docsPack.string());

    const auto appPack =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "Instrument Content";
    stringsfix::writeText(appPack / "Ondrel Strings/strings.json", "{}");
    // The result is kept before the clean-up and compared after it. This pack lies beside the test
    // program, outside the temporary folder, so nothing else removes it.
    const std::string found = ystrings::findContentDirectory();
    std::filesystem::remove_all(appPack);
    // Both packs exist now, and the local one beside the program wins over the cloud one that was
    // found a moment ago.
    EXPECT_EQ(found, (appPack / "Ondrel Strings").string());
}

// The host's own road: the bundle's bootstrap finds a folder whose
// description is a FIFO, answers at once with a plug-in that plays silence.
TEST(ContentSearch, ABootstrapOnAFifoDescriptionAnswersAtOnce)
{
    stringsfix::TempDir dir;
    const auto file = dir.path() / "strings.json";
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    Env env;
    env.set("ONDREL_STRINGS_CONTENT", dir.str());
    std::string error;
    const auto bundle = ondrel::testhost::Bundle::open(ondrel::testfix::bundlePath("OndrelStrings"), error);
    ASSERT_TRUE(bundle) << error;
    // Declared after the bundle and before the plug-in, so that the plug-in is destroyed first,
    // while its host and bundle still exist.
    ondrel::testhost::TestHost host;
    auto create = std::async(std::launch::async, [&] { return ondrel::testhost::PluginPtr(bundle->create(&host)); });
    const bool returned = create.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned)
        close(open(file.c_str(), O_WRONLY | O_NONBLOCK));
    // Waits for the thread without a limit, so the writer above must have released a blocked read
    // first.
    const ondrel::testhost::PluginPtr plugin = create.get();
    EXPECT_TRUE(returned);
    ASSERT_TRUE(plugin);
    plugin->prepare(48000.0, 256);
    plugin->noteOn(60, 1.0f, 0);
    // The buffers start at 1, so zeros afterwards prove that process() wrote the silence. The note
    // sent before it rules out silence for want of anything to play.
    std::vector<float> left(256, 1.0f), right(256, 1.0f);
    float* out[2] = {left.data(), right.data()};
    plugin->process(nullptr, out, 256);
    EXPECT_EQ(left, std::vector<float>(256, 0.0f));
    EXPECT_EQ(right, std::vector<float>(256, 0.0f));
}

} // namespace
} // namespace stringstest::plugin
