// The gate's editor built by the plug-in's createEditor under the offscreen
// platform: its layout tree and tags, user gestures on its real controls
// reaching the plug-in and the host, refresh after a load, presets, A/B, the
// on switch across editors, the meter timer and what a detached editor does.
#include "App.h"
#include "FlatButton.h"
#include "FlatCheckBox.h"
#include "FlatDropdown.h"
#include "FlatRegion.h"
#include "FlatVFader.h"
#include "GateBundleFixture.h"
#include "GatePresets.h"
#include "Gestures.h"
#include "Knob.h"
#include "Material.h"
#include "OndrelGateEditor.h"
#include "OndrelGatePlugin.h"
#include "OutMeter.h"
#include "PaintedText.h"
#include "ParamBinding.h"
#include "TaggedControls.h"
#include "ThresholdFader.h"
#include "ValueFormat.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace zdg::test {
namespace {

using zdpui::flat::Button;
using zdpui::flat::CheckBox;
using zdpui::flat::Dropdown;

// Opens the drop-down with a press and chooses entry `index` in its menu, as
// a user would (the press blocks in the menu's loop until it closes).
void choose(Dropdown& d, int index)
{
    // Queued before the press, since the press does not return until the menu closes; the zero
    // timer then fires inside the menu's own event loop. The assertion in the lambda leaves only
    // the lambda, so without a popup the test is marked failed but choose carries on.
    QTimer::singleShot(0, [index] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        // Return triggers whichever action is active, so the entry is made active first. The index
        // counts menu actions and matches the drop-down's item index only while each item has one
        // action.
        menu->setActiveAction(menu->actions().at(index));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
    mouse(d, QEvent::MouseButtonPress, QPointF(10, 10));
}

// Fixture with a shown editor on a live plug-in and a recording host. Members are destroyed in
// reverse order, so the plug-in goes before the parent widget and the host it points to; keep that
// declaration order. The editor is held by a QPointer because both the plug-in and the parent can
// delete it, and the pointer then reads null instead of dangling.
class GateEditor : public ::testing::Test {
protected:
    GateEditor()
    {
        // Qt needs its application object before the first QWidget is constructed, which is why
        // the parent is made in the body and not as a plain member.
        ondrel::testhost::App::ensure();
        parent = std::make_unique<QWidget>();
        plugin.reset(new OndrelGatePlugin(&host));
        editor = open();
        // Laid out and shown, so gestures land where a user's would.
        parent->show();
    }

    // The cast is unchecked; it holds because the fixture only ever puts an OndrelGatePlugin into
    // plugin.
    OndrelGatePlugin& gate() { return static_cast<OndrelGatePlugin&>(*plugin); }
    // Gives null when createEditor answers nothing or another type, so tests assert on the result
    // before using it. While an editor is open this returns the same one again.
    OndrelGateEditor* open() { return dynamic_cast<OndrelGateEditor*>(plugin->createEditor(parent.get())); }

    // The one control tagged with parameter `id`.
    template <typename T> T* control(uint32_t id) const { return ondrel::testfix::soleControl<T>(editor, id); }
    template <typename T> T* named(const char* name) const { return ondrel::testfix::named<T>(editor, name); }

    ondrel::testhost::TestHost host;
    std::unique_ptr<QWidget> parent;
    ondrel::testhost::PluginPtr plugin;
    QPointer<OndrelGateEditor> editor;
};

// Relies on the table being in id order, with row n describing parameter n; there is no range
// check.
const ondrel::zdp::ZdpParamInfo& rowOf(uint32_t id)
{
    return paramTable()[id];
}

// The nine knobs here, the six switches below and the four ids named outright in the tests
// (threshold, wet, dry, detector) add up to the 19 parameters scramble walks. A new knob or switch
// must join its list, or the kind and load checks pass it by.
constexpr uint32_t kKnobIds[] = {kRange, kAttack, kHold, kRelease, kHysteresis, kPreOpen, kLowpass, kHighpass, kOutput};
constexpr uint32_t kSwitchIds[] = {kSoft, kAuto, kDuck, kRmsDetect, kPreviewFilter, kStereoLink};

TEST_F(GateEditor, EveryParameterHasOneTaggedControlOfItsKind)
{
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->objectName(), "GateRoot");
    EXPECT_EQ(editor->parentWidget(), parent.get());
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id) {
        // Asking for a plain QWidget finds the control by its tag alone, whatever its kind; the
        // kinds are checked afterwards.
        QWidget* w = control<QWidget>(id);
        ASSERT_TRUE(w) << "id " << id;
        EXPECT_EQ(w->property("zdpParamName").toString(), zdpui::paramName(rowOf(id)));
    }
    EXPECT_TRUE(control<zdpui::ThresholdFader>(kThreshold));
    for (uint32_t id : kKnobIds)
        EXPECT_TRUE(control<zdpui::Knob>(id)) << id;
    for (uint32_t id : kSwitchIds)
        EXPECT_TRUE(control<CheckBox>(id)) << id;
    EXPECT_TRUE(control<zdpui::flat::VFader>(kWet));
    EXPECT_TRUE(control<zdpui::flat::VFader>(kDry));
    EXPECT_TRUE(control<Dropdown>(kDetector));
    EXPECT_EQ(control<CheckBox>(kPreviewFilter)->text, "Preview filter");
    EXPECT_EQ(control<zdpui::flat::VFader>(kWet)->caption, "Wet");
    EXPECT_EQ(control<zdpui::Knob>(kOutput)->toolTip(), "Output trim");
}

