// The delay editor under the offscreen platform with the real plug-in class
// and the test host: lifecycle, every parameter tagged once, switches and
// their tooltips, Sync/Free swapping Division for Time, the readout, presets
// and "Custom", the echo-train drags, and the tick's tempo.
#include "DelayEditor.h"
#include "Button.h"
#include "DelayPlugin.h"
#include "Dropdown.h"
#include "EchoTrainCanvas.h"
#include "EditorFixture.h"
#include "Gestures.h"
#include "Readout.h"
#include "SegmentedControl.h"
#include "TaggedControls.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace zddl::test {
namespace {

using DelayEditorTest = ondrel::testfix::EditorTest<DelayPlugin, DelayEditor>;

// Follows one editor from opening to deletion: while attached it is reused and its timer runs;
// editorClosed detaches it but leaves the object alive, so the test can still call it.
TEST_F(DelayEditorTest, LifecycleFollowsTheHost)
{
    DelayEditor* e = open();
    EXPECT_EQ(e->objectName(), "DelayRoot");
    EXPECT_GE(e->sizeHint().width(), 900);
    EXPECT_GE(e->sizeHint().height(), 420);
    // Asking again while an editor is open must return that same object, not build a second one.
    EXPECT_EQ(plugin->createEditor(parent.get()), e);
    EXPECT_TRUE(e->timer()->isActive());
    plugin->editorClosed();
    EXPECT_FALSE(e->attached());
    EXPECT_FALSE(e->timer()->isActive());
    e->onTick(); // harmless once detached
    e->pushParam(kTime, 50);
    // The 50 pushed above must not reach the plug-in: Time still reads its default of 400 ms.
    EXPECT_EQ(plugin->getParameter(kTime), 400.0f);
    QPointer<QWidget> second = open();
    // The detached editor still exists here, so the two addresses can be compared: the new one
    // cannot have reused the old memory.
    EXPECT_NE(second.data(), e);
    plugin->destroy();
    plugin = nullptr;
    EXPECT_TRUE(second.isNull()) << "destroy deletes the open editor";
    // destroy takes only the editor that is still open with it; the one detached earlier belongs
    // to the test by now.
    delete e;
}

TEST_F(DelayEditorTest, EveryParameterHasOneTaggedControl)
{
    DelayEditor* e = open();
    // One count per parameter id: 0 would mean a parameter without a control, 2 a control tagged
    // twice.
    const std::vector<int> tagged = ondrel::testfix::tagCounts(e, kParamCount);
    for (uint32_t id = 0; id < kParamCount; ++id)
        EXPECT_EQ(tagged[id], 1) << paramTable()[id].name;
    EXPECT_EQ(e->knobs().size(), 9);
    for (uint32_t id : {kTime, kDamping, kLowCut})
        EXPECT_TRUE(knob(e, id)->logarithmic) << id;
    // A knob can hold a value between two rows of the division table, yet the text must name a
    // row: 7.4 reads as row 7.
    EXPECT_EQ(knob(e, kDivision)->textFn(7.4f), "1/4 T");
    EXPECT_EQ(knob(e, kDivision)->textFn(20.0f), "1/32");
    struct Switch {
        uint32_t id;
        const char* text;
    };
    for (const Switch& s :
         {Switch{kPingPongPairs, "Pairs"}, Switch{kFilter, "Filter"}, Switch{kFilterEveryEcho, "Every echo"},
          Switch{kSteepFilters, "12 dB"}, Switch{kHighQuality, "HQ"}}) {
        zdpui::Button* b = e->switchFor(s.id);
        ASSERT_TRUE(b) << s.text;
        EXPECT_EQ(b->text, s.text);
        EXPECT_TRUE(b->toolTip().contains("\nOff:")) << s.text;
        EXPECT_EQ(b->checked, plugin->getParameter(s.id) >= 0.5f) << s.text;
        host.changes.clear();
        // Calls the button's callback directly with the opposite of its state, so each switch
        // sends a real change. The list was cleared just before, so the count of one belongs to
        // this toggle alone.
        b->onToggle(!b->checked);
        ASSERT_EQ(host.changes.size(), 1u);
        EXPECT_EQ(host.changes[0].id, s.id);
    }
}

TEST_F(DelayEditorTest, SyncSwapsDivisionForTimeAndTheReadoutFollows)
{
    DelayEditor* e = open();
    // isVisible is true only when every ancestor is shown as well, so without this the check on
    // the Division knob would fail.
    parent->show();
    EXPECT_TRUE(e->divisionKnob()->isVisible());
    EXPECT_FALSE(e->timeKnob()->isVisible());
    EXPECT_EQ(e->readout()->caption, "Delay");
    EXPECT_EQ(e->readout()->text, "250 ms");

    // The segment index runs against the parameter: segment 1 is "Free", which stores Sync as 0.
    e->syncSwitch()->onChange(1); // "Free"
    EXPECT_EQ(plugin->getParameter(kSync), 0.0f);
    EXPECT_FALSE(e->divisionKnob()->isVisible());
    EXPECT_TRUE(e->timeKnob()->isVisible());
    // 400 ms is 0.8 beats at 120 BPM: nearest "1/8 D" (0.75).
    EXPECT_EQ(e->readout()->caption, "Nearest");
    EXPECT_EQ(e->readout()->text, "~ 1/8 D");
}

TEST_F(DelayEditorTest, ReadoutTextsFollowTheirRules)
{
    struct Case {
        bool synced;
        float ms;
        double tempo;
        const char* caption;
        const char* text;
    };
    // The synced rows cover the three formats: two decimals at 9.5 ms, one at 62.5 and none at
    // 250. In the free rows, 400 ms at 1 BPM is under 0.007 beats, too short for a name. 437.5 ms
    // at 120 BPM is 0.875 beats, midway between 0.75 and 1, and must read "1/4"; 1999 ms is just
    // under four beats.
    const Case cases[] = {{true, 9.5f, 120, "Delay", "9.50 ms"}, {true, 62.5f, 120, "Delay", "62.5 ms"},
                          {true, 250, 120, "Delay", "250 ms"},   {false, 400, 1, "Nearest", "--"},
                          {false, 500, 120, "Nearest", "~ 1/4"}, {false, 437.5f, 120, "Nearest", "~ 1/4"},
                          {false, 1999, 120, "Nearest", "~ 1/1"}};
    for (const Case& c : cases) {
        const auto [caption, text] = readoutTexts(c.synced, c.ms, c.tempo);
        EXPECT_EQ(caption, c.caption) << c.ms;
        EXPECT_EQ(text, c.text) << c.ms;
    }
}

TEST_F(DelayEditorTest, PresetsSendEveryValueAndShowCustomWhenNothingMatches)
{
    DelayEditor* e = open();
    zdpui::Dropdown* presets = e->presetDropdown();
    EXPECT_EQ(presets->current, 0);
    host.changes.clear();
    presets->onSelect(5); // "Slapback"
    // A preset sends all parameters, including those whose value it leaves as it was.
    ASSERT_EQ(host.changes.size(), size_t(kParamCount));
    EXPECT_EQ(presets->current, 5);
    EXPECT_EQ(plugin->getParameter(kTime), 96.0f);
    EXPECT_EQ(plugin->getParameter(kSync), 0.0f);
    // isVisibleTo asks whether the knob would show if the editor did, so the parent need not be
    // shown here.
    EXPECT_TRUE(e->timeKnob()->isVisibleTo(e));
    knob(e, kDamping)->onChange(kDamping, 11000.0f);
    EXPECT_EQ(presets->current, -1);
    EXPECT_EQ(presets->placeholder, "Custom");
}

TEST_F(DelayEditorTest, DraggingRepeatsSetsTimeAndFeedback)
{
    // Set before the editor opens, so that it starts in free mode at 400 ms; the repeat count and
    // horizon asserted below depend on it.
    plugin->setParameterFromEditor(kSync, 0);
    plugin->setParameterFromEditor(kTime, 400);
    DelayEditor* e = open();
    parent->show();
    EchoTrainCanvas* canvas = e->canvas();
    const TrainView& view = canvas->view();
    ASSERT_EQ(view.repeats, 7);
    ASSERT_EQ(view.horizonMs, 4000.0f);
    const double centre = canvas->plotRect().center().y();
    // Looks the repeat up at each call, so a later drag starts from where the repeat is then.
    // Negative dy is above the centre line.
    const auto at = [&](int k, double dy) { return QPointF(canvas->xForMs(view.taps[k].ms), centre + dy); };

    // The third repeat 30 px right: the delay grows by a third of 30 px.
    const double msPerPx = 4000.0 / canvas->lane().width();
    mouse(*canvas, QEvent::MouseButtonPress, at(2, -5));
    mouse(*canvas, QEvent::MouseMove, at(2, -5) + QPointF(30, 0));
    mouse(*canvas, QEvent::MouseButtonRelease, at(2, -5) + QPointF(30, 0));
    // The third repeat lies three delays in. With a lane 800 px wide, 30 px would be 150 ms, and
    // the delay would go from 400 to 450 ms.
    EXPECT_NEAR(plugin->getParameter(kTime), 400.0 + 30.0 * msPerPx / 3.0, 1e-3);
    EXPECT_EQ(knob(e, kTime)->value, plugin->getParameter(kTime));

    // The first repeat up or down: nothing.
    const float time = plugin->getParameter(kTime);
    mouse(*canvas, QEvent::MouseButtonPress, at(0, -5));
    mouse(*canvas, QEvent::MouseMove, at(0, -40));
    mouse(*canvas, QEvent::MouseButtonRelease, at(0, -40));
    // The first echo comes out before any feedback is applied, so its height says nothing about
    // Feedback, which stays at 38.
    EXPECT_EQ(plugin->getParameter(kFeedback), 38.0f);
    EXPECT_EQ(plugin->getParameter(kTime), time);

    // The second repeat to the centre line: 60 dB under the first.
    mouse(*canvas, QEvent::MouseButtonPress, at(1, -20));
    mouse(*canvas, QEvent::MouseMove, at(1, 0));
    mouse(*canvas, QEvent::MouseButtonRelease, at(1, 0));
    // Each echo is 0.98 times the feedback of the one before. 60 dB down is a ratio of 0.001, so
    // Feedback in percent is 0.1 / 0.98, about 0.102.
    EXPECT_NEAR(plugin->getParameter(kFeedback), 0.1 / 0.98, 1e-4);
    // Beyond the full bar height: 100.
    mouse(*canvas, QEvent::MouseButtonPress, at(1, -2));
    mouse(*canvas, QEvent::MouseMove, at(1, -canvas->halfHeight() - 30));
    mouse(*canvas, QEvent::MouseButtonRelease, at(1, -canvas->halfHeight() - 30));
    // Even a second repeat as loud as the first would need 100 / 0.98, about 102, so the value
    // stops at the top of the range.
    EXPECT_EQ(plugin->getParameter(kFeedback), 100.0f);
    EXPECT_EQ(e->presetDropdown()->placeholder, "Custom");
}

TEST_F(DelayEditorTest, SyncedDragsChangeTheDivisionOnlyToANearerRow)
{
    DelayEditor* e = open();
    parent->show();
    EchoTrainCanvas* canvas = e->canvas();
    const TrainView& view = canvas->view();
    ASSERT_EQ(view.division, 8);
    const double centre = canvas->plotRect().center().y();
    // Computed once for both drags, which holds only because the first drag leaves the division,
    // and so this repeat, in place.
    const QPointF first(canvas->xForMs(view.taps[0].ms), centre - 5);
    const double pxPerMs = canvas->lane().width() / view.horizonMs;
    // 20 ms longer is still nearest "1/8" (250 ms).
    mouse(*canvas, QEvent::MouseButtonPress, first);
    mouse(*canvas, QEvent::MouseMove, first + QPointF(20 * pxPerMs, 0));
    mouse(*canvas, QEvent::MouseButtonRelease, first + QPointF(20 * pxPerMs, 0));
    // 270 ms lies between "1/8" at 250 and "1/4 T" at 333, and is closer to the former.
    EXPECT_EQ(plugin->getParameter(kDivision), 8.0f);
    // 250 ms longer is 500 ms: "1/4".
    mouse(*canvas, QEvent::MouseButtonPress, first);
    mouse(*canvas, QEvent::MouseMove, first + QPointF(250 * pxPerMs, 0));
    mouse(*canvas, QEvent::MouseButtonRelease, first + QPointF(250 * pxPerMs, 0));
    EXPECT_EQ(plugin->getParameter(kDivision), 5.0f);
    EXPECT_EQ(knob(e, kDivision)->value, 5.0f);
}

TEST_F(DelayEditorTest, TheTickTakesTheHostTempoAndTheEchoClock)
{
    DelayEditor* e = open();
    parent->show();
    host.tempo = 90.0;
    e->onTick();
    EXPECT_EQ(e->canvas()->view().tempo, 90.0);
    // At 90 BPM a beat is 666.7 ms, so the default "1/8" gives 333.3 ms.
    EXPECT_NEAR(e->canvas()->view().delayMs, 60000.0 / 90.0 / 2.0, 1e-3);
    host.tempo = 0.0; // a stopped host keeps the last tempo
    e->onTick();
    EXPECT_EQ(e->canvas()->view().tempo, 90.0);

    // A single full-scale sample followed by zeros, fed to both inputs.
    float in[256] = {1.0f}, l[256], r[256];
    const float* ins[2] = {in, in};
    float* outs[2] = {l, r};
    plugin->process(ins, outs, 256);
    // The level reaches the canvas through the tick, so the block has to be processed first.
    e->onTick();
    EXPECT_GT(e->canvas()->view().level, 0.9f);
}

} // namespace
} // namespace zddl::test
