// The "ZDSF" blob against zdsf.py beside this file, a writer and reader built
// from the blob's field tables alone: the fresh blob byte for byte, every case
// refused where the reference refuses it (leaving the plug-in as it was) or
// read to the pairs and patterns the reference reads.
#include "ShuffleState.h"
#include "ShuffleBundleFixture.h"
#include "TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zdshuffle::test::state {
namespace {

using ondrel::testhost::testing::quoted;
using ondrel::testhost::testing::run;
using ondrel::testhost::testing::ScratchDir;

// Falls back to the working directory when the variable is unset.
std::filesystem::path script()
{
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "tests" / "shuffle" / "zdsf.py";
}

// A file that cannot be opened yields an empty vector, not an error, so callers notice it only
// through their own checks on the size or content.
Bytes readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream closes on return, so the bytes are on file before a script is started to read them.
void writeBytes(const std::filesystem::path& path, const Bytes& b)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

using ShuffleState = ShuffleBundleTest;

TEST_F(ShuffleState, AFreshInstanceSavesTheReferenceFactoryBlob)
{
    ScratchDir dir;
    // The reference blob is produced anew on each run, so the comparison is against the script's
    // current tables and not a stored copy.
    ASSERT_TRUE(run("/usr/bin/python3 " + quoted(script()) + " factory " + quoted(dir.file("factory.zdsf"))));
    const Bytes want = readBytes(dir.file("factory.zdsf"));
    // Pins the reference's own size, so that a change made alike in the script and the plug-in
    // still shows up.
    ASSERT_EQ(want.size(), 7263u);
    // A null buffer with size 0 asks only for the number of bytes needed.
    EXPECT_EQ(plugin->saveState(nullptr, 0), 7263);
    EXPECT_EQ(saved(*plugin), want);
}

// A size query, then automation and a note, then the copy: the copy carries
// what came in between. A buffer one byte short gets the size and nothing.
TEST_F(ShuffleState, EverySaveWithABufferEncodesAnew)
{
    const int size = plugin->saveState(nullptr, 0);
    plugin->setParameter(kMix, 37.0f);
    // Note 64 is the fifth above 60 and picks volume slot 4, which the second instance must report
    // after loading.
    plugin->noteOn(60 + 4, 1.0f, 0);
    // The fill byte makes any write visible: after the call with too little room, the whole buffer
    // must still hold it.
    Bytes b(size_t(size), 0xAB);
    EXPECT_EQ(plugin->saveState(b.data(), size - 1), size);
    EXPECT_EQ(b, Bytes(size_t(size), 0xAB));
    ASSERT_EQ(plugin->saveState(b.data(), size), size);
    auto other = create();
    ASSERT_TRUE(other->loadState(b.data(), size));
    EXPECT_EQ(other->getParameter(kMix), 37.0f);
    EXPECT_EQ(other->getParameter(kVolumeSlot), 4.0f);
    // Saving what was just loaded gives the same bytes, so the round trip loses nothing the blob
    // can hold.
    EXPECT_EQ(saved(*other), b);
}

// The pairs and patterns of a blob as the reference reads them.
struct Expected {
    // Kept as a list in stored order, so that order and repeated ids can be compared as well as
    // values.
    std::vector<std::pair<uint32_t, float>> pairs;
    // The key is lane and slot, with lane 0 for time and 1 for volume. A slot the blob does not
    // hold has no entry.
    std::map<std::pair<int, int>, Pattern> patterns;
};

// A parameter value or length that is not a JSON number is taken as NaN, since JSON has no way to
// write one.
Expected expectedFrom(const std::filesystem::path& json)
{
    const Bytes raw = readBytes(json);
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size()))).object();
    Expected e;
    for (const QJsonValue& p : o["pairs"].toArray())
        e.pairs.push_back({uint32_t(p[0].toInt()),
                           p[1].isDouble() ? float(p[1].toDouble()) : std::numeric_limits<float>::quiet_NaN()});
    for (const QJsonValue& v : o["patterns"].toArray()) {
        Pattern p;
        // Names arrive as arrays of byte values, so bytes that are not valid text come through
        // unchanged.
        for (const QJsonValue& c : v["name"].toArray())
            p.name.push_back(char(c.toInt()));
        p.length = v["length"].isDouble() ? float(v["length"].toDouble()) : std::numeric_limits<float>::quiet_NaN();
        for (const QJsonValue& q : v["points"].toArray())
            p.points.push_back({float(q[0].toDouble()), float(q[1].toDouble()), float(q[2].toDouble())});
        e.patterns[{v["lane"].toInt(), v["slot"].toInt()}] = p;
    }
    return e;
}

