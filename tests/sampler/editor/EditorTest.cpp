// The sampler editor on a real plug-in under the test host's window: sizes,
// the control bindings and their host tags, the play-mode selector, loading
// with its status texts, the header's detail line, the poll, and the
// editor's life.
#include "EditorRig.h"
#include "FileDialogAnswer.h"
#include "HostWindow.h"
#include "SamplerEditorImpl.h"
#include "SamplerLook.h"
#include "SamplerPlugin.h"
#include "TestHost.h"
#include "TimerTick.h"

#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <functional>
#include <limits>

// Qt's own entry for window-system mouse input: the only way offscreen to
// have QGuiApplication::mouseButtons() report a held button.
void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global, Qt::MouseButtons state,
                         Qt::MouseButton button, QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);

namespace sampler_editor_test {
namespace {

using namespace ysampler;
using ondrel::testfix::tickTimer;

// Each test gets a prepared plug-in with its editor already open in a host window that is not
// shown yet. Tests call control callbacks directly through `d`, then compare the plug-in's state
// with what the host recorded.
class SamplerEditorTest : public ::testing::Test {
protected:
    SamplerEditorTest() : window(std::make_unique<ondrel::testhost::HostWindow>()), plugin(new SamplerPlugin(&host))
    {
        // 256 is also the block size that the playhead test passes to process().
        plugin->prepare(48000.0, 256);
        editor = static_cast<SamplerEditor*>(plugin->createEditor(window.get()));
        d = editor->impl.get();
        editor->resize(editor->sizeHint());
        window->resize(editor->sizeHint());
    }
    ~SamplerEditorTest() override
    {
        // A test that destroys the plug-in itself must set `plugin` to null, or it would be
        // destroyed twice. The plug-in goes before the window, because the window is the editor's
        // parent and would delete it first.
        if (plugin)
            plugin->destroy();
        window.reset();
    }

    void showEditor()
    {
        // Needed wherever a test reads isVisible() or the native window handle; neither is useful
        // before the window is shown.
        window->show();
        QApplication::processEvents();
    }

    // A model of `count` zones over the file `path`.
    void setZones(const std::string& path, int count, bool chopped)
    {
        // Starts from a copy of the current state, so everything but the zones is kept. Chop 2,
        // for example, runs from 2000 to 3000 and answers key 38 alone. Without `chopped` a zone
        // keeps its defaults apart from the path.
        State s = plugin->state;
        s.zones.clear();
        for (int i = 0; i < count; ++i) {
            Zone z;
            z.path = path;
            if (chopped) {
                z.start = 1000 * i;
                z.end = 1000 * (i + 1);
                z.keyLow = z.keyHigh = z.root = 36 + i;
                z.name = "chop";
            }
            s.zones.push_back(z);
        }
        plugin->setState(s, false);
    }

    int reports(uint32_t id) const
    {
        // Counts since the last host.changes.clear(), so tests clear the list before the step they
        // measure.
        int n = 0;
        for (const auto& c : host.changes)
            n += c.id == id ? 1 : 0;
        return n;
    }

    float value(uint32_t id) const { return plugin->getParameter(id); }

