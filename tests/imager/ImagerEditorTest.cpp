// The imager's editor through the test host: layout, presets and their
// recognition, knob texts, scope edits, the tick and the hand-overs.
#include "CorrelationMeter.h"
#include "Dropdown.h"
#include "Gestures.h"
#include "ImagerEditorFixture.h"
#include "ImagerPlugin.h"
#include "ImagerScope.h"
#include "Knob.h"

#include <QTimer>

#include <cmath>

namespace imager_editor_test {
namespace {

using zdim::test::ImagerEditorTest;
using namespace zdim;

// Checks that the editor's widgets and the plug-in's parameters follow each other: a chosen preset
// or a dragged arc writes parameters, a loaded state moves the preset box, and a tick carries the
// engine's readings to scope and meter. The tests call onSelect, pushParam and onTick directly and
// read the widgets' fields, so none of them waits for the frame timer. A preset is identified by
// the data of the box's current item, with -1 standing for no current item, the state in which no
// preset matches.
int shownPreset(const zdpui::Dropdown& box)
{
    return box.current >= 0 ? box.items.at(box.current).data.toInt() : -1;
}

TEST_F(ImagerEditorTest, HasItsSizeAndEveryKnob)
{
    EXPECT_EQ(editor->sizeHint(), QSize(604, 540));
    EXPECT_EQ(editor->objectName(), QStringLiteral("ImagerRoot"));
    ASSERT_EQ(editor->knobs.size(), 9);
    for (uint32_t id = 0; id < 9; ++id)
        EXPECT_NE(knobFor(id), nullptr) << id;
    EXPECT_EQ(editor->presetBox->items.size(), 9);
    EXPECT_EQ(shownPreset(*editor->presetBox), 0);
    EXPECT_EQ(plugin->createEditor(parent.get()), editor.data());
}

TEST_F(ImagerEditorTest, ChoosingBassMonoReportsEveryIdInOrderAndStaysShown)
{
    // Drops whatever was reported while the editor was set up, so the count below covers the
    // selection alone.
    host.changes.clear();
    editor->presetBox->onSelect(1);
    ASSERT_EQ(host.changes.size(), 9u);
    // Indexed by parameter id. Mono Below, at 120, is the one value that differs from the
    // defaults, yet all nine are reported.
    const float want[9] = {250, 2800, 100, 100, 100, 0, 120, 0, 0};
    for (uint32_t id = 0; id < 9; ++id) {
        EXPECT_EQ(host.changes[id].id, id);
        EXPECT_EQ(host.changes[id].value, want[id]);
    }
    EXPECT_EQ(plugin->getParameter(kMonoBelow), 120.0f);
    EXPECT_EQ(shownPreset(*editor->presetBox), 1);
    // A single edit does not run the preset match again: rotation is now 10 instead of 0 and the
    // box still shows the preset.
    editor->pushParam(kRotation, 10.0f);
    EXPECT_EQ(shownPreset(*editor->presetBox), 1);
}

// The match rule: 0.048 (1e-4 of Mono Below's range) plus 1e-5 of the value.
TEST_F(ImagerEditorTest, ALoadedStateShowsThePresetItMatches)
{
    // At 120 the tolerance is 0.048 + 0.0012 = 0.0492, so 120.04 (0.04 away) matches and 120.06
    // (0.06 away) does not. At 20 all values are back at the defaults, which is preset 0.
    const struct {
        float monoBelow;
        int shown;
    } cases[] = {{120.04f, 1}, {119.96f, 1}, {120.06f, -1}, {119.94f, -1}, {20.0f, 0}};
    for (const auto& c : cases) {
        plugin->setParameter(kMonoBelow, c.monoBelow);
        // The first saveState call, without a buffer, gives the size to allocate; the second fills
        // the blob. Loading it back is what triggers the match.
        std::vector<unsigned char> blob(size_t(plugin->saveState(nullptr, 0)));
        plugin->saveState(blob.data(), int(blob.size()));
        ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
        EXPECT_EQ(shownPreset(*editor->presetBox), c.shown) << c.monoBelow;
    }
    EXPECT_EQ(editor->presetBox->placeholder, QStringLiteral("Custom"));
}

TEST_F(ImagerEditorTest, KnobsShowTheirOwnTexts)
{
    // Values are rounded to whole degrees and the plus sign depends on the rounded result: 0.4
    // becomes 0 and shows no sign.
    const struct {
        float value;
        const char* text;
    } rotation[] = {{12.3f, "+12 deg"}, {0.4f, "0 deg"}, {-5.2f, "-5 deg"}, {45.0f, "+45 deg"}};
    for (const auto& c : rotation)
        EXPECT_EQ(knobFor(kRotation)->textFn(c.value), QString::fromLatin1(c.text));
    // 20.01 still counts as off, the same limit at which the engine leaves the filter out; 20.6 is
    // above it and rounds to 21.
    const struct {
        float value;
        const char* text;
    } mono[] = {{20.0f, "Off"}, {20.01f, "Off"}, {20.6f, "21 Hz"}, {120.0f, "120 Hz"}};
    for (const auto& c : mono)
        EXPECT_EQ(knobFor(kMonoBelow)->textFn(c.value), QString::fromLatin1(c.text));
    EXPECT_TRUE(knobFor(kLowX)->logarithmic);
    EXPECT_TRUE(knobFor(kHighX)->logarithmic);
    EXPECT_TRUE(knobFor(kMonoBelow)->logarithmic);
}

TEST_F(ImagerEditorTest, DraggingTheLowArcMovesTheLowKnob)
{
    ImagerScope& scope = *editor->scope;
    const QRectF square = scope.squareRect(scope.plotRect());
    const double r = square.width() / 2.0;
    // The drag points are computed from this radius, so a plot that was not laid out would make
    // the checks below meaningless.
    ASSERT_GT(r, 50.0);
    const QPointF c = square.center();
    // Straight up on the low arc: no side, width 0; then to the horizontal
    // axis: the widest.
    mouse(scope, QEvent::MouseButtonPress, c + QPointF(0, -kArcRadius[0] * r));
    EXPECT_NEAR(plugin->getParameter(kLowWidth), 0.0f, 0.5f);
    EXPECT_NEAR(knobFor(kLowWidth)->value, 0.0f, 0.5f);
    mouse(scope, QEvent::MouseMove, c + QPointF(kArcRadius[0] * r, 0));
    // Exact, because the width is clamped at 200 once the point reaches the horizontal axis.
    EXPECT_EQ(plugin->getParameter(kLowWidth), 200.0f);
    EXPECT_EQ(knobFor(kLowWidth)->value, 200.0f);
    EXPECT_FLOAT_EQ(scope.widths[0], 200.0f);
    mouse(scope, QEvent::MouseButtonRelease, c + QPointF(kArcRadius[0] * r, 0));
    EXPECT_EQ(scope.dragBand, -1);
    // The drag moved the grabbed band and left its neighbour at the default.
    EXPECT_EQ(plugin->getParameter(kMidWidth), 100.0f);
}

// A plain function of the frame index, as play() takes function pointers; at 48000 Hz the step of
// 0.031 radians is a sine of about 237 Hz.
float monoSignal(int i)
{
    return 0.5f * std::sin(0.031f * float(i));
}

TEST_F(ImagerEditorTest, AMonoInputShowsAsAMonoSource)
{
    // One second makes 94 blocks of up to 512 frames. The engine's correlation moves a quarter of
    // the remaining way per block, so it has settled by the tick.
    play(monoSignal, monoSignal, 48000);
    editor->onTick();
    EXPECT_TRUE(editor->scope->monoSource);
    EXPECT_GT(editor->scope->sampleCount, 0);
    EXPECT_NEAR(editor->overallMeter->value, 1.0f, 0.01f);
}

float antiSignal(int i)
{
    return -monoSignal(i);
}

float silentSignal(int)
{
    return 0.0f;
}

// One silent channel leaves nothing to correlate: the meters read 0 and the
// scope calls it no mono source, whichever side is silent.
TEST_F(ImagerEditorTest, OneSilentChannelIsNoMonoSource)
{
    // Both passes use the same plug-in, so the second also shows that readings left by the first
    // do not linger.
    for (const bool leftOnly : {true, false}) {
        play(leftOnly ? monoSignal : silentSignal, leftOnly ? silentSignal : monoSignal, 48000);
        editor->onTick();
        EXPECT_FALSE(editor->scope->monoSource) << leftOnly;
        EXPECT_NEAR(editor->overallMeter->value, 0.0f, 0.01f) << leftOnly;
    }
}

TEST_F(ImagerEditorTest, WithTheScopeHiddenTicksChangeNothing)
{
    // The meter keeps its initial 1 although the engine has processed anti-phase audio, which
    // shows that the tick passed nothing on.
    editor->scope->hide();
    play(monoSignal, antiSignal, 48000);
    editor->onTick();
    EXPECT_EQ(editor->scope->sampleCount, 0);
    EXPECT_EQ(editor->overallMeter->value, 1.0f);
    editor->scope->show();
    // The engine kept measuring while the scope was hidden, so the first tick after showing it
    // delivers the negative reading at once.
    editor->onTick();
    EXPECT_GT(editor->scope->sampleCount, 0);
    EXPECT_LT(editor->overallMeter->value, -0.9f);
}

// Closing the editor detaches it: its timer stops and its calls reach no
// plug-in, whether the host deletes it at once or later.
TEST_F(ImagerEditorTest, EditorClosedDetachesTheEditor)
{
    ASSERT_TRUE(editor->frameTimer->isActive());
    plugin->editorClosed();
    EXPECT_EQ(editor->plugin, nullptr);
    EXPECT_FALSE(editor->frameTimer->isActive());
    editor->pushParam(kOutput, 6.0f);
    EXPECT_EQ(plugin->getParameter(kOutput), 0.0f);
    // Deleting the widget also removes it from its parent and clears the fixture's QPointer, so
    // teardown does not delete it a second time.
    delete editor.data();
    ImagerEditor* again = dynamic_cast<ImagerEditor*>(plugin->createEditor(parent.get()));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->plugin, static_cast<ImagerPlugin*>(plugin.get()));
}

} // namespace
} // namespace imager_editor_test
