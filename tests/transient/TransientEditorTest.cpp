// The transient shaper's editor built by the plug-in's createEditor under the
// offscreen platform: its tree and tags, gestures on its real controls
// reaching the plug-in and the host, refresh after a load, presets and
// "Custom", Listen, frame pacing, the hit display fed from the engine, and
// the lifecycle; and the same editor opened through the loaded bundle.
#include "TransientEditor.h"
#include "App.h"
#include "BuiltPaths.h"
#include "Bundle.h"
#include "BundleFixture.h"
#include "Button.h"
#include "Dropdown.h"
#include "FramePacing.h"
#include "Gestures.h"
#include "Knob.h"
#include "Logo.h"
#include "MenuDriver.h"
#include "ParamBinding.h"
#include "Readout.h"
#include "StatusBadge.h"
#include "TaggedControls.h"
#include "TransientHitDisplay.h"
#include "TransientPlugin.h"
#include "TransientPresets.h"
#include "Type.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace zdtr::test {
namespace {

using ondrel::testfix::makeBlob;

// Reads back every parameter in id order, so a test can compare the plug-in's whole state before
// and after an action with one equality check.
std::vector<float> values(const ondrel::zdp::IOndrelPlugin& p)
{
    return ondrel::testfix::valuesOf(p, kParamCount);
}

// Each test starts with a plug-in at its defaults and one attached, visible editor. Tests drive
// the editor's real widgets or call its slots directly, then compare three places that must agree:
// the plug-in's parameters, the control's own state and the list of changes recorded in the host.
// That list grows from construction onwards, so tests that care only about later reports clear it
// first.
class TransientEditorTest : public ::testing::Test {
protected:
    TransientEditorTest()
    {
        // Qt needs an application object before the first QWidget is constructed, so this comes
        // before the parent.
        ondrel::testhost::App::ensure();
        parent = std::make_unique<QWidget>();
        plugin.reset(new TransientPlugin(&host));
        // The editor is created before the parent is shown because show() also shows existing
        // children, while a child added to a visible parent stays hidden until shown itself. The
        // capture tests depend on a visible display.
        editor = open();
        parent->resize(700, 620);
        parent->show();
        QApplication::processEvents();
    }

    TransientPlugin& shaper() { return static_cast<TransientPlugin&>(*plugin); }
    // The cast gives null if createEditor returned nothing or another type, so callers assert on
    // the result before using it. While an editor is attached, a further call returns that same
    // one.
    TransientEditor* open() { return dynamic_cast<TransientEditor*>(plugin->createEditor(parent.get())); }

    // The one control tagged with parameter `id`.
    template <typename T> T* control(uint32_t id) const { return ondrel::testfix::soleControl<T>(editor, id); }

    // A capture completed in the engine: one click through the plug-in.
    void captureAHit()
    {
        // Needs an attached editor, since the engine captures nothing without one. The 30 blocks
        // of 480 samples last 300 ms at 48 kHz. The click falls at sample 960, or 20 ms, and a
        // capture spans 256 x 30 = 7680 samples, or 160 ms, so it completes well before the run
        // ends.
        plugin->prepare(48000.0, 480);
        std::vector<float> in(480, 0.0f), out(480);
        const float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {out.data(), out.data()};
        for (int b = 0; b < 30; ++b) {
            // Written on every pass so that block 3 clears the click again; left in place it would
            // repeat every 10 ms.
            in[0] = b == 2 ? 0.5f : 0.0f;
            plugin->process(ins, outs, 480);
        }
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // carries on.
        ASSERT_EQ(shaper().dsp().generation(), 1);
    }