    // Declared first and so destroyed last: the plug-in holds its address.
    ondrel::testhost::TestHost host;
    std::unique_ptr<ondrel::testhost::HostWindow> window;
    SamplerPlugin* plugin;
    SamplerEditor* editor;
    SamplerEditor::Impl* d;
};

TEST_F(SamplerEditorTest, SizesAndHeader)
{
    const QSize minimum = editor->minimumSizeHint();
    EXPECT_GE(minimum.width(), 1180);
    EXPECT_GE(minimum.height(), 460);
    // The preferred width is at least 1400, but grows with the minimum if the controls need more.
    EXPECT_GE(editor->sizeHint().width(), std::max(1400, minimum.width()));
    EXPECT_GE(editor->sizeHint().height(), 500);
    auto* header = editor->findChild<QWidget*>("SamplerHeader");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->height(), 36);
    EXPECT_EQ(d->fileTitle->text, "No sample");
    EXPECT_EQ(d->fileDetail->text, "drop one on the canvas");
    EXPECT_EQ(d->sampleColumn->width(), 248);
    EXPECT_EQ(d->soundColumn->width(), 372);
    showEditor();
    EXPECT_TRUE(d->closeButton->isVisible()) << "the test host's window offers zdpCloseEditor()";
    // The callback is called without a mouse event. Events are processed before the check so that
    // a queued call would also have reached the window.
    d->closeButton->onClick();
    QApplication::processEvents();
    ASSERT_FALSE(window->calls().empty());
    EXPECT_EQ(window->calls().back().name, "zdpCloseEditor");
}

// A plain QWidget has no zdpCloseEditor() to call, so the button stays hidden even when the editor
// itself is shown.
TEST_F(SamplerEditorTest, CloseButtonHiddenWithoutTheHostMethod)
{
    QWidget plain;
    SamplerPlugin* other = new SamplerPlugin(&host);
    // The pointer turns null when the editor is deleted, which shows below that destroy() removes
    // it while its parent still lives.
    QPointer<QWidget> e = other->createEditor(&plain);
    plain.show();
    QApplication::processEvents();
    EXPECT_FALSE(static_cast<SamplerEditor*>(e.data())->impl->closeButton->isVisible());
    other->destroy();
    EXPECT_FALSE(e);
}

// One row of the table below: `act` feeds `input` to a control's callback, after which parameter
// `id` must hold `stored`. `control` only labels a failure.
struct Write {
    const char* control;
    std::function<void(SamplerEditor::Impl&, double)> act;
    double input;
    uint32_t id;
    float stored;
    bool reported; // false where the write leaves the stored value as it was
};

TEST_F(SamplerEditorTest, ParameterBindingsStoreAndReportEveryChange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rows share one plug-in, so their order counts. The NaN row for Max comes first because it
    // expects the untouched value 16; then 70 is limited to 64 and 7.5 is rounded to 8. Glide
    // keeps its fraction, and the 12.5 it leaves behind is used again after the loop.
    const Write cases[] = {
        {"Max NaN", [](auto& e, double v) { e.polyphonyBox->onChange(v, false); }, nan, kPolyphony, 16, false},
        {"Max 70", [](auto& e, double v) { e.polyphonyBox->onChange(v, true); }, 70, kPolyphony, 64, true},
        {"Max 7.5", [](auto& e, double v) { e.polyphonyBox->onChange(v, false); }, 7.5, kPolyphony, 8, true},
        {"Cutoff 5", [](auto& e, double v) { e.cutoffKnob->onChange(v, false); }, 5, kCutoff, 20, true},
        {"Glide 12.5", [](auto& e, double v) { e.glideBox->onChange(v, false); }, 12.5, kGlide, 12.5f, true},
        {"Output -100", [](auto& e, double v) { e.outputBox->onChange(v, false); }, -100, kOutput, -48, true},
        {"Voices 5", [](auto& e, double v) { e.voiceSeg->onChange(int(v)); }, 5, kVoices, 2, true},
        {"Slope 0", [](auto& e, double v) { e.filterSlopeSeg->onChange(int(v)); }, 0, kFilterSlope, 0, true},
        {"Reso 150", [](auto& e, double v) { e.resonanceKnob->onChange(v, false); }, 150, kResonance, 100, true},
        {"Drive NaN", [](auto& e, double v) { e.driveKnob->onChange(v, false); }, nan, kDrive, 0, false},
        {"Attack 50", [](auto& e, double v) { e.envKnobs[0]->onChange(v, false); }, 50, kAttack, 50, true},
        {"Velocity 80", [](auto& e, double v) { e.envKnobs[4]->onChange(v, false); }, 80, kVelocity, 80, true},
    };
    for (const Write& w : cases) {
        // Cleared for each row, so the size check below sees the reports of a single write.
        host.changes.clear();
        w.act(*d, w.input);
        EXPECT_EQ(value(w.id), w.stored) << w.control;
        EXPECT_EQ(reports(kRevision), 0) << "a parameter write is no model edit";
        // Must stop the test on a mismatch, since the lines below read the first entry.
        ASSERT_EQ(host.changes.size(), w.reported ? 1u : 0u) << w.control;
        if (!w.reported)
            continue;
        EXPECT_EQ(host.changes[0].id, w.id);
        EXPECT_EQ(host.changes[0].value, w.stored);
    }
    // A write of the value held already adds nothing to the host's undo list.
    host.changes.clear();
    // The table left glide at 12.5, so this write changes nothing and must stay unreported.
    d->glideBox->onChange(12.5, false);
    EXPECT_EQ(reports(kGlide), 0);
}

TEST_F(SamplerEditorTest, FilterTypeTurnsTheFilterOnAndTabsRebind)
{
    ASSERT_FALSE(d->filterSwitch->on);
    // The callback is called directly, so the segment's own position is set by hand first, as a
    // click would leave it.
    d->filterTypeSeg->current = 1;
    d->filterTypeSeg->onChange(1);
    EXPECT_EQ(value(kFilterType), 1);
    // One choice of type writes two parameters, and each is reported once. The switch and the
    // graph must follow at once, as no timer tick runs in between.
    EXPECT_EQ(value(kFilter), 1);
    EXPECT_TRUE(d->filterSwitch->on);
    EXPECT_EQ(reports(kFilterType), 1);
    EXPECT_EQ(reports(kFilter), 1);
    EXPECT_TRUE(d->filterGraph->on);
    EXPECT_EQ(d->filterGraph->type, 1);

    struct Tab {
        int tab;
        uint32_t fifth;
        const char* label;
        bool bipolar;
    };
    // Tab 0 is the one shown at the start, so it comes last here: its row then proves that the
    // knob is bound back, not merely left alone.
    for (const Tab& t : {Tab{1, kFilterEnvelope, "Amount", true}, Tab{2, kPitchEnvelope, "Amount", true},
                         Tab{0, kVelocity, "Velocity", false}}) {
        d->envTabSeg->current = t.tab;
        d->envTabSeg->onChange(t.tab);
        EXPECT_EQ(d->envKnobs[4]->label, t.label);
        EXPECT_EQ(d->envKnobs[4]->bipolar, t.bipolar);
        // The range has to change with the tab as well, or the knob would map its travel onto the
        // previous parameter's limits.
        EXPECT_EQ(d->envKnobs[4]->min, paramTable()[t.fifth].minValue);
        EXPECT_EQ(d->envKnobs[4]->value, value(t.fifth));
        host.changes.clear();
        // 0.5 must differ from the value held for each of the three parameters, because an equal
        // write reports nothing.
        d->envKnobs[4]->onChange(0.5, false);
        ASSERT_EQ(host.changes.size(), 1u);
        EXPECT_EQ(host.changes[0].id, t.fifth);
    }
}

// Every parameter control carries its id and row name for the host; the
// envelope knobs carry the ids of the tab shown, re-tagged when it changes.
TEST_F(SamplerEditorTest, ParameterControlsCarryTheirHostTags)
{
    // ASSERT_NE returns from this lambda only, so a null control fails its own row and the
    // remaining rows are still checked.
    const auto expectTag = [](QWidget* w, uint32_t id, const char* name) {
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->property("zdpParamId").toUInt(), id) << name;
        EXPECT_EQ(w->property("zdpParamName").toString().toStdString(), name);
    };
    // The ids are written as numbers, not as the named constants, so renumbering a parameter fails
    // here even if the code still agrees with itself.
    const struct {
        QWidget* control;
        uint32_t id;
        const char* name;
    } cases[] = {
        {d->modeSeg, 0, "Mode"},
        {d->voiceSeg, 1, "Voices"},
        {d->glideBox, 3, "Glide"},
        {d->polyphonyBox, 2, "Polyphony"},
        {d->outputBox, 4, "Output"},
        {d->filterSwitch, 13, "Filter"},
        {d->filterTypeSeg, 14, "Filter Type"},
        {d->filterSlopeSeg, 15, "Filter Slope"},
        {d->cutoffKnob, 16, "Cutoff"},
        {d->resonanceKnob, 17, "Resonance"},
        {d->keyTrackKnob, 19, "Key Tracking"},
        {d->driveKnob, 20, "Drive"},
        {d->pitchKnob, 6, "Pitch"},
        {d->pitchFineKnob, 7, "Fine"},
        {d->matchTempoButton, 8, "Match Song Tempo"},
        {d->chopPlaysSeg, 30, "Chop Plays"},
        {d->edgeFadeBox, 31, "Edge Fade"},
    };
    for (const auto& c : cases)
        expectTag(c.control, c.id, c.name);

