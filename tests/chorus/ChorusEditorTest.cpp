// The chorus editor on a plug-in the test owns: lifecycle and the editor
// flag, tags, the Rate and Depth readouts, the mode switch and Voices
// gestures, presets and "Custom", the ticks that feed the voice lanes, and
// host automation shown on the timer's tick.
#include "ChorusEditorFixture.h"
#include "ChorusModeSwitch.h"
#include "ChorusVoiceLanes.h"
#include "Dropdown.h"
#include "Gestures.h"
#include "MenuDriver.h"
#include "PairListBlob.h"
#include "SegmentedControl.h"
#include "TimerTick.h"

#include <QTimer>

namespace zdch::test {
namespace {

std::vector<unsigned char> saved(const ChorusPlugin& p)
{
    std::vector<unsigned char> b(size_t(p.saveState(nullptr, 0)));
    p.saveState(b.data(), int(b.size()));
    return b;
}

uint32_t savedWord(const ChorusPlugin& p)
{
    return ondrel::zdp::blob::getU32(saved(p).data() + 12);
}

// A full blob of `values` (id order) with header word `word`.
std::vector<unsigned char> blobOf(const std::vector<float>& values, uint32_t word)
{
    std::vector<unsigned char> b(16 + 8 * values.size());
    std::memcpy(b.data(), "ZDCH", 4);
    ondrel::zdp::blob::putU32(b.data() + 4, 1);
    ondrel::zdp::blob::putU32(b.data() + 8, uint32_t(values.size()));
    ondrel::zdp::blob::putU32(b.data() + 12, word);
    for (size_t k = 0; k < values.size(); ++k) {
        ondrel::zdp::blob::putU32(b.data() + 16 + 8 * k, uint32_t(k));
        ondrel::zdp::blob::putF32(b.data() + 20 + 8 * k, values[k]);
    }
    return b;
}

QString presetText(const zdpui::Dropdown* d)
{
    return d->current >= 0 ? d->items[d->current].text : d->placeholder;
}

TEST_F(ChorusEditorTest, OneEditorAtATime)
{
    EXPECT_EQ(editor->objectName(), QStringLiteral("ChorusRoot"));
    EXPECT_GE(editor->sizeHint().width(), 940);
    EXPECT_GE(editor->sizeHint().height(), 470);
    EXPECT_EQ(plugin->createEditor(parent.get()), editor.data());
    ASSERT_TRUE(editor->timer());
    EXPECT_TRUE(editor->timer()->isActive());

    // Closed: detached and stopped, its edits go nowhere; a new one is built.
    ChorusEditor* closed = editor;
    plugin->editorClosed();
    EXPECT_FALSE(closed->attached());
    EXPECT_FALSE(closed->timer()->isActive());
    closed->pushParam(kMix, 10.0f);
    EXPECT_EQ(plugin->getParameter(kMix), 50.0f);
    EXPECT_TRUE(host.changes.empty());
    open();
    EXPECT_NE(editor.data(), closed);
    delete closed;

    // Deleted by the host's widget: the plug-in forgets it.
    ChorusEditor* first = editor;
    delete first;
    open();
    EXPECT_TRUE(editor->attached());

    // destroy() deletes an editor that is still open.
    plugin.reset();
    EXPECT_TRUE(editor.isNull());
}

// The flag travels: loadState sets plug-in and editor, saveState writes the
// open editor's, closing, deleting and reopening hand it back and forth.
TEST_F(ChorusEditorTest, EditorFlagTravelsWithTheState)
{
    EXPECT_FALSE(editor->editorFlag());
    const std::vector<float> defaults = {0, 50, 100, 0, 1, 1, 2, 100, 0.7f, 0.15f, 120};
    const auto on = blobOf(defaults, 1);
    ASSERT_TRUE(plugin->loadState(on.data(), int(on.size())));
    EXPECT_TRUE(editor->editorFlag());
    EXPECT_EQ(savedWord(chorus()), 1u);

    editor->setEditorFlag(false);
    EXPECT_EQ(savedWord(chorus()), 0u);
    editor->setEditorFlag(true);
    plugin->editorClosed();
    EXPECT_EQ(savedWord(chorus()), 1u);
    delete editor.data();

    open();
    EXPECT_TRUE(editor->editorFlag());
    editor->setEditorFlag(false);
    delete editor.data();
    EXPECT_EQ(savedWord(chorus()), 0u);
    open();
    EXPECT_FALSE(editor->editorFlag());
}

TEST_F(ChorusEditorTest, EveryParameterButModeHasOneTaggedControl)
{
    for (uint32_t id = 1; id < uint32_t(kParamCount); ++id)
        EXPECT_EQ(controlsOf(editor, id).size(), 1u) << id;
    EXPECT_EQ(controlsOf(editor, kVoices).front(), editor->voicesSelector());
    EXPECT_EQ(knob(kRate)->caption, QStringLiteral("Rate"));
    EXPECT_EQ(knob(kDepth)->caption, QStringLiteral("Depth"));
    EXPECT_TRUE(knob(kRate)->logarithmic);
    EXPECT_TRUE(knob(kDepth)->logarithmic);
    EXPECT_TRUE(knob(kLowCut)->logarithmic);
    EXPECT_FALSE(knob(kMix)->logarithmic);
}

// The Rate and Depth texts are the effective values of the current mode.
TEST_F(ChorusEditorTest, RateAndDepthReadEffectiveValues)
{
    struct Case {
        float mode, rate, depth;
        const char* rateText;
        const char* depthText;
    };
    const Case cases[] = {
        {0, 1, 1, "0.51 Hz", "1.40 ms"}, {2, 1, 1, "9.75 Hz", "0.85 ms"},         {2, 4, 4, "39.0 Hz", "3.40 ms"},
        {1, 1, 1, "0.86 Hz", "2.60 ms"}, {1, 0.25f, 0.25f, "0.22 Hz", "0.65 ms"},
    };
    for (const Case& c : cases) {
        plugin->setParameter(kMode, c.mode);
        EXPECT_EQ(knob(kRate)->textFn(c.rate), QString::fromLatin1(c.rateText)) << c.mode;
        EXPECT_EQ(knob(kDepth)->textFn(c.depth), QString::fromLatin1(c.depthText)) << c.mode;
    }
    // Detached, the texts use mode 0.
    plugin->editorClosed();
    EXPECT_EQ(knob(kRate)->textFn(1.0f), QStringLiteral("0.51 Hz"));
}

TEST_F(ChorusEditorTest, ModeTileSetsTheModeAndTheTexts)
{
    ChorusModeSwitch* modes = editor->modeSwitch();
    const QPointF tileTwo = modes->tileRect(1).center();
    mouse(*modes, QEvent::MouseButtonPress, tileTwo);
    mouse(*modes, QEvent::MouseButtonRelease, tileTwo);
    EXPECT_EQ(plugin->getParameter(kMode), 1.0f);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].id, uint32_t(kMode));
    EXPECT_EQ(host.changes[0].value, 1.0f);
    EXPECT_EQ(knob(kRate)->textFn(knob(kRate)->value), QStringLiteral("0.86 Hz"));
    EXPECT_EQ(knob(kDepth)->textFn(knob(kDepth)->value), QStringLiteral("2.60 ms"));
    // The current tile again sends nothing.
    mouse(*modes, QEvent::MouseButtonPress, tileTwo);
    EXPECT_EQ(host.changes.size(), 1u);
}

