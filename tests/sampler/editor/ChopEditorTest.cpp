// The sampler editor's chop side on a real plug-in under the test host's
// windows: the layout of every mode under the host's looks, the quick-chop
// presentation, the hand-over of chops to the host (checked on the calls the
// window records), and the chop bindings with their settings keys. Expected values come from the closed forms of the
// hand-over and from chops.py (xorshift32 recomputed in Python).
#include "ChopExport.h"
#include "EditorRig.h"
#include "HostWindow.h"
#include "LayoutSweep.h"
#include "PaintedText.h"
#include "SamplerEditorImpl.h"
#include "SamplerGraphs.h"
#include "SamplerPlugin.h"
#include "TestHost.h"
#include "TimerTick.h"

#include <QSettings>
#include <QVariantMap>

#include <cmath>
#include <fstream>
#include <sstream>

namespace sampler_chop_editor_test {
namespace {

using namespace ysampler;
using ondrel::testhost::AnsweringHostWindow;
using ondrel::testhost::HostWindow;
using ondrel::testhost::testing::quoted;
using ondrel::testhost::testing::run;

const std::filesystem::path& chopMaterial()
{
    static ondrel::testhost::testing::ScratchDir dir;
    static const bool made = [] {
        const char* source = std::getenv("ONDREL_SOURCE_DIR");
        const auto script = std::filesystem::path(source ? source : ".") / "tests/sampler/editor/chops.py";
        return run("/usr/bin/python3 " + quoted(script) + " make " + quoted(dir.file("material")));
    }();
    static const std::filesystem::path path = dir.file("material");
    EXPECT_TRUE(made);
    return path;
}

std::string material(const std::string& name)
{
    return (chopMaterial() / name).string();
}

QSettings settings()
{
    return QSettings(QStringLiteral("Ondrel"), QStringLiteral("Ondrel"));
}

// The editor's painted widgets have no meta-objects of their own, so
// findChildren cannot tell them apart.
ui::Button* buttonNamed(QWidget* root, const char* text)
{
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* b = dynamic_cast<ui::Button*>(w); b && b->text == QLatin1String(text))
            return b;
    return nullptr;
}

enum class Host { Plain, Answering, None };

class ChopEditorTest : public ::testing::Test {
protected:
    ~ChopEditorTest() override { close(); }

    // A plug-in holding `file` and its editor under a window of the given kind.
    void open(Host kind, const std::string& file = "beat.wav", const QString& presentation = QString(),
              const QVariant& region = QVariant())
    {
        close();
        if (kind == Host::None)
            parent = std::make_unique<QWidget>();
        else if (kind == Host::Answering)
            parent = std::make_unique<AnsweringHostWindow>();
        else
            parent = std::make_unique<HostWindow>();
        if (!presentation.isEmpty())
            parent->setProperty("zdpEditorPresentation", presentation);
        if (region.isValid())
            parent->setProperty("zdpChopRegionSeconds", region);
        host.changes.clear();
        plugin = new SamplerPlugin(&host);
        plugin->prepare(48000.0, 256);
        std::string error;
        ASSERT_TRUE(plugin->loadSample(material(file), &error)) << error;
        revisionsBefore = reports(kRevision);
        editor = static_cast<SamplerEditor*>(plugin->createEditor(parent.get()));
        d = editor->impl.get();
    }

    void close()
    {
        if (plugin)
            plugin->destroy();
        plugin = nullptr;
        parent.reset();
    }

    HostWindow* window() const { return qobject_cast<HostWindow*>(parent.get()); }
    AnsweringHostWindow* answering() const { return qobject_cast<AnsweringHostWindow*>(parent.get()); }

    // Chop zones over the loaded file at `regions`, keys from 36 up.
    void chops(const std::vector<std::pair<int64_t, int64_t>>& regions, double bpm, double zoneRate = 0.0)
    {
        State s = plugin->state;
        const Zone first = s.zones.front();
        s.zones.clear();
        for (size_t i = 0; i < regions.size(); ++i) {
            Zone z = first;
            z.start = regions[i].first;
            z.end = regions[i].second;
            z.keyLow = z.keyHigh = z.root = 36 + int(i);
            z.sampleRate = zoneRate;
            s.zones.push_back(z);
        }
        s.chop.bpm = bpm;
        plugin->setParameter(kMode, 2.0f);
        plugin->setState(s, false);
    }