// Light palettes (Qt's default among them) make BrightText white; the
// captions drawn in it must still stand apart from the window.
TEST_F(GateEditor, CaptionsStayLegibleOnTheHostPalette)
{
    const QPalette palette = editor->palette();
    // The distance is taken as an absolute value, so the check holds for light text on a dark
    // window as well as the reverse.
    const double window = zdpui::luma(palette.color(QPalette::Window));
    EXPECT_GT(std::abs(zdpui::luma(palette.color(QPalette::BrightText)) - window), 60.0);
}

TEST_F(GateEditor, HeaderAndSelectorsHoldTheirEntries)
{
    auto* presets = named<Dropdown>("presetSelector");
    ASSERT_TRUE(presets);
    QStringList names;
    for (const Dropdown::Item& item : presets->items)
        names << item.text;
    EXPECT_EQ(names, QStringList({"Default", "Vocal Cleanup", "Snare Gate", "Kick Gate", "Noise Floor", "Tight Gate",
                                  "Ducker"}));
    // A fresh plug-in holds the defaults, so the first row is the one selected.
    EXPECT_EQ(presets->current, 0);

    auto* detector = control<Dropdown>(kDetector);
    // One entry for the main input plus 128 channels. Each entry's data is its index minus one:
    // entry 0 carries -1, entry 1 carries channel 0 and entry 128 carries channel 127, so the
    // label counts from 1 while the stored value counts from 0.
    ASSERT_EQ(detector->items.size(), 129);
    EXPECT_EQ(detector->items[0].text, "Main input L+R");
    EXPECT_EQ(detector->items[0].data.toInt(), -1);
    EXPECT_EQ(detector->items[1].text, "Channel 1");
    EXPECT_EQ(detector->items[1].data.toInt(), 0);
    EXPECT_EQ(detector->items[128].text, "Channel 128");
    EXPECT_EQ(detector->items[128].data.toInt(), 127);

    auto* ab = named<Button>("abButton");
    auto* on = named<Button>("onSwitch");
    ASSERT_TRUE(ab && on && named<Button>("copyButton"));
    EXPECT_TRUE(ab->checkable && !ab->checked);
    EXPECT_TRUE(on->checkable && on->checked);
    EXPECT_EQ(on->icon, 2);
    EXPECT_EQ(named<Button>("copyButton")->toolTip(), "Copy A to B");
}