    // The fifth id does not follow on from the other four: the filter tab has 21 to 24 and then
    // 18, the pitch tab 26 to 29 and then 25.
    const struct {
        int tab;
        uint32_t ids[5];
        const char* names[5];
    } tabs[] = {
        {1,
         {21, 22, 23, 24, 18},
         {"Filter Attack", "Filter Decay", "Filter Sustain", "Filter Release", "Filter Envelope"}},
        {2, {26, 27, 28, 29, 25}, {"Pitch Attack", "Pitch Decay", "Pitch Sustain", "Pitch Release", "Pitch Envelope"}},
        {0, {9, 10, 11, 12, 5}, {"Attack", "Decay", "Sustain", "Release", "Velocity"}},
    };
    for (const auto& t : tabs) {
        d->envTabSeg->current = t.tab;
        d->envTabSeg->onChange(t.tab);
        for (size_t i = 0; i < 5; ++i)
            expectTag(d->envKnobs[i], t.ids[i], t.names[i]);
    }
    // Zone controls edit the model, not a parameter.
    for (QWidget* w : {static_cast<QWidget*>(d->rootBox), static_cast<QWidget*>(d->transposeKnob),
                       static_cast<QWidget*>(d->envTabSeg), static_cast<QWidget*>(d->chopGainKnob)})
        EXPECT_FALSE(w->property("zdpParamId").isValid());
}

