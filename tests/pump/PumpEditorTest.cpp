// The pump's editor built by the bundle: lifecycle, tags, frame pacing,
// gestures on real controls reaching the plug-in and the host, the speed row
// and cycle readout, presets and "Custom", refresh after a load, and the
// playhead and tempo pulled on each tick.
#include "Dropdown.h"
#include "HSlider.h"
#include "Knob.h"
#include "MenuDriver.h"
#include "ParamBinding.h"
#include "PumpCurveCanvas.h"
#include "PumpEditorFixture.h"
#include "PumpPresets.h"
#include "Readout.h"
#include "SegmentedControl.h"

#include "BundleFixture.h"

#include <QScreen>
#include <QTimer>

#include <cmath>

namespace zdpump::test {
namespace {

using ondrel::testfix::makeBlob;

TEST_F(PumpEditorTest, OneEditorUntilClosedThenANewOne)
{
    EXPECT_EQ(editor->objectName(), "PumpRoot");
    EXPECT_EQ(editor->parentWidget(), parent.get());
    EXPECT_EQ(editor->sizeHint(), QSize(1200, 460));
    EXPECT_EQ(plugin->createEditor(parent.get()), editor.data());

    // Closed: the old editor is detached and inert; the next call builds anew.
    plugin->editorClosed();
    QPointer<PumpEditor> old = editor;
    old->onTick();
    old->pushParam(kDepth, 10);
    EXPECT_EQ(plugin->getParameter(kDepth), 75.0f);
    open();
    EXPECT_NE(editor.data(), old.data());
    delete old.data();
    EXPECT_EQ(plugin->createEditor(parent.get()), editor.data());

    // Deleted by its parent: the plug-in forgets it.
    delete editor.data();
    open();
    // destroy() takes an open editor with it.
    QPointer<PumpEditor> last = editor;
    plugin.reset();
    EXPECT_TRUE(last.isNull());
}

TEST_F(PumpEditorTest, EveryParameterHasOneTaggedControlOfItsKind)
{
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id) {
        QWidget* w = control<QWidget>(id);
        ASSERT_TRUE(w) << id;
        EXPECT_EQ(w->property("zdpParamName").toString(), zdpui::paramName(paramTable()[id]));
    }
    EXPECT_TRUE(control<zdpui::HSlider>(kRate));
    EXPECT_TRUE(control<zdpui::SegmentedControl>(kSync));
    EXPECT_TRUE(control<zdpui::HSlider>(kDivision));
    for (uint32_t id : {kDepth, kAttack, kRelease, kCurve, kMix, kOutput})
        EXPECT_TRUE(control<zdpui::Knob>(id)) << id;
    EXPECT_EQ(control<zdpui::HSlider>(kDivision)->stepLabels.size(), 13);
    EXPECT_EQ(control<zdpui::HSlider>(kDivision)->stepLabels.at(6), "1/4");
    EXPECT_EQ(editor->knobs.size(), 6);
    EXPECT_EQ(control<zdpui::Knob>(kDepth)->role, zdpui::Knob::Large);
    EXPECT_EQ(control<zdpui::Knob>(kAttack)->role, zdpui::Knob::Small);
    EXPECT_TRUE(control<zdpui::Knob>(kAttack)->logarithmic);
}

TEST_F(PumpEditorTest, FrameTimerFollowsTheScreenOrTheHostPulse)
{
    QTimer* timer = editor->frameTimer;
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    const QScreen* screen = editor->screen();
    const double hz = screen && screen->refreshRate() > 0 ? screen->refreshRate() : 60.0;
    const int expected = std::clamp(int(std::lround(1000.0 / hz)), 8, 20);
    EXPECT_EQ(timer->interval(), expected);
    EXPECT_EQ(timer->property("zdpFrameMs").toInt(), expected);

    // A host that publishes its frame pulse paces a new editor by it.
    QTimer pulse;
    qApp->setProperty("zdpHostFramePulse", QVariant::fromValue<QObject*>(&pulse));
    qApp->setProperty("zdpHostFramePulseMs", 10);
    plugin->editorClosed();
    delete editor.data();
    open();
    EXPECT_TRUE(editor->frameTimer->property("zdpPulseLinked").toBool());
    EXPECT_EQ(editor->frameTimer->property("zdpFrameMs").toInt(), 10);
    qApp->setProperty("zdpHostFramePulse", QVariant());
    qApp->setProperty("zdpHostFramePulseMs", QVariant());
}

TEST_F(PumpEditorTest, KnobTexts)
{
    struct Case {
        uint32_t id;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {kDepth, 75, "75% (-12.0 dB)"}, {kDepth, 50, "50% (-6.0 dB)"}, {kDepth, 100, "100% (mute)"},
        {kDepth, 0, "0% (0.0 dB)"},     {kAttack, 3, "3.00 ms"},       {kAttack, 9.5f, "9.50 ms"},
        {kAttack, 10, "10.0 ms"},       {kAttack, 80, "80.0 ms"},      {kRelease, 55.4f, "55%"},
        {kCurve, 64.6f, "65%"},         {kMix, 100, "100%"},
    };
    for (const Case& c : cases) {
        zdpui::Knob* knob = control<zdpui::Knob>(c.id);
        ASSERT_TRUE(knob && knob->textFn);
        EXPECT_EQ(knob->textFn(c.value), c.text);
    }
    EXPECT_FALSE(control<zdpui::Knob>(kOutput)->textFn);
}

// A drag on the Depth knob reaches the plug-in and the host with the stored
// value; the preset shown turns to "Custom".
TEST_F(PumpEditorTest, KnobDragReachesPluginAndHostAndShowsCustom)
{
    zdpui::Knob* depth = control<zdpui::Knob>(kDepth);
    ASSERT_EQ(editor->presetBox->current, 0);
    dragBy(*depth, QPointF(depth->width() / 2.0, depth->height() / 2.0), {-20, -20});
    mouse(*depth, QEvent::MouseButtonRelease, QPointF(depth->width() / 2.0, depth->height() / 2.0 - 40));
    const float stored = plugin->getParameter(kDepth);
    EXPECT_GT(stored, 75.0f);
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back().id, uint32_t(kDepth));
    EXPECT_EQ(host.changes.back().value, stored);
    EXPECT_EQ(editor->presetBox->current, -1);
    EXPECT_EQ(editor->presetBox->placeholder, "Custom");
    EXPECT_EQ(editor->canvas->depth, stored);
}