// The detector's box is wide enough for its first entry, as the compressor's
// is, whatever the host's font.
TEST(GateEditorText, DetectorShowsMainInputWholeInEveryHostFont)
{
    ondrel::testhost::App::ensure();
    for (const int px : {10, 16}) {
        // Set up before any widget of this pass is made, so that the editor is built and measured
        // under this font. That is also why the test does not use the GateEditor fixture, whose
        // editor exists before the body runs.
        const ondrel::testfix::HostFontScope font({false, px});
        ondrel::testhost::TestHost host;
        QWidget parent;
        ondrel::testhost::PluginPtr plugin(new OndrelGatePlugin(&host));
        QWidget* editor = plugin->createEditor(&parent);
        ASSERT_TRUE(editor);
        // The minimum size is the tightest case: if the entry fits here, it fits in a larger
        // editor too.
        parent.resize(ondrel::testfix::minimumOf(editor));
        editor->resize(parent.size());
        parent.show();
        ondrel::testfix::settle();
        auto* detector = ondrel::testfix::soleControl<Dropdown>(editor, kDetector);
        ASSERT_TRUE(detector);
        QStringList texts;
        // Looks at the text as painted, not as stored, so a shortened label is caught. Joining the
        // runs makes an extra or split run fail the comparison as well.
        for (const ondrel::testfix::PaintedText& run : ondrel::testfix::paintedText(editor))
            if (run.widget == detector)
                texts << run.text;
        EXPECT_EQ(texts.join(QStringLiteral(" | ")).toStdString(), "Main input L+R") << px << " px";
        parent.hide();
    }
}

// At the 0.85 scale the columns are 541 and 168 pixels wide, 709 together.
TEST_F(GateEditor, ColumnsHaveTheirScaledWidths)
{
    std::vector<int> columnWidths;
    // The widths are compared in the order findChildren visits the regions, so swapped columns
    // fail even if both widths are right.
    for (QWidget* w : editor->findChildren<QWidget*>())
        if (auto* region = dynamic_cast<zdpui::FlatRegion*>(w); region && region->tone == 1)
            columnWidths.push_back(region->minimumWidth());
    EXPECT_EQ(columnWidths, std::vector<int>({541, 168}));
    EXPECT_EQ(editor->sizeHint().width(), 709);
    EXPECT_GE(editor->sizeHint().height(), 448);
    EXPECT_EQ(editor->size(), editor->sizeHint());
}

// The interval is the refresh period in whole milliseconds, held to 12..24: 75 Hz gives 13.3, so
// 13; 144 Hz gives 6.9, raised to 12; 30 Hz gives 33.3, lowered to 24. Rates of 0 and 1 Hz are not
// clamped this way, as 1 Hz would end at 24, but get the 17 ms of a 60 Hz screen.
TEST(GateEditorTiming, MeterIntervalFollowsTheScreenWithinTwelveToTwentyFourMs)
{
    const std::pair<double, int> cases[] = {{144.0, 12}, {30.0, 24}, {0.0, 17}, {1.0, 17}, {60.0, 17}, {75.0, 13}};
    for (const auto& [rate, ms] : cases)
        EXPECT_EQ(meterIntervalMs(rate), ms) << rate << " Hz";
}

TEST_F(GateEditor, MetersFallTwentyFourDecibelsPerSecond)
{
    // 24 dB per second is 0.024 dB per millisecond, so a 17 ms interval drops the meters 0.408 dB
    // a tick. Both meters have to follow the interval, or their speed would depend on the screen.
    const float fall = float(editor->meterInterval() * 0.024);
    EXPECT_FLOAT_EQ(control<zdpui::ThresholdFader>(kThreshold)->fallPerTick, fall);
    EXPECT_FLOAT_EQ(named<zdpui::OutMeter>("outMeter")->fall, fall);
}