TEST_F(SamplerEditorTest, ZoneEditsCommitEveryStepAndCountOncePerGesture)
{
    setZones("a.wav", 1, false);
    host.changes.clear();
    const float revision = value(kRevision);
    Knob& k = *d->transposeKnob;
    // The drag goes up from y 33 to y 23 in steps of one pixel after the first five. Each step
    // already writes the zone, but the revision is reported only on release.
    press(k, {27, 33});
    for (int dy = 5; dy <= 10; ++dy)
        moveTo(k, {27, 33.0 - dy});
    EXPECT_EQ(reports(kRevision), 0) << "no count while dragging";
    const float during = plugin->state.zones[0].tuneSemitones;
    // 180 pixels cover the whole range of -48 to 48, and 0 sits at its middle. Ten pixels give 0.5
    // + 0.0556 = 0.5556 of the range, or 5.33, which rounds to 5 semitones.
    EXPECT_EQ(during, std::round(-48 + 96 * (0.5 + 10.0 / 180)));
    release(k, {27, 23});
    EXPECT_EQ(reports(kRevision), 1);
    EXPECT_EQ(value(kRevision), revision + 1);

    struct ZoneCase {
        std::function<void()> act;
        std::function<bool(const Zone&)> holds;
        const char* what;
    };
    // Transpose rounds halves away from zero (2.5 to 3, -2.5 to -3), while the root drops its
    // fraction (61.7 to 61). The rows build on each other: choosing a direction sets the loop
    // mode, the switch then turns it off, and the check after the loop reads what the last two
    // rows left.
    const ZoneCase cases[] = {
        {[&] { d->transposeKnob->onChange(2.5, true); }, [](const Zone& z) { return z.tuneSemitones == 3; }, "2.5"},
        {[&] { d->transposeKnob->onChange(-2.5, true); }, [](const Zone& z) { return z.tuneSemitones == -3; }, "-2.5"},
        {[&] { d->rootBox->onChange(61.7, true); }, [](const Zone& z) { return z.root == 61; }, "root"},
        {[&] { d->zoneGainKnob->onChange(-6, true); }, [](const Zone& z) { return z.gainDb == -6; }, "gain"},
        {[&] { d->zonePanKnob->onChange(-0.25, true); }, [](const Zone& z) { return z.pan == -0.25f; }, "pan"},
        {[&] { d->crossfadeBox->onChange(40, true); }, [](const Zone& z) { return z.crossfadeMs == 40; }, "xfade"},
        {[&] { d->loopDirSeg->current = 1, d->loopDirSeg->onChange(1); },
         [](const Zone& z) { return z.loopMode == LoopMode::PingPong; }, "ping-pong turns the loop on"},
        {[&] { d->loopDirSeg->current = 0, d->loopDirSeg->onChange(0); },
         [](const Zone& z) { return z.loopMode == LoopMode::Forward; }, "forward"},
        {[&] { d->loopSwitch->on = false, d->loopSwitch->onToggle(false); },
         [](const Zone& z) { return z.loopMode == LoopMode::Off; }, "loop off"},
        {[&] { d->reverseButton->onClick(); }, [](const Zone& z) { return z.reverse; }, "reverse"},
    };
    for (const ZoneCase& c : cases) {
        // Read anew for each row, so one edit must add exactly one, whichever control made it.
        const float before = value(kRevision);
        c.act();
        EXPECT_TRUE(c.holds(plugin->state.zones[0])) << c.what;
        EXPECT_EQ(value(kRevision), before + 1) << c.what;
    }
    EXPECT_TRUE(d->loopSwitch->on == false && d->reverseButton->active);

    // 16777215 is 2^24 - 1. Beyond 2^24 a float can no longer hold every whole number, so a count
    // that went on would stop changing when 1 is added. It returns to 0 instead.
    plugin->params[kRevision].store(16777215.0f);
    d->zoneFineKnob->onChange(5, true);
    EXPECT_EQ(value(kRevision), 0) << "the count wraps";
}

