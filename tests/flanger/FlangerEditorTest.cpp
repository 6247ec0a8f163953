// The flanger editor under the offscreen platform with the real plug-in
// class and the test host: lifecycle, every parameter tagged once, value
// texts, Free/Sync swapping Rate for Division, Invert, presets and "Custom",
// the comb view's drag moving the knobs, and the tick's combs.
#include "FlangerEditor.h"
#include "Button.h"
#include "Dropdown.h"
#include "EditorFixture.h"
#include "FlangerCombCanvas.h"
#include "FlangerPlugin.h"
#include "Gestures.h"
#include "SegmentedControl.h"
#include "TaggedControls.h"
#include "TestHost.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace zdfl::test {
namespace {

using FlangerEditorTest = ondrel::testfix::EditorTest<FlangerPlugin, FlangerEditor>;

// Follows two editors in turn: the first is detached by editorClosed but stays allocated, the
// second is still open when the plug-in is destroyed. The fixture's parent and host carry on
// through both.
TEST_F(FlangerEditorTest, LifecycleFollowsTheHost)
{
    FlangerEditor* e = open();
    EXPECT_EQ(e->objectName(), "FlangerRoot");
    EXPECT_EQ(e->sizeHint(), QSize(1000, 500));
    // Asking again while an editor is open must hand back the same widget rather than build a
    // second one.
    EXPECT_EQ(plugin->createEditor(parent.get()), e);
    EXPECT_TRUE(e->timer()->isActive());
    plugin->editorClosed();
    EXPECT_FALSE(e->attached());
    EXPECT_FALSE(e->timer()->isActive());
    e->onTick(); // harmless once detached
    // A detached editor must not write to the plug-in, so Depth still reads 55 after this preset
    // call.
    e->applyPreset(1);
    EXPECT_EQ(plugin->getParameter(kDepth), 55.0f);
    // QPointer turns null when its widget is deleted, so the check after destroy can tell deletion
    // without touching freed memory.
    QPointer<QWidget> second = open();
    EXPECT_NE(second.data(), e);
    plugin->destroy();
    // destroy ends the object's life, so the pointer is cleared at once to keep anything later
    // from using it.
    plugin = nullptr;
    EXPECT_TRUE(second.isNull()) << "destroy deletes the open editor";
    delete e; // the host's widget goes later; nothing calls back
}

TEST_F(FlangerEditorTest, EveryParameterHasOneTaggedControl)
{
    FlangerEditor* e = open();
    // The result is indexed by parameter id. A forgotten control would show as 0 and a control
    // tagged with another's id as 2, so expecting exactly 1 catches both.
    const std::vector<int> tagged = ondrel::testfix::tagCounts(e, kParamCount);
    for (uint32_t id = 0; id < kParamCount; ++id)
        EXPECT_EQ(tagged[id], 1) << paramTable()[id].name;
    // Eleven parameters, less Sync with its switch and Invert with its button, leave nine knobs.
    EXPECT_EQ(e->knobs().size(), 9);
    EXPECT_EQ(e->invertButton()->property("zdpParamName").toString(), "Invert");
    EXPECT_TRUE(e->invertButton()->toolTip().contains("half a step\nand the comb nulls"));
}

TEST_F(FlangerEditorTest, KnobsReadInTheirUnits)
{
    FlangerEditor* e = open();
    struct Case {
        uint32_t id;
        float value;
        const char* text;
    };
    // Stepped and whole-number texts round to the nearest value: Division 4.4 reads as entry 4, "2
    // Bar", and Stereo 89.6 as 90. Feedback carries a sign even at zero, while Manual keeps two
    // decimals.
    const Case cases[] = {
        {kDivision, 4.4f, "2 Bar"},  {kDivision, 13.0f, "1/8"},  {kDivision, 9.0f, "1/2 T"},
        {kFeedback, -30.0f, "-30%"}, {kFeedback, 0.0f, "+0%"},   {kFeedback, 55.0f, "+55%"},
        {kStereo, 89.6f, "90 deg"},  {kManual, 0.8f, "0.80 ms"}, {kManual, 7.0f, "7.00 ms"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(knob(e, c.id)->textFn(c.value), QString::fromUtf8(c.text)) << c.id << " " << c.value;
    for (uint32_t id : {kRate, kManual, kLowCut})
        EXPECT_TRUE(knob(e, id)->logarithmic) << id;
    for (uint32_t id : {kDivision, kDepth, kFeedback, kStereo, kMix, kOutput})
        EXPECT_FALSE(knob(e, id)->logarithmic) << id;
    EXPECT_EQ(knob(e, kStereo)->role, zdpui::Knob::Small);
    EXPECT_EQ(knob(e, kMix)->role, zdpui::Knob::Large);
}

TEST_F(FlangerEditorTest, SyncSwapsRateForDivision)
{
    FlangerEditor* e = open();
    // Qt reports a child as visible only when its ancestors are shown too, so without this the
    // Rate check would fail even in the right layout.
    parent->show();
    EXPECT_TRUE(e->rateKnob()->isVisible());
    EXPECT_FALSE(e->divisionKnob()->isVisible());
    // Calling the callback directly does not move the switch by itself, so the index of 1 checked
    // below has to come from the editor writing the new state back.
    e->syncSwitch()->onChange(1);
    EXPECT_EQ(plugin->getParameter(kSync), 1.0f);
    EXPECT_FALSE(e->rateKnob()->isVisible());
    EXPECT_TRUE(e->divisionKnob()->isVisible());
    EXPECT_EQ(e->syncSwitch()->currentIndex, 1);

    // A 24-byte state: a 16-byte header with the magic, version 1 and a count of 1, then one pair
    // holding id 1 (Sync) and the four zero bytes of 0.0f. Numbers are little-endian.
    const std::vector<unsigned char> free = {'Z', 'D', 'F', 'L', 1, 0, 0, 0, 1, 0, 0, 0,
                                             0,   0,   0,   0,   1, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(plugin->loadState(free.data(), int(free.size())));
    EXPECT_TRUE(e->rateKnob()->isVisible());
    EXPECT_FALSE(e->divisionKnob()->isVisible());
    EXPECT_EQ(e->syncSwitch()->currentIndex, 0);
}

TEST_F(FlangerEditorTest, InvertReachesThePluginAndTheNextTick)
{
    FlangerEditor* e = open();
    // The tick skips its work while the canvas is hidden, so the parent has to be shown before the
    // combs can be read.
    parent->show();
    e->onTick();
    EXPECT_FALSE(e->canvas()->comb(0).invert);
    // Drops earlier reports so that the count of one below belongs to the toggle alone.
    host.changes.clear();
    e->invertButton()->onToggle(true);
    EXPECT_EQ(plugin->getParameter(kInvert), 1.0f);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].id, kInvert);
    e->onTick();
    EXPECT_TRUE(e->canvas()->comb(0).invert);

    // This goes through the host's entry point, so the button is checked only after an explicit
    // refresh.
    plugin->setParameter(kInvert, 0.0f);
    e->refreshFromPlugin();
    EXPECT_FALSE(e->invertButton()->checked);
}

TEST_F(FlangerEditorTest, PresetsSendEveryValueAndShowCustomWhenNothingMatches)
{
    FlangerEditor* e = open();
    zdpui::Dropdown* presets = e->presetDropdown();
    EXPECT_EQ(presets->current, 0);

    presets->onSelect(6); // "Two Bar Riser"
    EXPECT_EQ(presets->current, 6);
    EXPECT_EQ(plugin->getParameter(kSync), 1.0f);
    EXPECT_EQ(e->syncSwitch()->currentIndex, 1);
    EXPECT_EQ(knob(e, kDepth)->value, 95.0f);

    host.changes.clear();
    presets->onSelect(0); // "Init"
    ASSERT_EQ(host.changes.size(), 11u);
    for (uint32_t id = 0; id < 11; ++id) {
        EXPECT_EQ(host.changes[id].id, id);
        EXPECT_EQ(host.changes[id].value, paramTable()[id].defaultValue) << id;
    }
    EXPECT_EQ(presets->current, 0);

    // Within the match tolerance the name stays; beyond it, "Custom".
    knob(e, kManual)->onChange(kManual, 0.8f + 0.0006f);
    EXPECT_EQ(presets->current, 0);
    // The header announces one pair and the last four bytes here are its id, 3 (Depth). The
    // value's raw bytes are appended next, which fits the format on a little-endian machine.
    std::vector<unsigned char> blob = {'Z', 'D', 'F', 'L', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    const float depth = 1.0f;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&depth);
    blob.insert(blob.end(), bytes, bytes + 4);
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    // An index of -1 means no entry is selected, and the dropdown then falls back on its
    // placeholder.
    EXPECT_EQ(presets->current, -1);
    EXPECT_EQ(presets->placeholder, "Custom");

    e->applyPreset(9); // outside the table
    EXPECT_EQ(plugin->getParameter(kDepth), 1.0f);
}

TEST_F(FlangerEditorTest, DraggingTheCombMovesManualAndFeedbackKnobs)
{
    FlangerEditor* e = open();
    parent->show();
    FlangerCombCanvas* canvas = e->canvas();
    zdpui::Knob* manual = knob(e, kManual);
    zdpui::Knob* feedback = knob(e, kFeedback);
    int echoed = 0;
    // Counters replace the callbacks, so a knob that reported its move while following the drag
    // would be counted instead of reaching the plug-in.
    manual->onChange = [&](uint32_t, float) { ++echoed; };
    feedback->onChange = [&](uint32_t, float) { ++echoed; };

    plugin->setParameterFromEditor(kManual, 5.6f);
    plugin->setParameterFromEditor(kFeedback, -20.0f);
    // Brings the canvas up to 5.6 ms and -20 percent first, because the drag works from the values
    // it holds.
    e->refreshFromPlugin();
    const double p = canvas->width() - 48.0;
    const QPointF start(canvas->width() * 0.3, canvas->height() * 0.5);
    mouse(*canvas, QEvent::MouseButtonPress, start);
    // Qt's y grows downwards, so -75 is a move up: Feedback goes from -20 to 30. The move right
    // covers half of the 0.8 x p travel and takes Manual from 5.6 to about 1.497 ms.
    mouse(*canvas, QEvent::MouseMove, start + QPointF(0.8 * p * 0.5, -75.0));
    mouse(*canvas, QEvent::MouseButtonRelease, start + QPointF(0.8 * p * 0.5, -75.0));
    // Half the travel divides 5.6 ms by sqrt(14); 75 px up adds 50 points.
    EXPECT_NEAR(plugin->getParameter(kManual), 5.6 / std::sqrt(14.0), 1e-5);
    EXPECT_NEAR(plugin->getParameter(kFeedback), 30.0f, 1e-4f);
    EXPECT_EQ(manual->value, plugin->getParameter(kManual));
    EXPECT_EQ(feedback->value, plugin->getParameter(kFeedback));
    EXPECT_EQ(echoed, 0) << "the knobs follow without their callbacks";
    EXPECT_EQ(e->presetDropdown()->placeholder, "Custom");
}

TEST_F(FlangerEditorTest, TheTickHandsTheViewTheCurrentCombs)
{
    FlangerEditor* e = open();
    parent->show();
    // The blocks run at 133 and the tick at 97, so reading 97 afterwards proves that the tick
    // fetched the tempo itself.
    host.tempo = 133.0;
    plugin->setParameterFromEditor(kStereo, 90.0f);
    plugin->setParameterFromEditor(kDepth, 40.0f);
    plugin->setParameterFromEditor(kManual, 2.0f);
    float in[256] = {}, l[256], r[256];
    const float* ins[2] = {in, in};
    float* outs[2] = {l, r};
    for (int b = 0; b < 20; ++b)
        plugin->process(ins, outs, 256);
    host.tempo = 97.0;
    const int before = host.transportCalls.load();
    e->onTick();
    EXPECT_EQ(host.transportCalls.load(), before + 1);
    EXPECT_EQ(plugin->engine().hostTempo(), 97.0);

    // No audio is processed after the tick, so this is still the phase from which the canvas got
    // its delays.
    const double phase = plugin->engine().livePhase();
    // s comes to 1.6 ms, so the delay runs from 2.0 ms at the sine's bottom to 2 x 1.6 + 2.0 = 5.2
    // ms at its top.
    const double s = 8.0 * 0.4 * 0.5; // (10 - 2) x depth / 2
    const double twoPi = 2.0 * 3.141592653589793;
    FlangerCombCanvas* canvas = e->canvas();
    EXPECT_TRUE(canvas->dual());
    EXPECT_NEAR(canvas->comb(0).delayMs, (std::sin(twoPi * phase) + 1.0) * s + 2.0, 1e-4);
    // Stereo at 90 degrees puts the second comb 90 / 360 = 0.25 of a cycle ahead.
    EXPECT_NEAR(canvas->comb(1).delayMs, (std::sin(twoPi * (phase + 0.25)) + 1.0) * s + 2.0, 1e-4);
    EXPECT_FLOAT_EQ(canvas->shortestMs(), 2.0f);
    EXPECT_FLOAT_EQ(canvas->longestMs(), 2.0f + 8.0f * 0.4f);
    EXPECT_FLOAT_EQ(canvas->comb(0).feedback, 0.5225f);
    EXPECT_EQ(canvas->tapCaption().count(QLatin1Char('/')), 1);

    // A hidden view: no tick work, not even the tempo.
    canvas->hide();
    const int calls = host.transportCalls.load();
    e->onTick();
    EXPECT_EQ(host.transportCalls.load(), calls);
}

// Automation reaches the plug-in through setParameter; the shown editor
// takes it on the next tick of its own timer (knobs, Sync, Invert, the comb
// view's drag values and the preset name) and reports nothing back to the
// host.
TEST_F(FlangerEditorTest, HostAutomationShowsOnTheNextTick)
{
    // Sync at 1 brings Division forward in place of Rate, and these values together match no
    // preset, hence the index of -1 below.
    FlangerEditor* e = openAndAutomate({
        {kSync, 1.0f},
        {kDepth, 20.0f},
        {kManual, 3.5f},
        {kFeedback, -60.0f},
        {kMix, 30.0f},
        {kInvert, 1.0f},
    });
    EXPECT_EQ(e->syncSwitch()->currentIndex, 1);
    EXPECT_TRUE(e->divisionKnob()->isVisible());
    EXPECT_FALSE(e->rateKnob()->isVisible());
    EXPECT_TRUE(e->invertButton()->checked);
    EXPECT_FLOAT_EQ(e->canvas()->manualMs(), 3.5f);
    EXPECT_FLOAT_EQ(e->canvas()->feedbackPercent(), -60.0f);
    EXPECT_EQ(e->presetDropdown()->current, -1) << "Custom";
    EXPECT_TRUE(host.changes.empty());
}

} // namespace
} // namespace zdfl::test
