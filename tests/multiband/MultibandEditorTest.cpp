// The multiband editor built by the plug-in's createEditor under the offscreen
// platform: its layout tree and tags, user gestures on its real controls
// reaching the plug-in and the host, the latency readout, refresh after a
// load, presets and "Custom", the meter timer and the editor's life.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "Button.h"
#include "Dropdown.h"
#include "FramePacing.h"
#include "Knob.h"
#include "Logo.h"
#include "MenuDriver.h"
#include "Meter.h"
#include "MultibandEditorFixture.h"
#include "MultibandPresets.h"
#include "ParamBinding.h"
#include "Readout.h"
#include "SectionPanel.h"
#include "SegmentedControl.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace zdmb::test {
namespace {

using zdpui::Knob;

// Indexed by band: low, mid, high. The mid band's colour has the same value as the global accent
// below, so a colour check alone can't tell a mid-band knob from a global one; it does tell low
// and high knobs from both. The tests compare through rgb(), which leaves alpha out.
const QColor kBandColours[3] = {QColor(0x4E, 0x3A, 0x9E), QColor(0x7B, 0x5C, 0xD6), QColor(0xB4, 0x9B, 0xF0)};
const QColor kAccentColour(0x7B, 0x5C, 0xD6);

// Every knob: its id, caption (and host name), role, colour and the two
// mapping flags.
struct KnobCase {
    // The parameter id, which is also the index of the parameter's row in paramTable() and the
    // value of the control's tag.
    uint32_t id;
    const char* caption;
    Knob::Role role;
    int band; // -1: global, in the accent
    // True for attack, release and the two crossovers; the bipolar flag below it is true for
    // make-up and output, the knobs whose value can lie on either side of zero.
    bool logarithmic;
    bool bipolar;
};

// Builds the expected knobs from the id layout: band b owns ids 8b to 8b+7, with the first six as
// knobs and the last two as the bypass and solo switches, so the mid band's knobs are 8 to 13. Id
// 26 is skipped among the globals because the detector is a segmented control. That gives 3 x 6 +
// 5 = 23 knobs.
std::vector<KnobCase> knobCases()
{
    std::vector<KnobCase> cases;
    for (int b = 0; b < 3; ++b) {
        const uint32_t base = 8 * uint32_t(b);
        cases.push_back({base + 0, "Threshold", Knob::Large, b, false, false});
        cases.push_back({base + 1, "Ratio", Knob::Small, b, false, false});
        cases.push_back({base + 2, "Attack", Knob::Small, b, true, false});
        cases.push_back({base + 3, "Release", Knob::Small, b, true, false});
        cases.push_back({base + 4, "Makeup", Knob::Small, b, false, true});
        cases.push_back({base + 5, "Knee", Knob::Small, b, false, false});
    }
    cases.push_back({24, "Cross Low", Knob::Small, -1, true, false});
    cases.push_back({25, "Cross High", Knob::Small, -1, true, false});
    cases.push_back({27, "Lookahead", Knob::Small, -1, false, false});
    cases.push_back({28, "Mix", Knob::Small, -1, false, false});
    cases.push_back({29, "Output", Knob::Small, -1, false, true});
    return cases;
}

// The presets' values in id order for the rows the tests apply.
const float kDrumBusPunch[30] = {-26, 5,   8, 120, 3,  3,    0, 0, -24, 4,   5,    90, 2, 3,  0,
                                 0,   -22, 4, 1,   60, 2.5f, 3, 0, 0,   120, 4000, 0,  2, 45, 0};

// Looks up each expected knob by its tag and compares its look and mapping with the table, then
// checks the tags of the controls that are not knobs.
TEST_F(MultibandEditorTest, EveryKnobIsTaggedCaptionedAndColoured)
{
    EXPECT_EQ(editor->objectName(), "MultibandRoot");
    EXPECT_EQ(editor->parentWidget(), parent.get());
    EXPECT_EQ(editor->sizeHint(), QSize(960, 690));
    const auto cases = knobCases();
    // The lookups below would not notice a knob too many, so the total is compared first.
    EXPECT_EQ(allOf<Knob>(editor).size(), cases.size());
    for (const KnobCase& c : cases) {
        auto* knob = control<Knob>(editor, c.id);
        ASSERT_TRUE(knob) << "id " << c.id;
        EXPECT_EQ(knob->caption, c.caption) << c.id;
        EXPECT_EQ(knob->property("zdpParamName").toString(), c.caption) << c.id;
        EXPECT_EQ(knob->role, c.role) << c.id;
        EXPECT_EQ(knob->accent.rgb(), (c.band < 0 ? kAccentColour : kBandColours[c.band]).rgb()) << c.id;
        EXPECT_EQ(knob->logarithmic, c.logarithmic) << c.id;
        EXPECT_EQ(knob->bipolar, c.bipolar) << c.id;
    }
    // The bypass and solo switches and the detector carry their tags too.
    for (uint32_t id : {6u, 7u, 14u, 15u, 22u, 23u, 26u}) {
        const QWidget* w = controlOf(editor, id);
        ASSERT_TRUE(w) << id;
        // The table's name is read for at most 48 bytes, so the conversion stops there even when
        // no terminator comes earlier.
        EXPECT_EQ(w->property("zdpParamName").toString(),
                  QString::fromUtf8(paramTable()[id].name, qsizetype(strnlen(paramTable()[id].name, 48))))
            << id;
    }
}

// Checks the fixed parts of the layout. Later tests address presets by row number and panels'
// controls by object name, so a change to either shows up here first.
TEST_F(MultibandEditorTest, PanelsHeaderAndMetersAreBuilt)
{
    const auto panels = allOf<zdpui::SectionPanel>(editor);
    QStringList titles;
    for (auto* panel : panels)
        titles << panel->title;
    // The order counts as well as the titles: the loop below takes panel b as band b, and panel 3
    // is taken as the global one.
    EXPECT_EQ(titles, (QStringList{"Low", "Mid", "High", "Global"}));
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(panels[size_t(b)]->tag.rgb(), kBandColours[b].rgb());
        auto* meter = named<zdpui::Meter>(editor, QStringLiteral("reduction%1").arg(b));
        ASSERT_TRUE(meter);
        EXPECT_EQ(meter->channels, 1);
        // A reduction meter is one horizontal bar 12 pixels high, with both ends of its colour
        // range set to the band's colour, so it shows no change of hue as the reduction grows.
        EXPECT_EQ(meter->orientation, Qt::Horizontal);
        EXPECT_EQ(meter->height(), 12);
        EXPECT_EQ(meter->low.rgb(), kBandColours[b].rgb());
        EXPECT_EQ(meter->high.rgb(), kBandColours[b].rgb());
        for (const char* kind : {"bypass", "solo"}) {
            auto* button = named<zdpui::Button>(editor, QStringLiteral("%1%2").arg(kind).arg(b));
            ASSERT_TRUE(button) << kind << b;
            EXPECT_TRUE(button->checkable);
            EXPECT_EQ(button->accent.rgb(), kBandColours[b].rgb());
        }
    }
    // The global panel belongs to no band, so its tag colour stays an invalid QColor.
    EXPECT_FALSE(panels[3]->tag.isValid());

