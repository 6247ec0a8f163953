// The compressor's editor against the plug-in's state: refresh after a load,
// presets, A/B, the on switch (held by the plug-in, so it survives the
// editor) and the meter timer copying the engine's readings.
#include "CompEditorFixture.h"
#include "CompParams.h"
#include "CompPresets.h"
#include "FlatButton.h"
#include "FlatCheckBox.h"
#include "FlatDropdown.h"
#include "FlatVFader.h"
#include "Gestures.h"
#include "Knob.h"
#include "OutMeter.h"
#include "ThresholdFader.h"

#include <cmath>
#include <map>
#include <numbers>

namespace zdc::test {
namespace {

using zdpui::Knob;
using zdpui::ThresholdFader;
using zdpui::flat::Button;
using zdpui::flat::CheckBox;
using zdpui::flat::Dropdown;
using zdpui::flat::VFader;

// Whether every control shows the plug-in's stored value.
void expectControlsShow(QWidget* editor, const OndrelCompPlugin& p)
{
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id) {
        QWidget* w = controlOf(editor, id);
        // A failed ASSERT returns from this helper alone, so the calling test records the failure
        // and runs on. The check must come before the casts, whose last branch would report a null
        // control as one of an unexpected type.
        ASSERT_TRUE(w) << id;
        const float v = p.getParameter(id);
        if (auto* knob = dynamic_cast<Knob*>(w))
            EXPECT_EQ(knob->value, v) << id;
        else if (auto* fader = dynamic_cast<VFader*>(w))
            EXPECT_EQ(fader->value, v) << id;
        else if (auto* threshold = dynamic_cast<ThresholdFader*>(w))
            EXPECT_EQ(threshold->value, v) << id;
        else if (auto* box = dynamic_cast<CheckBox*>(w))
            EXPECT_EQ(box->checked, v >= 0.5f) << id;
        else if (auto* drop = dynamic_cast<Dropdown*>(w))
            EXPECT_EQ(drop->items.at(drop->current).data.toInt(), int(v)) << id;
        else
            ADD_FAILURE() << "unexpected control for id " << id;
    }
}

// Moves every parameter away from its default, as automation would (no
// report), with the detector on channel 6 (value 5).
void scramble(OndrelCompPlugin& p, int seed)
{
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id) {
        const auto& row = paramTable()[id];
        // The remainder lies in 0 to 18, so the share runs from 1/23 to 19/23 and stays clear of
        // both ends of the range. Id 1 with seed 1 gives (7 + 3) % 19 + 1 = 11, so 11/23 of the
        // way.
        const float share = float((id * 7 + uint32_t(seed) * 3) % 19 + 1) / 23.0f;
        float v = row.minValue + share * (row.maxValue - row.minValue);
        // A fraction of the range means nothing to a stepped parameter. A switch that defaults to
        // on goes to 0, and the other stepped ones go to 1.
        if (row.flags & ondrel::zdp::kParamStepped)
            v = row.defaultValue >= 0.5f && row.maxValue == 1.0f ? 0.0f : 1.0f;
        p.setParameter(id, v);
    }
    // Set after the loop, so that it replaces whatever the loop gave the detector.
    p.setParameter(kDetector, 5.0f);
}

TEST_F(CompEditorTest, LoadStateMovesEveryControlWithoutReporting)
{
    // The state comes from a second plug-in with a host of its own, so the scrambling leaves no
    // reports in this fixture's host.
    ondrel::testhost::TestHost otherHost;
    ondrel::testhost::PluginPtr other(new OndrelCompPlugin(&otherHost));
    scramble(static_cast<OndrelCompPlugin&>(*other), 1);
    // Called with no buffer, saveState answers the size it needs; the second call fills a buffer
    // of exactly that size.
    std::vector<unsigned char> blob(size_t(other->saveState(nullptr, 0)));
    other->saveState(blob.data(), int(blob.size()));

    host.changes.clear();
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(valuesOf(comp()), valuesOf(static_cast<OndrelCompPlugin&>(*other)));
    // The test does not call refreshFromPlugin, so the controls can match only if loadState itself
    // refreshes the open editor.
    expectControlsShow(editor, comp());
    EXPECT_EQ(control<Dropdown>(editor, kDetector)->current, 6) << "value 5 is the seventh item, Channel 6";
}

TEST_F(CompEditorTest, DetectorOutsideTheListShowsTheFirstItem)
{
    // Item n carries channel n - 1, so the stored 127 shows at index 128 and -1, the main input,
    // at index 0.
    comp().setParameter(kDetector, 200.0f); // clamped to 127: the last item
    editor->refreshFromPlugin();
    EXPECT_EQ(control<Dropdown>(editor, kDetector)->current, 128);
    comp().setParameter(kDetector, -1.0f);
    editor->refreshFromPlugin();
    EXPECT_EQ(control<Dropdown>(editor, kDetector)->current, 0);
}