TEST_F(SamplerEditorTest, ChopModeEditsEveryZoneAndClassicOnlyTheFirst)
{
    setZones("a.wav", 3, true);
    // The plug-in is still in its starting mode here, where an edit reaches the first zone even
    // though the model has three.
    d->zoneGainKnob->onChange(-3, true);
    EXPECT_EQ(plugin->state.zones[0].gainDb, -3);
    EXPECT_EQ(plugin->state.zones[1].gainDb, 0);
    // Stored straight into the parameter, so the mode segment's callback, which can rebuild the
    // zones, does not run.
    plugin->params[kMode].store(2);
    d->zoneGainKnob->onChange(-9, true);
    for (const Zone& z : plugin->state.zones)
        EXPECT_EQ(z.gainDb, -9);
    const float before = value(kRevision);
    // The chops sit on keys 36 to 38, one root each. A common root would destroy that layout, so
    // the value is dropped, though the gesture still counts as an edit.
    d->rootBox->onChange(70, true);
    for (const Zone& z : plugin->state.zones)
        EXPECT_NE(z.root, 70) << "chops keep their roots";
    EXPECT_EQ(value(kRevision), before + 1) << "but the edit still counts";
}

// Switching to mode 0 replaces all twelve chops with a single zone, and the replacement counts as
// one edit rather than one per zone removed.
TEST_F(SamplerEditorTest, ClassicOnAChoppedModelGivesOneZoneOverTheKeyboard)
{
    setZones("a.wav", 12, true);
    plugin->params[kMode].store(2);
    const float before = value(kRevision);
    d->modeSeg->current = 0;
    d->modeSeg->onChange(0);
    EXPECT_EQ(value(kMode), 0);
    ASSERT_EQ(plugin->state.zones.size(), 1u);
    // The reference is to the new vector's element. It must not be used after the next mode
    // change, which may replace the zones again.
    const Zone& z = plugin->state.zones[0];
    EXPECT_EQ(z.start, 0);
    EXPECT_EQ(z.end, -1);
    EXPECT_EQ(z.keyLow, 0);
    EXPECT_EQ(z.keyHigh, 127);
    EXPECT_EQ(z.root, 60);
    EXPECT_TRUE(z.name.empty());
    EXPECT_EQ(value(kRevision), before + 1);
    // With one whole zone there is nothing to collapse, yet the mode change adds to the count just
    // the same.
    d->modeSeg->onChange(1);
    EXPECT_EQ(plugin->state.zones.size(), 1u);
    EXPECT_EQ(value(kRevision), before + 2) << "One-Shot on a whole zone still commits";
}

// A load sets the status line, the title and the detail line before loadFile() returns, so no tick
// is needed before the checks. The title is the file name without its extension.
TEST_F(SamplerEditorTest, LoadingReportsRootOrFailure)
{
    d->loadFile(QString::fromStdString(reference("sine.wav")));
    EXPECT_EQ(d->status->text, "Root detected: A4 (+30 ct, tuned)");
    EXPECT_EQ(d->status->kind, ui::Caption::Hint);
    EXPECT_EQ(d->statusTicks, 120);
    EXPECT_EQ(d->fileTitle->text, "sine");
    // Only the start is compared, because a tempo may follow the length.
    EXPECT_TRUE(d->fileDetail->text.startsWith(QString::fromUtf8("WAV \u00B7 48.0 kHz \u00B7 Mono \u00B7 1.00 s")))
        << d->fileDetail->text.toStdString();
    ASSERT_TRUE(d->wave->sample);

    d->loadFile(QString::fromStdString(reference("x.txt")));
    EXPECT_TRUE(d->status->text.startsWith("Could not load x.txt: ")) << d->status->text.toStdString();
    // The text has to be longer than its prefix: the reason for the failure must come after the
    // colon.
    EXPECT_GT(d->status->text.size(), QString("Could not load x.txt: ").size());
    EXPECT_EQ(d->status->kind, ui::Caption::Warning);
    EXPECT_EQ(d->fileTitle->text, "sine") << "a failed load leaves the model";

    // The status line clears after 120 ticks.
    showEditor();
    // Ticks are fired by hand, so the test does not wait for real time. The count being run down
    // is the one the failed load started.
    for (int i = 0; i < 120; ++i)
        tickTimer(*d->tickTimer);
    EXPECT_TRUE(d->status->text.isEmpty());
}