TEST_F(PumpEditorTest, SyncSwitchShowsDivisionOrRate)
{
    auto* sync = control<zdpui::SegmentedControl>(kSync);
    ASSERT_EQ(sync->items.size(), 2);
    EXPECT_EQ(sync->items[0].text, "Free");
    EXPECT_EQ(sync->currentIndex, 1);
    EXPECT_FALSE(editor->divisionSlider->isHidden());
    EXPECT_TRUE(editor->rateSlider->isHidden());
    EXPECT_EQ(editor->cycleReadout->text, "1/4  0.500 s");
    EXPECT_EQ(editor->cycleReadout->caption, "Cycle");

    click(*sync, QPointF(sync->width() * 0.25, sync->height() / 2.0)); // "Free"
    EXPECT_EQ(plugin->getParameter(kSync), 0.0f);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].id, uint32_t(kSync));
    EXPECT_EQ(host.changes[0].value, 0.0f);
    EXPECT_TRUE(editor->divisionSlider->isHidden());
    EXPECT_FALSE(editor->rateSlider->isHidden());
    EXPECT_EQ(editor->cycleReadout->text, "2.00 Hz  0.500 s");

    // A press on the rate slider's track well right of its knob jumps there.
    zdpui::HSlider* rate = editor->rateSlider;
    QApplication::processEvents();
    click(*rate, QPointF(rate->width() * 0.8, rate->height() / 2.0));
    const float stored = plugin->getParameter(kRate);
    EXPECT_GT(stored, 2.0f);
    EXPECT_EQ(host.changes.back().value, stored);
    EXPECT_EQ(editor->cycleReadout->text,
              QStringLiteral("%1 Hz  %2 s").arg(double(stored), 0, 'f', 2).arg(1.0 / stored, 0, 'f', 3));
}