// Values are compared exactly because the blob should carry floats unchanged. Two NaN lengths
// count as equal, which == would deny. A NaN in a point makes the patterns differ.
bool samePattern(const Pattern& a, const Pattern& b)
{
    if (a.name != b.name || a.points.size() != b.points.size())
        return false;
    if (!(a.length == b.length || (std::isnan(a.length) && std::isnan(b.length))))
        return false;
    // The point counts were found equal above, so one index serves both lists.
    for (size_t i = 0; i < a.points.size(); ++i)
        if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y || a.points[i].curve != b.points[i].curve)
            return false;
    return true;
}

TEST_F(ShuffleState, EveryReferenceCaseIsRefusedOrReadAsTheReferenceReadsIt)
{
    ScratchDir dir;
    const auto cases = dir.file("cases");
    ASSERT_TRUE(run("/usr/bin/python3 " + quoted(script()) + " cases " + quoted(cases)));

    // What refusals must leave: edited values, an edited bank and an engine
    // that has recorded audio.
    plugin->setParameter(kTimeSlot, 3);
    plugin->setParameter(kOutput, -6.0f);
    plugin->setParameter(kSwitchOn, 0);
    Stereo in = noise(4800), out;
    host.playing = true;
    render(in, out, 0, 2400);
    // The snapshot each refused blob is measured against. It stays valid through the loop because
    // accepted blobs are loaded into a separate instance.
    const Bytes before = saved(*plugin);

    std::ifstream names(cases / "cases.txt");
    int count = 0, refused = 0;
    // Each line names a case: its blob is in name.in, and either a name.refused file exists or
    // name.json holds what the reference read.
    for (std::string name; std::getline(names, name);) {
        ++count;
        const Bytes blob = readBytes(cases / (name + ".in"));
        if (std::filesystem::exists(cases / (name + ".refused"))) {
            ++refused;
            // The made-up pair is there to be kept: a refused load must not clear the caller's
            // list or add to it.
            StateParams params{{99, 1.0f}};
            Bank bank;
            EXPECT_FALSE(zdshuffle::loadState(blob.data(), blob.size(), params, bank)) << name;
            EXPECT_EQ(params.size(), 1u) << name;
            // The same blob goes through the plug-in's own entry point, with null standing for an
            // empty one.
            EXPECT_FALSE(plugin->loadState(blob.empty() ? nullptr : blob.data(), int(blob.size()))) << name;
            EXPECT_EQ(saved(*plugin), before) << name << ": a refused blob changed the plug-in";
            continue;
        }
        StateParams params;
        Bank bank;
        ASSERT_TRUE(zdshuffle::loadState(blob.data(), blob.size(), params, bank)) << name;
        const Expected want = expectedFrom(cases / (name + ".json"));
        // Stops on a mismatch, since the loop below indexes both lists together.
        ASSERT_EQ(params.size(), want.pairs.size()) << name;
        for (size_t i = 0; i < params.size(); ++i) {
            EXPECT_EQ(params[i].id, want.pairs[i].first) << name;
            // NaN equals nothing, itself included, so for such a pair only the id is compared.
            if (!std::isnan(want.pairs[i].second)) {
                EXPECT_EQ(params[i].value, want.pairs[i].second) << name;
            }
        }
        // Slots that a blob leaves out must come back as the factory patterns, not empty.
        const Bank factoryBank = factory::defaultBank();
        for (int lane = 0; lane < 2; ++lane)
            for (int slot = 0; slot < kSlots; ++slot) {
                const auto& mine = (lane == 0 ? bank.time : bank.volume)[size_t(slot)];
                const auto found = want.patterns.find({lane, slot});
                const Pattern& expected = found != want.patterns.end()
                                              ? found->second
                                              : (lane == 0 ? factoryBank.time : factoryBank.volume)[size_t(slot)];
                EXPECT_TRUE(samePattern(mine, expected)) << name << " lane " << lane << " slot " << slot;
            }
        // The plug-in takes it too and plays the stored slot 3 with finite
        // output (a length that is no number counts as a bar).
        auto fresh = create();
        EXPECT_TRUE(fresh->loadState(blob.data(), int(blob.size()))) << name;
        // Set after the load so that they override whatever slot and switch mode the blob brought.
        fresh->setParameter(kTimeSlot, 3);
        fresh->setParameter(kSwitchOn, 0);
        // render works on the fixture's plug-in, so the new instance takes its place for one call.
        // Swapping back restores the one whose state the later refusals are checked against.
        plugin.swap(fresh);
        render(in, out, 2400, 4800);
        plugin.swap(fresh);
        for (float v : out.left)
            ASSERT_TRUE(std::isfinite(v)) << name;
    }
    // Without the totals, an empty or shortened case list would pass unnoticed. 13 of the 21 are
    // refused, which leaves 8 to be read.
    EXPECT_EQ(count, 21);
    EXPECT_EQ(refused, 13);
}