    auto* presets = named<zdpui::Dropdown>(editor, "presetSelector");
    // A wrong count stops the test here, before the loop below indexes the items.
    ASSERT_EQ(presets->items.size(), 10);
    const char* const names[] = {"Init",           "Flat",           "Bus Glue",         "Master Polish",
                                 "Vocal Control",  "Drum Bus Punch", "Tame Harsh Highs", "De-Boom",
                                 "Loudness Shell", "Over The Top"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(presets->items[i].text, names[i]);
        // An item carries its own row number as data, so row 5, "Drum Bus Punch", carries 5. The
        // row numbers passed to applyPreset follow the same order.
        EXPECT_EQ(presets->items[i].data.toInt(), i);
    }
    EXPECT_EQ(presets->width(), 170);
    auto* detector = named<zdpui::SegmentedControl>(editor, "detectorSelector");
    ASSERT_EQ(detector->items.size(), 2);
    EXPECT_EQ(detector->items[0].text, "Peak");
    EXPECT_EQ(detector->items[1].text, "RMS");

    ASSERT_EQ(allOf<zdpui::Logo>(editor).size(), 1u);
    auto* logo = allOf<zdpui::Logo>(editor).front();
    EXPECT_TRUE(logo->renderer) << "the lockup resource loads";
    EXPECT_TRUE(logo->clickable) << "the logo opens the credits";
    EXPECT_EQ(logo->tintMode, 2);
    EXPECT_EQ(named<zdpui::Readout>(editor, "latencyReadout")->caption, "Latency");
}