TEST_F(PumpEditorTest, PresetsApplyEveryValueAndStayShown)
{
    plugin->setParameter(kDepth, 20);
    editor->refreshFromPlugin();
    EXPECT_EQ(editor->presetBox->current, -1);

    MenuDriver driver{choose(1)};
    driver.arm();
    mouse(*editor->presetBox, QEvent::MouseButtonPress, QPointF(10, 10));
    ASSERT_EQ(driver.opened, 1);
    ASSERT_EQ(host.changes.size(), size_t(kParamCount));
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id) {
        EXPECT_EQ(host.changes[id].id, id);
        EXPECT_EQ(host.changes[id].value, presetTable()[1].values[id]);
    }
    EXPECT_EQ(editor->presetBox->current, 1); // "Classic Sidechain", not the equal "Init"
    EXPECT_EQ(control<zdpui::Knob>(kDepth)->value, 75.0f);

    editor->applyPreset(8); // "Free Sway": free rate
    EXPECT_EQ(editor->presetBox->current, 8);
    EXPECT_TRUE(editor->divisionSlider->isHidden());
    EXPECT_EQ(editor->rateSlider->value, 0.7f);
    EXPECT_EQ(editor->cycleReadout->text, "0.70 Hz  1.429 s");

    const size_t before = host.changes.size();
    editor->applyPreset(9);
    editor->applyPreset(-1);
    EXPECT_EQ(host.changes.size(), before);
}

// A load refreshes every control silently; the values of "Init" loaded while
// "Custom" shows make the selector show "Init", the first matching row.
TEST_F(PumpEditorTest, LoadStateRefreshesEveryControlWithoutReporting)
{
    plugin->setParameter(kDepth, 5);
    editor->refreshFromPlugin();
    ASSERT_EQ(editor->presetBox->current, -1);
    const auto blob =
        makeBlob("ZDPM", 1, 9, {{0, 1.5f}, {1, 0}, {2, 10}, {3, 40}, {4, 25}, {5, 70}, {6, 20}, {7, 80}, {8, -6}});
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(editor->rateSlider->value, 1.5f);
    EXPECT_EQ(editor->divisionSlider->value, 10.0f);
    EXPECT_EQ(control<zdpui::SegmentedControl>(kSync)->currentIndex, 0);
    const std::pair<uint32_t, float> knobs[] = {{3, 40}, {4, 25}, {5, 70}, {6, 20}, {7, 80}, {8, -6}};
    for (auto [id, v] : knobs)
        EXPECT_EQ(control<zdpui::Knob>(id)->value, v) << id;
    EXPECT_EQ(editor->canvas->mix, 80.0f);
    EXPECT_EQ(editor->cycleReadout->text, "1.50 Hz  0.667 s");

    const auto init =
        makeBlob("ZDPM", 1, 9, {{0, 2}, {1, 1}, {2, 6}, {3, 75}, {4, 3}, {5, 55}, {6, 65}, {7, 100}, {8, 0}});
    ASSERT_TRUE(plugin->loadState(init.data(), int(init.size())));
    EXPECT_EQ(editor->presetBox->current, 0);
    EXPECT_TRUE(host.changes.empty());
}

// Each tick pulls the host tempo into the readout and the curve, and moves
// the playhead to the engine's phase; before any block it rests at the end.
TEST_F(PumpEditorTest, TickPullsTempoAndPlayhead)
{
    EXPECT_EQ(editor->canvas->playPhase, 1.0f);
    host.tempo = 90;
    editor->onTick();
    EXPECT_EQ(editor->cycleReadout->text, "1/4  0.667 s");
    EXPECT_DOUBLE_EQ(editor->canvas->periodSeconds, 60.0 / 90);

    host.tempo = 120;
    host.playing = true;
    host.samplePosition = 6000;
    plugin->prepare(48000, 512);
    std::vector<float> in(512, 0.5f), out(512);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    plugin->process(ins, outs, 512);
    editor->onTick();
    EXPECT_NEAR(editor->canvas->playPhase, (6000.0 + 512) / 24000, 1e-6);
    EXPECT_EQ(editor->cycleReadout->text, "1/4  0.500 s");

    // A host reporting no tempo leaves the last one.
    host.tempo = 0;
    editor->onTick();
    EXPECT_EQ(editor->cycleReadout->text, "1/4  0.500 s");
}

} // namespace
} // namespace zdpump::test