TEST_F(SamplerEditorTest, DetailLineAndMissingFiles)
{
    const std::string loop = reference("Loop 01.wav");
    struct Tempo {
        double bpm;
        const char* tail;
    };
    // A whole tempo is shown without decimals, any other with two, and 0 leaves the tempo part out
    // altogether.
    for (const Tempo& t : {Tempo{120, " \u00B7 120 BPM"}, Tempo{97.5, " \u00B7 97.50 BPM"}, Tempo{0, ""}}) {
        State s;
        Zone z;
        z.path = loop;
        s.zones.push_back(z);
        s.chop.bpm = t.bpm;
        plugin->setState(s, false);
        // setState() does not update the controls by itself here; the poll would do so on a tick,
        // and this call takes its place.
        d->refreshModel();
        EXPECT_EQ(d->fileTitle->text, "Loop 01");
        EXPECT_EQ(d->fileDetail->text,
                  QString::fromUtf8("WAV \u00B7 44.1 kHz \u00B7 Stereo \u00B7 2.50 s") + QString::fromUtf8(t.tail));
    }
    State s;
    Zone z;
    z.path = reference("gone.wav");
    s.zones.push_back(z);
    plugin->setState(s, false);
    d->refreshModel();
    // With no audio to describe, the detail line falls back to the file name without its folder.
    EXPECT_EQ(d->fileDetail->text, "gone.wav");
    EXPECT_TRUE(d->wave->missing);
    EXPECT_TRUE(d->wave->message.startsWith("gone.wav is missing - ")) << d->wave->message.toStdString();
}

TEST_F(SamplerEditorTest, DetectReportsTheRootAndStaysForItsTicks)
{
    d->loadFile(QString::fromStdString(reference("sine.wav")));
    // The load has already set the count to 120, so it is lowered first; otherwise a detection
    // that never restarted it would pass as well.
    d->statusTicks = 5;
    d->detectRoot();
    EXPECT_EQ(d->status->text, "Root detected: A4 (30 ct, tuned)");
    EXPECT_EQ(d->statusTicks, 120) << "a second detection restarts the count";
    // Leaves the model without any zone. Detection must cope with that and answer with a warning.
    setZones("", 0, false);
    d->detectRoot();
    EXPECT_EQ(d->status->text, "No clear pitch in this sample");
    EXPECT_EQ(d->status->kind, ui::Caption::Warning);
}

TEST_F(SamplerEditorTest, PollSkipsUnderAHeldButtonAndFollowsLoadState)
{
    showEditor();
    // Lets the poll take in everything set up so far, so that the glide change is the only news
    // for the ticks that follow.
    tickTimer(*d->tickTimer);
    plugin->setParameter(kGlide, 250);
    // The handle exists only once the window has been shown.
    QWindow* handle = window->windowHandle();
    ASSERT_TRUE(handle);
    qt_handleMouseEvent(handle, {5, 5}, handle->mapToGlobal(QPoint(5, 5)), Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, Qt::NoModifier, 1);
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::LeftButton);
    // The parameter holds 250 by now, but the box must still show 0: a refresh under a held button
    // could pull a control away from the user's drag.
    tickTimer(*d->tickTimer);
    EXPECT_EQ(d->glideBox->value, 0) << "nothing refreshes under a drag";
    // The application keeps the button state between tests, so the press must be matched by a
    // release or later polls would skip too.
    qt_handleMouseEvent(handle, {5, 5}, handle->mapToGlobal(QPoint(5, 5)), Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, Qt::NoModifier, 2);
    QApplication::processEvents();
    tickTimer(*d->tickTimer);
    EXPECT_EQ(d->glideBox->value, 250);

    // A state the host loads advances the model revision: one full refresh.
    SamplerPlugin* source = new SamplerPlugin(&host);
    State s;
    Zone z;
    z.path = reference("Loop 01.wav");
    s.zones.push_back(z);
    source->setState(s, false);
    source->setParameter(kCutoff, 1234);
    // The first call, with no buffer, returns the size needed; the second fills the buffer. The
    // source can then be destroyed, since the blob holds all that loadState() needs.
    std::vector<uint8_t> blob(size_t(source->saveState(nullptr, 0)));
    source->saveState(blob.data(), int(blob.size()));
    source->destroy();
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    tickTimer(*d->tickTimer);
    EXPECT_EQ(d->fileTitle->text, "Loop 01");
    EXPECT_EQ(d->cutoffKnob->value, 1234.0f);
    EXPECT_EQ(d->seenModelSerial, plugin->modelRevision);
    // A marker that differs from the parameter's 1234. A second refresh would overwrite it, so its
    // survival shows that the poll compares revisions and does not refresh on every tick.
    d->cutoffKnob->value = 50;
    tickTimer(*d->tickTimer);
    EXPECT_EQ(d->cutoffKnob->value, 50) << "once: the next tick finds nothing changed";
}

