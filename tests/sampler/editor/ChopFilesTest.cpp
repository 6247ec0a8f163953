// Chops dragged out of the editor as float WAV files: read back by
// libsndfile and scipy.io.wavfile, an octave up against libsamplerate's best
// sinc, names, the cache folder's key against a Python FNV-1a, reuse, the
// size limit, and the drag's status texts (chops.py writes the references).
#include "ChopExport.h"
#include "EditorRig.h"
#include "HostWindow.h"
#include "SamplerEditorImpl.h"
#include "SamplerPlugin.h"
#include "TestHost.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace sampler_chop_files_test {
namespace {

using namespace ysampler;
using ondrel::testhost::testing::quoted;
using ondrel::testhost::testing::readWithSndfile;
using ondrel::testhost::testing::run;

// The result is already quoted for the shell, so callers append arguments to it directly. Without
// ONDREL_SOURCE_DIR the path is relative, and the tests must then run from the root of the source
// tree.
std::string script()
{
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    return quoted(std::filesystem::path(source ? source : ".") / "tests/sampler/editor/chops.py");
}

// The folder chops.py make wrote, made on first use.
const std::filesystem::path& chopReferences()
{
    // Static locals are initialised in order on the first call, so the directory exists before the
    // script writes into it, and the script runs once per process. The EXPECT lies outside that
    // initialisation, so a failed run is reported in each test that asks for a reference.
    static ondrel::testhost::testing::ScratchDir dir;
    static const bool made = run("/usr/bin/python3 " + script() + " make " + quoted(dir.file("chops")));
    static const std::filesystem::path path = dir.file("chops");
    EXPECT_TRUE(made);
    return path;
}

std::string chopReference(const std::string& name)
{
    return (chopReferences() / name).string();
}

// What chops.py read says of a WAV file: its header fields and scipy's view,
// with scipy's samples in `samples`.
std::map<std::string, std::string> readBack(const QString& wav, std::vector<float>& samples)
{
    ondrel::testhost::testing::ScratchDir dir;
    // The script answers in two ways: header fields on standard output as blank-separated pairs of
    // name and value, and the samples as raw floats in a file of their own. A value containing a
    // blank would shift the pairs after it.
    const auto text = dir.file("fields.txt");
    const auto raw = dir.file("samples.f32");
    EXPECT_TRUE(run("/usr/bin/python3 " + script() + " read " + quoted(std::filesystem::path(wav.toStdString())) + " " +
                    quoted(raw) + " > " + quoted(text)));
    std::map<std::string, std::string> fields;
    std::ifstream in(text);
    std::string name;
    std::string value;
    while (in >> name >> value)
        fields[name] = value;
    std::ifstream bytes(raw, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<char> held((std::istreambuf_iterator<char>(bytes)), std::istreambuf_iterator<char>());
    // The division drops a trailing partial float, and the copy takes its length from the resized
    // vector, so it stays within the bytes held. A missing file leaves the samples empty.
    samples.resize(held.size() / sizeof(float));
    std::memcpy(samples.data(), held.data(), samples.size() * sizeof(float));
    return fields;
}

// Each test gets its own host, window and plugin with the editor open, and works on the editor's
// impl directly. The plugin is a raw pointer because it ends through destroy(); a test that
// destroys it early must set the pointer to null. The host is declared first, so it outlives the
// window and is still there when the destructor ends the plugin.
class ChopFilesTest : public ::testing::Test {
protected:
    ChopFilesTest() : window(std::make_unique<ondrel::testhost::HostWindow>()), plugin(new SamplerPlugin(&host))
    {
        plugin->prepare(48000.0, 256);
        editor = static_cast<SamplerEditor*>(plugin->createEditor(window.get()));
        d = editor->impl.get();
        // Files left by an earlier test would be picked up for reuse, so each test starts without
        // the Ondrel data folder.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Ondrel").removeRecursively();
    }
    ~ChopFilesTest() override
    {
        // The plugin goes before the window because its editor was created inside that window.
        if (plugin)
            plugin->destroy();
        window.reset();
    }

    // `path` loaded, then its zones set to the given regions (Chop mode when
    // more than one or `chop`), with tuning applied to every zone.
    void chops(const std::string& path, std::vector<std::pair<int64_t, int64_t>> regions, bool chop, float tune = 0.0f,
               float fine = 0.0f)
    {
        // The ASSERT below returns from this helper only; the calling test carries on after a
        // failed load with the failure recorded.
        std::string error;
        ASSERT_TRUE(plugin->loadSample(path, &error)) << error;
        State s = plugin->state;
        // The zone that loading made is the template for the new ones, so they keep its path and
        // other settings. Each region then gets a single key of its own, from 36 upwards: region 2
        // lands on key 38.
        const Zone first = s.zones.front();
        s.zones.clear();
        for (size_t i = 0; i < regions.size(); ++i) {
            Zone z = first;
            z.start = regions[i].first;
            z.end = regions[i].second;
            z.keyLow = z.keyHigh = 36 + int(i);
            z.tuneSemitones = tune;
            z.fineCents = fine;
            s.zones.push_back(z);
        }
        plugin->setParameter(kMode, chop ? 2.0f : 0.0f);
        plugin->setState(s, false);
    }

    static std::vector<uint8_t> bytesOf(const QString& path)
    {
        QFile f(path);
        // ASSERT cannot be used in a function that returns a value. A failed open is recorded and
        // the result is an empty vector.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray b = f.readAll();
        return std::vector<uint8_t>(b.begin(), b.end());
    }

    ondrel::testhost::TestHost host;
    std::unique_ptr<ondrel::testhost::HostWindow> window;
    SamplerPlugin* plugin;
    SamplerEditor* editor;
    SamplerEditor::Impl* d;
};

TEST_F(ChopFilesTest, UntransposedChopReadsBackThroughSndfileAndScipy)
{
    chops(chopReference("loop.wav"), {{0, 1000}, {1000, 5000}}, true);
    QString label;
    const QString file = d->chopFileFor(0, &label);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(label, "Chop 1");
    EXPECT_EQ(QFileInfo(file).fileName(), "loop chop 1.wav");
    EXPECT_EQ(QFileInfo(file).size(), 8056) << "56-byte header and 1000 stereo float frames";

    std::vector<float> scipySamples;
    auto fields = readBack(file, scipySamples);
    // A stereo float frame takes 8 bytes, so 1000 frames make dataSize 8000 and byteRate is 44100
    // * 8 = 352800. The RIFF size leaves out the file's first 8 bytes: 8056 - 8 = 8048.
    const std::map<std::string, std::string> expected = {
        {"riff", "RIFF"},       {"riffSize", "8048"},   {"format", "3"},         {"channels", "2"},
        {"rate", "44100"},      {"byteRate", "352800"}, {"blockAlign", "8"},     {"bits", "32"},
        {"fact", "1000"},       {"dataTag", "data"},    {"dataSize", "8000"},    {"fileSize", "8056"},
        {"scipyRate", "44100"}, {"scipyChannels", "2"}, {"scipyFrames", "1000"}, {"scipyFloat32", "1"}};
    // Indexing a field the script did not print yields an empty string, so a missing field fails
    // here like a wrong one.
    for (const auto& [name, value] : expected)
        EXPECT_EQ(fields[name], value) << name;

    int channels = 0;
    int rate = 0;
    const std::vector<float> written = readWithSndfile(file.toStdString(), channels, rate);
    const std::vector<float> source = readWithSndfile(chopReference("loop.wav"), channels, rate);
    ASSERT_EQ(written.size(), 2000u);
    ASSERT_EQ(scipySamples.size(), 2000u);
    // The region starts at frame 0, so the same interleaved index addresses the same sample in the
    // chop and in the source. Exact equality is required because a chop without transposition must
    // carry the samples unchanged.
    for (size_t i = 0; i < written.size(); ++i) {
        ASSERT_EQ(written[i], source[i]) << i;
        ASSERT_EQ(scipySamples[i], source[i]) << i;
    }
}

TEST_F(ChopFilesTest, AnOctaveUpHalvesTheChopAndMatchesLibsamplerate)
{
    chops(chopReference("loop.wav"), {{3000, 23000}, {23000, 30000}}, true, 12.0f);
    const QString file = d->chopFileFor(0, nullptr);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(QFileInfo(file).fileName(), "loop chop 1 (+12 st).wav");
    int channels = 0;
    int rate = 0;
    const std::vector<float> written = readWithSndfile(file.toStdString(), channels, rate);
    EXPECT_EQ(rate, 44100) << "the chop keeps the sample's rate, like tape played faster";
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(written.size(), 2u * 10000u) << "half the region's frames";
    // octave.wav frame j stands for source frame 2j; the chop's frame i for 3000 + 2i.
    const std::vector<float> octave = readWithSndfile(chopReference("octave.wav"), channels, rate);
    // Frame 0 of the chop pairs with octave frame 1500, which is source frame 3000. The last one,
    // 9999, pairs with 11499, source frame 22998, still inside the region ending at 23000.
    double worst = 0.0;
    for (size_t i = 0; i < 10000; ++i)
        for (size_t c = 0; c < 2; ++c)
            worst = std::max(worst, std::fabs(double(written[2 * i + c]) - double(octave[2 * (1500 + i) + c])));
    EXPECT_LT(worst, 2e-4) << "within the windowed sinc's pass-band ripple and the decimation's";
}

// One row of the name table. The index counts from zero while the name counts from one. The tune
// and fine fields go into the zones, in semitones and cents; pitch and pitchFine go into the
// plugin's parameters.
struct NameCase {
    const char* file;
    bool chop;
    int index;
    float tune;
    float fine;
    float pitch;
    float pitchFine;
    bool match;
    const char* name;
};

TEST_F(ChopFilesTest, NamesSayChopNumberAndTransposition)
{
    // Zone tuning and plugin pitch add up: 1 + 5 semitones and 25 cents give +6.25. With tempo
    // matching on, only the zone's +1 remains. A tuning of 0.4 cents is 0.004 semitones, which
    // rounds to nothing at two decimals and leaves no suffix. The colon in the first file name
    // becomes an underscore.
    const NameCase cases[] = {
        {"kick:01.wav", true, 2, 0, 0, 0, 0, false, "kick_01 chop 3.wav"},
        {"loop.wav", true, 0, 2, 0, 0, 0, false, "loop chop 1 (+2 st).wav"},
        {"loop.wav", true, 1, -1, -50, 0, 0, false, "loop chop 2 (-1.50 st).wav"},
        {"loop.wav", true, 0, 0, 0.4f, 0, 0, false, "loop chop 1.wav"},
        {"loop.wav", true, 0, 1, 0, 5, 25, false, "loop chop 1 (+6.25 st).wav"},
        {"loop.wav", true, 0, 1, 0, 5, 25, true, "loop chop 1 (+1 st).wav"},
        {"loop.wav", false, 0, 0, 0, -3, 0, false, "loop region (-3 st).wav"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        chops(chopReference(c.file), {{0, 900}, {900, 1800}, {1800, 2700}}, c.chop, c.tune, c.fine);
        // All cases share one plugin, so the three parameters are set each time, even to zero;
        // otherwise a case would inherit the pitch of the one before.
        plugin->setParameter(kPitch, c.pitch);
        plugin->setParameter(kFine, c.pitchFine);
        plugin->setParameter(kMatchTempo, c.match ? 1.0f : 0.0f);
        QString label;
        const QString file = d->chopFileFor(c.index, &label);
        EXPECT_EQ(QFileInfo(file).fileName().toStdString(), c.name);
        EXPECT_EQ(label, c.chop ? QStringLiteral("Chop %1").arg(c.index + 1) : QFileInfo(c.file).completeBaseName());
    }
}

// Each line of keys.txt holds a start, an end, a transposition and the expected key. The key is
// checked twice: straight from chopFileKey, and as the folder in which the editor puts the file.
TEST_F(ChopFilesTest, TheFolderIsTheChopKeyInHexadecimal)
{
    std::ifstream keys(chopReference("keys.txt"));
    std::string line;
    int checked = 0;
    while (std::getline(keys, line)) {
        std::istringstream in(line);
        int64_t start = 0;
        int64_t end = 0;
        double semitones = 0.0;
        std::string hex;
        in >> start >> end >> semitones >> hex;
        SCOPED_TRACE(line);
        EXPECT_EQ(QString::number(chopFileKey(chopReference("loop.wav"), start, end, semitones), 16).toStdString(),
                  hex);
        chops(chopReference("loop.wav"), {{start, end}, {end, end + 10}}, true, float(semitones));
        // The sample has 30000 frames, so a second region after this end would lie outside it. One
        // zone with the open end -1 replaces the pair, which also shows that the key is built from
        // the resolved end and not from -1.
        if (end == 30000)
            chops(chopReference("loop.wav"), {{start, -1}}, true, float(semitones));
        const QString file = d->chopFileFor(0, nullptr);
        EXPECT_EQ(QFileInfo(file).dir().dirName().toStdString(), hex);
        EXPECT_EQ(QFileInfo(file).dir().absolutePath(),
                  QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Ondrel/Temp/Chops/" +
                      QString::fromStdString(hex));
        ++checked;
    }
    // Without this count, an unreadable or empty key file would skip the loop and the test would
    // pass.
    EXPECT_EQ(checked, 6);
}

// A private copy of the loop is used because the test deletes the sample file, and the shared
// references must survive for other tests.
TEST_F(ChopFilesTest, TheWholeUntransposedSampleIsItsOwnFileWhileItExists)
{
    ondrel::testhost::testing::ScratchDir dir;
    const auto copy = dir.file("whole.wav");
    std::filesystem::copy_file(chopReference("loop.wav"), copy);
    chops(copy.string(), {{0, -1}}, false);
    EXPECT_EQ(d->chopFileFor(0, nullptr).toStdString(), copy.string());
    // An explicit end at the last frame has to count as the whole sample just as -1 does, and in
    // Chop mode too.
    chops(copy.string(), {{0, 30000}}, true);
    EXPECT_EQ(d->chopFileFor(0, nullptr).toStdString(), copy.string());
    std::filesystem::remove(copy);
    const QString written = d->chopFileFor(0, nullptr);
    EXPECT_NE(written.toStdString(), copy.string()) << "the cached sample is written when its file is gone";
    EXPECT_EQ(QFileInfo(written).size(), 56 + 30000 * 8);
}

// The test renders a chop, asks for it again, then plants a damaged copy under the same name. The
// path stays the same throughout, so only the inode and the contents can tell reuse from
// rewriting.
TEST_F(ChopFilesTest, AnExistingFileIsReusedOnlyWhenItHoldsTheSameBytes)
{
    chops(chopReference("loop.wav"), {{100, 2100}, {2100, 4000}}, true);
    const QString file = d->chopFileFor(0, nullptr);
    ASSERT_FALSE(file.isEmpty());
    const std::vector<uint8_t> rendered = bytesOf(file);
    struct stat before {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &before), 0);
    EXPECT_EQ(d->chopFileFor(0, nullptr), file);
    struct stat again {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &again), 0);
    EXPECT_EQ(again.st_ino, before.st_ino) << "an unchanged chop is not written again";

    // Audio of the same length but other content, as a replaced sample file leaves behind.
    std::vector<uint8_t> stale = rendered;
    // Starting at byte 56 leaves the header intact, and the XOR changes each audio byte without
    // changing the length. Comparing sizes or headers alone would therefore accept this file.
    for (size_t i = 56; i < stale.size(); ++i)
        stale[i] ^= 0x5A;
    {
        // The inner scope closes the file, so the stale bytes are written out before the next call
        // looks at them.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char*>(stale.data()), qint64(stale.size()));
    }
    EXPECT_EQ(d->chopFileFor(0, nullptr), file);
    EXPECT_TRUE(bytesOf(file) == rendered) << "the stale file of the same size was replaced";
}

TEST_F(ChopFilesTest, TheSizeLimitRefusesBeforeAnythingIsReserved)
{
    std::vector<uint8_t> bytes;
    // 536870880 stereo frames of 8 bytes are 4294967040 bytes, the largest size accepted. One more
    // frame is refused, as are 1073741761 mono frames, 4 bytes over. A refusal leaves the output
    // vector empty.
    EXPECT_TRUE(writeFloatWavHeader(bytes, 2, 44100, 536870880)) << "data of exactly 0xFFFFFF00 bytes";
    EXPECT_EQ(bytes.size(), 56u);
    bytes.clear();
    EXPECT_FALSE(writeFloatWavHeader(bytes, 2, 44100, 536870881));
    EXPECT_FALSE(writeFloatWavHeader(bytes, 1, 44100, 1073741761));
    EXPECT_TRUE(bytes.empty());

    // 64 times slower, 8388609 stereo frames would need 4 GiB of data.
    const int64_t frames = 8388609;
    std::shared_ptr<const SampleBuffer> big;
    {
        const std::vector<float> silence(size_t(frames) * 2, 0.0f);
        big = SampleBuffer::build(silence.data(), 2, frames, 44100.0, 1);
    }
    EXPECT_TRUE(encodeChopWavPitched(*big, 0, frames, -72.0).empty());
    EXPECT_TRUE(encodeChopWavPitched(*big, 0, frames, -96.0).empty()) << "the speed stops at 1/64";

    State s;
    Zone z;
    z.path = "/nowhere/big.wav";
    // The zone's -48 and the plugin's -24 semitones add up to -72, six octaves down, which is the
    // 1/64 speed tried above.
    z.tuneSemitones = -48.0f;
    s.zones.push_back(z);
    plugin->setParameter(kMode, 2.0f);
    plugin->setParameter(kPitch, -24.0f);
    plugin->setState(s, false);
    // The path does not exist, so the buffer is placed in the cache by hand. The drag then has
    // decoded audio to work with and fails on the size, not on a missing sample.
    plugin->sampleCache[z.path] = big;
    d->dragOut(0);
    EXPECT_EQ(d->status->text, "Could not write the chop for dragging");
    EXPECT_EQ(d->status->kind, ui::Caption::Warning);
    EXPECT_EQ(d->statusTicks, 120);
}

TEST_F(ChopFilesTest, ChopsThatCannotBeWrittenReportIt)
{
    chops(chopReference("loop.wav"), {{500, 500}, {500, 900}}, true);
    EXPECT_TRUE(d->chopFileFor(0, nullptr).isEmpty()) << "an empty region";
    EXPECT_TRUE(d->chopFileFor(2, nullptr).isEmpty()) << "no such chop";
    EXPECT_TRUE(d->chopFileFor(-1, nullptr).isEmpty());
    // Only the second zone loses its sample, which gives an index that is valid but has no audio.
    // The drag on it must end in the same warning as a chop that is too large.
    State s = plugin->state;
    s.zones[1].path = "/nowhere/gone.wav";
    plugin->setState(s, false);
    EXPECT_TRUE(d->chopFileFor(1, nullptr).isEmpty()) << "no decoded sample";
    d->dragOut(1);
    EXPECT_EQ(d->status->text, "Could not write the chop for dragging");
}

// Escape ends a drag in progress; under the offscreen platform the drag
// returns at once and the key finds nothing to cancel.
void escapeSoon(int ms)
{
    QTimer::singleShot(ms, qApp, [] {
        // A throwaway widget will do as the receiver, since event filters installed on the
        // application see an event before its receiver does.
        QWidget target;
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&target, &key);
    });
}

