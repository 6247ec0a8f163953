// The metal knob's gestures and mappings, the preset list's rows and
// scrolling, and the factory bank's rules, each preset played through the
// bundle.
#include "BassPresets.h"
#include "BassRig.h"
#include "Gestures.h"
#include "MetalWidgets.h"

#include <cmath>
#include <cstring>
#include <set>

namespace basswidgets {
namespace {

using namespace bassrig;
using ondbass::MetalKnob;
using ondbass::PresetList;

// Drives the bass widgets with synthetic mouse and wheel events and plays the factory bank through
// a loaded plug-in. The knob tests share this holder, which logs each report of its MetalKnob in
// calls, so a test can tell a value that changed silently from one that was announced. The list
// tests work on rows, where headers sit between the presets, so a row number and a preset index
// differ. The bank tests check the stored numbers first and then render them as sound.
struct Knob {
    explicit Knob(uint32_t id) : Knob(ondbass::paramTable()[id]) {}
    explicit Knob(const zdp::ZdpParamInfo& info) : knob(info, nullptr)
    {
        // The gestures aim at the knob's centre, so it needs its real size before any event is
        // sent.
        knob.resize(knob.sizeHint());
        // The callback holds this holder's address, so a Knob has to stay where it was built.
        knob.onChange = [this](uint32_t id, float v) { calls.push_back({id, v}); };
    }
    MetalKnob knob;
    std::vector<std::pair<uint32_t, float>> calls;
};

TEST(MetalKnob, SteppedValuesLandOnTheNearerStep)
{
    Knob k(ondbass::kWaveform); // 0..3, a step is a third of the travel
    // The midpoint between steps 0 and 1 is at 0.5 / 3 of the travel. A norm 0.01 lower gives
    // 0.47, which rounds to 0, and one 0.01 higher gives 0.53, which rounds to 1.
    k.knob.setNorm(0.5 / 3.0 - 0.01, true);
    EXPECT_EQ(k.knob.value(), 0.0f);
    EXPECT_TRUE(k.calls.empty()) << "the step it holds already is not reported";
    k.knob.setNorm(0.5 / 3.0 + 0.01, true);
    EXPECT_EQ(k.knob.value(), 1.0f);
    k.knob.setNorm(0.5, true); // 1.5 exactly: away from zero
    EXPECT_EQ(k.knob.value(), 2.0f);
    ASSERT_EQ(k.calls.size(), 2u);
    EXPECT_EQ(k.calls[0].second, 1.0f);
    EXPECT_EQ(k.calls[1].second, 2.0f);
}

TEST(MetalKnob, PointerAndLogarithmicMapping)
{
    Knob cutoff(ondbass::kCutoff);
    cutoff.knob.setLogarithmic(true);
    cutoff.knob.setNorm(0.5, false);
    // Half the travel of a logarithmic knob is the geometric mean of its ends, about 632 Hz for 20
    // to 20000; a linear one would give 10010.
    EXPECT_NEAR(cutoff.knob.value(), std::sqrt(20.0 * 20000.0), 0.01);
    // The second argument of setNorm decides whether onChange hears of the move; false keeps it
    // silent.
    EXPECT_TRUE(cutoff.calls.empty());
    cutoff.knob.setNorm(0.0, false);
    // The pointer turns clockwise through 280 degrees, from 230 at the bottom of the range to -50
    // at the top.
    EXPECT_DOUBLE_EQ(cutoff.knob.pointerDeg(), 230.0);
    cutoff.knob.setNorm(1.0, false);
    EXPECT_DOUBLE_EQ(cutoff.knob.pointerDeg(), -50.0);

    zdp::ZdpParamInfo flat = ondbass::paramTable()[ondbass::kSub];
    // A range of no width leaves nothing to divide by when a value is turned into a position. The
    // pointer must rest at its start and the value must stay at 0.5, whatever norm is asked for.
    flat.minValue = flat.maxValue = 0.5f;
    Knob fixed(flat);
    fixed.knob.setNorm(0.8, true);
    EXPECT_DOUBLE_EQ(fixed.knob.pointerDeg(), 230.0);
    EXPECT_EQ(fixed.knob.value(), 0.5f);
}

// A wheel notch moves 2 % of the travel (0.2 % with Shift); 150 px of drag
// sweep it all (600 px with Shift).
TEST(MetalKnob, WheelAndDragSpans)
{
    // amount is a wheel delta, 120 to the notch, or a vertical drag in pixels, where negative is
    // upwards and raises the value.
    struct Case {
        const char* name;
        bool drag;
        double amount;
        Qt::KeyboardModifiers modifiers;
        double norm;
    };
    const Case cases[] = {
        {"a wheel notch", false, 120, Qt::NoModifier, 0.02},
        {"a fine wheel notch", false, 120, Qt::ShiftModifier, 0.002},
        {"half a notch", false, 60, Qt::NoModifier, 0.01},
        {"150 px of drag", true, -150, Qt::NoModifier, 1.0},
        {"75 px of drag", true, -75, Qt::NoModifier, 0.5},
        {"150 px of fine drag", true, -150, Qt::ShiftModifier, 0.25},
    };
    for (const Case& c : cases) {
        Knob k(ondbass::kSub);
        // Starting from zero makes the final norm equal to the distance moved; the default of 0.25
        // would shift every expected number.
        k.knob.setValue(0.0f);
        if (c.drag) {
            dragBy(k.knob, centre(k.knob), {c.amount}, c.modifiers);
            mouse(k.knob, QEvent::MouseButtonRelease, centre(k.knob));
        } else {
            wheel(k.knob, int(c.amount), c.modifiers);
        }
        EXPECT_NEAR(k.knob.norm(), c.norm, 1e-6) << c.name;
        ASSERT_FALSE(k.calls.empty()) << c.name;
        // A gesture may report more than once, so only the last report has to match where the knob
        // ended.
        EXPECT_EQ(k.calls.back().second, k.knob.value()) << c.name;
    }
}

// One notch is one step of a stepped knob, whatever its count of steps; a
// fine wheel's part notches add up; a notch past an end reports nothing.
TEST(MetalKnob, AWheelNotchMovesASteppedKnobOneStep)
{
    // deltas are sent as separate wheel events, and reports counts the onChange calls they cause.
    // Two events of 60 make one step and one report, while a single 60 leaves both value and count
    // alone.
    struct Case {
        const char* name;
        float start;
        std::vector<int> deltas;
        float value;
        size_t reports;
    };
    const Case cases[] = {
        {"a notch up", 0.0f, {120}, 1.0f, 1},
        {"two notches down", 3.0f, {-120, -120}, 1.0f, 2},
        {"two half notches", 0.0f, {60, 60}, 1.0f, 1},
        {"half a notch", 0.0f, {60}, 0.0f, 0},
        {"a notch down at the bottom", 0.0f, {-120}, 0.0f, 0},
        {"a notch up at the top", 3.0f, {120}, 3.0f, 0},
    };
    for (const Case& c : cases) {
        // The 2 % rule of smooth knobs would move this one by 0.06, which rounds back to the step
        // it holds, so stepped knobs need a rule of their own.
        Knob k(ondbass::kWaveform); // 0..3
        k.knob.setValue(c.start);
        for (int d : c.deltas)
            wheel(k.knob, d);
        EXPECT_EQ(k.knob.value(), c.value) << c.name;
        EXPECT_EQ(k.calls.size(), c.reports) << c.name;
    }
}

TEST(MetalKnob, DoubleClickReportsTheDefaultOnlyWhenItChanges)
{
    Knob k(ondbass::kDrive);
    doubleClick(k.knob, centre(k.knob));
    EXPECT_EQ(k.knob.value(), 0.3f);
    EXPECT_TRUE(k.calls.empty()) << "a knob at its default reports nothing";
    // setValue does not report, so the single call counted below comes from the double click.
    k.knob.setValue(0.9f);
    doubleClick(k.knob, centre(k.knob));
    EXPECT_EQ(k.knob.value(), 0.3f);
    ASSERT_EQ(k.calls.size(), 1u);
    EXPECT_EQ(k.calls[0].second, 0.3f);
}

TEST(MetalKnob, LabelsFormatterAndPlainNumber)
{
    Knob wave(ondbass::kWaveform);
    wave.knob.setLabels({"Sine", "Tri", "Saw", "Sqr"});
    // With labels set, the value serves as an index into them: 2 reads "Saw".
    wave.knob.setValue(2.0f);
    EXPECT_EQ(wave.knob.valueText(), QString("Saw"));
    Knob sub(ondbass::kSub);
    EXPECT_EQ(sub.knob.valueText(), QString("0.25"));
    sub.knob.setFormatter([](float v) { return QString::number(v * 100.0f, 'f', 0); });
    EXPECT_EQ(sub.knob.valueText(), QString("25"));
    // Equal hints keep a layout from squeezing the knob below its preferred size.
    EXPECT_EQ(sub.knob.sizeHint(), sub.knob.minimumSizeHint());
    EXPECT_GE(sub.knob.sizeHint().width(), 34 + 20);
}

TEST(PresetListRows, CategoriesOpenHeaders)
{
    PresetList list(nullptr);
    // 43 rows are "Init", six headers and 36 presets. Preset i therefore stands at row i + i / 6 +
    // 2: preset 0 at row 2, preset 35 at row 42.
    ASSERT_EQ(list.rows().size(), 43);
    EXPECT_FALSE(list.rows()[0].header);
    EXPECT_EQ(list.rows()[0].text, QString("Init"));
    EXPECT_EQ(list.rows()[0].preset, -1);
    QStringList headers;
    for (const auto& row : list.rows())
        if (row.header)
            headers << row.text;
    EXPECT_EQ(headers, QStringList({"Sub", "Acid", "Hard", "Pluck", "Growl", "Soft"}));
}

TEST(PresetListRows, ClicksHeadersScrollingAndReveal)
{
    PresetList list(nullptr);
    std::vector<int> chosen;
    list.onSelect = [&](int i) { chosen.push_back(i); };
    list.resize(196, 200);
    list.show();
    // Rows start 5 px below the top edge, so 5 + (row + 0.5) * rh is the middle of a row while the
    // list is unscrolled.
    const int rh = list.rowHeight();
    // Row 1 is the "Sub" header; row 2 "Clean 808".
    mouse(list, QEvent::MouseButtonPress, QPointF(40, 5 + 1.5 * rh));
    EXPECT_TRUE(chosen.empty());
    mouse(list, QEvent::MouseButtonPress, QPointF(40, 5 + 2.5 * rh));
    EXPECT_EQ(chosen, std::vector<int>{0});
    // "Init" is a choice like any other and reports -1, which is no index into the bank.
    mouse(list, QEvent::MouseButtonPress, QPointF(40, 5 + 0.5 * rh));
    EXPECT_EQ(chosen, (std::vector<int>{0, -1}));

    // Choosing "Long Tail" scrolls down so that it shows; "Growl" above
    // brings its category header to the top.
    list.setSelected(35);
    // Row 42 is preset 35: 35 + 35 / 6 + 2.
    EXPECT_GE(42, list.firstVisible());
    EXPECT_LT(42, list.firstVisible() + list.visibleRows());
    list.setSelected(24);
    // Preset 24 is the first of its category and stands at row 30, so the view goes one row
    // further up to show the header at row 29 as well.
    EXPECT_EQ(list.firstVisible(), 29) << "the \"Growl\" header heads the view";
    EXPECT_TRUE(list.rows()[29].header);

    list.setSelected(-1);
    EXPECT_EQ(list.firstVisible(), 0);
    // One notch down scrolls three rows.
    wheel(list, -120);
    EXPECT_EQ(list.firstVisible(), 3);
    EXPECT_FALSE(wheel(list, -100)) << "less than a notch is ignored";

    // Taller than every row: nothing scrolls.
    PresetList tall(nullptr);
    tall.resize(196, 5000);
    tall.setSelected(35);
    EXPECT_EQ(tall.firstVisible(), 0);
    // A click this far down falls past the 43 rows and must not be taken for the last one.
    mouse(tall, QEvent::MouseButtonPress, QPointF(40, 4000));
    EXPECT_EQ(tall.selected(), 35) << "below the last row nothing changes";
}

// The bank: six contiguous categories of six, legato glide, Level -11..-6 dB,
// Ceiling -0.3 or -0.5 dB, every value inside its row, and the rows the
// design fixes.
TEST(PresetBank, FollowsTheRules)
{
    const ondbass::Preset* bank = ondbass::presetBank();
    const char* categories[] = {"Sub", "Acid", "Hard", "Pluck", "Growl", "Soft"};
    std::set<std::string> names;
    for (int i = 0; i < ondbass::kPresetCount; ++i) {
        const ondbass::Preset& p = bank[i];
        // Integer division gives the category: presets 0 to 5 are "Sub", 24 to 29 "Growl". A
        // preset inserted out of place fails here for its neighbours too.
        EXPECT_STREQ(p.category, categories[i / 6]) << p.name;
        names.insert(p.name);
        EXPECT_EQ(p.values[ondbass::kGlideMode], 1.0f) << p.name;
        EXPECT_GE(p.values[ondbass::kLevel], -11.0f) << p.name;
        EXPECT_LE(p.values[ondbass::kLevel], -6.0f) << p.name;
        EXPECT_TRUE(p.values[ondbass::kCeiling] == -0.3f || p.values[ondbass::kCeiling] == -0.5f) << p.name;
        for (uint32_t id = 0; id < ondbass::kParamCount; ++id) {
            const auto& row = ondbass::paramTable()[id];
            EXPECT_GE(p.values[id], row.minValue) << p.name << " " << row.name;
            EXPECT_LE(p.values[id], row.maxValue) << p.name << " " << row.name;
            // Rows with the lowest flag bit set take whole numbers only.
            if (row.flags & 1u) {
                EXPECT_EQ(p.values[id], std::round(p.values[id])) << p.name << " " << row.name;
            }
        }
    }
    // The set drops duplicates, so a repeated name makes it smaller than the bank.
    EXPECT_EQ(names.size(), size_t(ondbass::kPresetCount));
    // values follows the order of the parameter ids, so adding or moving a parameter means editing
    // each table below; entries left off the end would silently become zero.
    struct Fixed {
        int index;
        const char* name;
        float values[ondbass::kParamCount];
    };
    const Fixed fixed[] = {
        {0, "Clean 808", {0, 0.4f, 0.06f, 18, 70,   60, 1,   1200,  0.08f, 0,  400,
                          2, 0.5f, 0.3f,  2,  2200, 0,  180, 0.12f, 0,     -6, -0.3f}},
        {6, "303 Line", {2, 0,    0.14f, 0, 60,  55, 1,  520,   0.72f, 0.62f, 240,
                         1, 0.4f, 0.85f, 2, 520, 0,  90, 0.34f, 1,     -8,    -0.3f}},
        {13, "Hollow Lead", {3, 0, 0.1f, 0, 60, 40, 1, 661, 0.3f, 0, 400, 0, 0, 0.4f, 2, 4000, 1, 60, 0, 0, -6, -0.3f}},
        {25, "Torn", {2, 0.05f, 0.3f,  0, 60,  50,   1,   520,   0.78f, 0.6f, 300,
                      1, 0.4f,  0.85f, 2, 800, 0.3f, 140, 0.88f, 2,     -11,  -0.5f}},
        {33, "Pillow", {0, 0.3f, 0.08f, 12, 90,   120,  1,   600,   0.1f, 0,  500,
                        2, 0.6f, 0.25f, 12, 2800, 0.4f, 340, 0.06f, 0,    -6, -0.3f}},
    };
    for (const Fixed& f : fixed) {
        EXPECT_STREQ(bank[f.index].name, f.name);
        // The bytes are compared, with no tolerance: even 0 against -0 counts as a difference.
        EXPECT_EQ(0, std::memcmp(bank[f.index].values, f.values, sizeof f.values)) << f.name;
    }
}

// Each preset plays a C2 line through the bundle: finite, audible, under its
// ceiling.
TEST(PresetBank, EveryPresetPlays)
{
    for (int i = 0; i < ondbass::kPresetCount; ++i) {
        const ondbass::Preset& p = ondbass::presetBank()[i];
        // A fresh rig for each preset keeps tails and smoothed values of the last one out of the
        // next.
        Loaded rig;
        rig.plugin->prepare(48000.0, 256);
        for (uint32_t id = 0; id < ondbass::kParamCount; ++id)
            rig.plugin->setParameter(id, p.values[id]);
        rig.plugin->noteOn(36, 0.9f, 0);
        // Note 43 starts while 36 is still held and ends before it, so the line overlaps and then
        // falls back to the held note. The last 6000 of the 24000 frames are left for the release.
        rig.plugin->noteOn(43, 0.6f, 6000);
        rig.plugin->noteOff(43, 12000);
        rig.plugin->noteOff(36, 18000);
        std::vector<float> out = rig.render(24000);
        float peak = 0.0f;
        for (float x : out) {
            // This has to stop the test before the peak is taken, since std::max(peak, NaN)
            // returns peak and would hide the bad sample.
            ASSERT_TRUE(std::isfinite(x)) << p.name;
            peak = std::max(peak, std::abs(x));
        }
        // Decibels become a linear peak: a ceiling of -0.3 dB allows about 0.966, one of -0.5 dB
        // about 0.944. The lower bound of -24 dB is about 0.063.
        EXPECT_LE(peak, std::pow(10.0f, p.values[ondbass::kCeiling] / 20.0f)) << p.name;
        EXPECT_GT(peak, std::pow(10.0f, -24.0f / 20.0f)) << p.name;
    }
}

} // namespace
} // namespace basswidgets
