// The compressor's editor: its controls and their tags, the layout sizes,
// user gestures on the real controls reaching the plug-in and the host, the
// value texts, the timer interval rule and the editor's life.
#include "CompEditorFixture.h"
#include "CompParams.h"
#include "FlatButton.h"
#include "FlatCheckBox.h"
#include "FlatDropdown.h"
#include "FlatRegion.h"
#include "FlatVFader.h"
#include "Gestures.h"
#include "Knob.h"
#include "Material.h"
#include "OutMeter.h"
#include "ParamBinding.h"
#include "ThresholdFader.h"
#include "ValueFormat.h"

#include <QLayout>
#include <QTimer>

#include <cmath>
#include <set>
#include <string>

namespace zdc::test {
namespace {

using zdpui::Knob;
using zdpui::ThresholdFader;
using zdpui::flat::Button;
using zdpui::flat::CheckBox;
using zdpui::flat::Dropdown;
using zdpui::flat::VFader;

// The control families a parameter can be bound to; isKind maps each one to its widget class.
enum class Kind { Fader, Knob, Check, VFader, Dropdown };

// One expected pairing of a parameter id with the kind of control that shows it.
struct Binding {
    uint32_t id;
    Kind kind;
};

// The test walks this table and not paramTable, so a new parameter goes unchecked until it has a
// row here. Rows are looked up by id, so their order has no effect.
const Binding kBindings[] = {
    {kThreshold, Kind::Fader},  {kRatio, Kind::Knob},          {kKnee, Kind::Knob},         {kSoft, Kind::Check},
    {kAttack, Kind::Knob},      {kClassic, Kind::Check},       {kRelease, Kind::Knob},      {kAuto, Kind::Check},
    {kPreComp, Kind::Knob},     {kRmsSize, Kind::Knob},        {kLowpass, Kind::Knob},      {kHighpass, Kind::Knob},
    {kAutoMakeup, Kind::Check}, {kPreviewFilter, Kind::Check}, {kLimitOutput, Kind::Check}, {kWet, Kind::VFader},
    {kDry, Kind::VFader},       {kMakeup, Kind::Knob},         {kDetector, Kind::Dropdown}, {kLouderSide, Kind::Check},
};

// Each cast gives null for a widget of another class, and the pointer turns into the answer; a
// null widget gives false for every kind.
bool isKind(QWidget* w, Kind kind)
{
    switch (kind) {
    case Kind::Fader:
        return dynamic_cast<ThresholdFader*>(w);
    case Kind::Knob:
        return dynamic_cast<Knob*>(w);
    case Kind::Check:
        return dynamic_cast<CheckBox*>(w);
    case Kind::VFader:
        return dynamic_cast<VFader*>(w);
    case Kind::Dropdown:
        return dynamic_cast<Dropdown*>(w);
    }
    return false;
}

TEST_F(CompEditorTest, EveryParameterHasOneTaggedControlOfItsKind)
{
    EXPECT_EQ(editor->objectName(), "CompRoot");
    EXPECT_EQ(editor->parentWidget(), parent.get());
    for (const Binding& b : kBindings) {
        QWidget* w = controlOf(editor, b.id);
        // Stops the test before a null control is asked for its property.
        ASSERT_TRUE(w) << "id " << b.id;
        EXPECT_TRUE(isKind(w, b.kind)) << "id " << b.id;
        EXPECT_EQ(w->property("zdpParamName").toString(), zdpui::paramName(paramTable()[b.id])) << "id " << b.id;
    }
    ASSERT_TRUE(named<Button>(editor, "ab"));
    ASSERT_TRUE(named<Button>(editor, "copy"));
    ASSERT_TRUE(named<Button>(editor, "on"));
    ASSERT_TRUE(named<Dropdown>(editor, "presets"));
    // The output meter belongs to no parameter and has no id tag, so it is found by its type.
    EXPECT_EQ(allOf<zdpui::OutMeter>(editor).size(), 1u);
}

TEST_F(CompEditorTest, HeaderAndDetectorWidgetsAreSetUp)
{
    auto* presets = named<Dropdown>(editor, "presets");
    // The size is asserted first because the loop indexes the items without a check of its own.
    ASSERT_EQ(presets->items.size(), 7);
    const char* const names[] = {"Default",  "Vocal Levelling", "Bus Glue",    "Drum Punch",
                                 "De-Esser", "Ducker",          "Safety Limit"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(presets->items[i].text, names[i]);
        // Preset items carry no data: a preset is chosen by its index, unlike a detector item,
        // which carries its channel.
        EXPECT_FALSE(presets->items[i].data.isValid());
    }
    EXPECT_EQ(presets->current, 0);

    auto* ab = named<Button>(editor, "ab");
    EXPECT_TRUE(ab->checkable);
    EXPECT_FALSE(ab->checked);
    EXPECT_EQ(named<QWidget>(editor, "copy")->toolTip(), "Copy A to B");
    auto* on = named<Button>(editor, "on");
    EXPECT_EQ(on->text, "ON");
    EXPECT_EQ(on->icon, 2);
    EXPECT_TRUE(on->checkable && on->checked);

    auto* detector = control<Dropdown>(editor, kDetector);
    // The main input and 128 channels make 129 items. Each item's data is its index less one, from
    // -1 for the main input to 127 for channel 128.
    ASSERT_EQ(detector->items.size(), 129);
    EXPECT_EQ(detector->items[0].text, "Main input L+R");
    EXPECT_EQ(detector->items[0].data.toInt(), -1);
    EXPECT_EQ(detector->items[128].text, "Channel 128");
    EXPECT_EQ(detector->items[128].data.toInt(), 127);

    auto* makeup = control<Knob>(editor, kMakeup);
    EXPECT_TRUE(makeup->bare);
    EXPECT_EQ(makeup->toolTip(), "Make-up gain");
    EXPECT_TRUE(control<QWidget>(editor, kLouderSide)->toolTip().startsWith("The detector listens to each side"));
}

// Widths at the UI scale 0.85, each term rounded alone: the parameter column
// 92 + 3 + 3 x 20 + 4 x 77 + 2 x 39 = 541, the output column 168; fixed
// rows 50 -> 43, header 53 -> 45; 709 x 448 in all (527 x 0.85 high).
TEST_F(CompEditorTest, LayoutFollowsTheScaledSizes)
{
    // Every pixel count below rests on this scale; a change to it means working out all of them
    // again.
    EXPECT_DOUBLE_EQ(zdpui::uiScaleRef(), 0.85);
    // Multisets make the search order irrelevant but still count repeats, so a second region of
    // equal size would fail the comparison where a plain set would hide it.
    std::multiset<int> columnWidths;
    std::multiset<int> headerHeights;
    for (auto* region : allOf<zdpui::FlatRegion>(editor)) {
        if (region->tone == 1)
            columnWidths.insert(region->width());
        if (region->tone == 0)
            headerHeights.insert(region->height());
    }
    EXPECT_EQ(columnWidths, (std::multiset<int>{168, 541}));
    EXPECT_EQ(headerHeights, (std::multiset<int>{45}));

    // The hint is the layout's own minimum, and the editor opens at exactly that size. The width
    // is the two columns together, 541 + 168 = 709.
    EXPECT_EQ(editor->sizeHint(), editor->layout()->minimumSize());
    EXPECT_EQ(editor->sizeHint().width(), 709);
    EXPECT_EQ(editor->sizeHint().height(), 448);
    EXPECT_EQ(editor->size(), editor->sizeHint());
    // At that size nothing is squeezed: every box gets at least what its
    // contents need, so no control is drawn narrower or shorter than itself.
    for (QWidget* w : editor->findChildren<QWidget*>()) {
        // A widget without a layout has no contents to measure this way; the fixed widths below
        // cover some of those.
        if (!w->layout())
            continue;
        const QSize need = w->layout()->minimumSize();
        EXPECT_GE(w->width(), need.width()) << w->metaObject()->className() << " at x " << w->x();
        EXPECT_GE(w->height(), need.height()) << w->metaObject()->className() << " at y " << w->y();
    }

    for (uint32_t id : {kRatio, kKnee, kAttack, kRelease, kPreComp, kRmsSize, kLowpass, kHighpass}) {
        auto* knob = control<Knob>(editor, id);
        EXPECT_EQ(knob->diameter, 61) << id;
        // Four knobs of this width side by side are the 4 x 77 in the parameter column's sum.
        EXPECT_EQ(knob->width(), 77) << id;
    }
    EXPECT_EQ(control<Knob>(editor, kMakeup)->diameter, 24);
    EXPECT_EQ(control<QWidget>(editor, kThreshold)->width(), 54);
    for (uint32_t id : {kWet, kDry})
        EXPECT_EQ(control<QWidget>(editor, id)->width(), 37);
    EXPECT_EQ(allOf<zdpui::OutMeter>(editor).front()->width(), 37);
}

// The knobs' colours: the accent lightened by 0.14 for gain and timing, the
// fixed blue for the detector filters.
TEST_F(CompEditorTest, KnobColoursFollowTheAccent)
{
    const QColor accent = editor->palette().color(QPalette::Highlight);
    // Each channel moves 14 percent of the way to 255 and is then cut to a whole number: 100 gives
    // 100 + 155 x 0.14 = 121.7, so 121. Rounding instead would miss the editor's colour by one on
    // some accents.
    const QColor tint(int(accent.red() + (255 - accent.red()) * 0.14),
                      int(accent.green() + (255 - accent.green()) * 0.14),
                      int(accent.blue() + (255 - accent.blue()) * 0.14));
    for (uint32_t id : {kRatio, kKnee, kAttack, kRelease, kPreComp, kRmsSize})
        EXPECT_EQ(control<Knob>(editor, id)->accent.rgb(), tint.rgb()) << id;
    for (uint32_t id : {kLowpass, kHighpass})
        EXPECT_EQ(control<Knob>(editor, id)->accent.rgb(), QColor(53, 152, 219).rgb()) << id;
    // The make-up knob and the check boxes take the accent as it is, without the lightening.
    // Comparing rgb() leaves alpha out.
    EXPECT_EQ(control<Knob>(editor, kMakeup)->accent.rgb(), accent.rgb());
    EXPECT_EQ(control<CheckBox>(editor, kSoft)->accent.rgb(), accent.rgb());
}

// Captions and values are painted in BrightText; Qt's own light palette
// makes it white, so the editor falls back to the window text there and
// keeps a BrightText that stands apart from the window.
TEST_F(CompEditorTest, CaptionColourStaysLegibleOnTheHostPalette)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    light.setColor(QPalette::WindowText, QColor(0, 0, 0));
    light.setColor(QPalette::BrightText, QColor(255, 255, 255));
    // The palette is set on the host widget, not on the editor, so the editor has to follow a
    // change that reaches it from its parent.
    parent->setPalette(light);
    EXPECT_EQ(editor->palette().color(QPalette::BrightText).rgb(), QColor(0, 0, 0).rgb());
    // The replaced colour must also reach the controls, since they paint the captions.
    EXPECT_EQ(control<Knob>(editor, kRatio)->palette().color(QPalette::BrightText).rgb(), QColor(0, 0, 0).rgb());

