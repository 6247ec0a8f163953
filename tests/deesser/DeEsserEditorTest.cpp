// The de-esser's editor built by the plug-in's createEditor under the
// offscreen platform: its controls and tags, gestures on the real controls
// reaching the plug-in and the host, refresh after a load, presets and the
// "Custom" display, the frame-paced meter timer and the editor's lifecycle.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "Button.h"
#include "DeEsserEditorFixture.h"
#include "DeEsserPresets.h"
#include "DeEsserRig.h"
#include "Dropdown.h"
#include "FramePacing.h"
#include "Gestures.h"
#include "Knob.h"
#include "Logo.h"
#include "MenuDriver.h"
#include "Meter.h"
#include "ParamBinding.h"
#include "SectionPanel.h"
#include "SegmentedControl.h"

#include <QSvgRenderer>
#include <QTimer>

#include <cmath>
#include <vector>

namespace zdde::test {
namespace {

// The id doubles as the row index and is not range-checked, so callers pass only ids below
// kParamCount.
const ondrel::zdp::ZdpParamInfo& rowOf(uint32_t id)
{
    return paramTable()[id];
}

// Press and release land on the same point, given in the widget's own coordinates, with no move
// between them that could turn the click into a drag.
void click(QWidget& w, QPointF at)
{
    mouse(w, QEvent::MouseButtonPress, at);
    mouse(w, QEvent::MouseButtonRelease, at);
}

using ondrel::testfix::allOf;

// Picks an entry through the real popup menu rather than by setting the box, so the selector's own
// handling of a pick is exercised. A failed ASSERT here leaves only this helper; the calling test
// runs on, so each caller checks the outcome itself.
void choosePreset(zdpui::Dropdown& box, int index)
{
    MenuDriver driver;
    driver.act = choose(index);
    // Armed before the press, because the press is what opens the menu the driver has to answer.
    driver.arm();
    mouse(box, QEvent::MouseButtonPress, QPointF(10, 10));
    ASSERT_EQ(driver.opened, 1);
}

TEST_F(DeEsserEditorTest, EveryParameterHasOneTaggedControlOfItsKind)
{
    EXPECT_EQ(editor->objectName(), "DeEsserRoot");
    EXPECT_EQ(editor->parentWidget(), parent.get());
    EXPECT_EQ(editor->sizeHint(), QSize(900, 474));
    // The lookup yields null for a missing tag and for a duplicated one, so this single assertion
    // covers both.
    for (uint32_t id = 0; id < kParamCount; ++id) {
        QWidget* w = control<QWidget>(id);
        ASSERT_TRUE(w) << "id " << id;
        EXPECT_EQ(w->property("zdpParamName").toString(), zdpui::paramName(rowOf(id)));
    }
    struct KnobCase {
        uint32_t id;
        zdpui::Knob::Role role;
        bool logarithmic;
    };
    // These six, with Mode and Listen checked at the end, are the controls whose exact kind is
    // pinned down; the loop above asks only for a QWidget.
    const KnobCase knobs[] = {{kFrequency, zdpui::Knob::Large, true}, {kThreshold, zdpui::Knob::Large, false},
                              {kRange, zdpui::Knob::Large, false},    {kAttack, zdpui::Knob::Small, true},
                              {kRelease, zdpui::Knob::Small, true},   {kOutput, zdpui::Knob::Small, false}};
    ASSERT_EQ(editor->allKnobs().size(), 6);
    for (const KnobCase& k : knobs) {
        auto* knob = control<zdpui::Knob>(k.id);
        ASSERT_TRUE(knob) << k.id;
        EXPECT_EQ(knob->role, k.role) << k.id;
        EXPECT_EQ(knob->logarithmic, k.logarithmic) << k.id;
        EXPECT_EQ(knob->accent, kAccent);
    }
    // Compares pointers: the widget found by its tag must be the very one the editor's accessor
    // hands out.
    EXPECT_EQ(control<zdpui::SegmentedControl>(kMode), editor->mode());
    EXPECT_EQ(control<zdpui::Button>(kListen), editor->listen());
    EXPECT_TRUE(editor->listen()->checkable);
    EXPECT_EQ(editor->listen()->text, "Listen");
}

TEST_F(DeEsserEditorTest, HeaderPanelsAndMeterAreBuiltAsDesigned)
{
    const std::vector<zdpui::Logo*> logos = allOf<zdpui::Logo>(editor);
    ASSERT_EQ(logos.size(), 1u);
    zdpui::Logo* logo = logos[0];
    ASSERT_TRUE(logo->renderer) << "the lockup resource did not load";
    EXPECT_EQ(logo->logoHeight, 26);
    EXPECT_EQ(logo->tintMode, 2);
    EXPECT_TRUE(logo->clickable) << "the logo opens the credits";

    zdpui::Dropdown* presets = editor->presets();
    // Fatal, because the loop below indexes the items up to 8.
    ASSERT_EQ(presets->items.size(), 9);
    for (int r = 0; r < 9; ++r) {
        EXPECT_EQ(presets->items[r].text, QString::fromUtf8(presetTable()[size_t(r)].name));
        // Each entry carries its preset table row as data, which here equals its position in the
        // list.
        EXPECT_EQ(presets->items[r].data.toInt(), r);
    }
    EXPECT_EQ(presets->width(), 168);
    EXPECT_EQ(presets->current, 0) << "the defaults are \"Init\"";

    zdpui::SegmentedControl* mode = editor->mode();
    ASSERT_EQ(mode->items.size(), 2);
    EXPECT_EQ(mode->items[0].text, "Wideband");
    EXPECT_EQ(mode->items[1].text, "Split");
    EXPECT_EQ(mode->currentIndex, 1);

    QStringList titles;
    for (auto* panel : allOf<zdpui::SectionPanel>(editor))
        titles << panel->title;
    // List equality includes order, so this also fixes the sequence in which the panels are found.
    EXPECT_EQ(titles, QStringList({"Detector", "Reduction", "Output"}));

    zdpui::Meter* meter = editor->meter();
    EXPECT_EQ(meter->channels, 1);
    EXPECT_EQ(meter->orientation, Qt::Vertical);
    EXPECT_EQ(meter->label, "GR");
    EXPECT_EQ(meter->width(), 24);
    EXPECT_TRUE(meter->inverted);
    // All three level colours are the accent, so the reading does not change colour as the
    // reduction grows.
    EXPECT_EQ(meter->low, kAccent);
    EXPECT_EQ(meter->mid, kAccent);
    EXPECT_EQ(meter->high, kAccent);
}

TEST_F(DeEsserEditorTest, FrequencyReadsInKilohertzAcrossItsRange)
{
    auto* knob = control<zdpui::Knob>(kFrequency);
    // The knob is tested first, so a missing control fails the assertion instead of being
    // dereferenced.
    ASSERT_TRUE(knob && knob->textFn);
    EXPECT_EQ(knob->textFn(7000), "7.00 kHz");
    EXPECT_EQ(knob->textFn(2000), "2.00 kHz");
    EXPECT_EQ(knob->textFn(12000), "12.00 kHz");
    // 999 lies below the 2000 Hz at which the detector band's frequency is clamped, so this checks
    // the formatter's switch to plain hertz rather than a reachable setting.
    EXPECT_EQ(knob->textFn(999), "999 Hz");
}

TEST_F(DeEsserEditorTest, KnobGesturesReachThePluginTheHostAndThePlot)
{
    auto* range = control<zdpui::Knob>(kRange);
    // Negative steps raise the value. Range starts at 6, so anything above that shows the drag
    // took effect without tying the test to the knob's sensitivity.
    dragBy(*range, centre(*range), {-20, -20});
    mouse(*range, QEvent::MouseButtonRelease, centre(*range));
    // Read once and compared exactly below: the host, the knob and the plot must all hold the
    // value the plug-in stored, not one rounded separately.
    const float stored = plugin->getParameter(kRange);
    EXPECT_GT(stored, 6.0f);
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back().id, uint32_t(kRange));
    EXPECT_EQ(host.changes.back().value, stored);
    EXPECT_EQ(range->value, stored);
    EXPECT_EQ(view().range, stored);