TEST_F(GateEditor, ValueTextsOfKnobsAndFaders)
{
    struct Case {
        uint32_t id;
        float value;
        const char* text;
    };
    // Pairs around the special texts: -80 exactly reads "Shut", while -79.96 rounds to "-80.0 dB",
    // so the word depends on the value and not on its rounded text. The bottom of a mix fader
    // reads "-inf", and an attack of 0.01 ms shows as "0.0 ms" because one decimal is all there
    // is.
    const Case cases[] = {
        {kRange, -80.0f, "Shut"},      {kRange, -79.96f, "-80.0 dB"},  {kRange, -12.0f, "-12.0 dB"},
        {kWet, -60.0f, "-inf"},        {kDry, 12.0f, "12.0"},          {kWet, -6.26f, "-6.3"},
        {kAttack, 0.01f, "0.0 ms"},    {kHold, 1000.0f, "1000.0 ms"},  {kRelease, 250.0f, "250.0 ms"},
        {kPreOpen, 2.5f, "2.5 ms"},    {kHysteresis, 3.0f, "3.00 dB"}, {kLowpass, 6000.0f, "6.00 kHz"},
        {kHighpass, 180.0f, "180 Hz"},
    };
    for (const Case& c : cases) {
        QString shown;
        // A null knob means the id belongs to a fader. Knobs without a text function of their own
        // fall back to the general format of their row.
        if (auto* knob = control<zdpui::Knob>(c.id))
            shown = knob->textFn ? knob->textFn(c.value) : zdpui::formatValue(knob->info, c.value);
        else
            shown = control<zdpui::flat::VFader>(c.id)->textFn(c.value);
        EXPECT_EQ(shown, c.text) << "id " << c.id;
    }
    EXPECT_TRUE(control<zdpui::Knob>(kAttack)->logarithmic);
    EXPECT_FALSE(control<zdpui::Knob>(kHold)->logarithmic);
    EXPECT_TRUE(control<zdpui::Knob>(kLowpass)->logarithmic);
}

TEST_F(GateEditor, GesturesReachThePluginAndTheHostWithStoredValues)
{
    auto* attack = control<zdpui::Knob>(kAttack);
    // Widget y grows downwards, so a move of -30 is an upward drag, which must raise the value.
    // The release lands on the point where the drag ended, so it adds no further movement.
    dragBy(*attack, QPointF(attack->width() / 2.0, attack->height() / 2.0), {-30});
    mouse(*attack, QEvent::MouseButtonRelease, QPointF(attack->width() / 2.0, attack->height() / 2.0 - 30));
    // Fatal on purpose: calling back() on an empty list below would be undefined.
    ASSERT_FALSE(host.changes.empty());
    EXPECT_GT(plugin->getParameter(kAttack), rowOf(kAttack).defaultValue);
    EXPECT_EQ(host.changes.back().id, kAttack);
    // Host, plug-in and knob must agree exactly: what is reported is the value the plug-in stored,
    // not the raw position of the gesture.
    EXPECT_EQ(host.changes.back().value, plugin->getParameter(kAttack));
    EXPECT_EQ(host.changes.back().value, attack->value);

    auto* threshold = control<zdpui::ThresholdFader>(kThreshold);
    // One pixel below the top edge, so the fader jumps close to its maximum and certainly above
    // its default.
    mouse(*threshold, QEvent::MouseButtonPress, QPointF(threshold->width() / 2.0, 1));
    mouse(*threshold, QEvent::MouseButtonRelease, QPointF(threshold->width() / 2.0, 1));
    EXPECT_EQ(host.changes.back().id, kThreshold);
    EXPECT_EQ(host.changes.back().value, plugin->getParameter(kThreshold));
    EXPECT_GT(plugin->getParameter(kThreshold), rowOf(kThreshold).defaultValue);

    click(*control<CheckBox>(kSoft)); // on by default
    EXPECT_EQ(plugin->getParameter(kSoft), 0.0f);
    EXPECT_EQ(host.changes.back().id, kSoft);
    EXPECT_EQ(host.changes.back().value, 0.0f);
    click(*control<CheckBox>(kStereoLink));
    EXPECT_EQ(plugin->getParameter(kStereoLink), 0.0f);

    auto* dry = control<zdpui::flat::VFader>(kDry);
    // Puts the fader away from its default, in the plug-in and on screen, so the double click has
    // something to reset.
    plugin->setParameter(kDry, 6.0f);
    editor->refreshFromPlugin();
    doubleClick(*dry, QPointF(dry->width() / 2.0, dry->height() / 2.0));
    EXPECT_EQ(plugin->getParameter(kDry), rowOf(kDry).defaultValue);
    EXPECT_EQ(host.changes.back().id, kDry);
    EXPECT_EQ(host.changes.back().value, rowOf(kDry).defaultValue);
}