    // Coming after the light palette, this also shows that the fallback does not stick: the host's
    // own BrightText returns once it stands apart from the window.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 42, 46));
    dark.setColor(QPalette::WindowText, QColor(200, 200, 200));
    dark.setColor(QPalette::BrightText, QColor(250, 250, 250));
    parent->setPalette(dark);
    EXPECT_EQ(editor->palette().color(QPalette::BrightText).rgb(), QColor(250, 250, 250).rgb());

    // A light palette whose BrightText is dark already keeps it.
    light.setColor(QPalette::BrightText, QColor(14, 15, 18));
    parent->setPalette(light);
    EXPECT_EQ(editor->palette().color(QPalette::BrightText).rgb(), QColor(14, 15, 18).rgb());
}

// A raw parameter value and the text its control should show for it.
struct TextCase {
    uint32_t id;
    float value;
    const char* text;
};

TEST_F(CompEditorTest, ValueTexts)
{
    // The ratios show the rounding rule: one decimal, dropped when it is zero, so 4.02 reads 4:1
    // and 4.96 reads 5:1 while 2.5 keeps its decimal. The ends of some ranges read as words: an
    // RMS size of 0 is Peak, and a fader at -60 is -inf.
    const TextCase cases[] = {
        {kRatio, 2.5f, "2.5:1"},    {kRatio, 4.02f, "4:1"},           {kRatio, 4.96f, "5:1"},
        {kRatio, 1.0f, "1:1"},      {kAttack, 3.0f, "3.0 ms"},        {kRelease, 1234.56f, "1234.6 ms"},
        {kPreComp, 0.0f, "0.0 ms"}, {kRmsSize, 0.0f, "Peak"},         {kRmsSize, 12.34f, "12.3 ms"},
        {kKnee, 0.5f, "0.50 dB"},   {kLowpass, 24000.0f, "24.0 kHz"}, {kHighpass, 20.0f, "20.0 Hz"},
        {kWet, -60.0f, "-inf"},     {kWet, -3.26f, "-3.3"},           {kDry, 12.0f, "12.0"},
    };
    for (const TextCase& c : cases) {
        QWidget* w = controlOf(editor, c.id);
        QString text;
        // A knob without its own text function falls back to the general format for its parameter.
        // The fader's function is called without a check, so it must be set. A control of another
        // class leaves the text empty, which fails the comparison.
        if (auto* knob = dynamic_cast<Knob*>(w))
            text = knob->textFn ? knob->textFn(c.value) : zdpui::formatValue(knob->info, c.value);
        else if (auto* fader = dynamic_cast<VFader*>(w))
            text = fader->textFn(c.value);
        EXPECT_EQ(text, c.text) << "id " << c.id << " value " << c.value;
    }
    for (uint32_t id : {kAttack, kRelease, kLowpass, kHighpass})
        EXPECT_TRUE(control<Knob>(editor, id)->logarithmic) << id;
}

TEST_F(CompEditorTest, KnobDragReachesPluginAndHost)
{
    auto* ratio = control<Knob>(editor, kRatio);
    // Two moves of 20 pixels upwards raise the ratio from its default of 4. The release is sent
    // separately, because dragBy leaves the button down.
    dragBy(*ratio, centre(*ratio), {-20, -20});
    mouse(*ratio, QEvent::MouseButtonRelease, centre(*ratio));
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back().id, kRatio);
    EXPECT_GT(comp().getParameter(kRatio), 4.0f);
    // The last report, the stored value and the knob must agree, so a value the plug-in adjusts on
    // storing has to come back to all three.
    EXPECT_EQ(host.changes.back().value, comp().getParameter(kRatio));
    EXPECT_EQ(ratio->value, comp().getParameter(kRatio));
}