    int reports(uint32_t id) const
    {
        int n = 0;
        for (const auto& c : host.changes)
            n += c.id == id ? 1 : 0;
        return n;
    }

    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    SamplerPlugin* plugin = nullptr;
    SamplerEditor* editor = nullptr;
    SamplerEditor::Impl* d = nullptr;
    int revisionsBefore = 0;
};

// ---- Layout under the host's looks ----

// Classic, One-Shot, Chop (cut on the beat, so the "Every" row shows) and the
// quick-chop presentation, under light and dark host palettes and 10 and
// 16 px host fonts, at the preferred and the minimum size: nothing reaches
// past the editor or is cut off by its parent, no two parameter controls
// cross, and no selector is squeezed below the width its texts need.
TEST_F(ChopEditorTest, FitsEveryHostLookInEveryMode)
{
    const auto check = [&](const std::string& what) {
        ondrel::testfix::checkUnderHostLooks(
            parent.get(), editor, ondrel::testfix::hostLooks(), [&](QWidget*, const std::string& where) {
                for (QWidget* w : editor->findChildren<QWidget*>()) {
                    if (auto* seg = dynamic_cast<ui::Seg*>(w); seg && seg->isVisibleTo(editor)) {
                        EXPECT_GE(seg->width(), seg->minimumWidth())
                            << seg->items.join(" ").toStdString() << ", " << what << ", " << where;
                    }
                }
            });
    };
    open(Host::Plain);
    parent->show();
    for (const int mode : {0, 1, 2}) {
        d->selectMode(mode);
        if (mode == 2) {
            d->chopBySeg->current = 2;
            d->chopBySeg->onChange(2);
            ASSERT_TRUE(d->everySeg->isVisibleTo(editor));
        }
        check("mode " + std::to_string(mode));
    }
    open(Host::Answering, "beat.wav", QStringLiteral("quickChop"));
    parent->show();
    check("quick chop");
}

// Chop mode with chops at the minimum width, in both host fonts, with the
// longest status the editor writes: the header's texts stay apart, each
// inside its own widget, and the file's line stays on screen.
TEST_F(ChopEditorTest, HeaderTextsStayApartAtTheMinimumWithAStatus)
{
    for (const int px : {10, 16}) {
        const ondrel::testfix::HostFontScope font({false, px});
        open(Host::Answering);
        chops({{0, 12000}, {12000, 24000}, {24000, 36000}}, 120.0);
        d->refreshAll();
        d->showStatus(QStringLiteral("Root detected: E1 (+2 ct, tuned)"), ui::Caption::Hint);
        const QSize least = ondrel::testfix::minimumOf(editor);
        parent->resize(least);
        editor->resize(least);
        parent->show();
        ondrel::testfix::settle();
        auto* header = editor->findChild<QWidget*>("SamplerHeader");
        ASSERT_TRUE(header);
        ASSERT_TRUE(d->toPadsButton->isVisibleTo(editor)) << "chop mode shows its hand-over buttons";
        std::vector<ondrel::testfix::PaintedText> runs;
        for (const auto& run : ondrel::testfix::paintedText(editor))
            if (header->isAncestorOf(run.widget))
                runs.push_back(run);
        const std::string where = std::to_string(px) + " px at " + std::to_string(least.width());
        bool fileShown = false;
        for (size_t i = 0; i < runs.size(); ++i) {
            const QRectF own = QRectF(QRect(runs[i].widget->mapTo(editor, QPoint()), runs[i].widget->size()));
            EXPECT_TRUE(own.adjusted(-1, -1, 1, 1).contains(runs[i].box))
                << where << ": " << runs[i].text.toStdString();
            fileShown = fileShown || runs[i].widget == d->fileTitle;
            for (size_t j = i + 1; j < runs.size(); ++j)
                EXPECT_FALSE(runs[i].box.adjusted(1, 1, -1, -1).intersects(runs[j].box.adjusted(1, 1, -1, -1)))
                    << where << ": " << runs[i].text.toStdString() << " and " << runs[j].text.toStdString();
        }
        EXPECT_TRUE(fileShown) << where;
        close();
    }
}

// ---- Quick-chop presentation ----

TEST_F(ChopEditorTest, QuickChopChopsTheHostsRegionAtConstruction)
{
    open(Host::Plain, "beat.wav", "quickChop", QVariantList{0.5, 2.0});
    EXPECT_TRUE(d->quick);
    EXPECT_FALSE(editor->findChild<QWidget*>("SamplerHeader")->isVisibleTo(editor));
    EXPECT_GE(editor->minimumSizeHint().width(), 820);
    EXPECT_GE(editor->minimumSizeHint().height(), 300);
    EXPECT_GE(editor->sizeHint().width(), 880);
    EXPECT_GE(editor->sizeHint().height(), 380);
    // The strip holds the sections that the chop settings moved into.
    auto* strip = dynamic_cast<ui::QuickStrip*>(d->chopBySeg->parentWidget()->parentWidget());
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->height(), 128);
    EXPECT_TRUE(strip->isAncestorOf(d->status)) << "the status line moves into the strip";
    EXPECT_TRUE(strip->isAncestorOf(d->chopBySeg));
    for (ui::Column* c : {d->sampleColumn, d->soundColumn, d->chopSetupColumn, d->chopColumn})
        EXPECT_FALSE(c->isVisibleTo(editor));

    EXPECT_EQ(plugin->getParameter(kMode), 2.0f);
    EXPECT_EQ(reports(kRevision) - revisionsBefore, 1) << "one undo step for the quick chop";
    EXPECT_EQ(d->seenModelSerial, plugin->modelRevision);
    ASSERT_GE(plugin->state.zones.size(), 2u);
    int64_t first = INT64_MAX;
    int64_t last = 0;
    for (const Zone& z : plugin->state.zones) {
        first = std::min(first, z.start);
        last = std::max(last, z.end < 0 ? int64_t(144000) : z.end);
    }
    EXPECT_EQ(first, 24000) << "0.5 s at 48 kHz";
    EXPECT_EQ(last, 96000) << "2.0 s at 48 kHz";
}