TEST_F(SamplerEditorTest, WaveColourFollowsTheHostWindow)
{
    window->setWaveColor("#FF0000");
    // Checked with no tick or event processing in between: the window's change must reach the
    // canvas within the call.
    EXPECT_EQ(d->wave->waveColor, QColor(255, 0, 0));
    EXPECT_TRUE(d->wave->stillDirty);
    window->setWaveColor("");
    EXPECT_FALSE(d->wave->waveColor.isValid());
}

TEST_F(SamplerEditorTest, AWheelStepOnAZoneKnobIsOneEdit)
{
    setZones("a.wav", 1, false);
    const float before = value(kRevision);
    const QPointF at(27, 33);
    // A wheel has no release to end a gesture, so every notch must commit on its own. An angle
    // delta of 120 is one notch.
    for (int i = 1; i <= 3; ++i) {
        QWheelEvent e(at, d->zoneGainKnob->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(d->zoneGainKnob, &e);
        EXPECT_EQ(value(kRevision), before + float(i));
    }
    // The gain range spans 60 dB, so one notch is 0.02 * 60 = 1.2 dB and three give 3.6 dB from
    // the starting 0.
    EXPECT_NEAR(plugin->state.zones[0].gainDb, 3 * 0.02 * 60, 1e-4) << "three notches of 2 % of -48..12";
}

TEST_F(SamplerEditorTest, SoundingNotesReachTheCanvasAsPlayheads)
{
    d->loadFile(QString::fromStdString(reference("sine.wav")));
    showEditor();
    // Two notes need two playheads. Four blocks of 256 frames at 48 kHz are about 21 ms, enough
    // for both positions to leave 0 and far short of the end of the one-second file.
    plugin->noteOn(69, 0.8f, 0);
    plugin->noteOn(72, 0.8f, 0);
    std::vector<float> left(256), right(256);
    float* out[2] = {left.data(), right.data()};
    for (int i = 0; i < 4; ++i)
        plugin->process(nullptr, out, 256);
    // Playheads have a timer of their own, so the poll's tick would not stand in for this one.
    tickTimer(*d->headTimer);
    ASSERT_EQ(d->wave->playheads.size(), 2u);
    for (const PlayheadReport& h : d->wave->playheads) {
        EXPECT_EQ(h.zoneIndex, 0);
        EXPECT_GT(h.position, 0.0);
    }
}

TEST_F(SamplerEditorTest, APaletteChangeRereadsTheThemeSetRightAfterIt)
{
    auto* app = QCoreApplication::instance();
    // The application outlives the test, so its theme is saved here and put back at the end.
    const QVariant before = app->property("zdpHostTheme");
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Window, Qt::darkRed);
    // Qt delivers the palette event inside setPalette(), while the old theme is still set. The new
    // colour can appear only if the theme is read again later, from the event loop.
    editor->setPalette(palette);
    app->setProperty("zdpHostTheme", QVariantMap{{"panelBg", "#102030"}});
    QApplication::processEvents();
    EXPECT_EQ(ui::look().panelBg, QColor(0x10, 0x20, 0x30));
    app->setProperty("zdpHostTheme", before);
    // Drops the look read from the test's theme, so later tests get one made from the restored
    // property.
    ui::invalidateLook();
}

// Does not use the fixture, because the presentation must be set before the editor is created and
// the fixture creates its own in the constructor.
TEST(SamplerEditorQuick, QuickPresentationAsksForLess)
{
    ondrel::testhost::TestHost host;
    ondrel::testhost::HostWindow window;
    window.setPresentation("quickChop");
    SamplerPlugin* plugin = new SamplerPlugin(&host);
    auto* editor = static_cast<SamplerEditor*>(plugin->createEditor(&window));
    // expandedTo() takes the larger of each dimension, so equality means that the minimum is at
    // least 820 wide and 300 high.
    EXPECT_EQ(editor->minimumSizeHint().expandedTo(QSize(820, 300)), editor->minimumSizeHint());
    EXPECT_EQ(editor->sizeHint(), editor->minimumSizeHint().expandedTo(QSize(880, 380)));
    EXPECT_LT(editor->minimumSizeHint().width(), 1180);
    EXPECT_TRUE(editor->impl->quick);
    // The window is never shown, so isVisible() would be false for every widget. isVisibleTo()
    // asks whether the column would appear along with the editor.
    EXPECT_FALSE(editor->impl->sampleColumn->isVisibleTo(editor));
    plugin->destroy();
}