TEST_F(CompEditorTest, CheckBoxClicksToggleTheSwitch)
{
    for (uint32_t id : {kSoft, kAutoMakeup, kLouderSide}) {
        auto* box = control<CheckBox>(editor, id);
        const float before = comp().getParameter(id);
        // Cleared for each box, so that exactly one report per click can be asked for.
        host.changes.clear();
        click(*box);
        // Worked out from the value before the click, so the test holds whichever way a switch
        // defaults.
        const float after = before >= 0.5f ? 0.0f : 1.0f;
        EXPECT_EQ(comp().getParameter(id), after) << id;
        ASSERT_EQ(host.changes.size(), 1u) << id;
        EXPECT_EQ(host.changes[0].id, id);
        EXPECT_EQ(host.changes[0].value, after);
    }
}

TEST_F(CompEditorTest, FaderGesturesReportStoredValues)
{
    // Double-click resets Dry to its default (-60) after a wheel moved it.
    auto* dry = control<VFader>(editor, kDry);
    // 120 is one notch of a wheel in Qt's units, and a positive value turns it up. Dry starts at
    // the bottom of its range, so any step shows.
    wheel(*dry, 120);
    EXPECT_GT(comp().getParameter(kDry), -60.0f);
    doubleClick(*dry, centre(*dry));
    EXPECT_EQ(comp().getParameter(kDry), -60.0f);
    EXPECT_EQ(host.changes.back().id, kDry);
    EXPECT_EQ(host.changes.back().value, -60.0f);

    // A press at the top of the threshold track asks for 0 dB.
    auto* threshold = control<ThresholdFader>(editor, kThreshold);
    mouse(*threshold, QEvent::MouseButtonPress, QPointF(threshold->width() / 2.0, 0));
    mouse(*threshold, QEvent::MouseButtonRelease, QPointF(threshold->width() / 2.0, 0));
    EXPECT_EQ(host.changes.back().id, kThreshold);
    // The report is compared with the stored value and not with 0 dB; the next check asks just
    // that the press raised the threshold above -20.
    EXPECT_EQ(host.changes.back().value, comp().getParameter(kThreshold));
    EXPECT_GT(comp().getParameter(kThreshold), -20.0f);
}