TEST_F(ChopEditorTest, QuickChopWithoutARegionChopsTheWholeSample)
{
    for (const QVariant& region : {QVariant(), QVariant(QVariantList{0.5})}) {
        open(Host::Plain, "beat.wav", "quickChop", region);
        ASSERT_GE(plugin->state.zones.size(), 2u);
        int64_t first = INT64_MAX;
        int64_t last = 0;
        for (const Zone& z : plugin->state.zones) {
            first = std::min(first, z.start);
            last = std::max(last, z.end < 0 ? int64_t(144000) : z.end);
        }
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, 144000);
    }
}

TEST_F(ChopEditorTest, QuickButtonsShowOnlyWithTheirHostMethods)
{
    open(Host::Plain, "beat.wav", "quickChop");
    for (ui::Button* b : {d->quickTrackButton, d->quickSplitButton, d->quickPadsButton})
        EXPECT_TRUE(b->isVisibleTo(editor)) << b->text.toStdString();
    EXPECT_TRUE(d->quickTrackButton->primary);
    open(Host::None, "beat.wav", "quickChop");
    for (ui::Button* b : {d->quickTrackButton, d->quickSplitButton, d->quickPadsButton})
        EXPECT_FALSE(b->isVisibleTo(editor)) << b->text.toStdString();
    EXPECT_FALSE(d->toPatternButton->isVisibleTo(editor));
}

TEST_F(ChopEditorTest, HeaderChopButtonsFollowChopModeAndTheHost)
{
    open(Host::Plain);
    EXPECT_FALSE(d->toPatternButton->isVisibleTo(editor));
    d->modeSeg->onChange(2);
    EXPECT_TRUE(d->toPatternButton->isVisibleTo(editor));
    EXPECT_TRUE(d->toPadsButton->isVisibleTo(editor));
    EXPECT_EQ(d->toPatternButton->text, QStringLiteral("Chops \u2192 Pattern"));
    EXPECT_EQ(d->toPadsButton->text, QStringLiteral("Chops \u2192 Pads"));
    d->toPadsButton->onClick();
    ASSERT_FALSE(window()->calls().empty());
    EXPECT_EQ(window()->calls().back().name, "zdpChopsToPads");
    d->modeSeg->onChange(0);
    EXPECT_FALSE(d->toPadsButton->isVisibleTo(editor));
    open(Host::None);
    d->modeSeg->onChange(2);
    EXPECT_FALSE(d->toPatternButton->isVisibleTo(editor));
    EXPECT_FALSE(d->toPadsButton->isVisibleTo(editor));
}

// ---- Hand-over ----

struct NoteCase {
    const char* what;
    std::vector<std::pair<int64_t, int64_t>> regions;
    double bpm;
    double hostTempo;
    double zoneRate;
    std::vector<std::array<double, 3>> pattern; // key, start beat, length in beats
    std::vector<std::array<double, 3>> track;
};

TEST_F(ChopEditorTest, NotesInBeatsFollowTheTempoRules)
{
    const NoteCase cases[] = {
        {"two chops at 120",
         {{0, 24000}, {24000, 48000}},
         120,
         0,
         0,
         {{36, 0, 1}, {37, 1, 1}},
         {{36, 0, 1}, {37, 1, 1}}},
        {"no tempo anywhere: 120",
         {{0, 24000}, {24000, 48000}},
         0,
         0,
         0,
         {{36, 0, 1}, {37, 1, 1}},
         {{36, 0, 1}, {37, 1, 1}}},
        {"no sample tempo: the host's", {{0, 24000}}, 0, 90, 0, {{36, 0, 0.75}}, {{36, 0, 0.75}}},
        {"pattern the sample's, track the song's",
         {{0, 48000}},
         100,
         140,
         0,
         {{36, 0, 100.0 / 60}},
         {{36, 0, 140.0 / 60}}},
        {"open end is the sample's end",
         {{96000, -1}, {0, 24000}},
         120,
         0,
         0,
         {{36, 4, 2}, {37, 0, 1}},
         {{36, 4, 2}, {37, 0, 1}}},
        {"end before start", {{24000, 12000}}, 120, 0, 0, {{36, 0, 0}}, {{36, 0, 0}}},
        // Positions counted at 24 kHz: 12000 frames are half a second, and the
        // open end is the file's 3 s.
        {"zone rate", {{12000, -1}}, 120, 0, 24000, {{36, 0, 5}}, {{36, 0, 5}}},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.what);
        open(Host::Plain);
        chops(c.regions, c.bpm, c.zoneRate);
        plugin->hostTempo.store(c.hostTempo);
        window()->clearCalls();
        d->sendChops(true);
        d->quickToTrack();
        ASSERT_EQ(window()->calls().size(), 1u) << "the track request is queued";
        QApplication::processEvents();
        ASSERT_EQ(window()->calls().size(), 2u);
        for (int k = 0; k < 2; ++k) {
            const auto& call = window()->calls()[size_t(k)];
            EXPECT_EQ(call.name, k == 0 ? "zdpChopsToPattern" : "zdpQuickChopsToTrack");
            EXPECT_EQ(call.args[1].toString(), "beat chops");
            const QVariantList notes = call.args[0].toList();
            const auto& expected = k == 0 ? c.pattern : c.track;
            ASSERT_EQ(notes.size(), qsizetype(expected.size()));
            for (size_t i = 0; i < expected.size(); ++i) {
                const QVariantMap m = notes[qsizetype(i)].toMap();
                EXPECT_EQ(m.size(), 3);
                EXPECT_EQ(m["key"].typeId(), QMetaType::Int);
                EXPECT_EQ(m["key"].toInt(), int(expected[i][0]));
                EXPECT_NEAR(m["startBeat"].toDouble(), expected[i][1], 1e-12);
                EXPECT_NEAR(m["lengthBeats"].toDouble(), expected[i][2], 1e-12);
            }
        }
    }
}

