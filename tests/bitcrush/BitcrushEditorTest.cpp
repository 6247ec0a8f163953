// The bitcrusher editor under the offscreen platform with the real plug-in
// class and the test host: lifecycle, every parameter tagged once, the rate
// readout and its texts, presets and "Custom", the clip control, the scope's
// level lines, and the preview and live modes of the tick.
#include "BitcrushEditor.h"
#include "BitcrushPlugin.h"
#include "BitcrushScope.h"
#include "Button.h"
#include "Dropdown.h"
#include "EditorFixture.h"
#include "LayoutSweep.h"
#include "PaintedText.h"
#include "Readout.h"
#include "SegmentedControl.h"
#include "TaggedControls.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace zdbc::test {
namespace {

using BitcrushEditorTest = ondrel::testfix::EditorTest<BitcrushPlugin, BitcrushEditor>;

// Follows one editor from opening to closing and a second one to the plug-in's end. Closing only
// detaches the first editor, so it still exists and can be called, but it must no longer touch the
// parameters.
TEST_F(BitcrushEditorTest, LifecycleFollowsTheHost)
{
    BitcrushEditor* e = open();
    EXPECT_EQ(e->objectName(), "BitcrushRoot");
    // 780 x 456, taller where the layout needs more.
    EXPECT_EQ(e->sizeHint().width(), 780);
    EXPECT_GE(e->sizeHint().height(), 456);
    // The hint is at least the minimum in both directions, otherwise expandedTo would enlarge it.
    EXPECT_EQ(e->sizeHint().expandedTo(e->minimumSizeHint()), e->sizeHint());
    // Asking again while an editor is open returns the same one instead of building another.
    EXPECT_EQ(plugin->createEditor(parent.get()), e);
    EXPECT_TRUE(e->timer()->isActive());
    plugin->editorClosed();
    EXPECT_FALSE(e->attached());
    EXPECT_FALSE(e->timer()->isActive());
    e->onTick();
    e->applyPreset(7);
    // Preset 7 would have set the rate to 900 Hz; the detached editor leaves it at 6000.
    EXPECT_EQ(plugin->getParameter(kRate), 6000.0f);
    QPointer<QWidget> second = open();
    plugin->destroy();
    // destroy ends the plug-in's life, so the pointer is cleared before anything can use it again.
    plugin = nullptr;
    EXPECT_TRUE(second.isNull()) << "destroy deletes the open editor";
    // destroy took the second editor only; the first was detached earlier and is deleted by hand.
    delete e;
}

TEST_F(BitcrushEditorTest, EveryParameterHasOneTaggedControlAndTheRateItsReadout)
{
    BitcrushEditor* e = open();
    const std::vector<int> tagged = ondrel::testfix::tagCounts(e, kParamCount);
    for (uint32_t id = 0; id < kParamCount; ++id)
        EXPECT_EQ(tagged[id], 1) << paramTable()[id].name;
    EXPECT_EQ(e->knobs().size(), 8);
    EXPECT_TRUE(knob(e, kRate)->logarithmic);
    EXPECT_EQ(e->rateReadout()->text, "6.00 kHz");
    EXPECT_EQ(formatRate(1000.0f), "1.00 kHz");
    // The unit changes at 1000 Hz: below it whole hertz, from it on kilohertz with two decimals.
    EXPECT_EQ(formatRate(999.0f), "999 Hz");
    EXPECT_EQ(formatRate(26040.0f), "26.04 kHz");
    // Calling onChange directly stands for a turn of the knob, and the readout must follow at
    // once.
    knob(e, kRate)->onChange(kRate, 950.0f);
    EXPECT_EQ(e->rateReadout()->text, "950 Hz");
}

TEST_F(BitcrushEditorTest, TheRateKnobIsCaptionedOnceAndShowsItsValueBelow)
{
    BitcrushEditor* e = open();
    parent->resize(e->sizeHint());
    e->resize(e->sizeHint());
    parent->show();
    const zdpui::Knob* rate = knob(e, kRate);
    // The knob's rectangle is moved into the editor's coordinates, in which the painted text boxes
    // are compared with it.
    const QRect dial(rate->mapTo(e, QPoint(0, 0)), rate->size());
    int captions = 0;
    int values = 0;
    for (const ondrel::testfix::PaintedText& run : ondrel::testfix::paintedText(e)) {
        captions += run.text == "Rate";
        // The rate readout holds the same text, so only runs painted by the knob itself are
        // counted.
        if (run.widget == rate && run.text == "6.00 kHz") {
            ++values;
            EXPECT_GT(run.box.top(), dial.center().y()) << "the value stands below the dial";
        }
    }
    EXPECT_EQ(captions, 1);
    EXPECT_EQ(values, 1);
}

TEST_F(BitcrushEditorTest, PresetsMoveEveryControlAndAnyTurnShowsCustom)
{
    BitcrushEditor* e = open();
    zdpui::Dropdown* presets = e->presetDropdown();
    EXPECT_EQ(presets->current, 0);
    // Changes noted before this point are dropped, so the count below belongs to the preset alone:
    // one change for each parameter.
    host.changes.clear();
    presets->onSelect(7); // "Destroyed"
    ASSERT_EQ(host.changes.size(), size_t(kParamCount));
    EXPECT_EQ(presets->current, 7);
    EXPECT_EQ(e->clipControl()->currentIndex, 2);
    EXPECT_EQ(e->rateReadout()->text, "900 Hz");
    EXPECT_EQ(knob(e, kBits)->value, 3.0f);
    EXPECT_EQ(knob(e, kDrive)->value, 12.0f);

    // A single turn by hand means the settings are no longer those of the preset, so the selection
    // goes to -1 and the placeholder is shown.
    knob(e, kDither)->onChange(kDither, 0.2f);
    EXPECT_EQ(presets->current, -1);
    EXPECT_EQ(presets->placeholder, "Custom");

    e->clipControl()->onChange(1);
    EXPECT_EQ(plugin->getParameter(kClip), 1.0f);
}

TEST_F(BitcrushEditorTest, LevelLinesShowUpTo32Levels)
{
    BitcrushEditor* e = open();
    BitcrushScope* scope = e->scope();
    // This is the key at the opening resolution of 4096 levels, too many to draw.
    const uint64_t many = scope->gridKey();
    // 5 bits make 2^5 = 32 levels, the most that still get lines; 6 bits make 64 and must bring
    // back the key for no lines.
    knob(e, kBits)->onChange(kBits, 5.0f);
    EXPECT_EQ(scope->quantLevels(), 32.0f);
    EXPECT_EQ(scope->gridKey(), 32u * 16u);
    knob(e, kBits)->onChange(kBits, 6.0f);
    EXPECT_EQ(scope->gridKey(), many) << "64 levels draw no lines, as 4096 do";
}

TEST_F(BitcrushEditorTest, TheSineRendersOncePerEditAndLiveOnEveryTick)
{
    BitcrushEditor* e = open();
    parent->show();
    BitcrushScope* scope = e->scope();
    // A newly opened editor has its preview still to render, and the first tick does it.
    ASSERT_TRUE(e->previewStale());
    e->onTick();
    EXPECT_FALSE(e->previewStale());
    const int n = int(scope->samples().size());
    // The trace has one sample for each pixel of width, held between 64 and 2048.
    ASSERT_EQ(n, std::min(std::max(scope->width(), 64), 2048));
    std::vector<float> expected(static_cast<size_t>(n));
    plugin->engine().renderPreview(expected.data(), n, 2.0f);
    EXPECT_EQ(scope->samples(), expected);

    // An edit only marks the preview as stale; the rendering waits for the next tick.
    knob(e, kBits)->onChange(kBits, 4.0f);
    EXPECT_TRUE(e->previewStale());

    // Live: the engine's ring on every tick.
    e->sineButton()->onToggle(false);
    EXPECT_FALSE(scope->sineMode());
    std::vector<float> in(4096), l(4096), r(4096);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(i % 100) / 100.0f - 0.5f;
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {l.data(), r.data()};
    // 4096 frames are more than the longest trace of 2048, so the whole trace comes from this
    // sawtooth.
    plugin->process(ins, outs, 4096);
    e->onTick();
    std::vector<float> ring(static_cast<size_t>(n));
    // No audio runs between the tick and this read, so both see the same ring and can be compared
    // exactly.
    plugin->engine().readScope(ring.data(), n);
    EXPECT_EQ(scope->samples(), ring);

    e->sineButton()->onToggle(true);
    EXPECT_TRUE(e->previewStale());
    e->onTick();
    // The expected curve is rendered again because the bits went to 4 after the first one.
    plugin->engine().renderPreview(expected.data(), n, 2.0f);
    EXPECT_EQ(scope->samples(), expected);
}

// Laid out at its size hint and minimum in light and dark host palettes with
// 10 and 16 px host fonts, nothing leaves the editor and no two tagged
// controls overlap or are squeezed; the Drive knob sits in the middle of its
// panel, over the clip switch.
TEST_F(BitcrushEditorTest, FitsAtItsSizesInEveryPaletteAndFont)
{
    const auto driveCentred = [](QWidget* editor, const std::string& where) {
        const QWidget* drive = ondrel::testfix::controlOf(editor, kDrive);
        const QWidget* clip = ondrel::testfix::controlOf(editor, kClip);
        const QRect panel = ondrel::testfix::rectIn(drive->parentWidget(), editor);
        // One pixel of slack covers the rounding of QRect::center, which works in whole pixels.
        for (const QWidget* w : {drive, clip})
            EXPECT_LE(std::abs(ondrel::testfix::rectIn(w, editor).center().x() - panel.center().x()), 1)
                << where << ": off the panel's middle: " << ondrel::testfix::describe(w, editor);
    };
    // The sweep opens its editors through the first callback and hands each one to driveCentred
    // along with a text naming the setup, which the failure message prints.
    ondrel::testfix::sweepLayouts(
        {.open = [this](QWidget* host) { return plugin->createEditor(host); }, .more = driveCentred});
}

} // namespace
} // namespace zdbc::test
