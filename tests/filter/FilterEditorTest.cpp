// The filter editor under the offscreen platform with the real plug-in class
// and the test host: lifecycle, every parameter tagged once, value texts,
// Sync and Linear, presets and "Custom", the canvas handle drag, the
// fall-back to the Cutoff value once the audio stalls, and host automation
// shown on the timer's tick.
#include "FilterEditor.h"
#include "Button.h"
#include "Dropdown.h"
#include "EditorFixture.h"
#include "FilterCanvas.h"
#include "FilterPlugin.h"
#include "Gestures.h"
#include "Readout.h"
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

using FilterEditorTest = ondrel::testfix::EditorTest<FilterPlugin, FilterEditor>;

// Two editors exist here in turn. Closing the first only detaches it, so the test still owns that
// widget while the second is opened and then deleted by the plug-in.
TEST_F(FilterEditorTest, LifecycleFollowsTheHost)
{
    FilterEditor* e = open();
    EXPECT_EQ(e->objectName(), "FilterRoot");
    // Asking again while an editor is open hands back the same widget, not a second one.
    EXPECT_EQ(plugin->createEditor(parent.get()), e);
    EXPECT_GE(e->sizeHint().width(), 764);
    EXPECT_GE(e->sizeHint().height(), 640);
    plugin->editorClosed();
    EXPECT_FALSE(e->attached());
    EXPECT_FALSE(e->timer()->isActive());
    e->onTick(); // harmless once detached
    // A QPointer turns null when its widget is deleted, which is how the deletion by destroy is
    // seen below. The first editor is still alive here, so the two addresses cannot match by reuse
    // of memory.
    QPointer<QWidget> second = open();
    EXPECT_NE(second.data(), e);
    plugin->destroy();
    // The plug-in must not be touched after destroy, so the fixture's pointer is cleared at once.
    plugin = nullptr;
    EXPECT_TRUE(second.isNull()) << "destroy deletes the open editor";
    delete e; // the host's widget goes later; nothing calls back
}

TEST_F(FilterEditorTest, EveryParameterHasOneTaggedControl)
{
    FilterEditor* e = open();
    // The counts are indexed by parameter id. Asking for exactly 1 catches a control that is
    // missing as well as two controls bound to the same id.
    const std::vector<int> tagged = ondrel::testfix::tagCounts(e, kParamCount);
    for (uint32_t id = 0; id < kParamCount; ++id)
        EXPECT_EQ(tagged[id], 1) << paramTable()[id].name;
    EXPECT_EQ(knob(e, kCutoff)->property("zdpParamName").toString(), "Cutoff");
    EXPECT_EQ(knob(e, kEnvSensitivity)->property("zdpParamName").toString(), "Sens");
}