struct TextCase {
    uint32_t id;
    float value;
    const char* text;
};

// Calls the knobs' text functions directly with chosen values. Make-up has one decimal and an
// explicit sign, and -0.02 must read "+0.0 dB", since it rounds to zero and "-0.0" would look like
// a cut. For ratios, 9.94 gives "9.9 : 1" while 12 and 20 are shown without a decimal.
TEST_F(MultibandEditorTest, MakeupAndRatioTexts)
{
    const TextCase cases[] = {
        {4, 1.5f, "+1.5 dB"},    {12, -3.0f, "-3.0 dB"}, {20, 0.0f, "+0.0 dB"},
        {12, -0.02f, "+0.0 dB"}, {4, 24.0f, "+24.0 dB"}, {1, 2.5f, "2.5 : 1"},
        {9, 12.0f, "12 : 1"},    {17, 9.94f, "9.9 : 1"}, {1, 20.0f, "20 : 1"},
    };
    for (const TextCase& c : cases) {
        auto* knob = control<Knob>(editor, c.id);
        ASSERT_TRUE(knob->textFn);
        EXPECT_EQ(knob->textFn(c.value), c.text) << c.id << " " << c.value;
    }
    for (uint32_t id : {0u, 2u, 3u, 5u, 24u, 25u, 27u, 28u, 29u})
        EXPECT_FALSE(control<Knob>(editor, id)->textFn) << "kit formatting for " << id;
}

// Checks the state before any edit. The defaults count as the "Init" preset, row 0, and no
// lookahead gives a bare "0" with no millisecond part.
TEST_F(MultibandEditorTest, NewPluginShowsInitNoLatencyAndDefaults)
{
    auto* presets = named<zdpui::Dropdown>(editor, "presetSelector");
    EXPECT_EQ(presets->current, 0);
    EXPECT_EQ(named<zdpui::Readout>(editor, "latencyReadout")->text, "0");
    for (const KnobCase& c : knobCases())
        EXPECT_EQ(control<Knob>(editor, c.id)->value, paramTable()[c.id].defaultValue) << c.id;
    EXPECT_EQ(named<zdpui::SegmentedControl>(editor, "detectorSelector")->currentIndex, 0);
    for (int b = 0; b < 3; ++b)
        EXPECT_FALSE(named<zdpui::Button>(editor, QStringLiteral("solo%1").arg(b))->checked);
}

// Follows one real gesture through the whole chain: knob, plug-in, host report and band view. Id
// 12 is the mid band's make-up.
TEST_F(MultibandEditorTest, KnobDragReachesPluginHostAndView)
{
    auto* makeup = control<Knob>(editor, 12);
    dragBy(*makeup, centre(*makeup), {-10, -10});
    mouse(*makeup, QEvent::MouseButtonRelease, centre(*makeup));
    ASSERT_FALSE(host.changes.empty());
    // A drag may report several values on its way, so just the last one is compared with what the
    // plug-in stored.
    EXPECT_EQ(host.changes.back().id, 12u);
    const float stored = plugin->getParameter(12);
    // The mid make-up starts at its default of 1 dB, so a value above 1 proves that the upward
    // drag raised it.
    EXPECT_GT(stored, 1.0f);
    EXPECT_EQ(host.changes.back().value, stored);
    EXPECT_EQ(makeup->value, stored);
    EXPECT_EQ(view->bands[1].makeupDb, stored) << "the band view follows every edit";
}