TEST_F(GateEditor, DetectorEntriesChooseTheHostChannel)
{
    auto* detector = control<Dropdown>(kDetector);
    choose(*detector, 1); // "Channel 1"
    EXPECT_EQ(plugin->getParameter(kDetector), 0.0f);
    // The routing answer has to move with the parameter: entry 1 stores 0 and keys from channel 0,
    // entry 128 keys from channel 127, and entry 0 stores -1, meaning no sidechain channel.
    EXPECT_EQ(plugin->sidechainSourceChannel(), 0);
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back().id, kDetector);
    EXPECT_EQ(host.changes.back().value, 0.0f);
    choose(*detector, 128);
    EXPECT_EQ(plugin->sidechainSourceChannel(), 127);
    choose(*detector, 0);
    EXPECT_EQ(plugin->getParameter(kDetector), -1.0f);
    EXPECT_EQ(plugin->sidechainSourceChannel(), -1);
}

TEST_F(GateEditor, LoadMovesEveryControlAndReportsNothing)
{
    // The source plug-in has no host, so nothing done to it can show up in host.changes, which
    // must stay empty through the load.
    ondrel::testhost::PluginPtr other(new OndrelGatePlugin(nullptr));
    scramble(*other, 3);
    const Bytes blob = saved(*other);
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_TRUE(host.changes.empty());
    EXPECT_FLOAT_EQ(control<zdpui::ThresholdFader>(kThreshold)->value, other->getParameter(kThreshold));
    for (uint32_t id : kKnobIds)
        EXPECT_FLOAT_EQ(control<zdpui::Knob>(id)->value, other->getParameter(id)) << id;
    for (uint32_t id : {uint32_t(kWet), uint32_t(kDry)})
        EXPECT_FLOAT_EQ(control<zdpui::flat::VFader>(id)->value, other->getParameter(id)) << id;
    for (uint32_t id : kSwitchIds)
        EXPECT_EQ(control<CheckBox>(id)->checked, other->getParameter(id) >= 0.5f) << id;
    // Compared through the entry's data, because the index is one higher than the parameter value.
    auto* detector = control<Dropdown>(kDetector);
    EXPECT_EQ(detector->items[detector->current].data.toInt(), int(other->getParameter(kDetector)));
    // Checked after the controls: one that answered its refresh with a change could have written
    // its own rounded value back.
    EXPECT_EQ(values(*plugin), values(*other)) << "refreshing sends nothing back";
}

TEST_F(GateEditor, LoadedDetectorValueSelectsItsEntry)
{
    // The stored value is a zero-based channel, so 5 selects "Channel 6". The fractional -0.5
    // settles on channel 0 and not on the main input at -1.
    const std::pair<float, const char*> cases[] = {
        {5.0f, "Channel 6"}, {-0.5f, "Channel 1"}, {-1.0f, "Main input L+R"}, {127.0f, "Channel 128"}};
    ondrel::testhost::PluginPtr other(new OndrelGatePlugin(nullptr));
    auto* detector = control<Dropdown>(kDetector);
    for (const auto& [value, text] : cases) {
        other->setParameter(kDetector, value);
        const Bytes blob = saved(*other);
        ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
        EXPECT_EQ(detector->items[detector->current].text, text) << value;
    }
    EXPECT_TRUE(host.changes.empty());
}