    // Members are destroyed in reverse order: the plug-in goes first and takes its editor along
    // while the parent still exists, and the host outlives the plug-in that holds its address. The
    // QPointer turns null whenever the editor dies, whoever deletes it.
    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    ondrel::testhost::PluginPtr plugin;
    QPointer<TransientEditor> editor;
};

TEST_F(TransientEditorTest, EveryParameterHasOneTaggedControl)
{
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->objectName(), "TransientRoot");
    EXPECT_EQ(editor->parentWidget(), parent.get());
    EXPECT_EQ(editor->sizeHint(), QSize(620, 580));
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id) {
        // Looked up as a plain QWidget, so this pass checks tag and name whatever the control's
        // type; the typed lookups follow below.
        QWidget* w = control<QWidget>(id);
        ASSERT_TRUE(w) << "id " << id;
        EXPECT_EQ(w->property("zdpParamName").toString(), zdpui::paramName(paramTable()[id])) << id;
    }
    for (uint32_t id : {kAttack, kSustain, kSpeed, kMix, kOutput})
        EXPECT_TRUE(control<zdpui::Knob>(id)) << id;
    EXPECT_EQ(control<zdpui::Button>(kListen), editor->listenButton);
    EXPECT_EQ(control<zdpui::Knob>(kAttack)->role, zdpui::Knob::Large);
    EXPECT_EQ(control<zdpui::Knob>(kSpeed)->role, zdpui::Knob::Small);
    EXPECT_EQ(editor->knobs.size(), 5);
}

TEST_F(TransientEditorTest, HeaderHoldsBadgePresetsAndListen)
{
    // The kit's widgets carry no meta-object of their own: found by name.
    auto* badge = dynamic_cast<StatusBadge*>(editor->findChild<QWidget*>("statusBadge"));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->caption, "In Development");
    EXPECT_TRUE(badge->toolTip().startsWith("Ondrel Transient is in active development.\n\n"));
    const QFontMetricsF metrics(zdpui::Type::at(badge->font(), -2, 500, 100));
    // The width is derived from the badge's own font rather than fixed in pixels, so it holds for
    // whichever font the platform supplies: the text width rounded up, plus 16.
    EXPECT_EQ(badge->sizeHint(), QSize(int(std::ceil(metrics.horizontalAdvance("In Development"))) + 16, 17));

    zdpui::Dropdown* box = editor->presetBox;
    ASSERT_EQ(box->items.size(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(box->items[i].text, QString::fromUtf8(presetTable()[size_t(i)].name));
        // Each item carries its row in the preset table, the same index that current reports and
        // applyPreset takes.
        EXPECT_EQ(box->items[i].data.toInt(), i);
    }
    EXPECT_EQ(box->current, 0) << "defaults are Init";
    EXPECT_EQ(box->width(), 160);
    EXPECT_TRUE(editor->listenButton->checkable);
    EXPECT_TRUE(editor->listenButton->toolTip().contains("\n"));
    ASSERT_TRUE(editor->logo);
    EXPECT_TRUE(editor->logo->renderer) << "the lockup is compiled in";
}

TEST_F(TransientEditorTest, KnobTextsCarryTheirSignsAndUnits)
{
    auto* attack = control<zdpui::Knob>(kAttack);
    auto* speed = control<zdpui::Knob>(kSpeed);
    ASSERT_TRUE(attack->textFn && speed->textFn);
    // Amounts are rounded to whole numbers and keep a sign even at zero, so -35.2 reads "-35" and
    // 0 reads "+0". Speed shows one decimal at 99.94 but none at 120.
    EXPECT_EQ(attack->textFn(55.0f), "+55");
    EXPECT_EQ(attack->textFn(-35.2f), "-35");
    EXPECT_EQ(attack->textFn(0.0f), "+0");
    EXPECT_EQ(control<zdpui::Knob>(kSustain)->textFn(-60.0f), "-60");
    EXPECT_EQ(speed->textFn(40.0f), "40.0 ms");
    EXPECT_EQ(speed->textFn(99.94f), "99.9 ms");
    EXPECT_EQ(speed->textFn(120.0f), "120 ms");
    EXPECT_TRUE(speed->logarithmic);
    EXPECT_FALSE(control<zdpui::Knob>(kMix)->textFn);
}