// Latency: samples = ms x rate / 1000 rounded; the text gives both.
TEST_F(MultibandEditorTest, LatencyReadoutFollowsLookahead)
{
    struct Case {
        double rate;
        float ms;
        const char* text;
    };
    // The milliseconds are worked back from the rounded sample count, not copied from the knob. At
    // 44100 Hz, 3 ms is 132.3 samples, rounded to 132, and 132 / 44.1 = 2.993, hence "2.99 ms".
    // For 1 ms the count is 44, and 44 / 44.1 = 0.998 still prints as 1.00.
    const Case cases[] = {
        {48000, 5, "240 \u00b7 5.00 ms"}, {48000, 10, "480 \u00b7 10.00 ms"}, {44100, 1, "44 \u00b7 1.00 ms"},
        {44100, 3, "132 \u00b7 2.99 ms"}, {96000, 2, "192 \u00b7 2.00 ms"},   {48000, 0, "0"},
    };
    auto* lookahead = control<Knob>(editor, kLookahead);
    auto* readout = named<zdpui::Readout>(editor, "latencyReadout");
    for (const Case& c : cases) {
        // The rate must be set before the edit, because the edit is what brings the readout up to
        // date here.
        plugin->prepare(c.rate, 256);
        // Calling the knob's callback with an exact value avoids depending on how many pixels of
        // drag make a millisecond.
        lookahead->onChange(kLookahead, c.ms);
        EXPECT_EQ(readout->text, QString::fromUtf8(c.text)) << c.rate << " " << c.ms;
        EXPECT_EQ(host.changes.back().id, uint32_t(kLookahead));
    }
}

// Clicks each of the six switches twice, on and then off. The bypass sits at offset 6 and the solo
// at 7 in a band's eight ids, so the high band's solo is 8 x 2 + 7 = 23.
TEST_F(MultibandEditorTest, BypassAndSoloClicksToggleTheirParameter)
{
    for (int b = 0; b < 3; ++b)
        for (const auto& [kind, offset] : {std::pair{"bypass", 6u}, std::pair{"solo", 7u}}) {
            auto* button = named<zdpui::Button>(editor, QStringLiteral("%1%2").arg(kind).arg(b));
            const uint32_t id = 8 * uint32_t(b) + offset;
            for (float expected : {1.0f, 0.0f}) {
                // Cleared before every click, so that the size check below counts the reports of a
                // single click.
                host.changes.clear();
                click(*button);
                EXPECT_EQ(plugin->getParameter(id), expected) << kind << b;
                ASSERT_EQ(host.changes.size(), 1u) << kind << b;
                EXPECT_EQ(host.changes[0].id, id);
                EXPECT_EQ(host.changes[0].value, expected);
                EXPECT_EQ(button->checked, expected == 1.0f);
            }
        }
}

// No solo: every band heard; a solo hears only the soloed bands; bypass dims
// its own band only.
TEST_F(MultibandEditorTest, SoloAndBypassReachTheBandView)
{
    struct Case {
        bool solo[3];
        bool bypass[3];
        bool active[3];
    };
    const Case cases[] = {
        {{false, false, false}, {false, false, false}, {true, true, true}},
        {{false, true, false}, {false, false, false}, {false, true, false}},
        {{false, true, true}, {false, false, false}, {false, true, true}},
        {{false, false, false}, {true, false, true}, {true, true, true}},
    };
    // The switches keep their state from one case to the next, so only those that differ are
    // clicked. Going from the second case to the third, the mid solo is already on and just the
    // high solo is clicked.
    for (const Case& c : cases) {
        for (int b = 0; b < 3; ++b) {
            auto* solo = named<zdpui::Button>(editor, QStringLiteral("solo%1").arg(b));
            auto* bypass = named<zdpui::Button>(editor, QStringLiteral("bypass%1").arg(b));
            if (solo->checked != c.solo[b])
                click(*solo);
            if (bypass->checked != c.bypass[b])
                click(*bypass);
        }
        for (int b = 0; b < 3; ++b) {
            // The two flags are independent: in the last case the low and high bands are bypassed
            // and still count as active, because no band is soloed.
            EXPECT_EQ(view->bands[b].active, c.active[b]) << b;
            EXPECT_EQ(view->bands[b].bypassed, c.bypass[b]) << b;
        }
    }
}

// Aims at the middle of each half of the two-segment control. The press alone must make the
// choice, as no release is sent.
TEST_F(MultibandEditorTest, DetectorSegmentsChoosePeakOrRms)
{
    auto* detector = named<zdpui::SegmentedControl>(editor, "detectorSelector");
    const QPointF rms(detector->width() * 0.75, detector->height() / 2.0);
    const QPointF peak(detector->width() * 0.25, detector->height() / 2.0);
    mouse(*detector, QEvent::MouseButtonPress, rms);
    EXPECT_EQ(plugin->getParameter(kDetector), 1.0f);
    EXPECT_EQ(host.changes.back().id, uint32_t(kDetector));
    EXPECT_EQ(host.changes.back().value, 1.0f);
    mouse(*detector, QEvent::MouseButtonPress, peak);
    EXPECT_EQ(plugin->getParameter(kDetector), 0.0f);
}