TEST_F(GateEditor, PresetsApplyOverDefaultsReportEveryValueAndKeepTheDetector)
{
    auto* presets = named<Dropdown>("presetSelector");
    plugin->setParameter(kDetector, 4.0f);
    // Runs downwards so that row 1 is the last one applied, which the out-of-range check at the
    // end counts on. The first choice also differs from row 0, the one selected at the start.
    for (int row = kPresetCount - 1; row >= 1; --row) {
        // Moves the values off their defaults, so a parameter the preset fails to reset shows up.
        // The detector is scrambled too and has to be set to 4 again afterwards.
        scramble(*plugin, row);
        plugin->setParameter(kDetector, 4.0f);
        // Drops earlier reports, so the list below holds only what the preset sent.
        host.changes.clear();
        choose(*presets, row);
        EXPECT_EQ(presets->current, row);
        // Built in the order a preset applies: defaults first, the kept detector next, then the
        // preset's own pairs on top. A pair therefore wins over the default of the same id.
        std::map<uint32_t, float> expected;
        for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
            expected[id] = rowOf(id).defaultValue;
        expected[kDetector] = 4.0f;
        for (int i = 0; i < kPresets[row].pairCount; ++i)
            expected[kPresets[row].pairs[i].id] = kPresets[row].pairs[i].value;
        for (const auto& [id, value] : expected)
            EXPECT_FLOAT_EQ(plugin->getParameter(id), value) << kPresets[row].name << " id " << id;
        // A lower bound, since a parameter may be reported once for its default and again for its
        // pair. The one subtracted is the detector, which must not be reported at all.
        EXPECT_GE(host.changes.size(), size_t(kParamCount - 1)) << "every default and pair is reported";
        for (const auto& change : host.changes)
            EXPECT_NE(change.id, kDetector);
        EXPECT_FLOAT_EQ(control<zdpui::Knob>(kRange)->value, expected[kRange]);
        EXPECT_EQ(control<CheckBox>(kDuck)->checked, expected[kDuck] >= 0.5f);
    }
    // The first row past the end and the one before the start; both must leave row 1 selected.
    editor->applyPreset(kPresetCount);
    editor->applyPreset(-1);
    EXPECT_EQ(presets->current, 1) << "a row outside the list changes nothing";
}

TEST_F(GateEditor, ABToggledTwiceReturnsEveryValueAndCopyMakesBothSidesEqual)
{
    const std::vector<float> a = values(*plugin);
    auto* ab = named<Button>("abButton");
    click(*ab); // B shown, equal to A at first
    EXPECT_TRUE(editor->showsB());
    EXPECT_EQ(values(*plugin), a);

    // Calls the fader's callback directly to get exactly -12 dB, which a mouse position could only
    // approximate.
    control<zdpui::ThresholdFader>(kThreshold)->onChange(-12.0f);
    choose(*control<Dropdown>(kDetector), 3);
    const std::vector<float> b = values(*plugin);
    // If the two sides were equal, the switches below would pass without proving anything.
    ASSERT_NE(b, a);
    click(*ab); // A again: the old threshold and detector are back
    EXPECT_FALSE(editor->showsB());
    EXPECT_EQ(values(*plugin), a);
    EXPECT_FLOAT_EQ(control<zdpui::ThresholdFader>(kThreshold)->value, a[kThreshold]);
    click(*ab);
    EXPECT_EQ(values(*plugin), b);
    // Entry 3 of the detector list is channel 2, so the routing comes back with the B side along
    // with the values.
    EXPECT_EQ(plugin->sidechainSourceChannel(), 2);

    click(*named<Button>("copyButton")); // B copied into the hidden A side
    // This shows A again. Seeing B's values there proves the copy went from the shown side to the
    // hidden one.
    click(*ab);
    EXPECT_EQ(values(*plugin), b);
}