TEST_F(TransientEditorTest, GesturesReachThePluginAndTheHostWithStoredValues)
{
    for (uint32_t id : {kAttack, kSpeed, kOutput}) {
        auto* knob = control<zdpui::Knob>(id);
        const QPointF at(knob->width() / 2.0, knob->height() / 2.0);
        // The negative offset is an upward drag, which has to raise the value above its default.
        dragBy(*knob, at, {-20});
        mouse(*knob, QEvent::MouseButtonRelease, at);
        ASSERT_FALSE(host.changes.empty()) << id;
        EXPECT_GT(plugin->getParameter(id), paramTable()[id].defaultValue) << id;
        // The list is not cleared between knobs, so the last entry is the one to read, and its id
        // shows that it came from this knob.
        EXPECT_EQ(host.changes.back().id, id);
        EXPECT_EQ(host.changes.back().value, plugin->getParameter(id));
        EXPECT_EQ(knob->value, plugin->getParameter(id));
    }
    // The display takes amounts as fractions, so an Attack of 55 would arrive as 0.55.
    EXPECT_EQ(editor->display->attackAmount, plugin->getParameter(kAttack) / 100.0f);

    host.changes.clear();
    auto* sustain = control<zdpui::Knob>(kSustain);
    // Setting the plug-in directly bypasses the controls, hence the refresh. Starting from -40
    // makes the double click's return to the default of 0 visible.
    plugin->setParameter(kSustain, -40.0f);
    editor->refreshFromPlugin();
    doubleClick(*sustain, QPointF(sustain->width() / 2.0, sustain->height() / 2.0));
    EXPECT_EQ(plugin->getParameter(kSustain), 0.0f);
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back().id, kSustain);
    EXPECT_EQ(host.changes.back().value, 0.0f);

    click(*editor->listenButton);
    EXPECT_EQ(plugin->getParameter(kListen), 1.0f);
    EXPECT_EQ(host.changes.back().id, kListen);
    EXPECT_EQ(host.changes.back().value, 1.0f);
    click(*editor->listenButton);
    EXPECT_EQ(plugin->getParameter(kListen), 0.0f);
}

TEST_F(TransientEditorTest, LoadMovesEveryControlAndReportsNothing)
{
    const auto& snare = presetTable()[1];
    std::vector<ondrel::testfix::Pair> pairs;
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        pairs.push_back({id, snare.values[id]});
    // A stored switch value need not be 0 or 1; 0.7 has to show as on.
    pairs[kListen].value = 0.7f;
    const auto blob = makeBlob("ZDTR", 1, kParamCount, pairs);
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    // No refreshFromPlugin() call is needed here: loadState itself brings the attached editor up
    // to date.
    for (zdpui::Knob* knob : editor->knobs)
        EXPECT_EQ(knob->value, snare.values[knob->info.id]) << knob->info.id;
    EXPECT_TRUE(editor->listenButton->checked);
    EXPECT_EQ(editor->presetBox->current, -1) << "Listen on is no preset";
    EXPECT_EQ(editor->display->sustainAmount, -0.35f);

    pairs[kListen].value = 0.0f;
    pairs[kOutput].value = 0.004f;
    const auto near = makeBlob("ZDTR", 1, kParamCount, pairs);
    ASSERT_TRUE(plugin->loadState(near.data(), int(near.size())));
    EXPECT_FALSE(editor->listenButton->checked);
    EXPECT_EQ(editor->presetBox->current, 1) << "within the Output tolerance";
    // Nothing has cleared the list since the fixture was built, so this also shows that opening
    // the editor reports no changes.
    EXPECT_TRUE(host.changes.empty());
}

TEST_F(TransientEditorTest, ChosenPresetsReportEveryValueAndAnEditShowsCustom)
{
    MenuDriver driver;
    driver.act = choose(8);
    // The driver has to be armed before the press, because the menu has already opened and the
    // choice has been applied by the time mouse() returns.
    driver.arm();
    mouse(*editor->presetBox, QEvent::MouseButtonPress, QPointF(10, 10));
    ASSERT_EQ(driver.opened, 1);
    const auto& soften = presetTable()[8];
    // One report per parameter, in id order, including those already at the preset's value, such
    // as Output.
    ASSERT_EQ(host.changes.size(), size_t(kParamCount));
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id) {
        EXPECT_EQ(host.changes[id].id, id);
        EXPECT_EQ(host.changes[id].value, soften.values[id]);
        EXPECT_EQ(plugin->getParameter(id), soften.values[id]);
    }
    EXPECT_EQ(editor->presetBox->current, 8);
    EXPECT_EQ(control<zdpui::Knob>(kMix)->value, 65.0f);
    EXPECT_EQ(editor->display->attackAmount, -0.55f);

    auto* output = control<zdpui::Knob>(kOutput);
    // An angle of 120 is one notch of a standard wheel, enough to take Output outside the preset's
    // tolerance.
    EXPECT_TRUE(wheel(*output, 120));
    EXPECT_EQ(editor->presetBox->current, -1);
    EXPECT_EQ(editor->presetBox->placeholder, "Custom");
    // Back on the preset's value, its name returns.
    editor->pushParam(kOutput, 0.0f);
    EXPECT_EQ(editor->presetBox->current, 8);
    click(*editor->listenButton);
    EXPECT_EQ(editor->presetBox->current, -1);

    host.changes.clear();
    // Valid rows run from 0 to 8; the indices just past either end must be ignored without a
    // report.
    editor->applyPreset(9);
    editor->applyPreset(-1);
    EXPECT_TRUE(host.changes.empty());
}