// Loads a state into the plug-in while the editor is open and expects the controls, the latency,
// the preset name and the band view to follow. The host must get no reports, since the new values
// did not come from a user's edit.
TEST_F(MultibandEditorTest, LoadMovesEveryControlAndReportsNothing)
{
    // A blob of the "Drum Bus Punch" values with the mid band soloed, the
    // high band bypassed and the RMS detector: it matches no preset.
    std::vector<ondrel::testfix::Pair> pairs;
    // Pushed in id order, so an index into the pairs is also the parameter id. Below, 15 is the
    // mid solo (8 + 7), 22 the high bypass (16 + 6) and 26 the detector.
    for (uint32_t id = 0; id < 30; ++id)
        pairs.push_back({id, kDrumBusPunch[id]});
    pairs[15].value = 1;
    pairs[22].value = 1;
    pairs[26].value = 1;
    const auto blob = ondrel::testfix::makeBlob("ZDMB", 1, 30, pairs);
    host.changes.clear();
    ASSERT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_TRUE(host.changes.empty());
    for (const KnobCase& c : knobCases())
        EXPECT_FLOAT_EQ(control<Knob>(editor, c.id)->value, pairs[c.id].value) << c.id;
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(named<zdpui::Button>(editor, QStringLiteral("solo%1").arg(b))->checked, b == 1);
        EXPECT_EQ(named<zdpui::Button>(editor, QStringLiteral("bypass%1").arg(b))->checked, b == 2);
    }
    EXPECT_EQ(named<zdpui::SegmentedControl>(editor, "detectorSelector")->currentIndex, 1);
    auto* presets = named<zdpui::Dropdown>(editor, "presetSelector");
    // No row is current when the values match no preset; the placeholder supplies the text shown
    // instead.
    EXPECT_EQ(presets->current, -1);
    EXPECT_EQ(presets->placeholder, "Custom");
    // The stored lookahead is 2 ms. The plug-in has not been prepared in this test, and 96 samples
    // correspond to 2 ms at 48 kHz.
    EXPECT_EQ(named<zdpui::Readout>(editor, "latencyReadout")->text, "96 \u00b7 2.00 ms");
    EXPECT_EQ(view->bands[0].highHz, 120.0f);
    EXPECT_EQ(view->bands[1].highHz, 4000.0f);
    EXPECT_TRUE(host.changes.empty());

    // The same values without the switches are "Drum Bus Punch" again.
    pairs[15].value = pairs[22].value = pairs[26].value = 0;
    const auto punch = ondrel::testfix::makeBlob("ZDMB", 1, 30, pairs);
    ASSERT_TRUE(plugin->loadState(punch.data(), int(punch.size())));
    // The preset is recognised from the values alone, as nothing in the blob names it. Putting the
    // three switches back to 0 is enough for row 5 to match.
    EXPECT_EQ(presets->current, 5);
}