// A Voices segment reaches the plug-in; a loaded state selects its segment;
// the lanes follow on the next tick, only while they are visible.
TEST_F(ChorusEditorTest, VoicesSegmentsAndLanes)
{
    zdpui::SegmentedControl* voices = editor->voicesSelector();
    const double segment = voices->width() / 5.0;
    const QPointF four(2.5 * segment, voices->height() / 2.0);
    mouse(*voices, QEvent::MouseButtonPress, four);
    mouse(*voices, QEvent::MouseButtonRelease, four);
    EXPECT_EQ(plugin->getParameter(kVoices), 4.0f);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].id, uint32_t(kVoices));
    EXPECT_EQ(host.changes[0].value, 4.0f);
    editor->onTick();
    EXPECT_EQ(editor->voiceLanes()->voices(), 4);

    const auto six = blobOf({0, 50, 100, 0, 1, 1, 6, 100, 0.7f, 0.15f, 120}, 0);
    ASSERT_TRUE(plugin->loadState(six.data(), int(six.size())));
    EXPECT_EQ(voices->currentIndex, 4);
    EXPECT_EQ(voices->items[voices->currentIndex].text, QStringLiteral("6"));
    editor->voiceLanes()->hide();
    editor->onTick();
    EXPECT_EQ(editor->voiceLanes()->voices(), 4);
    editor->voiceLanes()->show();
    editor->onTick();
    EXPECT_EQ(editor->voiceLanes()->voices(), 6);
}

TEST_F(ChorusEditorTest, InitPresetSendsEveryValueInIdOrder)
{
    const auto custom = blobOf({2, 20, 150, -3, 2, 3, 5, 40, 0.2f, 0.6f, 300}, 0);
    ASSERT_TRUE(plugin->loadState(custom.data(), int(custom.size())));
    zdpui::Dropdown* presets = editor->presetDropdown();
    EXPECT_EQ(presetText(presets), QStringLiteral("Custom"));
    EXPECT_EQ(editor->modeSwitch()->currentIndex(), 2);

    editor->applyPreset(0);
    const std::vector<float> init = {0, 50, 100, 0, 1, 1, 2, 100, 0.7f, 0.15f, 120};
    ASSERT_EQ(host.changes.size(), init.size());
    for (size_t k = 0; k < init.size(); ++k) {
        EXPECT_EQ(host.changes[k].id, uint32_t(k));
        EXPECT_EQ(host.changes[k].value, init[k]) << k;
    }
    EXPECT_EQ(presetText(presets), QStringLiteral("Init"));
    EXPECT_EQ(editor->modeSwitch()->currentIndex(), 0);
    EXPECT_EQ(editor->voicesSelector()->currentIndex, 0);

    // Outside the table: nothing sent.
    editor->applyPreset(9);
    editor->applyPreset(-1);
    EXPECT_EQ(host.changes.size(), init.size());
}