TEST_F(TransientEditorTest, TimerIsPacedByTheFrameInterval)
{
    ASSERT_TRUE(editor->frameTimer);
    EXPECT_TRUE(editor->frameTimer->isActive());
    EXPECT_EQ(editor->frameTimer->interval(), zdpui::frameIntervalMs(editor));
    EXPECT_EQ(editor->frameTimer->property("zdpFrameMs").toInt(), editor->frameTimer->interval());
    EXPECT_EQ(editor->frameTimer->timerType(), Qt::CoarseTimer);
}

TEST_F(TransientEditorTest, TickShowsEachNewCaptureFromTheEngine)
{
    EXPECT_EQ(editor->display->count, 0);
    for (zdpui::Readout* r :
         {editor->attackLenReadout, editor->attackReadout, editor->sustainReadout, editor->peakReadout})
        EXPECT_EQ(r->text, "--");
    // With generation 0 there is nothing to fetch, so a tick must leave the editor's own count at
    // 0.
    editor->onTick();
    EXPECT_EQ(editor->lastGeneration, 0);

    captureAHit();
    editor->onTick();
    EXPECT_EQ(editor->lastGeneration, 1);
    EXPECT_EQ(editor->display->count, kCaptureFrames);
    // At 48 kHz one frame covers 30 samples, and 30 / 48000 s is 0.625 ms.
    EXPECT_FLOAT_EQ(editor->display->stepMs, 0.625f);
    // Neutral settings: the peak is the click's, 20 log10(0.5).
    EXPECT_EQ(editor->peakReadout->text, QStringLiteral("%1 dBFS").arg(20.0 * std::log10(0.5), 0, 'f', 1));
    EXPECT_EQ(editor->attackReadout->text, "+0.0 dB");
    EXPECT_EQ(editor->sustainReadout->text, "+0.0 dB");

    // Attack raises the picture's attack at once, without a new hit.
    auto* attack = control<zdpui::Knob>(kAttack);
    EXPECT_TRUE(wheel(*attack, 120));
    EXPECT_GT(editor->display->attackDb, 0.0f);
    EXPECT_TRUE(editor->attackReadout->text.startsWith("+"));
    EXPECT_NE(editor->attackReadout->text, "+0.0 dB");

    // The same generation is not copied again.
    editor->display->count = 3;
    // The count of 3 is a marker: a second copy of the same capture would put kCaptureFrames back.
    editor->onTick();
    EXPECT_EQ(editor->display->count, 3);
}

TEST_F(TransientEditorTest, AHiddenDisplayWaitsForItsNextTick)
{
    captureAHit();
    editor->hide();
    // Hiding the editor hides the display with it. The tick must leave lastGeneration alone as
    // well as the picture; advancing it would mark the capture as shown, and the tick after show()
    // would skip it.
    editor->onTick();
    EXPECT_EQ(editor->display->count, 0);
    EXPECT_EQ(editor->lastGeneration, 0);
    editor->show();
    editor->onTick();
    EXPECT_EQ(editor->display->count, kCaptureFrames);
}

TEST_F(TransientEditorTest, ClosingDetachesAndADetachedEditorDoesNothing)
{
    EXPECT_EQ(open(), editor.data()) << "one editor at a time";
    // A capture the closed editor never fetched.
    captureAHit();
    // Closing detaches the editor and stops its timer but does not delete it; the widget still
    // belongs to its parent.
    plugin->editorClosed();
    EXPECT_TRUE(editor);
    EXPECT_FALSE(editor->frameTimer->isActive());
    const std::vector<float> before = values(*plugin);
    // Called by hand because the timer has stopped. The waiting capture gives the check its force:
    // an editor still connected to the engine would fill its display here.
    editor->onTick();
    EXPECT_EQ(editor->display->count, 0);
    click(*editor->listenButton);
    editor->applyPreset(3);
    editor->pushParam(kAttack, 50.0f);
    EXPECT_EQ(values(*plugin), before);
    EXPECT_TRUE(host.changes.empty());

    TransientEditor* second = open();
    ASSERT_TRUE(second);
    EXPECT_NE(second, editor.data());
    // The old editor dies after its successor was registered, so its destruction may clear the
    // plug-in's pointer only if that pointer still refers to itself.
    delete editor.data();
    EXPECT_EQ(open(), second) << "the stale editor's death leaves the new one registered";
}