// Chooses a preset through the real dropdown menu, edits one value, and chooses the same preset
// again.
TEST_F(MultibandEditorTest, ChosenPresetReportsEveryValueInIdOrderAndAnEditShowsCustom)
{
    auto* presets = named<zdpui::Dropdown>(editor, "presetSelector");
    MenuDriver driver;
    driver.act = choose(5);
    // The driver has to be armed before the press that opens the menu, and again before the second
    // press further down.
    driver.arm();
    mouse(*presets, QEvent::MouseButtonPress, centre(*presets));
    ASSERT_EQ(driver.opened, 1);
    // Every parameter is reported, even one that the preset leaves unchanged: the solo switches
    // are off before and after, and still appear in the list.
    ASSERT_EQ(host.changes.size(), 30u);
    for (uint32_t id = 0; id < 30; ++id) {
        EXPECT_EQ(host.changes[id].id, id);
        EXPECT_FLOAT_EQ(host.changes[id].value, kDrumBusPunch[id]) << id;
        EXPECT_FLOAT_EQ(plugin->getParameter(id), kDrumBusPunch[id]) << id;
    }
    EXPECT_EQ(presets->current, 5);
    EXPECT_FLOAT_EQ(control<Knob>(editor, kMix)->value, 45.0f);

    // An edit shows "Custom" at once, so the same preset can be chosen again.
    control<Knob>(editor, 0)->onChange(0, -40.0f);
    EXPECT_EQ(presets->current, -1);
    EXPECT_EQ(presets->placeholder, "Custom");
    host.changes.clear();
    driver.arm();
    mouse(*presets, QEvent::MouseButtonPress, centre(*presets));
    ASSERT_EQ(driver.opened, 2);
    // Only the low threshold had been edited, yet the second choice again reports the full set of
    // 30.
    EXPECT_EQ(host.changes.size(), 30u);
    EXPECT_FLOAT_EQ(plugin->getParameter(0), kDrumBusPunch[0]);
    EXPECT_EQ(presets->current, 5);

    // Rows outside the table, below 0 as past the end, change nothing.
    host.changes.clear();
    const auto before = values();
    for (int row : {-1, -7, 10, 99})
        editor->applyPreset(row);
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(values(), before);
}

// The timer is found as a child of the editor. A coarse timer lets Qt shift its timeouts slightly
// to group wake-ups, which is enough for meters; its interval must equal the frame interval worked
// out for this editor.
TEST_F(MultibandEditorTest, TimerIsCoarseAndPacedByTheFrame)
{
    auto* timer = editor->findChild<QTimer*>();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->timerType(), Qt::CoarseTimer);
    EXPECT_EQ(timer->interval(), zdpui::frameIntervalMs(editor));
}

// Loud noise drives every band into reduction; a tick copies the engine's
// readings, the view holding each to 0.05 dB and the meters a full bar at
// 24 dB.
TEST_F(MultibandEditorTest, TickCopiesTheEngineReductions)
{
    // The maximum block size given here matches the 512 frames passed to each process call below.
    plugin->prepare(48000, 512);
    std::vector<float> left(512), right(512);
    // A fixed seed makes the noise the same in each run. The unsigned arithmetic wraps at 32 bits,
    // and reading the result as signed and dividing by 2^31 spreads it between -1 and 1, near full
    // scale.
    uint32_t seed = 1;
    for (int block = 0; block < 20; ++block) {
        for (size_t i = 0; i < left.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            left[i] = right[i] = float(int32_t(seed)) / 2147483648.0f;
        }
        // Input and output point at the same buffers, so the block is processed in place. The
        // buffers are refilled with noise at the start of every round, so no processed audio is
        // fed back in.
        const float* in[] = {left.data(), right.data()};
        float* out[] = {left.data(), right.data()};
        plugin->process(in, out, 512);
    }
    // The tick is called by hand, with no wait for the timer. Nothing is processed between it and
    // the readings below, so the engine still gives the values that the tick copied.
    editor->onTick();
    for (int b = 0; b < 3; ++b) {
        const float r = mb().dsp().gainReductionDb(b);
        // A reduction of zero would let the comparisons below pass without showing that anything
        // was copied.
        ASSERT_GT(r, 0.1f) << b;
        EXPECT_FLOAT_EQ(view->bands[b].reductionDb, std::round(r * 20.0f) / 20.0f) << b;
        auto* meter = named<zdpui::Meter>(editor, QStringLiteral("reduction%1").arg(b));
        // The meter gets the unrounded reading as a share of 24 dB: 6 dB gives 0.25, and 30 dB is
        // held at 1.
        EXPECT_FLOAT_EQ(meter->levels[0], std::min(r / 24.0f, 1.0f)) << b;
    }
}

// Checks who owns an editor at each stage. While open, it is the one createEditor answers with,
// and it dies with the plug-in; once closed, it is left to the parent widget.
TEST_F(MultibandEditorTest, CreateAnswersTheOpenEditorUntilClosed)
{
    EXPECT_EQ(plugin->createEditor(parent.get()), editor.data());
    plugin->editorClosed();
    EXPECT_FALSE(editor->findChild<QTimer*>()->isActive()) << "a closed editor is detached";
    // Held in a QPointer, which turns null when the widget is deleted. That is how the checks
    // after the reset can tell the deleted editor from the surviving one.
    QPointer<QWidget> second = plugin->createEditor(parent.get());
    EXPECT_NE(second, editor.data());
    EXPECT_TRUE(editor) << "the host's widget owns a closed editor";
    plugin.reset();
    EXPECT_FALSE(second) << "destroy deletes the open editor";
    EXPECT_TRUE(editor);
}