TEST_F(GateEditor, OnSwitchNeutralisesRestoresAndOutlivesTheEditor)
{
    scramble(*plugin, 5);
    // The plug-in was changed behind the editor's back, so the controls are brought into line
    // before the snapshot and the click.
    editor->refreshFromPlugin();
    const std::vector<float> before = values(*plugin);
    click(*named<Button>("onSwitch"));
    EXPECT_FALSE(gate().switchedOn());
    // Off is made of ordinary parameter values: Range and Output go to 0 dB, so the gate neither
    // attenuates nor trims. Both changes are reported, hence at least two entries in host.changes.
    EXPECT_EQ(plugin->getParameter(kRange), 0.0f);
    EXPECT_EQ(plugin->getParameter(kOutput), 0.0f);
    EXPECT_EQ(plugin->getParameter(kWet), before[kWet]) << "the mix stays as it is";
    EXPECT_FLOAT_EQ(control<zdpui::Knob>(kRange)->value, 0.0f);
    ASSERT_GE(host.changes.size(), 2u);

    control<zdpui::Knob>(kRange)->onChange(kRange, -30.0f); // edits made while off are undone
    click(*control<CheckBox>(kDuck));

    // Closing the editor while off keeps the state in the plug-in; a new
    // editor shows it and turns the gate back on with every value restored.
    plugin->editorClosed();
    // Deleting the editor also clears the QPointer, so the next open() has to build a new one; its
    // switch can only learn the off state from the plug-in.
    delete editor.data();
    editor = open();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(named<Button>("onSwitch")->checked);
    click(*named<Button>("onSwitch"));
    EXPECT_TRUE(gate().switchedOn());
    // Exact equality with the values from before the switch, so the Range of -30 and the Duck
    // click made while off must both be gone.
    EXPECT_EQ(values(*plugin), before);
    EXPECT_FLOAT_EQ(control<zdpui::Knob>(kRange)->value, before[kRange]);
}

TEST_F(GateEditor, LoadOrPresetEndsAPendingOffState)
{
    // Saved while the gate is still on, so the blob carries the normal values and not the neutral
    // ones.
    const Bytes blob = saved(*plugin);
    auto* on = named<Button>("onSwitch");
    click(*on);
    ASSERT_FALSE(on->checked);
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_TRUE(on->checked);
    EXPECT_TRUE(gate().switchedOn());

    click(*on);
    // Entry 2 is "Snare Gate". If the pending snapshot survived the preset, turning on would bring
    // back the old Range instead of -40 dB.
    choose(*named<Dropdown>("presetSelector"), 2);
    EXPECT_TRUE(on->checked);
    EXPECT_FLOAT_EQ(plugin->getParameter(kRange), -40.0f) << "the preset's Range, not the old snapshot's";
}

class GateEditorMeters : public GateEditor {
protected:
    // Feeds the same sine block to both inputs, without a sidechain. 1 kHz at 48 kHz has 48
    // samples a cycle, so a block of 480 holds ten whole cycles: every block starts at phase zero
    // and repeats join without a click. Sample 12 falls right on the crest, so the peak meters can
    // read the true amplitude. A block lasts 10 ms, making 20 blocks 200 ms. Changing kBlock to
    // something other than a multiple of 48 breaks the joins.
    void run(float amplitude, int blocks)
    {
        std::vector<float> in(kBlock), outL(kBlock), outR(kBlock);
        for (int b = 0; b < blocks; ++b) {
            for (int n = 0; n < kBlock; ++n)
                in[size_t(n)] = float(amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * n / 48000.0));
            const float* ins[] = {in.data(), in.data()};
            float* outs[] = {outL.data(), outR.data()};
            plugin->process(ins, outs, kBlock);
        }
    }
    static constexpr int kBlock = 480;
};