TEST_F(ChopEditorTest, PadsGetPathSecondsAndNames)
{
    struct PadCase {
        const char* what;
        std::vector<std::pair<int64_t, int64_t>> regions;
        double zoneRate;
        std::vector<std::array<double, 2>> seconds;
    };
    const PadCase cases[] = {
        {"two chops", {{0, 24000}, {24000, 48000}}, 0, {{0, 0.5}, {0.5, 1.0}}},
        {"open end", {{120000, -1}}, 0, {{2.5, 3.0}}},
        {"zone rate", {{12000, 36000}, {36000, -1}}, 24000, {{0.5, 1.5}, {1.5, 3.0}}},
    };
    for (const PadCase& c : cases) {
        SCOPED_TRACE(c.what);
        open(Host::Plain);
        chops(c.regions, 120, c.zoneRate);
        window()->clearCalls();
        d->sendChops(false);
        ASSERT_EQ(window()->calls().size(), 1u);
        EXPECT_EQ(window()->calls()[0].name, "zdpChopsToPads");
        const QVariantList pads = window()->calls()[0].args[0].toList();
        ASSERT_EQ(pads.size(), qsizetype(c.seconds.size()));
        for (size_t i = 0; i < c.seconds.size(); ++i) {
            const QVariantMap m = pads[qsizetype(i)].toMap();
            EXPECT_EQ(m.size(), 4);
            EXPECT_EQ(m["path"].toString().toStdString(), material("beat.wav"));
            EXPECT_DOUBLE_EQ(m["startSec"].toDouble(), c.seconds[i][0]);
            EXPECT_DOUBLE_EQ(m["endSec"].toDouble(), c.seconds[i][1]);
            EXPECT_EQ(m["name"].toString(), QStringLiteral("Chop %1").arg(i + 1));
        }
    }
}

TEST_F(ChopEditorTest, PatternNameDropsOnlyTheLastSuffix)
{
    open(Host::Plain, "loop.take2.wav");
    chops({{0, 24000}}, 120);
    d->sendChops(true);
    ASSERT_EQ(window()->calls().size(), 1u);
    EXPECT_EQ(window()->calls()[0].args[1].toString(), "loop.take2 chops");
}

struct StatusCase {
    const char* what;
    Host kind;
    bool answer;
    std::function<void(SamplerEditor::Impl&)> act;
    std::vector<std::pair<int64_t, int64_t>> regions;
    const char* method; // empty: no call
    QString text;       // empty: no status
    ui::Caption::Kind tone;
};