// Changes values while no editor exists and expects a new one to start from them.
TEST_F(MultibandEditorTest, ReopenedEditorShowsTheCurrentValues)
{
    plugin->editorClosed();
    // The editor is closed before it is deleted, so the plug-in has let go of it by then. The
    // fixture's view pointer still refers to a child of the deleted editor and must not be used
    // until open() has found the new one.
    delete editor.data();
    plugin->setParameter(25, 5000.0f);
    plugin->setParameter(kDetector, 1.0f);
    plugin->setParameter(7, 1.0f);
    open();
    EXPECT_EQ(control<Knob>(editor, 25)->value, 5000.0f);
    EXPECT_EQ(named<zdpui::SegmentedControl>(editor, "detectorSelector")->currentIndex, 1);
    EXPECT_TRUE(named<zdpui::Button>(editor, "solo0")->checked);
    EXPECT_EQ(view->bands[1].highHz, 5000.0f);
    // The changed crossover, detector and solo match no preset, so no row is current.
    EXPECT_EQ(named<zdpui::Dropdown>(editor, "presetSelector")->current, -1);
}

// After the close the widget still exists and its callbacks can still fire. This drives the
// editor's edit paths and refresh calls in turn and expects neither the plug-in's values nor the
// host's list to change.
TEST_F(MultibandEditorTest, DetachedEditorDoesNothing)
{
    plugin->editorClosed();
    host.changes.clear();
    const auto before = values();
    click(*named<zdpui::Button>(editor, "bypass1"));
    control<Knob>(editor, 0)->onChange(0, -50.0f);
    view->onMakeupChanged(0, 10.0f);
    view->onCrossoverChanged(0, 500.0f);
    editor->applyPreset(3);
    editor->onTick();
    editor->refreshFromPlugin();
    editor->pushBandsToDisplay();
    editor->syncLatencyReadout();
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(values(), before);
}

// The bundle's own editor, reached as the host reaches it: a widget found by
// its object name with tagged knobs; closed, reopened and destroyed.
class MultibandBundleEditor : public ::testing::Test {};

TEST_F(MultibandBundleEditor, OpensClosesAndDiesWithThePlugin)
{
    // Qt needs its application object before the first widget is made, and the parent below is
    // created directly in this test.
    ondrel::testhost::App::ensure();
    std::string error;
    // Declared before the plug-in and the parent widget, so it is destroyed after them: the closed
    // editor, which the parent owns, goes while the bundle is still held.
    auto bundle = ondrel::testhost::Bundle::open(ondrel::testfix::bundlePath("OndrelMultiband"), error);
    ASSERT_TRUE(bundle) << error;
    ondrel::testhost::TestHost host;
    ondrel::testhost::PluginPtr plugin(bundle->create(&host));
    ASSERT_TRUE(plugin);
    QWidget parent;
    QPointer<QWidget> first = plugin->createEditor(&parent);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->objectName(), "MultibandRoot");
    EXPECT_EQ(plugin->createEditor(&parent), first.data());
    int tagged = 0;
    // Counts the widgets that carry a tag; a property that was never set comes back invalid and
    // adds 0. The expected total, 23 + 7 = 30, is one control for each parameter.
    for (QWidget* w : first->findChildren<QWidget*>())
        tagged += w->property("zdpParamId").isValid();
    EXPECT_EQ(tagged, 23 + 7) << "the knobs, the bypass and solo switches and the detector";
    plugin->editorClosed();
    QPointer<QWidget> second = plugin->createEditor(&parent);
    ASSERT_TRUE(second);
    // The first editor is still alive under the parent, so the second cannot have been given its
    // address, and different pointers do mean different editors.
    EXPECT_NE(second.data(), first.data());
    plugin.reset();
    EXPECT_FALSE(second);
    EXPECT_TRUE(first);
}

} // namespace
} // namespace zdmb::test