// A repeated request must not build a second editor, as the plug-in keeps a pointer to just one.
TEST_F(SamplerEditorTest, ASecondCreateAnswersTheOpenEditor)
{
    EXPECT_EQ(plugin->createEditor(window.get()), editor);
    EXPECT_EQ(plugin->editor, editor);
}

// editorClosed detaches the editor: it may be deleted by the host after
// destroy without reaching the freed plug-in, and its timers no longer run.
TEST_F(SamplerEditorTest, ClosedEditorOutlivesThePlugin)
{
    QPointer<SamplerEditor> e = editor;
    // Only detaches: the editor object lives on under the window, which is why `d` can still be
    // read below.
    plugin->editorClosed();
    EXPECT_FALSE(d->tickTimer->isActive());
    EXPECT_FALSE(d->headTimer->isActive());
    EXPECT_EQ(d->plugin, nullptr);
    plugin->destroy();
    plugin = nullptr;
    // Painting and a control's callback both run with the plug-in gone, so each has to manage with
    // the null pointer in `d->plugin`.
    editor->repaint();
    d->glideBox->onChange(100, true);
    // The window is the editor's parent and deletes it here.
    window.reset();
    EXPECT_FALSE(e);
}

TEST_F(SamplerEditorTest, DestroyWithTheEditorOpenDeletesIt)
{
    // Without editorClosed() first, the plug-in still owns the open editor and must delete it,
    // leaving the window with no child that points to freed memory.
    QPointer<SamplerEditor> e = editor;
    plugin->destroy();
    plugin = nullptr;
    EXPECT_FALSE(e);
}

// A drop of a folder and a file loads the file, not the folder before it.
TEST_F(SamplerEditorTest, DropLoadsTheFirstRegularFile)
{
    // Must outlive both events, which keep only a pointer to it. The third address shows that one
    // drop loads a single file.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(references().string())),
                  QUrl::fromLocalFile(QString::fromStdString(reference("sine.wav"))),
                  QUrl::fromLocalFile(QString::fromStdString(reference("Loop 01.wav")))});
    QDragEnterEvent enter(QPoint(600, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(600, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(plugin->state.zones.size(), 1u);
    EXPECT_EQ(plugin->state.zones[0].path, reference("sine.wav"));
    // The same text as after loadFile(): a dropped sample also gets its root detected.
    EXPECT_EQ(d->status->text, "Root detected: A4 (+30 ct, tuned)");

    // One folder and one web address: neither is a local regular file, so the drag is refused on
    // entry, before any drop.
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(QString::fromStdString(references().string())),
                    QUrl(QStringLiteral("https://example.org/a.wav"))});
    QDragEnterEvent refused(QPoint(600, 200), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

using ondrel::testfix::whenDialogShown;

// The file dialog runs its own event loop; the host may destroy the plug-in
// (and with it the editor) before it returns.
TEST_F(SamplerEditorTest, BrowseSurvivesThePluginGoingDuringTheDialog)
{
    QObject scope;
    // Set up before browse(), which does not return until the dialog is closed. The hook also sets
    // `plugin` to null, so the fixture does not destroy it again.
    ondrel::testfix::destroyPluginWhenDialogShown(&scope, plugin);
    // `d` is freed during this call, so neither browse() after its dialog nor the test afterwards
    // may touch it.
    d->browse();
    EXPECT_EQ(plugin, nullptr);
}

TEST_F(SamplerEditorTest, BrowseLoadsTheChosenFile)
{
    const QString path = QString::fromStdString(reference("sine.wav"));
    QObject scope;
    // The path is captured by value, and the answer is prepared first because browse() blocks
    // while the dialog is open.
    whenDialogShown(&scope, [path](QFileDialog* dialog) {
        dialog->selectFile(path);
        // accept() is protected in QFileDialog, so it is reached as a slot by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    d->browse();
    ASSERT_EQ(plugin->state.zones.size(), 1u);
    EXPECT_EQ(plugin->state.zones[0].path, path.toStdString());
}

} // namespace
} // namespace sampler_editor_test