TEST_F(CompEditorTest, DetectorChoiceSendsTheChannel)
{
    auto* detector = control<Dropdown>(editor, kDetector);
    // Item 7 carries channel 6, since item 0 is the main input with -1. The plug-in's sidechain
    // source has to follow the parameter both ways.
    detector->onSelect(7);
    EXPECT_EQ(comp().getParameter(kDetector), 6.0f);
    EXPECT_EQ(comp().sidechainSourceChannel(), 6);
    EXPECT_EQ(host.changes.back().id, kDetector);
    EXPECT_EQ(host.changes.back().value, 6.0f);
    detector->onSelect(0);
    EXPECT_EQ(comp().getParameter(kDetector), -1.0f);
    EXPECT_EQ(comp().sidechainSourceChannel(), -1);
}

TEST(CompEditorInterval, OneFrameWithinTwelveToTwentyFour)
{
    // The interval is 1000 / hz, rounded and held within 12 to 24 ms: 144 Hz gives 6.9 and so 12,
    // 30 Hz gives 33.3 and so 24, and 75 Hz gives 13. Rates of 0 and 1 count as unknown and get
    // the 17 ms of 60 Hz; otherwise 1 Hz would end at 24.
    const std::pair<double, int> cases[] = {{144, 12}, {30, 24}, {0, 17}, {1, 17}, {60, 17}, {50, 20}, {75, 13}};
    for (const auto& [hz, ms] : cases)
        EXPECT_EQ(zdpui::meterIntervalMs(hz), ms) << hz;
}