    // Emptied so that the last change seen below cannot be left over from the Range drag.
    host.changes.clear();
    auto* attack = control<zdpui::Knob>(kAttack);
    doubleClick(*attack, centre(*attack));
    attack->setValue(5); // away from the default, as a refresh would
    doubleClick(*attack, centre(*attack));
    EXPECT_EQ(plugin->getParameter(kAttack), 1.0f);
    // The host's record matters here because 1 is also Attack's default, so the plug-in's value
    // alone would not show that the reset was sent.
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back().id, uint32_t(kAttack));
    EXPECT_EQ(host.changes.back().value, 1.0f);
}

TEST_F(DeEsserEditorTest, ModeAndListenSwitchThePluginAndThePlot)
{
    zdpui::SegmentedControl* mode = editor->mode();
    // A quarter of the way across is the middle of the left half, hence the first of the two
    // segments, Wideband. The editor starts on Split, so this is a real change.
    click(*mode, QPointF(mode->width() / 4.0, mode->height() / 2.0));
    EXPECT_EQ(plugin->getParameter(kMode), 0.0f);
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back().id, uint32_t(kMode));
    EXPECT_EQ(host.changes.back().value, 0.0f);
    EXPECT_FALSE(view().split);

    zdpui::Button* listen = editor->listen();
    click(*listen, centre(*listen));
    EXPECT_EQ(plugin->getParameter(kListen), 1.0f);
    EXPECT_EQ(host.changes.back().id, uint32_t(kListen));
    EXPECT_EQ(host.changes.back().value, 1.0f);
    EXPECT_TRUE(listen->checked);
    EXPECT_TRUE(view().listen);
    click(*listen, centre(*listen));
    EXPECT_EQ(plugin->getParameter(kListen), 0.0f);
    EXPECT_FALSE(view().listen);
}