TEST_F(ChopFilesTest, ARejectedDropAsksForATrackAndKeepsTheFile)
{
    chops(chopReference("loop.wav"), {{0, 1000}, {1000, 2000}}, true);
    escapeSoon(100);
    d->dragOut(1);
    EXPECT_EQ(d->status->text, "Drop Chop 2 on a track to place it as an audio clip");
    EXPECT_EQ(d->status->kind, ui::Caption::Hint);
    EXPECT_EQ(d->statusTicks, 120);
    EXPECT_TRUE(QFileInfo(d->chopFileFor(1, nullptr)).isFile());
    // The drag object is looked up before control returns to the event loop, so a deletion
    // deferred to that loop has not happened yet.
    auto* drag = d->wave->findChild<QDrag*>();
    ASSERT_TRUE(drag);
    ASSERT_TRUE(drag->mimeData());
    ASSERT_EQ(drag->mimeData()->urls().size(), 1);
    EXPECT_EQ(drag->mimeData()->urls()[0], QUrl::fromLocalFile(d->chopFileFor(1, nullptr)));
    EXPECT_EQ(drag->hotSpot(), QPoint(12, 14));
    EXPECT_EQ(drag->supportedActions(), Qt::CopyAction);
}

// The close is timed at 50 ms and Escape at 150 ms, so where the drag really blocks, the editor
// disappears while dragOut is still on the stack. Where it returns at once, the close comes during
// the wait loop instead.
TEST_F(ChopFilesTest, TheHostClosingTheEditorDuringTheDragEndsItQuietly)
{
    chops(chopReference("loop.wav"), {{0, 1000}, {1000, 2000}}, true);
    const QPointer<SamplerEditor> alive(editor);
    QTimer::singleShot(50, qApp, [this] {
        plugin->destroy();
        // The null pointer tells the fixture's destructor not to destroy the plugin again, and it
        // ends the wait loop below.
        plugin = nullptr;
        window.reset();
    });
    escapeSoon(150);
    // The editor may be gone when this returns, so nothing after it may use d or editor; the
    // QPointer turns null by itself when the widget is deleted.
    d->dragOut(0);
    // The bound only turns a close that never comes into a failure.
    const QDeadlineTimer hang(std::chrono::seconds(60));
    while (plugin && !hang.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(alive);
}

// Sizes are compared in device-independent units, so the fixed height of 28 holds at any pixel
// ratio. The alpha checks use raw image pixels: the corner must be clear, and a point near the top
// edge, halfway across, nearly opaque.
TEST_F(ChopFilesTest, TheDragLabelIsSizedToItsText)
{
    const QPixmap small = d->dragPixmap(QStringLiteral("Chop 1"));
    const QPixmap wide = d->dragPixmap(QStringLiteral("Chop 1 with a much longer label"));
    EXPECT_DOUBLE_EQ(small.deviceIndependentSize().height(), 28.0);
    EXPECT_GT(wide.deviceIndependentSize().width(), small.deviceIndependentSize().width() + 50.0);
    const QImage image = small.toImage();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corners stay transparent";
    EXPECT_GT(qAlpha(image.pixel(image.width() / 2, 3)), 200);
}

} // namespace
} // namespace sampler_chop_files_test