TEST_F(CompEditorTest, TimerRunsPreciseAtTheScreenInterval)
{
    auto* timer = editor->findChild<QTimer*>();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    // A coarse Qt timer may drift by up to 5 percent of its interval, while the meters fall by a
    // fixed amount per tick.
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    EXPECT_GE(timer->interval(), 12);
    EXPECT_LE(timer->interval(), 24);
    // The fall per tick is worked out from meterInterval(), so the timer must run at that same
    // interval or the bars fall at the wrong speed.
    EXPECT_EQ(timer->interval(), editor->meterInterval());
}

TEST_F(CompEditorTest, CreateAnswersTheOpenEditorUntilClosed)
{
    EXPECT_EQ(plugin->createEditor(parent.get()), editor.data());
    plugin->editorClosed();
    // A QPointer turns null when its widget is deleted, which lets the test see which editors
    // outlive the plug-in.
    QPointer<QWidget> second = plugin->createEditor(parent.get());
    EXPECT_NE(second, editor.data());
    EXPECT_TRUE(editor) << "the host's widget owns a closed editor";
    // Destroying the plug-in deletes the editor it still holds, the second one. The first was let
    // go by editorClosed and lives on under the host widget.
    plugin.reset();
    EXPECT_FALSE(second) << "destroy deletes the open editor";
    EXPECT_TRUE(editor);
}

TEST_F(CompEditorTest, DeletedEditorIsForgottenAndRebuilt)
{
    // Deleted without editorClosed, so the plug-in has to notice by itself; otherwise createEditor
    // would answer a dangling pointer.
    delete editor.data();
    QPointer<QWidget> second = plugin->createEditor(parent.get());
    ASSERT_TRUE(second);
    plugin.reset();
    EXPECT_FALSE(second);
}

TEST_F(CompEditorTest, DetachedEditorDoesNothing)
{
    // Holds the widget through the detaching, to show that editorClosed does not delete it.
    QPointer<QWidget> kept = editor.data();
    plugin->editorClosed(); // detaches, the parent keeps it
    ASSERT_TRUE(kept);
    auto* timer = editor->findChild<QTimer*>();
    EXPECT_FALSE(timer->isActive());
    // From here the detached editor is worked by gestures and by direct calls; each has to cope
    // with no plug-in behind it.
    host.changes.clear();
    auto* ratio = control<Knob>(editor, kRatio);
    dragBy(*ratio, centre(*ratio), {-30});
    click(*control<CheckBox>(editor, kSoft));
    click(*named<Button>(editor, "on"));
    click(*named<Button>(editor, "ab"));
    editor->applyPreset(1);
    editor->onTick();
    editor->refreshFromPlugin();
    EXPECT_TRUE(host.changes.empty());
    // Still the default, although the knob was dragged and a preset applied; the switch likewise
    // stays on after its button was clicked.
    EXPECT_EQ(comp().getParameter(kRatio), 4.0f);
    EXPECT_TRUE(comp().switchedOn());
}

} // namespace
} // namespace zdc::test