// Nobody sees a capture without an editor, so the engine takes none: the
// same click leaves the capture empty with the editor closed and completes
// one once an editor is attached again.
TEST_F(TransientEditorTest, HitsAreCapturedOnlyWhileAnEditorIsAttached)
{
    // The fixture has already attached an editor, so it is closed before any audio runs.
    plugin->editorClosed();
    plugin->prepare(48000.0, 480);
    std::vector<float> in(480, 0.0f), out(480);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    const auto click = [&] {
        for (int b = 0; b < 30; ++b) {
            in[0] = b == 2 ? 0.5f : 0.0f;
            plugin->process(ins, outs, 480);
        }
    };
    click();
    EXPECT_EQ(shaper().dsp().generation(), 0);
    HitFrame frames[kCaptureFrames];
    EXPECT_FALSE(shaper().dsp().readCapture(frames, kCaptureFrames));

    // Attaching alone switches capturing on, without another prepare(). The generation then reads
    // 1 rather than 2, as the earlier click was never counted.
    ASSERT_TRUE(open());
    click();
    EXPECT_EQ(shaper().dsp().generation(), 1);
    EXPECT_TRUE(shaper().dsp().readCapture(frames, kCaptureFrames));
}

TEST_F(TransientEditorTest, DestroyDeletesTheEditorAndAParentDeletingItUnregistersIt)
{
    // The parent deletes its child editor without telling the plug-in through editorClosed(). The
    // plug-in has to forget it all the same, or the next open() would hand back a dead widget.
    parent.reset();
    EXPECT_FALSE(editor);
    parent = std::make_unique<QWidget>();
    editor = open();
    ASSERT_TRUE(editor);
    // The opposite order: the parent is still alive, and the plug-in's destructor deletes the
    // editor.
    plugin.reset();
    EXPECT_FALSE(editor);
}

TEST_F(TransientEditorTest, PaintsWithAndWithoutACapture)
{
    // grab() renders the widget at once, so the paint code runs without waiting for the event
    // loop.
    const QImage empty = editor->grab().toImage();
    EXPECT_FALSE(empty.isNull());
    captureAHit();
    plugin->setParameter(kAttack, 100.0f);
    editor->refreshFromPlugin();
    editor->onTick();
    const QImage shown = editor->grab().toImage();
    EXPECT_EQ(shown.size(), empty.size());
    EXPECT_NE(shown, empty);
}

// The same editor reached the host's way: the loaded bundle's plug-in.
TEST(TransientEditorThroughBundle, OpensTaggedUnderTheHostWidgetAndDiesWithThePlugin)
{
    ondrel::testhost::App::ensure();
    std::string error;
    auto bundle = ondrel::testhost::Bundle::open(ondrel::testfix::bundlePath("OndrelTransient"), error);
    ASSERT_TRUE(bundle) << error;
    ondrel::testhost::TestHost host;
    QWidget parent;
    // Declared after the bundle, host and parent, so on an early exit the plug-in is destroyed
    // while the library holding its code is still loaded.
    ondrel::testhost::PluginPtr p(bundle->create(&host));
    ASSERT_TRUE(p);
    QPointer<QWidget> w = p->createEditor(&parent);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->objectName(), "TransientRoot");
    EXPECT_EQ(w->parentWidget(), &parent);
    EXPECT_EQ(p->createEditor(&parent), w.data());
    int tagged = 0;
    // The controls are counted by their dynamic property, which works through plain QWidget
    // pointers without casting to types built into the bundle.
    for (QWidget* c : w->findChildren<QWidget*>())
        tagged += c->property("zdpParamId").isValid();
    EXPECT_EQ(tagged, kParamCount);
    p.reset();
    EXPECT_FALSE(w);
}

} // namespace
} // namespace zdtr::test