TEST_F(ChopEditorTest, EveryHandOverReportsItsOutcome)
{
    const auto pads = [](SamplerEditor::Impl& i) { i.sendChops(false); };
    const auto pattern = [](SamplerEditor::Impl& i) { i.sendChops(true); };
    const auto split = [](SamplerEditor::Impl& i) { i.quickSplitClip(); };
    const auto track = [](SamplerEditor::Impl& i) { i.quickToTrack(); };
    const std::vector<std::pair<int64_t, int64_t>> three = {{48000, 96000}, {0, 48000}, {96000, -1}};
    const StatusCase cases[] = {
        {"pads, host says yes", Host::Answering, true, pads, three, "zdpChopsToPads", "Chops loaded onto the pads",
         ui::Caption::Hint},
        {"pads, host says no", Host::Answering, false, pads, three, "zdpChopsToPads", "Could not load the pads",
         ui::Caption::Warning},
        {"pads, host without an answer", Host::Plain, false, pads, three, "zdpChopsToPads",
         "Chops loaded onto the pads", ui::Caption::Hint},
        {"pattern, yes", Host::Answering, true, pattern, three, "zdpChopsToPattern", "Pattern added at the playhead",
         ui::Caption::Hint},
        {"pattern, no", Host::Answering, false, pattern, three, "zdpChopsToPattern", "Could not write the pattern",
         ui::Caption::Warning},
        {"pattern, no answer", Host::Plain, false, pattern, three, "zdpChopsToPattern", "Pattern added at the playhead",
         ui::Caption::Hint},
        {"split, yes", Host::Answering, true, split, three, "zdpQuickSplitClip", "Clip split into 3 clips",
         ui::Caption::Hint},
        {"split, no", Host::Answering, false, split, three, "zdpQuickSplitClip", "Could not split the clip",
         ui::Caption::Warning},
        {"split, no answer", Host::Plain, false, split, three, "zdpQuickSplitClip", "Clip split into 3 clips",
         ui::Caption::Hint},
        {"split of one chop",
         Host::Answering,
         true,
         split,
         {{0, -1}},
         "",
         "Nothing to split - there is only one chop",
         ui::Caption::Warning},
        {"track shows nothing", Host::Plain, true, track, three, "zdpQuickChopsToTrack", "", ui::Caption::Hint},
        {"pads without the method", Host::None, true, pads, three, "", "", ui::Caption::Hint},
        {"pattern without the method", Host::None, true, pattern, three, "", "", ui::Caption::Hint},
        {"split without the method", Host::None, true, split, three, "", "", ui::Caption::Hint},
        {"track without the method", Host::None, true, track, three, "", "", ui::Caption::Hint},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.kind);
        chops(c.regions, 120);
        if (AnsweringHostWindow* w = answering())
            w->padsAnswer = w->patternAnswer = w->splitAnswer = c.answer;
        if (window())
            window()->clearCalls();
        d->statusTicks = 0;
        d->status->text.clear();
        c.act(*d);
        QApplication::processEvents();
        if (window()) {
            ASSERT_EQ(window()->calls().size(), std::string(c.method).empty() ? 0u : 1u);
            if (!window()->calls().empty()) {
                EXPECT_EQ(window()->calls()[0].name.toStdString(), c.method);
            }
        }
        EXPECT_EQ(d->status->text, c.text);
        EXPECT_EQ(d->statusTicks, c.text.isEmpty() ? 0 : 120);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(d->status->kind, c.tone);
        }
    }
}

TEST_F(ChopEditorTest, SplitTimesAreTheLaterChopStartsInSeconds)
{
    struct SplitCase {
        std::vector<std::pair<int64_t, int64_t>> regions;
        double zoneRate;
        std::vector<double> times;
    };
    const SplitCase cases[] = {
        {{{48000, 96000}, {0, 48000}, {96000, -1}}, 0, {1.0, 2.0}},
        {{{0, 100}, {36000, 48000}, {12000, 36000}}, 24000, {0.5, 1.5}},
    };
    for (const SplitCase& c : cases) {
        open(Host::Answering);
        chops(c.regions, 0, c.zoneRate);
        d->quickSplitClip();
        ASSERT_EQ(answering()->calls().size(), 1u);
        const QVariantList times = answering()->calls()[0].args[0].toList();
        ASSERT_EQ(times.size(), qsizetype(c.times.size()));
        for (size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_EQ(times[qsizetype(i)].typeId(), QMetaType::Double);
            EXPECT_DOUBLE_EQ(times[qsizetype(i)].toDouble(), c.times[i]);
        }
    }
}

// ---- Chop bindings ----