TEST_F(FilterEditorTest, KnobsReadInTheirUnits)
{
    FilterEditor* e = open();
    struct Case {
        uint32_t id;
        float value;
        const char* text;
    };
    // The switch to kHz goes by the raw value, so 999.6 still reads as 1000 Hz. Octaves are the
    // percentage of the full span: -25 % of the LFO's 4 is -1.0, and 50 % of the envelope's 5 is
    // +2.5. An LFO amount of -0.5 % is -0.02 octaves, which rounds to zero and must print without
    // a minus sign, yet is not small enough to read Off.
    const Case cases[] = {
        {kCutoff, 999.6f, "1000 Hz"},     {kCutoff, 1000.0f, "1.00 kHz"},   {kCutoff, 12500.0f, "12.5 kHz"},
        {kEnvAttack, 0.5f, "0.5 ms"},     {kEnvRelease, 1500.0f, "1.50 s"}, {kEnvRelease, 150.0f, "150 ms"},
        {kLfoAmount, -25.0f, "-1.0 oct"}, {kLfoAmount, 0.0f, "Off"},        {kLfoStereo, 90.0f, "90\u00b0"},
        {kLfoRate, 0.5f, "0.50 Hz"},      {kLfoRate, 12.0f, "12.0 Hz"},     {kEnvAmount, 0.05f, "Off"},
        {kEnvAmount, 50.0f, "+2.5 oct"},  {kLfoAmount, -0.5f, "0.0 oct"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(knob(e, c.id)->textFn(c.value), QString::fromUtf8(c.text)) << c.id << " " << c.value;
    EXPECT_TRUE(knob(e, kCutoff)->logarithmic);
    EXPECT_FALSE(knob(e, kLfoAmount)->logarithmic);

    // Linear mode widens the envelope's span from 5 to 8 octaves, so the same 50 % now reads +4.0.
    // The text therefore depends on the plug-in's current mode, not on the knob's value alone.
    e->linearButton()->onToggle(true);
    EXPECT_EQ(plugin->getParameter(kEnvLinear), 1.0f);
    EXPECT_EQ(knob(e, kEnvAmount)->textFn(50.0f), "+4.0 oct");
}

// Exactly one of the two rate controls is enabled at a time, and the toggle's callback switches
// them at once, without waiting for a tick.
TEST_F(FilterEditorTest, SyncSwapsRateForDivision)
{
    FilterEditor* e = open();
    EXPECT_TRUE(e->rateKnob()->isEnabled());
    EXPECT_FALSE(e->divisionDropdown()->isEnabled());
    e->syncButton()->onToggle(true);
    EXPECT_EQ(plugin->getParameter(kLfoSync), 1.0f);
    EXPECT_FALSE(e->rateKnob()->isEnabled());
    EXPECT_TRUE(e->divisionDropdown()->isEnabled());
    e->syncButton()->onToggle(false);
    EXPECT_TRUE(e->rateKnob()->isEnabled());
    EXPECT_FALSE(e->divisionDropdown()->isEnabled());
}

TEST_F(FilterEditorTest, PresetsKeepTheSourceAndShowCustomOnceAValueMoves)
{
    FilterEditor* e = open();
    // The entry index is one more than the stored source value, so entry 4 stores 3.
    e->sourceDropdown()->onSelect(4); // "Track 4"
    EXPECT_EQ(plugin->getParameter(kEnvSource), 3.0f);
    zdpui::Dropdown* presets = e->presetDropdown();
    EXPECT_EQ(presets->current, 0) << "the source is not compared";

    // Emptied so that the count below covers the preset alone and not the source change before it.
    host.changes.clear();
    presets->onSelect(3); // "Telephone"
    EXPECT_EQ(host.changes.size(), 18u) << "every id but the source, reported";
    EXPECT_EQ(plugin->getParameter(kEnvSource), 3.0f);
    EXPECT_EQ(plugin->getParameter(kType), float(kBandPass));
    EXPECT_EQ(plugin->getParameter(kOutput), 2.0f);
    EXPECT_EQ(presets->current, 3);
    EXPECT_EQ(e->typeControl()->currentIndex, 2);
    EXPECT_EQ(e->slopeControl()->currentIndex, 1);
    EXPECT_EQ(e->sourceDropdown()->current, 4);

    // The preset shown is found by comparing values, not by remembering the last choice: 8.5
    // matches no preset and gives -1, while returning to nearly 8 brings entry 3 back.
    knob(e, kDrive)->onChange(kDrive, 8.5f);
    EXPECT_EQ(presets->current, -1);
    EXPECT_EQ(presets->placeholder, "Custom");
    knob(e, kDrive)->onChange(kDrive, 8.0004f); // within the match tolerance
    EXPECT_EQ(presets->current, 3);
}

TEST_F(FilterEditorTest, DraggingTheHandleSetsCutoffAndResonance)
{
    FilterEditor* e = open();
    parent->show();
    FilterCanvas* canvas = e->canvas();
    canvas->resize(600, 300);
    const QRectF r = FilterCanvas::responseRect(canvas->plotRect());
    // The press lands well away from the point for 1200 Hz, which lies about 0.59 of the way
    // across. The drag is relative, so only the distance moved counts and the cut-off does not
    // jump to the pointer.
    const QPointF start(r.x() + r.width() * 0.25, r.y() + r.height() * 0.8);

    struct Case {
        double dx, dy; // in response widths and heights
        float cutoff, resonance;
    };
    // The width spans 20 Hz to 20 kHz, a factor of 1000, and 1.4 heights span the 100 points of
    // resonance. Moving -0.1 widths gives 1200 x 1000^-0.1, about 601 Hz; moving 0.7 heights up
    // adds 50 to 25. Moving 1.4 heights down would give -75, held at 0.
    const Case cases[] = {
        {1.0 / 3.0, 0.0, 1200.0f * 10.0f, 25.0f},                // a third of the width: a decade
        {1.0, 0.0, 20000.0f, 25.0f},                             // the whole width: x1000, held at 20 kHz
        {-0.1, -0.7, 1200.0f * std::pow(1000.0f, -0.1f), 75.0f}, // half of 1.4 heights up: +50 points
        {0.0, 1.4, 1200.0f, 0.0f},                               // down past the floor
    };
    for (const Case& c : cases) {
        // Each case starts again from the same values, because a drag builds on the current ones.
        // The refresh brings the canvas up to date with the plug-in before the press.
        plugin->setParameterFromEditor(kCutoff, 1200.0f);
        plugin->setParameterFromEditor(kResonance, 25.0f);
        e->refreshFromPlugin();
        mouse(*canvas, QEvent::MouseButtonPress, start);
        EXPECT_TRUE(canvas->dragging());
        mouse(*canvas, QEvent::MouseMove, start + QPointF(c.dx * r.width(), c.dy * r.height()));
        mouse(*canvas, QEvent::MouseButtonRelease, start + QPointF(c.dx * r.width(), c.dy * r.height()));
        EXPECT_NEAR(plugin->getParameter(kCutoff), c.cutoff, c.cutoff * 1e-3f) << c.dx << "," << c.dy;
        EXPECT_NEAR(plugin->getParameter(kResonance), c.resonance, 0.05f) << c.dx << "," << c.dy;
        // Entry 0 matches only with both values at their starting point, so changing either one is
        // enough to show -1.
        EXPECT_EQ(e->presetDropdown()->current, c.cutoff == 1200.0f && c.resonance == 25.0f ? 0 : -1);
        EXPECT_FLOAT_EQ(canvas->settings().cutoffHz, plugin->getParameter(kCutoff));
    }
}

TEST_F(FilterEditorTest, AStalledAudioThreadShowsTheSetCutoff)
{
    FilterEditor* e = open();
    parent->show();
    plugin->setParameterFromEditor(kCutoff, 2000.0f);
    plugin->setParameterFromEditor(kLfoAmount, 100.0f);
    plugin->setParameterFromEditor(kLfoRate, 1.0f);
    float in[256] = {}, l[256], r[256];
    const float* ins[2] = {in, in};
    float* outs[2] = {l, r};
    // These 7680 frames are 0.16 s at 48 kHz, about a sixth of a cycle at 1 Hz, enough for the LFO
    // to carry the live cut-off away from the set one.
    for (int b = 0; b < 30; ++b)
        plugin->process(ins, outs, 256);
    e->onTick();
    const float live = plugin->engine().liveCutoff(0);
    // Without a clear gap between the two values, the fall-back check further down would pass even
    // if the canvas never changed.
    EXPECT_GT(std::fabs(live - 2000.0f), 50.0f);
    EXPECT_FLOAT_EQ(e->canvas()->liveLeft(), live);

    // No block since: once ticks x interval pass 250 ms, the set cut-off.
    const int ticks = 250 / std::max(e->timer()->interval(), 1) + 1;
    // The stall is measured in ticks, not clock time, so calling them in a loop is enough. With a
    // 33 ms interval, for example, 250 / 33 + 1 makes 8 ticks, or 264 ms.
    for (int t = 0; t < ticks; ++t)
        e->onTick();
    EXPECT_FLOAT_EQ(e->canvas()->liveLeft(), 2000.0f);
    EXPECT_EQ(e->levelReadout()->text, "0%");

    // A single new block ends the stall: the next tick clears the count and shows the live value
    // again.
    plugin->process(ins, outs, 256);
    e->onTick();
    EXPECT_EQ(e->stallTicks(), 0);
    EXPECT_FLOAT_EQ(e->canvas()->liveLeft(), plugin->engine().liveCutoff(0));
}

// Automation reaches the plug-in through setParameter; the shown editor
// takes it on the next tick of its own timer (knobs, selectors, toggles, the
// canvas and the preset name) and reports nothing back to the host.
TEST_F(FilterEditorTest, HostAutomationShowsOnTheNextTick)
{
    FilterEditor* e = openAndAutomate({
        {kType, 2.0f},
        {kSlope, 1.0f},
        {kCutoff, 5000.0f},
        {kResonance, 60.0f},
        {kLfoShape, 3.0f},
        {kLfoSync, 1.0f},
        {kLfoDivision, 5.0f},
        {kLfoAmount, -50.0f},
        {kMix, 40.0f},
        {kEnvLinear, 1.0f},
    });
    EXPECT_EQ(e->typeControl()->currentIndex, 2);
    EXPECT_EQ(e->slopeControl()->currentIndex, 1);
    EXPECT_EQ(e->shapeDropdown()->current, 3);
    EXPECT_TRUE(e->syncButton()->checked);
    EXPECT_TRUE(e->divisionDropdown()->isEnabled());
    EXPECT_FALSE(e->rateKnob()->isEnabled());
    EXPECT_EQ(e->divisionDropdown()->current, 5);
    EXPECT_TRUE(e->linearButton()->checked);
    // The canvas holds fractions where the parameters hold percentages, so 60 becomes 0.6 and -50
    // becomes -0.5. Slope index 1 becomes a flag.
    const FilterCanvas::Settings& drawn = e->canvas()->settings();
    EXPECT_EQ(drawn.type, 2);
    EXPECT_TRUE(drawn.slope24);
    EXPECT_FLOAT_EQ(drawn.cutoffHz, 5000.0f);
    EXPECT_FLOAT_EQ(drawn.resonance, 0.6f);
    EXPECT_FLOAT_EQ(drawn.lfoAmount, -0.5f);
    EXPECT_EQ(e->presetDropdown()->current, -1) << "Custom";
    // Updating a control must not run its change callback, or the host would get its own
    // automation back as if the user had made an edit.
    EXPECT_TRUE(host.changes.empty());
}

} // namespace
} // namespace zdfl::test