// Values come through the clamping setter: out of range clamped, non-numbers
// and unknown ids ignored, missing ids kept.
TEST_F(ShuffleState, PairsApplyThroughTheClampingSetter)
{
    ScratchDir dir;
    ASSERT_TRUE(run("/usr/bin/python3 " + quoted(script()) + " cases " + quoted(dir.file("cases"))));
    // Both are set before the load, so a value that survives is seen to be kept and not merely a
    // default.
    plugin->setParameter(kJumpFade, 9.0f);
    plugin->setParameter(kOutput, 3.0f);
    ASSERT_TRUE(load(readBytes(dir.file("cases") / "p0.in")));
    EXPECT_EQ(plugin->getParameter(kTimeSlot), 5.0f);
    EXPECT_EQ(plugin->getParameter(kMix), 40.0f);
    EXPECT_EQ(plugin->getParameter(kTimeSmooth), 200.0f);
    EXPECT_EQ(plugin->getParameter(kOutput), 3.0f);   // NaN ignored
    EXPECT_EQ(plugin->getParameter(kJumpFade), 9.0f); // not in the blob
}

// The reference reader reads back what the plug-in wrote, edits included.
TEST_F(ShuffleState, TheReferenceReaderReadsTheSavedBlob)
{
    ScratchDir dir;
    plugin->setParameter(kHold, 1);
    plugin->setParameter(kVolumeDepth, 12.5f);
    writeBytes(dir.file("saved.zdsf"), saved(*plugin));
    // The script prints its result, and the redirection puts it in a file for expectedFrom.
    ASSERT_TRUE(run("/usr/bin/python3 " + quoted(script()) + " read " + quoted(dir.file("saved.zdsf")) + " > " +
                    quoted(dir.file("saved.json"))));
    const Expected e = expectedFrom(dir.file("saved.json"));
    ASSERT_EQ(e.pairs.size(), 12u);
    // The pairs are looked up by position with the id as index, which works only while the plug-in
    // writes its parameters in id order starting at 0.
    EXPECT_EQ(e.pairs[kHold].second, 1.0f);
    EXPECT_EQ(e.pairs[kVolumeDepth].second, 12.5f);
    EXPECT_EQ(e.pairs[kSwitchOn].second, 3.0f);
    // Two lanes of 12 slots: untouched factory patterns are written out too.
    ASSERT_EQ(e.patterns.size(), 24u);
    EXPECT_EQ(e.patterns.at({0, 8}).points.size(), 30u);
    EXPECT_EQ(e.patterns.at({1, 9}).name, "Triplet");
}

TEST(ShuffleStateWriter, LongNamesAreCutWhereACharacterStarts)
{
    struct NameCase {
        const char* what;
        std::string name;
        size_t stored;
    };
    // The cap is 255 bytes, and a character that would cross it is dropped whole. After 254
    // letters a two-byte character would end at 256, so 254 bytes stay. After 253 it ends at 255
    // and fits, and only the text behind it goes.
    const NameCase cases[] = {
        {"255 bytes", std::string(255, 'a'), 255},
        {"300 bytes", std::string(300, 'a'), 255},
        {"two-byte character across the cap", std::string(254, 'a') + "\xc3\xa9tude", 254},
        {"two-byte character ending at the cap", std::string(253, 'a') + "\xc3\xa9tude", 255},
        {"three-byte character across the cap", std::string(253, 'a') + "\xe2\x82\xac!", 253},
        {"four-byte character across the cap", std::string(252, 'a') + "\xf0\x9f\x8e\xb5!", 252},
    };
    for (const NameCase& c : cases) {
        Bank bank = factory::defaultBank();
        bank.time[0].name = c.name;
        const auto blob = saveState({}, bank);
        // Header, no pairs, P, then the first record's name length.
        const size_t at = 12 + 4 + 2;
        // The length is stored in two bytes, low byte first. The first record is time slot 0, the
        // one renamed above.
        EXPECT_EQ(size_t(blob[at] | blob[at + 1] << 8), c.stored) << c.what;
        StateParams params;
        Bank back;
        ASSERT_TRUE(zdshuffle::loadState(blob.data(), blob.size(), params, back)) << c.what;
        EXPECT_EQ(back.time[0].name, c.name.substr(0, c.stored)) << c.what;
    }
    // 600 points are stored as their first 512.
    Bank bank = factory::defaultBank();
    // All points are alike except the one at index 511, the last that fits. Had the final 512 been
    // kept instead, it would turn up at 511 - 88 = 423.
    bank.volume[4].points.assign(600, Point{1, 0.5f, 0});
    bank.volume[4].points[511].y = 0.25f;
    StateParams params;
    Bank back;
    const auto blob = saveState({}, bank);
    ASSERT_TRUE(zdshuffle::loadState(blob.data(), blob.size(), params, back));
    ASSERT_EQ(back.volume[4].points.size(), 512u);
    EXPECT_EQ(back.volume[4].points[511].y, 0.25f);
}

} // namespace
} // namespace zdshuffle::test::state