TEST_F(ChopEditorTest, ChopSettingControlsRecutOnceEach)
{
    struct SettingCase {
        const char* what;
        std::function<void(SamplerEditor::Impl&)> act;
        std::function<bool(const ChopSettings&)> holds;
        double beatsPerBar;
    };
    const SettingCase cases[] = {
        {"Hits", [](auto& i) { i.chopBySeg->onChange(0); }, [](auto& c) { return c.by == ChopBy::Hits; }, 4},
        {"Notes", [](auto& i) { i.chopBySeg->onChange(1); }, [](auto& c) { return c.by == ChopBy::Notes; }, 4},
        {"Beat", [](auto& i) { i.chopBySeg->onChange(2); }, [](auto& c) { return c.by == ChopBy::Beat; }, 4},
        {"Equal", [](auto& i) { i.chopBySeg->onChange(3); }, [](auto& c) { return c.by == ChopBy::Equal; }, 4},
        {"index past the end", [](auto& i) { i.chopBySeg->onChange(9); }, [](auto& c) { return c.by == ChopBy::Equal; },
         4},
        {"1/16", [](auto& i) { i.everySeg->onChange(0); }, [](auto& c) { return c.beatsPerChop == 0.25; }, 4},
        {"1/8", [](auto& i) { i.everySeg->onChange(1); }, [](auto& c) { return c.beatsPerChop == 0.5; }, 4},
        {"1/4", [](auto& i) { i.everySeg->onChange(2); }, [](auto& c) { return c.beatsPerChop == 1.0; }, 4},
        {"Bar", [](auto& i) { i.everySeg->onChange(3); }, [](auto& c) { return c.beatsPerChop == 4.0; }, 4},
        {"2 Bars", [](auto& i) { i.everySeg->onChange(4); }, [](auto& c) { return c.beatsPerChop == 8.0; }, 4},
        {"Bar of three", [](auto& i) { i.everySeg->onChange(3); }, [](auto& c) { return c.beatsPerChop == 3.0; }, 3},
        {"Slices", [](auto& i) { i.slicesBox->onChange(24.7, true); }, [](auto& c) { return c.equalCount == 24; }, 4},
        {"Sensitivity", [](auto& i) { i.sensitivityBox->onChange(70, true); },
         [](auto& c) { return std::fabs(c.sensitivity - 0.7) < 1e-12; }, 4},
        {"Tempo", [](auto& i) { i.tempoBox->onChange(97.25, true); }, [](auto& c) { return c.bpm == 97.25; }, 4},
        {"Snap off", [](auto& i) { i.snapSwitch->onToggle(false); }, [](auto& c) { return !c.snapToZero; }, 4},
        {"Re-chop", [](auto&) {}, [](auto&) { return true; }, 4},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        open(Host::Plain);
        d->modeSeg->onChange(2);
        State s = plugin->state;
        s.chop.beatsPerBar = c.beatsPerBar;
        s.chop.bpm = 120;
        plugin->setState(s, false);
        const int revisions = reports(kRevision);
        const uint64_t serial = plugin->modelRevision;
        if (std::string(c.what) == "Re-chop") {
            // The cuts are recomputed: hand-placed zones go back to the settings' grid.
            State hand = plugin->state;
            hand.zones.resize(1);
            hand.zones[0].start = 0;
            hand.zones[0].end = -1;
            plugin->setState(hand, false);
            const size_t before = plugin->state.zones.size();
            ui::Button* rechop = buttonNamed(d->chopColumn, "Re-chop");
            ASSERT_TRUE(rechop);
            rechop->onClick();
            EXPECT_GT(plugin->state.zones.size(), before);
        } else {
            c.act(*d);
        }
        EXPECT_TRUE(c.holds(plugin->state.chop));
        EXPECT_EQ(reports(kRevision) - revisions, 1);
        EXPECT_GT(plugin->modelRevision, serial);
        EXPECT_EQ(d->chopCountInfo->text, QStringLiteral("%1 chops").arg(plugin->state.zones.size()));
    }
}

TEST_F(ChopEditorTest, ASlicesDragRecutsOnceAtTheRelease)
{
    open(Host::Plain);
    d->modeSeg->onChange(2);
    d->chopBySeg->onChange(3);
    parent->resize(1400, 520);
    editor->resize(1400, 520);
    parent->show();
    QApplication::processEvents();
    ASSERT_TRUE(d->slicesBox->isVisible());
    const uint64_t serial = plugin->modelRevision;
    const int revisions = reports(kRevision);
    const QPointF c(d->slicesBox->width() / 2.0, d->slicesBox->height() / 2.0);
    sampler_editor_test::press(*d->slicesBox, c);
    for (int dy = 10; dy <= 40; dy += 10)
        sampler_editor_test::moveTo(*d->slicesBox, c - QPointF(0, dy));
    EXPECT_EQ(plugin->modelRevision, serial) << "nothing is cut during the drag";
    EXPECT_EQ(plugin->state.chop.equalCount, 16);
    sampler_editor_test::release(*d->slicesBox, c - QPointF(0, 40));
    EXPECT_EQ(plugin->modelRevision, serial + 1);
    EXPECT_EQ(reports(kRevision) - revisions, 1);
    // 40 px of the 220 px that cover 2..64.
    const int expected = int(std::round(16.0 + 40.0 / 220.0 * 62.0));
    EXPECT_NEAR(plugin->state.chop.equalCount, expected, 1);
    EXPECT_EQ(int(plugin->state.zones.size()), plugin->state.chop.equalCount);
}