TEST_F(CompEditorTest, PresetAppliesOverDefaultsKeepsRoutingAndReports)
{
    scramble(comp(), 2);
    // The controls take the scrambled values first, so the match at the end shows that the preset
    // moved them.
    editor->refreshFromPlugin();
    host.changes.clear();

    auto* presets = named<Dropdown>(editor, "presets");
    const int drumPunch = 3;
    presets->setCurrentIndex(drumPunch);
    // The handler is called by hand after the index is set. The report count below holds only if
    // setCurrentIndex does not run it as well, since a second run would double the reports.
    presets->onSelect(drumPunch);

    std::vector<float> want;
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        want.push_back(paramTable()[id].defaultValue);
    // The detector is routing, so a preset leaves it at the scrambled value instead of its
    // default.
    want[kDetector] = 5.0f;
    // Drum Punch: -12 dB, 6:1, knee 2 dB soft, 1 ms attack, 80 ms release,
    // 2 ms pre-comp, peak detection.
    want[kThreshold] = -12.0f;
    want[kRatio] = 6.0f;
    want[kKnee] = 2.0f;
    want[kSoft] = 1.0f;
    want[kAttack] = 1.0f;
    want[kRelease] = 80.0f;
    want[kPreComp] = 2.0f;
    want[kRmsSize] = 0.0f;
    EXPECT_EQ(valuesOf(comp()), want);
    // Every id but the detector hears its default, then the preset's pairs
    // follow; the last report of each id is its stored value.
    EXPECT_EQ(host.changes.size(), size_t(kParamCount - 1 + 8));
    // Later reports overwrite earlier ones in the map. The ratio, for one, hears its default 4 and
    // then the preset's 6, and 6 remains.
    std::map<uint32_t, float> lastReport;
    for (const auto& change : host.changes)
        lastReport[change.id] = change.value;
    EXPECT_EQ(lastReport.count(kDetector), 0u);
    EXPECT_EQ(lastReport.size(), size_t(kParamCount - 1));
    for (const auto& [id, value] : lastReport)
        EXPECT_EQ(value, comp().getParameter(id)) << id;
    expectControlsShow(editor, comp());
    EXPECT_EQ(presets->current, drumPunch);
}

TEST_F(CompEditorTest, ABSwapsBothWaysAndCopyMakesTheSidesEqual)
{
    // These are the values at opening, which side B still holds while side A is scrambled. The
    // first click therefore shows a, and the second returns to b.
    const std::vector<float> a = valuesOf(comp());
    scramble(comp(), 3);
    editor->refreshFromPlugin();
    const std::vector<float> b = valuesOf(comp());

    auto* ab = named<Button>(editor, "ab");
    click(*ab);
    EXPECT_TRUE(ab->checked);
    EXPECT_EQ(valuesOf(comp()), a);
    expectControlsShow(editor, comp());
    click(*ab);
    EXPECT_FALSE(ab->checked);
    EXPECT_EQ(valuesOf(comp()), b) << "every value returns, the sidechain source included";
    expectControlsShow(editor, comp());

    // Side A is live here, so the copy goes to side B. The next click switches to B, which now
    // gives b where it gave a before.
    click(*named<Button>(editor, "copy"));
    click(*ab);
    EXPECT_EQ(valuesOf(comp()), b);
}

TEST_F(CompEditorTest, OnSwitchNeutralisesAndRestoresEverything)
{
    scramble(comp(), 4);
    // Forced on whatever the scramble chose, so that switching off has a value to change and three
    // reports are due.
    comp().setParameter(kAutoMakeup, 1.0f);
    editor->refreshFromPlugin();
    const std::vector<float> before = valuesOf(comp());

    auto* on = named<Button>(editor, "on");
    host.changes.clear();
    click(*on);
    EXPECT_FALSE(on->checked);
    EXPECT_FALSE(comp().switchedOn());
    EXPECT_EQ(comp().getParameter(kRatio), 1.0f);
    EXPECT_EQ(comp().getParameter(kMakeup), 0.0f);
    EXPECT_EQ(comp().getParameter(kAutoMakeup), 0.0f);
    EXPECT_EQ(host.changes.size(), 3u);
    expectControlsShow(editor, comp());

    auto* attack = control<Knob>(editor, kAttack);
    // dragBy leaves the button down after moving 40 pixels up, so the release that follows is sent
    // to the same end point.
    dragBy(*attack, QPointF(attack->width() / 2.0, attack->height() / 2.0), {-40});
    // The drag ends before the switch can be clicked; a knob still held keeps
    // the user's value.
    mouse(*attack, QEvent::MouseButtonRelease, QPointF(attack->width() / 2.0, attack->height() / 2.0 - 40));
    // Without a real edit while off, the comparison after switching on again would prove nothing
    // about undoing it.
    ASSERT_NE(comp().getParameter(kAttack), before[kAttack]);

    click(*on);
    EXPECT_TRUE(on->checked);
    EXPECT_EQ(valuesOf(comp()), before) << "edits made while off are undone";
    expectControlsShow(editor, comp());
}