TEST_F(GateEditorMeters, TickCopiesTheEngineMetersAndLetsThemFall)
{
    plugin->prepare(48000.0, kBlock);
    auto* fader = control<zdpui::ThresholdFader>(kThreshold);
    auto* meter = named<zdpui::OutMeter>("outMeter");
    run(0.5f, 20); // open, well above the -40 dB threshold
    editor->onTick();
    // No block runs after the tick, so the engine still holds the readings the editor has just
    // copied.
    const GateMeters loud = gate().dsp().meters();
    EXPECT_FLOAT_EQ(fader->level, loud.detectorDb);
    EXPECT_NEAR(meter->levelL, 20.0 * std::log10(0.5), 0.05) << "a half-scale sine peaks at -6 dB";
    EXPECT_NEAR(meter->levelR, 20.0 * std::log10(0.5), 0.05);
    editor->onTick();
    EXPECT_FLOAT_EQ(fader->level, loud.detectorDb) << "a steady level stays";

    run(0.0f, 40); // silence: the gate closes to Range
    const GateMeters quiet = gate().dsp().meters();
    // Makes sure the gate has really closed; with no reduction the bar checks below would say
    // nothing.
    ASSERT_GT(quiet.gainReductionDb, 1.0f);
    editor->onTick();
    // The level does not drop to the silent reading at once but falls one step from the last shown
    // value. The reduction bar goes the other way round: it rises to the engine's value in a
    // single tick and only its fall is stepped.
    EXPECT_FLOAT_EQ(fader->level, loud.detectorDb - fader->fallPerTick);
    EXPECT_FLOAT_EQ(fader->gainReduction, quiet.gainReductionDb);
    editor->onTick();
    EXPECT_FLOAT_EQ(fader->gainReduction, quiet.gainReductionDb) << "a steady reduction stays";

    run(0.5f, 20); // open again: the reduction bar falls one step a tick
    const float shown = fader->gainReduction;
    editor->onTick();
    // The larger of the two is shown, so the last step stops at the engine's reading instead of
    // passing below it. With a step of 0.408 dB, a bar at 30 dB would next read 29.592 dB.
    EXPECT_FLOAT_EQ(fader->gainReduction, std::max(shown - fader->fallPerTick, gate().dsp().meters().gainReductionDb));
}

TEST_F(GateEditor, TimerRunsAtTheIntervalAndStopsWhenDetached)
{
    // Takes the first timer found below the editor, so another QTimer added there could be picked
    // up in its place.
    auto* timer = editor->findChild<QTimer*>();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), editor->meterInterval());
    // Qt's default coarse timers may be off by about five percent, and the fall per tick assumes
    // the interval is kept.
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);

    // Detaches the editor while the widget itself stays alive. From here on its tick, clicks and
    // presets must touch neither the plug-in nor the host, because the host may have let go of the
    // plug-in's editor before the widget is deleted.
    plugin->editorClosed();
    EXPECT_FALSE(timer->isActive());
    const std::vector<float> before = values(*plugin);
    auto* fader = control<zdpui::ThresholdFader>(kThreshold);
    const float level = fader->level;
    editor->onTick();
    click(*control<CheckBox>(kSoft));
    click(*named<Button>("onSwitch"));
    click(*named<Button>("abButton"));
    editor->applyPreset(3);
    EXPECT_EQ(fader->level, level);
    EXPECT_EQ(values(*plugin), before);
    EXPECT_TRUE(host.changes.empty());
}

TEST_F(GateEditor, DestroyDeletesTheEditorAndAParentDeletingItUnregistersIt)
{
    EXPECT_EQ(open(), editor.data()) << "one editor at a time";
    // Deleting the parent deletes the editor as its child. The plug-in has to notice, or the
    // open() below would be answered with a pointer to a dead widget.
    parent.reset();
    EXPECT_FALSE(editor);
    parent = std::make_unique<QWidget>();
    editor = open();
    ASSERT_TRUE(editor);
    // The parent is still alive here, so the editor's disappearance can only come from the plug-in
    // being destroyed.
    plugin.reset();
    EXPECT_FALSE(editor);
}

} // namespace
} // namespace zdg::test