TEST_F(ChopEditorTest, SelectedChopEditsTouchOnlyThatChop)
{
    struct ChopCase {
        const char* what;
        std::function<void(SamplerEditor::Impl&)> act;
        std::function<bool(const Zone&)> holds;
        int revisions;
    };
    const ChopCase cases[] = {
        {"Pitch rounds half away", [](auto& i) { i.chopPitchKnob->onChange(-2.5, true); },
         [](const Zone& z) { return z.tuneSemitones == -3.0f; }, 1},
        {"Pitch drag step", [](auto& i) { i.chopPitchKnob->onChange(2.5, false); },
         [](const Zone& z) { return z.tuneSemitones == 3.0f; }, 0},
        {"Gain", [](auto& i) { i.chopGainKnob->onChange(-6.5, true); }, [](const Zone& z) { return z.gainDb == -6.5f; },
         1},
        {"Pan", [](auto& i) { i.chopPanKnob->onChange(-0.25, true); }, [](const Zone& z) { return z.pan == -0.25f; },
         1},
        {"Choke", [](auto& i) { i.chokeBox->onChange(3.9, true); }, [](const Zone& z) { return z.chokeGroup == 3; }, 1},
        {"Reverse", [](auto& i) { i.chopReverseButton->onClick(); }, [](const Zone& z) { return z.reverse; }, 1},
        {"Mute", [](auto& i) { i.chopMuteButton->onClick(); }, [](const Zone& z) { return z.mute; }, 1},
        {"Loop from ping-pong goes off", [](auto& i) { i.chopLoopButton->onClick(); },
         [](const Zone& z) { return z.loopMode == LoopMode::Off && z.loopStart == 24000 && z.loopEnd == 48000; }, 1},
    };
    for (const ChopCase& c : cases) {
        SCOPED_TRACE(c.what);
        open(Host::Plain);
        chops({{0, 24000}, {24000, 48000}, {48000, 72000}}, 120);
        State s = plugin->state;
        s.zones[1].loopMode = LoopMode::PingPong;
        plugin->setState(s, false);
        d->selectedChop = 1;
        d->refreshChopControls();
        EXPECT_EQ(d->chopTitle->text, QStringLiteral("Chop 2  C#2"));
        const State before = plugin->state;
        const int revisions = reports(kRevision);
        c.act(*d);
        EXPECT_TRUE(c.holds(plugin->state.zones[1]));
        EXPECT_EQ(plugin->state.zones[0], before.zones[0]);
        EXPECT_EQ(plugin->state.zones[2], before.zones[2]);
        EXPECT_EQ(reports(kRevision) - revisions, c.revisions);
    }
    // A loop switched on spans the chop.
    open(Host::Plain);
    chops({{0, 24000}, {24000, 48000}}, 120);
    d->selectedChop = 0;
    d->chopLoopButton->onClick();
    EXPECT_EQ(plugin->state.zones[0].loopMode, LoopMode::Forward);
    EXPECT_EQ(plugin->state.zones[0].loopStart, 0);
    EXPECT_EQ(plugin->state.zones[0].loopEnd, 24000);
    EXPECT_TRUE(d->chopLoopButton->active);
}

TEST_F(ChopEditorTest, RandomReverseFollowsXorshift)
{
    std::ifstream table(material("reverse.txt"));
    std::string line;
    int checked = 0;
    while (std::getline(table, line)) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        uint32_t seed = 0;
        int n = 0;
        in >> seed >> n;
        open(Host::Plain);
        std::vector<std::pair<int64_t, int64_t>> regions;
        for (int i = 0; i < n; ++i)
            regions.emplace_back(i * 9000, (i + 1) * 9000);
        chops(regions, 120);
        const int revisions = reports(kRevision);
        d->randomReverse(seed);
        for (int i = 0; i < n; ++i) {
            int flag = 0;
            in >> flag;
            EXPECT_EQ(plugin->state.zones[size_t(i)].reverse, flag == 1) << "chop " << i;
        }
        EXPECT_EQ(reports(kRevision) - revisions, 1);
        ++checked;
    }
    EXPECT_EQ(checked, 4);
}

TEST_F(ChopEditorTest, ChopColumnReadoutsFollowTheModel)
{
    open(Host::Plain);
    chops({{0, 24000}, {24000, 48000}}, 120);
    plugin->hostTempo.store(90.0);
    plugin->setParameter(kMatchTempo, 1.0f);
    d->refreshChopControls();
    EXPECT_EQ(d->speedLine->text, "0.75x speed, plays at 90.0 BPM");
    EXPECT_TRUE(d->matchTempoButton->active);
    d->matchTempoButton->onClick();
    EXPECT_EQ(plugin->getParameter(kMatchTempo), 0.0f);
    d->pitchKnob->onChange(11.6, false);
    EXPECT_EQ(plugin->getParameter(kPitch), 12.0f);
    EXPECT_EQ(d->speedLine->text, "2.00x speed, plays at 240.0 BPM");
    d->tempoBox->onChange(0, true);
    EXPECT_EQ(d->tempoBox->formatter(d->tempoBox->value), "unknown");
    EXPECT_EQ(d->speedLine->text.left(11), "2.00x speed");
    EXPECT_EQ(d->tempoBox->formatter(97.5), "97.50");
    EXPECT_EQ(d->chokeBox->formatter(0.4), "Off");
    EXPECT_EQ(d->chokeBox->formatter(3.0), "3");

    chops({{0, 24000}, {24000, 48000}}, 120);
    State s = plugin->state;
    s.chop.beatsPerChop = 3.9999999995;
    s.chop.beatsPerBar = 4;
    plugin->setState(s, false);
    d->refreshChopControls();
    EXPECT_EQ(d->everySeg->current, 3);
    s.chop.beatsPerChop = 0.3;
    s.chop.by = ChopBy::Manual;
    plugin->setState(s, false);
    d->selectedChop = 10;
    d->refreshChopControls();
    EXPECT_EQ(d->everySeg->current, 0);
    EXPECT_EQ(d->chopBySeg->current, -1);
    EXPECT_EQ(d->chopCountInfo->text, "2 chops, cut by hand");
    EXPECT_EQ(d->selectedChop, 1);
    EXPECT_EQ(d->wave->selectedChop, 1);
}