// Values a hair off a preset still read as that preset; a state that matches
// no row reads "Custom".
TEST_F(ChorusEditorTest, PresetNameOrCustom)
{
    struct Case {
        std::vector<float> values;
        const char* shown;
    };
    const float tapeNoise = 0.4f + 0.9f * 1e-4f; // inside (hi - lo) 1e-4 + |p| 1e-5
    const Case cases[] = {
        {{2, 45, 120, -0.5f, 1, 1.2f, 3, 100, 0.9f, 0.4f, 160}, "Tape Shimmer"},
        {{2, 45, 120, -0.5f, 1, 1.2f, 3.4f, 100, 0.9f, tapeNoise, 160}, "Tape Shimmer"},
        {{2, 45, 120, -0.5f, 1, 1.2f, 3, 100, 0.9f, 0.4003f, 160}, "Custom"},
        {{1, 100, 0, 0, 2.5f, 0.6f, 2, 0, 0.45f, 0.05f, 20}, "Vibrato"},
        {{0, 35, 140, 0, 0.85f, 0.6f, 3, 100, 0.4f, 0.08f, 301}, "Custom"},
    };
    for (const Case& c : cases) {
        const auto blob = blobOf(c.values, 0);
        ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
        EXPECT_EQ(presetText(editor->presetDropdown()), QString::fromLatin1(c.shown));
    }
}

// A Voices edit is an edit like any other: the selector shows "Custom" at
// once, so the preset it came from can be chosen again and applies.
TEST_F(ChorusEditorTest, AVoicesEditShowsCustomSoThePresetCanBeChosenAgain)
{
    zdpui::Dropdown* presets = editor->presetDropdown();
    editor->applyPreset(0);
    ASSERT_EQ(presetText(presets), QStringLiteral("Init"));
    zdpui::SegmentedControl* voices = editor->voicesSelector();
    const QPointF four(2.5 * voices->width() / 5.0, voices->height() / 2.0);
    mouse(*voices, QEvent::MouseButtonPress, four);
    mouse(*voices, QEvent::MouseButtonRelease, four);
    ASSERT_EQ(plugin->getParameter(kVoices), 4.0f);
    EXPECT_EQ(presetText(presets), QStringLiteral("Custom"));

    host.changes.clear();
    MenuDriver driver;
    driver.act = choose(0);
    driver.arm();
    mouse(*presets, QEvent::MouseButtonPress, QPointF(presets->width() / 2.0, presets->height() / 2.0));
    ASSERT_EQ(driver.opened, 1);
    EXPECT_EQ(host.changes.size(), size_t(kParamCount)) << "Init sent again";
    EXPECT_EQ(plugin->getParameter(kVoices), 2.0f);
    EXPECT_EQ(voices->currentIndex, 0);
    EXPECT_EQ(presetText(presets), QStringLiteral("Init"));
}

// Automation reaches the plug-in through setParameter; the shown editor
// takes it on the next tick of its own timer (knobs, the mode switch, the
// Voices selector, the mode's Rate and Depth texts and the preset name) and
// reports nothing back to the host.
TEST_F(ChorusEditorTest, HostAutomationShowsOnTheNextTick)
{
    const struct {
        uint32_t id;
        float value;
    } moves[] = {
        {kMode, 2.0f}, {kVoices, 5.0f}, {kRate, 2.0f}, {kSpread, 40.0f}, {kMix, 70.0f}, {kLowCut, 300.0f},
    };
    for (const auto& m : moves)
        plugin->setParameter(m.id, m.value);
    ondrel::testfix::tickTimer(*editor->timer());

    for (const auto& m : moves) {
        if (zdpui::Knob* k = knob(m.id)) {
            EXPECT_FLOAT_EQ(k->value, m.value) << paramTable()[m.id].name;
        }
    }
    EXPECT_EQ(editor->modeSwitch()->currentIndex(), 2);
    EXPECT_EQ(editor->voicesSelector()->items[editor->voicesSelector()->currentIndex].text, QStringLiteral("5"));
    // Mode 2 sweeps at 9.75 Hz, so Rate 2 reads 19.5 Hz.
    EXPECT_EQ(knob(kRate)->textFn(knob(kRate)->value), QStringLiteral("19.5 Hz"));
    EXPECT_EQ(presetText(editor->presetDropdown()), QStringLiteral("Custom"));
    EXPECT_EQ(editor->voiceLanes()->voices(), 5);
    EXPECT_TRUE(host.changes.empty());
}

} // namespace
} // namespace zdch::test