TEST_F(DeEsserEditorTest, LoadingAStateRefreshesEveryControlWithoutTellingTheHost)
{
    // The pairs are parameter id and value: 0 puts Frequency at 9100, 5 selects Wideband and 6
    // turns Listen on. The fractions used are exact in binary, so the plot's values can be
    // compared with EXPECT_EQ.
    const ondrel::testfix::Bytes blob = ondrel::testfix::makeBlob(
        "ZDDE", 1, 8, {{0, 9100}, {1, -41.5f}, {2, 11.25f}, {3, 3.5f}, {4, 222}, {5, 0}, {6, 1}, {7, -7.5f}});
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_TRUE(host.changes.empty());
    for (zdpui::Knob* knob : editor->allKnobs())
        EXPECT_EQ(knob->value, plugin->getParameter(knob->info.id)) << knob->info.id;
    EXPECT_EQ(editor->mode()->currentIndex, 0);
    EXPECT_TRUE(editor->listen()->checked);
    EXPECT_EQ(view().frequency, 9100.0f);
    EXPECT_EQ(view().threshold, -41.5f);
    EXPECT_EQ(view().range, 11.25f);
    EXPECT_FALSE(view().split);
    EXPECT_TRUE(view().listen);
    // No preset has these values, so the selector has no current entry and shows its placeholder.
    EXPECT_EQ(editor->presets()->current, -1);
    EXPECT_EQ(editor->presets()->placeholder, "Custom");

    // The values of "Find the Sibilance" name it: Listen on, Range 0, +12 dB.
    const ondrel::testfix::Bytes find = ondrel::testfix::makeBlob(
        "ZDDE", 1, 8, {{0, 7000}, {1, -30}, {2, 0}, {3, 1}, {4, 60}, {5, 1}, {6, 1}, {7, 12}});
    ASSERT_TRUE(plugin->loadState(find.data(), int(find.size())));
    EXPECT_EQ(editor->presets()->current, 8);
    EXPECT_TRUE(editor->listen()->checked);
    EXPECT_TRUE(host.changes.empty());
}