TEST_F(CompEditorTest, OffStateSurvivesClosingTheEditor)
{
    scramble(comp(), 5);
    const std::vector<float> before = valuesOf(comp());
    click(*named<Button>(editor, "on"));

    // The plug-in lets go of the editor before the widget is deleted, and open() then builds a new
    // one. The button must be looked up again, since the old one died with its editor.
    plugin->editorClosed();
    delete editor.data();
    open();
    auto* on = named<Button>(editor, "on");
    EXPECT_FALSE(on->checked) << "a new editor shows the switch as it is";
    click(*on);
    EXPECT_EQ(valuesOf(comp()), before);
}

TEST_F(CompEditorTest, LoadOrPresetEndsAPendingOffSwitch)
{
    // Saved while the switch is on, from the plug-in's opening values.
    const std::vector<unsigned char> blob = [&] {
        std::vector<unsigned char> b(size_t(plugin->saveState(nullptr, 0)));
        plugin->saveState(b.data(), int(b.size()));
        return b;
    }();
    auto* on = named<Button>(editor, "on");

    click(*on);
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_TRUE(comp().switchedOn());
    EXPECT_TRUE(on->checked);

    click(*on);
    named<Dropdown>(editor, "presets")->onSelect(2);
    EXPECT_TRUE(comp().switchedOn());
    EXPECT_TRUE(on->checked);
    // A ratio of 2 tells the three outcomes apart: 1 would mean the off state still held, and 4
    // that the values from before the switch came back.
    EXPECT_EQ(comp().getParameter(kRatio), 2.0f) << "Bus Glue, not the values from before the switch";
}

// A stereo 1 kHz sine at `amplitude` through the plug-in, in 512-frame blocks.
void feed(ondrel::zdp::IOndrelPlugin& p, float amplitude, int blocks)
{
    std::vector<float> l(512), r(512), ol(512), orr(512);
    // The phase runs on from call to call, so the sine has no jump where one feed ends and the
    // next begins.
    static int phase = 0;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < 512; ++i, ++phase)
            l[size_t(i)] = r[size_t(i)] = amplitude * float(std::sin(2 * std::numbers::pi * 1000.0 * phase / 48000.0));
        const float* in[] = {l.data(), r.data()};
        float* out[] = {ol.data(), orr.data()};
        p.process(in, out, 512);
    }
}

TEST_F(CompEditorTest, MeterTickCopiesTheEngineReadings)
{
    // The block size matches the 512 frames that feed sends per call.
    plugin->prepare(48000, 512);
    comp().setParameter(kRelease, 1.0f);
    feed(*plugin, 0.9f, 20);
    editor->onTick();

    const CompMeters m = comp().dsp().meters();
    ASSERT_GT(m.gainReductionDb, 3.0f);
    auto* threshold = control<ThresholdFader>(editor, kThreshold);
    EXPECT_EQ(threshold->level, m.detectorDb);
    EXPECT_EQ(threshold->gainReduction, m.gainReductionDb);
    auto* meter = allOf<zdpui::OutMeter>(editor).front();
    // The engine's output peaks are linear and the meter's levels are in dB, so a peak of 0.5
    // should show as about -6.02.
    EXPECT_NEAR(meter->levelL, 20 * std::log10(m.outputPeakL), 1e-4);
    EXPECT_NEAR(meter->levelR, 20 * std::log10(m.outputPeakR), 1e-4);

    // A steady reading holds the bar.
    editor->onTick();
    EXPECT_EQ(threshold->gainReduction, m.gainReductionDb);

    // Silence with a 1 ms release: the reading drops at once, the bar falls
    // 24 dB per second of ticks.
    feed(*plugin, 0.0f, 4);
    // Four blocks are 2048 frames, about 43 ms at 48 kHz and so many times the 1 ms release.
    const float reading = comp().dsp().meters().gainReductionDb;
    // The interval is in milliseconds: at 17 ms a tick lowers the bar by 17 x 24 x 0.001 = 0.408
    // dB.
    const float fall = float(editor->meterInterval() * 24 * 0.001);
    // The reading must lie below two full falls, or the bar could come to rest on it before the
    // second tick and the steps would not be equal.
    ASSERT_LT(reading, m.gainReductionDb - 2 * fall);
    editor->onTick();
    EXPECT_FLOAT_EQ(threshold->gainReduction, m.gainReductionDb - fall);
    editor->onTick();
    EXPECT_FLOAT_EQ(threshold->gainReduction, m.gainReductionDb - 2 * fall);
    EXPECT_FLOAT_EQ(threshold->fallPerTick, fall);
    EXPECT_FLOAT_EQ(meter->fall, fall);
}

} // namespace
} // namespace zdc::test