TEST_F(ChopEditorTest, TempoDetectionReportsInTheStatus)
{
    open(Host::Plain);
    d->modeSeg->onChange(2);
    ui::Button* detect = buttonNamed(d->chopSetupColumn, "Detect");
    ASSERT_TRUE(detect);
    detect->onClick();
    const double bpm = plugin->state.chop.bpm;
    if (bpm > 0.0) {
        EXPECT_EQ(d->status->text, QStringLiteral("Tempo detected: %1 BPM").arg(QString::number(bpm, 'f', 2)));
        EXPECT_EQ(d->status->kind, ui::Caption::Hint);
    } else {
        EXPECT_EQ(d->status->text, "No clear tempo in this sample");
        EXPECT_EQ(d->status->kind, ui::Caption::Warning);
    }
    EXPECT_EQ(d->statusTicks, 120);
}

TEST_F(ChopEditorTest, ListeningAndMoreSettingsLiveUnderTheirKeys)
{
    settings().remove(QStringLiteral("sampler"));
    open(Host::Plain);
    EXPECT_TRUE(d->clickToPlaySwitch->on) << "default";
    EXPECT_TRUE(d->hoverToLoopSwitch->on) << "default";
    EXPECT_FALSE(d->moreRow->isVisibleTo(d->chopSetupColumn)) << "default";
    EXPECT_FALSE(d->moreButton->active);
    d->moreButton->onClick();
    EXPECT_TRUE(d->moreRow->isVisibleTo(d->chopSetupColumn));
    EXPECT_TRUE(d->moreButton->active);
    EXPECT_TRUE(settings().value("sampler/chopMore").toBool());
    d->clickToPlaySwitch->on = false;
    d->clickToPlaySwitch->onToggle(false);
    EXPECT_FALSE(settings().value("sampler/clickToPlay", true).toBool());

    // Switching hover-to-loop off stops a looping chop.
    chops({{0, 24000}, {24000, 48000}}, 120);
    d->lastAudition.reset();
    const int written = plugin->engine.commandWrite.load();
    d->hoverToLoopSwitch->on = false;
    d->hoverToLoopSwitch->onToggle(false);
    EXPECT_FALSE(settings().value("sampler/hoverToLoop", true).toBool());
    ASSERT_EQ(plugin->engine.commandWrite.load(), written + 1);
    EXPECT_EQ(plugin->engine.commands[size_t(written % Engine::kCommands)].type, 2);

    open(Host::Plain);
    EXPECT_FALSE(d->clickToPlaySwitch->on);
    EXPECT_FALSE(d->hoverToLoopSwitch->on);
    EXPECT_TRUE(d->moreRow->isVisibleTo(d->chopSetupColumn));
    settings().remove(QStringLiteral("sampler"));
}

TEST_F(ChopEditorTest, AuditionsPassTheGateAtMostOncePer40Ms)
{
    open(Host::Plain);
    chops({{0, 24000}, {24000, 48000}, {48000, 72000}}, 120);
    const int first = plugin->engine.commandWrite.load();
    const auto sent = [&] { return plugin->engine.commandWrite.load() - first; };
    const auto command = [&](int k) { return plugin->engine.commands[size_t((first + k) % Engine::kCommands)]; };
    qint64 now = 1000; // the editor's milliseconds, moved by the test
    d->auditionClock = [&now] { return now; };
    QTimer& gate = *d->auditionTimer;
    d->audition(0, false);
    ASSERT_EQ(sent(), 1) << "the first audition goes straight to the engine";
    EXPECT_EQ(command(0).zoneIndex, 0);
    now = 1010;
    d->audition(1, false);
    now = 1039;
    d->audition(2, true);
    EXPECT_EQ(sent(), 1) << "held back by the gate";
    ASSERT_TRUE(gate.isActive());
    EXPECT_EQ(gate.interval(), 30) << "due when the gate opens";

    // A tick that comes before the gate opens sends nothing and waits on.
    ondrel::testfix::tickTimer(gate);
    EXPECT_EQ(sent(), 1);
    ASSERT_TRUE(gate.isActive());
    EXPECT_EQ(gate.interval(), 1);
    now = 1040;
    ondrel::testfix::tickTimer(gate);
    ASSERT_EQ(sent(), 2);
    EXPECT_EQ(command(1).type, 1);
    EXPECT_EQ(command(1).zoneIndex, 2) << "only the latest request";
    EXPECT_TRUE(command(1).loop);
    EXPECT_FALSE(gate.isActive()) << "nothing else was waiting";

    // The gate runs from the audition it let through.
    now = 1079;
    d->audition(-1, false);
    EXPECT_EQ(sent(), 2);
    now = 1080;
    ondrel::testfix::tickTimer(gate);
    ASSERT_EQ(sent(), 3);
    EXPECT_EQ(command(2).type, 2);
    now = 1200;
    d->audition(1, false);
    EXPECT_EQ(sent(), 4) << "an audition after a quiet spell goes straight through";
    EXPECT_FALSE(gate.isActive());
}

} // namespace
} // namespace sampler_chop_editor_test