TEST_F(DeEsserEditorTest, ChoosingAPresetAppliesAndReportsEveryValue)
{
    choosePreset(*editor->presets(), 6); // "Overheads"
    // In id order: Frequency 6500, Threshold -30, Range 5, Attack 2, Release 130, then Mode,
    // Listen and Output at 0.
    const float overheads[kParamCount] = {6500, -30, 5, 2, 130, 0, 0, 0};
    // One change per parameter, in id order, including those that do not move: Listen is already 0
    // and is still reported.
    ASSERT_EQ(host.changes.size(), size_t(kParamCount));
    for (uint32_t id = 0; id < kParamCount; ++id) {
        EXPECT_EQ(plugin->getParameter(id), overheads[id]) << id;
        EXPECT_EQ(host.changes[id].id, id);
        EXPECT_EQ(host.changes[id].value, overheads[id]);
    }
    EXPECT_EQ(editor->presets()->current, 6);
    EXPECT_EQ(editor->mode()->currentIndex, 0) << "Overheads is wideband";
    EXPECT_FALSE(view().split);
    EXPECT_EQ(view().frequency, 6500.0f);
    EXPECT_EQ(control<zdpui::Knob>(kRelease)->value, 130.0f);
}

// An edit that leaves the preset shows "Custom" at once, so choosing the
// same preset again restores it (the selector ignores a pick of the entry
// it already shows).
TEST_F(DeEsserEditorTest, AnEditShowsCustomAndThePresetCanBeChosenAgain)
{
    choosePreset(*editor->presets(), 5); // "Hard Tame"
    ASSERT_EQ(editor->presets()->current, 5);
    auto* threshold = control<zdpui::Knob>(kThreshold);
    dragBy(*threshold, centre(*threshold), {-30});
    mouse(*threshold, QEvent::MouseButtonRelease, centre(*threshold));
    // Fatal because, had the drag left the threshold at the preset's -37, the "Custom" checks
    // below would be testing nothing.
    ASSERT_NE(plugin->getParameter(kThreshold), -37.0f);
    EXPECT_EQ(editor->presets()->current, -1);
    EXPECT_EQ(editor->presets()->placeholder, "Custom");

    choosePreset(*editor->presets(), 5);
    EXPECT_EQ(plugin->getParameter(kThreshold), -37.0f);
    EXPECT_EQ(threshold->value, -37.0f);
    EXPECT_EQ(editor->presets()->current, 5);
}

TEST_F(DeEsserEditorTest, TimerIsPacedByTheFrameInterval)
{
    QTimer* timer = editor->meterTimer();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->timerType(), Qt::CoarseTimer);
    EXPECT_EQ(timer->interval(), zdpui::frameIntervalMs(editor));
    EXPECT_TRUE(timer->property("zdpFrameMs").isValid());
}

// 10 dB of sibilance over the threshold with Range 6: the meter shows a
// quarter (24 dB fills it) and the plot gets the engine's readings.
TEST_F(DeEsserEditorTest, TickCopiesTheEngineMetersIntoThePlotAndTheMeter)
{
    // The 0.5 tone reads about -9.4 dB in the band, far above -40, so Range is what limits the
    // reduction to 6 dB, and 6 / 24 gives the 0.25 expected below.
    plugin->setParameter(kThreshold, -40);
    // 40 blocks of 512 frames are 20480 frames, about 0.43 s at 48 kHz, enough for the reduction
    // to settle before it is read.
    feed(sine(0.5, 7000, 512), 40);
    const DeEsserMeters m = de().dsp().meters();
    ASSERT_NEAR(m.reductionDb, 6.0f, 0.01f);
    // Called directly, so the result does not depend on the timer firing or on an event loop.
    editor->onTick();
    EXPECT_NEAR(editor->meter()->levels[0], 0.25f, 1e-3f);
    EXPECT_EQ(view().liveReduction, m.reductionDb);
    EXPECT_EQ(view().liveBandDb, m.bandLevelDb);
    EXPECT_EQ(view().liveInputPeak, m.inputPeak);

    // More than 24 dB reads full.
    plugin->setParameter(kRange, 24);
    // The louder tone is now more than 50 dB over the threshold, so the reduction runs up to the
    // new Range of 24, and 24 / 24 fills the meter.
    plugin->setParameter(kThreshold, -60);
    feed(sine(0.9, 7000, 512), 40);
    editor->onTick();
    const float full = editor->meter()->levels[0];
    EXPECT_NEAR(full, 1.0f, 1e-4f);

    // A hidden editor keeps its timer but touches neither plot nor meter.
    editor->hide();
    // With the engine back at rest, a tick that still copied its readings would drop the meter and
    // the plot to zero; unchanged values show that it skipped them.
    plugin->reset();
    editor->onTick();
    EXPECT_EQ(editor->meter()->levels[0], full);
    EXPECT_NE(view().liveReduction, 0.0f);
    EXPECT_TRUE(editor->meterTimer()->isActive());
}

TEST_F(DeEsserEditorTest, OneEditorAtATimeAndANewOneAfterClosing)
{
    EXPECT_EQ(open(), editor.data());
    // Makes the plug-in forget the editor without deleting it, so the next open() builds a new
    // one.
    plugin->editorClosed();
    DeEsserEditor* second = open();
    ASSERT_TRUE(second);
    // The first editor is still alive, so its address cannot have been reused and the comparison
    // is meaningful. The third is not compared with the deleted second for that reason.
    EXPECT_NE(second, editor.data());
    delete second; // the host's widget let it go: the plug-in forgets it
    DeEsserEditor* third = open();
    ASSERT_TRUE(third);
    plugin.reset(); // destroy deletes a registered editor
    // The QPointer turns null when its widget is deleted, so a non-null one proves that destroying
    // the plug-in took only the registered third editor.
    EXPECT_TRUE(editor) << "the closed editor belongs to the host's widget";
}

// A closed editor can outlive the plug-in under the host's widget: it must
// neither call back nor read the plug-in's analyser when it repaints.
TEST_F(DeEsserEditorTest, ADetachedEditorTouchesNothingOfThePlugin)
{
    feed(sine(0.5, 1000, 512), 10);
    editor->onTick();
    // Has to come before the plug-in is destroyed: this is the step that stops the timer and
    // clears the plot's analyser pointer.
    plugin->editorClosed();
    EXPECT_FALSE(editor->meterTimer()->isActive());
    EXPECT_EQ(view().analyser, nullptr);
    plugin.reset();
    host.changes.clear();
    // From here the plug-in no longer exists. An edit, a preset, a refresh and a tick are each
    // tried, and each must do nothing rather than follow a stale pointer.
    editor->pushParam(kRange, 3);
    editor->applyPreset(1);
    editor->refreshFromPlugin();
    editor->onTick();
    view().setLive(3, -20, 0.5f);
    // Forces a real paint, which has to cope with the null analyser.
    EXPECT_FALSE(renderWidget(*editor).isNull());
    EXPECT_TRUE(host.changes.empty());
}

TEST(DeEsserEditorBundle, TheBundleBuildsTheEditorUnderTheHostWidget)
{
    // A QWidget cannot be created before the application object exists, and no fixture SetUp has
    // run to ensure it.
    ondrel::testhost::App::ensure();
    // The bundle fixture is built by hand inside a plain TEST, so googletest does not drive it:
    // check() calls SetUp itself, and the empty TestBody is there only because the base class
    // declares it pure virtual.
    struct Fixture : ondrel::testfix::BundleTest {
        Fixture() : BundleTest(ondrel::testfix::bundlePath("OndrelDeEsser")) {}
        void TestBody() override {}
        void check()
        {
            SetUp();
            QWidget parent;
            QWidget* editor = plugin->createEditor(&parent);
            ASSERT_TRUE(editor);
            EXPECT_EQ(editor->objectName(), "DeEsserRoot");
            EXPECT_EQ(editor->parentWidget(), &parent);
            EXPECT_EQ(plugin->createEditor(&parent), editor);
            // The plug-in goes first, while the parent is still alive, so it deletes its
            // registered editor before the parent's destructor would.
            plugin.reset();
        }
    } fixture;
    fixture.check();
}

} // namespace
} // namespace zdde::test
