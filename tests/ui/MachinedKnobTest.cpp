// The machined knob: record binding, drag, wheel and double-click gestures
// with their fine variants, logarithmic and bipolar mapping, stepped rows,
// the cached face and what is painted over it.
#include "MachinedKnob.h"
#include "Gestures.h"
#include "Material.h"
#include "PanelPalettes.h"
#include "ParamRows.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace kit_test::machined_knob {
namespace {

using ondrel::zdp::kParamStepped;
using zdpui::MachinedKnob;

const QColor kAccent(255, 0, 255); // nothing else in the knob is magenta

// Keeps the number of reports and the content of the last one, so a test can check both that a
// gesture reported and that nothing else did.
struct Reported {
    int calls = 0;
    uint32_t id = 0;
    float value = 0;
};

// Replaces whatever callback the knob had. The record is captured by reference, so it must still
// exist whenever the knob can report.
void listen(MachinedKnob& k, Reported& r)
{
    k.onChange = [&r](uint32_t id, float v) {
        ++r.calls;
        r.id = id;
        r.value = v;
    };
}

QPointF middle(const QWidget& w)
{
    return {w.width() / 2.0, w.height() / 2.0};
}

// The cap centre and track radius from the knob's geometry at its size.
struct Ring {
    double cx, cy, R, width;
};

// Repeats the knob's own layout arithmetic, so a change to the margins or proportions there has to
// be made here too. For the default diameter of 46 and a height of 91, the centre is at 20 + (91 -
// 41 - 3.22) / 2 = 43.39, the radius is 21.44 and the track is 3.13 px wide.
Ring ringOf(const MachinedKnob& k)
{
    const double d = k.diameter;
    return {k.width() / 2.0, 20 + (k.height() - 41 - 0.07 * d) / 2, 0.38 * d + 0.086 * d, 0.068 * d};
}

// Accent pixels on the track, left and right of the vertical through the centre.
std::pair<int, int> arcPixels(MachinedKnob& k)
{
    const QImage image = renderWidget(k);
    const Ring g = ringOf(k);
    std::pair<int, int> n{0, 0};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Measured from the pixel's centre, hence the added halves; the same half decides the
            // side of the vertical a pixel counts for.
            const double r = std::hypot(x + 0.5 - g.cx, y + 0.5 - g.cy);
            // Leaves out the outer half pixel on both sides of the track, where antialiasing
            // blends the arc with its surroundings. At diameter 46 that keeps pixels within about
            // 1.06 px of the radius.
            if (std::abs(r - g.R) > g.width / 2 - 0.5)
                continue;
            // Accepts nearly opaque pixels only, so a faint trace of the accent does not count as
            // arc.
            if (near(image.pixelColor(x, y), kAccent, 30) && image.pixelColor(x, y).alpha() > 200)
                ++(x + 0.5 < g.cx ? n.first : n.second);
        }
    return n;
}

} // namespace

TEST(MachinedKnob, ConstructionBindsTheRecord)
{
    struct Case {
        float min, max, def;
        bool bipolar;
    };
    // A record is bipolar when zero lies strictly inside its range. -1..0 only touches zero at its
    // end and is not, and neither is the empty range 2..2.
    const Case cases[] = {{-12, 12, 0, true}, {0, 1, 0.5f, false}, {-1, 0, -1, false}, {2, 2, 2, false}};
    for (const Case& c : cases) {
        MachinedKnob k(paramRow(11, "Detune", "ct", c.min, c.max, c.def), kAccent, nullptr);
        EXPECT_EQ(k.bipolar, c.bipolar) << c.min << ".." << c.max;
        EXPECT_EQ(k.value, c.def);
        EXPECT_EQ(k.diameter, 46);
        EXPECT_EQ(k.heightHint, 0);
        EXPECT_FALSE(k.logarithmic);
        EXPECT_EQ(k.caption, QStringLiteral("Detune"));
        EXPECT_EQ(k.toolTip(), QStringLiteral("Detune"));
        // The id and name are also readable as dynamic properties, so these property names are
        // part of what the widget promises to its users.
        EXPECT_EQ(k.property("zdpParamId").toUInt(), 11u);
        EXPECT_EQ(k.property("zdpParamName").toString(), QStringLiteral("Detune"));
        EXPECT_EQ(k.cursor().shape(), Qt::SizeVerCursor);
        EXPECT_EQ(k.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        EXPECT_EQ(k.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        EXPECT_FALSE(k.onChange);
    }
    // A long name must arrive in the caption complete, down to its last character.
    const std::string full(48, 'q');
    MachinedKnob wide(paramRow(1, full.c_str(), "", 0, 1), kAccent, nullptr);
    EXPECT_EQ(wide.caption, QString::fromStdString(full));
}

TEST(MachinedKnob, SizeHints)
{
    struct Case {
        const char* name;
        int diameter;
        int heightHint;
        int height;
    };
    // diameter + ceil(0.07 diameter) + 41 unless the hint is set.
    const Case cases[] = {{"Cutoff", 46, 0, 46 + 4 + 41},
                          {"Cutoff", 50, 104, 104},
                          {"Cutoff", 50, 0, 50 + 4 + 41},
                          {"Modulation Depth Amount", 30, 0, 30 + 3 + 41},
                          {"", 100, 0, 100 + 7 + 41}};
    for (const Case& c : cases) {
        MachinedKnob k(paramRow(1, c.name, "Hz", 20, 20000, 440), kAccent, nullptr);
        k.setDiameter(c.diameter);
        k.setHeightHint(c.heightHint);
        // The caption is measured at two points below the base size and the value at half a point
        // below, matching how each is drawn. Measuring both at one size would give a wrong width
        // whenever the other text is the wider.
        const double a = QFontMetricsF(zdpui::Type::at(k.font(), -2, 500, 100)).horizontalAdvance(k.caption);
        const double b =
            QFontMetricsF(zdpui::Type::at(k.font(), -0.5, 500, 100)).horizontalAdvance(QStringLiteral("440 Hz"));
        // The wider text, rounded up and padded by 8, competes with the diameter plus 10. The
        // empty name at diameter 100 therefore cannot go below 110 px, while the long name on the
        // 30 px knob is wide enough to set the width itself.
        const QSize want(std::max(int(std::ceil(std::max(a, b))) + 8, c.diameter + 10), c.height);
        EXPECT_EQ(k.sizeHint(), want) << c.name << " " << c.diameter;
        // Minimum and hint agree, so a layout has no smaller size to squeeze the knob to.
        EXPECT_EQ(k.minimumSizeHint(), want);
    }
}

// The rows run in order on one knob. 0.5f + 5e-8f is a different float from 0.5f, the next one up,
// but too close to count as a change. Values of 4 and -3 are held to the ends of the range. NaN
// arrives while the value is 0 and leaves it there without a repaint.
TEST(MachinedKnob, SetValueClampsRepaintsOnRealChangesAndNeverReports)
{
    MachinedKnob k(paramRow(1, "Mix", "%", 0, 1, 0.5f), kAccent, nullptr);
    Reported r;
    listen(k, r);
    k.resize(k.sizeHint());
    PaintCounter paints(k);
    struct Case {
        float set;
        float want;
        bool repaint;
    };
    const Case cases[] = {
        {0.5f + 5e-8f, 0.5f, false}, {0.25f, 0.25f, true}, {4, 1, true}, {-3, 0, true}, {NAN, 0, false}, {0, 0, false}};
    for (const Case& c : cases) {
        paints.count = 0;
        k.setValue(c.set);
        EXPECT_FLOAT_EQ(k.value, c.want) << c.set;
        EXPECT_EQ(paints.settle() > 0, c.repaint) << c.set;
    }
    EXPECT_EQ(r.calls, 0);
}

// A drag of 170 px covers the range, or 680 px with Shift. Movement changes the position within
// the range, which is then mapped to the value: 17 px is a tenth, so -24..24 moves by 4.8, while a
// logarithmic 20..20000 goes from 20 to 20 * 1000^0.1, about 39.9.
TEST(MachinedKnob, DragMapsPixelsToTheRange)
{
    struct Case {
        const char* what;
        float min, max, start;
        bool logarithmic;
        std::vector<double> dys; // positive is downward
        Qt::KeyboardModifiers modifiers;
        double want;
    };
    // In the clamped case 340 px up is twice the range, and 85 px back gives 0.5. The excess is
    // dropped at the end of the range, so the way back takes effect at once. With a minimum of 0
    // no logarithm exists, and the knob maps linearly even though the flag is set.
    const Case cases[] = {
        {"170 px up spans the range", 0, 1, 0, false, {-170}, Qt::NoModifier, 1},
        {"in small moves too", 0, 1, 0, false, std::vector<double>(34, -5), Qt::NoModifier, 1},
        {"Shift needs 680 px", 0, 1, 0, false, {-680}, Qt::ShiftModifier, 1},
        {"Shift: 170 px is a quarter", 0, 1, 0, false, {-170}, Qt::ShiftModifier, 0.25},
        {"downward lowers", 0, 1, 0.5f, false, {85}, Qt::NoModifier, 0},
        {"clamped past the end", 0, 1, 0, false, {-340, 85}, Qt::NoModifier, 0.5},
        {"bipolar", -24, 24, 0, false, {-17}, Qt::NoModifier, 4.8},
        {"logarithmic half way", 20, 20000, 20, true, {-85}, Qt::NoModifier, 20 * std::sqrt(1000.0)},
        {"logarithmic a tenth", 20, 20000, 20, true, {-17}, Qt::NoModifier, 20 * std::pow(1000.0, 0.1)},
        {"logarithmic back down", 20, 20000, 20000, true, {170}, Qt::NoModifier, 20},
        {"log needs a positive minimum", 0, 100, 0, true, {-85}, Qt::NoModifier, 50},
        {"empty range stays", 3, 3, 3, false, {-100}, Qt::NoModifier, 3},
    };
    for (const Case& c : cases) {
        MachinedKnob k(paramRow(5, "Freq", "Hz", c.min, c.max, c.min), kAccent, nullptr);
        k.resize(k.sizeHint());
        k.logarithmic = c.logarithmic;
        k.setValue(c.start);
        Reported r;
        listen(k, r);
        mouse(k, QEvent::MouseButtonPress, middle(k));
        EXPECT_TRUE(k.dragging) << c.what;
        QPointF at = middle(k);
        for (double dy : c.dys) {
            // The distances are steps from the previous position, not from the press.
            at.ry() += dy;
            // Only the moves carry the modifier, not the press, so the fine ratio has to be taken
            // from the move itself.
            mouse(k, QEvent::MouseMove, at, Qt::LeftButton, c.modifiers);
        }
        mouse(k, QEvent::MouseButtonRelease, at);
        EXPECT_FALSE(k.dragging);
        // The allowance is relative plus a small constant: about 0.2 at 20000, yet still 1e-5 when
        // the wanted value is 0.
        EXPECT_NEAR(k.value, c.want, std::abs(c.want) * 1e-5 + 1e-5) << c.what;
        // An empty range cannot change, so the whole drag has to stay silent. The checks below
        // need at least one report.
        if (c.min == c.max) {
            EXPECT_EQ(r.calls, 0) << c.what;
            continue;
        }
        ASSERT_GT(r.calls, 0) << c.what;
        EXPECT_EQ(r.id, 5u);
        // The last report must match what the knob now holds, so a listener never ends a drag with
        // an outdated value.
        EXPECT_EQ(r.value, k.value) << c.what;
    }
}

// One drag runs through all the rows without a release, and the call counts add up. The knob must
// remember the unrounded position: if each move were rounded on its own, three moves of 10 px
// would each fall short of half a step and the value would never leave 0.
TEST(MachinedKnob, SteppedDragAccumulatesSmallMovesFromTheDragStart)
{
    // 0..4 in whole steps: 42.5 px per step, taken past half of it.
    MachinedKnob k(paramRow(2, "Wave", "", 0, 4, 0, kParamStepped), kAccent, nullptr);
    k.resize(k.sizeHint());
    Reported r;
    listen(k, r);
    mouse(k, QEvent::MouseButtonPress, {30, 200});
    struct Step {
        double y;
        float want;
        int calls;
    };
    // From 200 up to 170 is 30 / 42.5 = 0.71 of a step, which rounds to 1. Going to -200 is far
    // past the top, so the position stops at 4. The 50 px back are 1.18 steps, and 4 - 1.18 = 2.82
    // rounds to 3; without the stop the value would have stayed at 4.
    const Step steps[] = {
        {190, 0, 0},  // 10 px: under half a step, nothing reported
        {180, 0, 0},  // 20 px
        {170, 1, 1},  // 30 px: the small moves add up
        {115, 2, 2},  // 85 px
        {114, 2, 2},  // rounds back to the same step: nothing
        {-200, 4, 3}, // clamped at the top
        {-150, 3, 4}, // 50 px back from the clamp
    };
    for (const Step& s : steps) {
        mouse(k, QEvent::MouseMove, {30, s.y});
        EXPECT_EQ(k.value, s.want) << "at y " << s.y;
        EXPECT_EQ(r.calls, s.calls) << "at y " << s.y;
    }
}

// A notch of 120 moves a fortieth of the range, or a two-hundredth with Shift, in proportion to
// the angle: 240 on -12..12 gives 2 * 0.025 * 24 = 1.2. Stepped records ignore the amount and
// Shift and move one step in the wheel's direction. On 0..4 a fortieth is only 0.1 and would round
// back to the old step.
TEST(MachinedKnob, WheelSteps)
{
    struct Case {
        const char* what;
        float min, max, start;
        uint32_t flags;
        bool logarithmic;
        int angle;
        Qt::KeyboardModifiers modifiers;
        float want;
        int calls;
    };
    const Case cases[] = {
        {"a notch is 0.025", 0, 1, 0.5f, 0, false, 120, Qt::NoModifier, 0.525f, 1},
        {"down", 0, 1, 0.5f, 0, false, -120, Qt::NoModifier, 0.475f, 1},
        {"two notches", -12, 12, 0, 0, false, 240, Qt::NoModifier, 1.2f, 1},
        {"Shift: 0.005", 0, 1, 0.5f, 0, false, 120, Qt::ShiftModifier, 0.505f, 1},
        {"half a notch", 0, 100, 50, 0, false, 60, Qt::NoModifier, 51.25f, 1},
        {"clamped", 0, 1, 0.99f, 0, false, 120, Qt::NoModifier, 1, 1},
        {"at the top already", 0, 1, 1, 0, false, 120, Qt::NoModifier, 1, 0},
        {"logarithmic", 20, 20000, 20, 0, true, 120, Qt::NoModifier, float(20 * std::pow(1000.0, 0.025)), 1},
        {"stepped: one step a notch however wide", 0, 100, 10, kParamStepped, false, 132, Qt::NoModifier, 11, 1},
        {"stepped: at least one step", 0, 4, 2, kParamStepped, false, 120, Qt::NoModifier, 3, 1},
        {"stepped: one step down", 0, 4, 2, kParamStepped, false, -120, Qt::ShiftModifier, 1, 1},
        {"stepped at the top", 0, 4, 4, kParamStepped, false, 120, Qt::NoModifier, 4, 0},
        {"empty range", 2, 2, 2, 0, false, 120, Qt::NoModifier, 2, 0},
        {"no vertical delta", 0, 4, 2, kParamStepped, false, 0, Qt::NoModifier, 2, 0},
    };
    for (const Case& c : cases) {
        MachinedKnob k(paramRow(4, "Rate", "", c.min, c.max, c.start, c.flags), kAccent, nullptr);
        k.resize(k.sizeHint());
        k.logarithmic = c.logarithmic;
        // The knob already holds its start value, so the counted calls come from the wheel alone.
        Reported r;
        listen(k, r);
        // The event is accepted even when the value cannot move, at the top or with no delta, so a
        // surrounding scroll area does not start scrolling under the pointer.
        EXPECT_TRUE(wheel(k, c.angle, c.modifiers)) << c.what;
        EXPECT_NEAR(k.value, c.want, 1e-4 * std::max(1.0f, std::abs(c.want))) << c.what;
        // Unlike a double-click, a wheel event that leaves the value unchanged reports nothing.
        EXPECT_EQ(r.calls, c.calls) << c.what;
    }
}

TEST(MachinedKnob, DoubleClickResetsAndAlwaysReports)
{
    MachinedKnob k(paramRow(8, "Gain", "dB", -24, 24, 0), kAccent, nullptr);
    k.resize(k.sizeHint());
    Reported r;
    listen(k, r);
    doubleClick(k, middle(k));
    EXPECT_EQ(k.value, 0);
    EXPECT_EQ(r.calls, 1) << "reported even when already at the default";
    // setValue is silent, so the step from one call to two belongs to the double-click alone.
    k.setValue(7);
    doubleClick(k, middle(k));
    EXPECT_EQ(k.value, 0);
    EXPECT_EQ(r.calls, 2);
    EXPECT_EQ(r.id, 8u);
    EXPECT_EQ(r.value, 0);

    // 7 is away from the default again, so a reset by the right button would show in the value as
    // well as in the count.
    k.setValue(7);
    doubleClick(k, middle(k), Qt::RightButton);
    EXPECT_EQ(k.value, 7);
    EXPECT_EQ(r.calls, 2);
}

// The move is 60 px up, which would raise the value by about 0.35 if a drag had started. An
// unchanged 0.5 therefore shows that the press was ignored.
TEST(MachinedKnob, OnlyTheLeftButtonDrags)
{
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        MachinedKnob k(paramRow(1, "Gain", "", 0, 1, 0.5f), kAccent, nullptr);
        k.resize(k.sizeHint());
        Reported r;
        listen(k, r);
        mouse(k, QEvent::MouseButtonPress, {20, 60}, b);
        EXPECT_FALSE(k.dragging);
        mouse(k, QEvent::MouseMove, {20, 0}, b);
        EXPECT_EQ(k.value, 0.5f);
        EXPECT_EQ(r.calls, 0);
    }
}

TEST(MachinedKnob, ArcGrowsFromTheStartOrTheBipolarZero)
{
    struct Case {
        const char* what;
        float min, max, value;
        bool left, right;
    };
    const Case cases[] = {
        {"unipolar at the minimum", 0, 1, 0, false, false},
        {"unipolar a third", 0, 1, 0.3f, true, false},
        {"unipolar full", 0, 1, 1, true, true},
        {"bipolar at zero", -12, 12, 0, false, false},
        {"bipolar within 0.0015 of zero", -12, 12, 0.03f, false, false},
        {"bipolar up", -12, 12, 9, false, true},
        {"bipolar down", -12, 12, -9, true, false},
        {"empty range", 1, 1, 1, false, false},
    };
    for (const Case& c : cases) {
        MachinedKnob k(paramRow(1, "Pan", "", c.min, c.max, c.value), kAccent, nullptr);
        k.setPalette(panelPalette(true));
        k.resize(k.sizeHint());
        const auto [left, right] = arcPixels(k);
        // More than 10 pixels are required because the bipolar zero is at 90.6 degrees, slightly
        // left of the vertical, so an arc to the right can leave a few pixels on the left.
        EXPECT_EQ(left > 10, c.left) << c.what << " left " << left;
        EXPECT_EQ(right > 10, c.right) << c.what << " right " << right;
    }
}

// Both records have the value 0, and caption and unit are empty. The probe uses the place where
// -1..1 has its zero, also for 0..1, where nothing may be painted.
TEST(MachinedKnob, ZeroDotOnlyOnBipolarRecords)
{
    for (bool bipolar : {true, false}) {
        MachinedKnob k(paramRow(1, "", "", bipolar ? -1 : 0, 1, 0), kAccent, nullptr);
        k.resize(k.sizeHint());
        const Ring g = ringOf(k);
        // The zero of -1..1 is at position 0.5: 240 - 149.4 = 90.6 degrees, almost straight up.
        const double theta = (240 - 298.8 * 0.5) * std::numbers::pi / 180;
        // Half the track width, 0.034 of the diameter, reaches the outer edge of the track, and 2
        // px more lands on the dot. At diameter 46 that is 25 px from the centre.
        const double rho = g.R + 0.034 * k.diameter + 2;
        // The sine is subtracted because y grows downwards on screen while the angle is measured
        // upwards.
        const QPoint dot(int(g.cx + rho * std::cos(theta)), int(g.cy - rho * std::sin(theta)));
        // Judged by alpha rather than colour, so the check does not depend on the palette.
        EXPECT_EQ(renderWidget(k).pixelColor(dot).alpha() > 60, bipolar) << "bipolar " << bipolar;
    }
}

TEST(MachinedKnob, HoverLightensTheArcAndBrightensTheText)
{
    // The value is at the maximum, so the arc is at its longest and the lit colour has many pixels
    // to be counted on.
    MachinedKnob k(paramRow(1, "Drive", "", 0, 1, 1), kAccent, nullptr);
    k.setPalette(markedPalette(true));
    k.resize(k.sizeHint());
    const QRect valueBand(0, k.height() - 16, k.width(), 16);
    const QColor lit = zdpui::lighten(kAccent, 0.2); // (255, 51, 255)
    EXPECT_EQ(lit, QColor(255, 51, 255));
    QImage shot = renderWidget(k);
    // Lightening by 0.2 lifts green from 0 to 51. A tolerance of 6 therefore keeps the plain
    // accent from passing as the lit one.
    EXPECT_EQ(countNear(shot, lit, 6), 0);
    EXPECT_GT(countNear(shot, marks(true).text, 40, valueBand), 3);
    EXPECT_EQ(countNear(shot, marks(true).bright, 40, valueBand), 0);
    hover(k, true);
    shot = renderWidget(k);
    EXPECT_GT(countNear(shot, lit, 6), 20);
    EXPECT_GT(countNear(shot, marks(true).bright, 40, valueBand), 3);
    // The hover is ended before the press, so the light arc found next comes from the drag alone.
    hover(k, false);
    mouse(k, QEvent::MouseButtonPress, middle(k));
    EXPECT_GT(countNear(renderWidget(k), lit, 6), 20) << "dragging lights it too";
    // The caption is always muted.
    EXPECT_GT(countNear(shot, marks(true).muted, 40, QRect(0, 0, k.width(), 15)), 3);
}

// The cache key identifies the pixmap's content, so a new key means the face was drawn again.
// Values, hover and the text function affect only what is painted over the face and must leave it
// alone, or each drag move would pay for a full redraw.
TEST(MachinedKnob, FaceIsCachedAcrossValueChangesAndRebuiltOnStaticChanges)
{
    MachinedKnob k(paramRow(1, "Tone", "", 0, 1, 0.5f), kAccent, nullptr);
    k.resize(k.sizeHint());
    renderWidget(k);
    ASSERT_FALSE(k.face.pixmap.isNull());
    qint64 key = k.face.pixmap.cacheKey();

    struct Step {
        const char* what;
        std::function<void()> change;
        bool rebuilds;
    };
    // The steps build on each other, and each one makes a real change, such as 46 to 50 for the
    // diameter. Setting a value already in place could keep the old face and would prove nothing.
    const Step steps[] = {
        {"value", [&] { k.setValue(0.9f); }, false},
        {"hover", [&] { hover(k, true); }, false},
        {"text function", [&] { k.textFn = [](float) { return QStringLiteral("x"); }; }, false},
        {"palette", [&] { k.setPalette(panelPalette(true)); }, true},
        {"font",
         [&] {
             QFont f = k.font();
             f.setPointSize(f.pointSize() + 2);
             k.setFont(f);
         },
         true},
        {"diameter", [&] { k.setDiameter(50); }, true},
        {"height hint", [&] { k.setHeightHint(110); }, true},
        {"size", [&] { k.resize(k.width() + 10, k.height()); }, true},
    };
    for (const Step& s : steps) {
        s.change();
        // The face is checked after a paint, so each change needs a render before the keys can be
        // compared.
        renderWidget(k);
        EXPECT_EQ(k.face.pixmap.cacheKey() != key, s.rebuilds) << s.what;
        // Carries the current key forward, so a step is compared with the one before it and not
        // with the first face.
        key = k.face.pixmap.cacheKey();
    }
}

TEST(MachinedKnob, ValueTextFromTextFnOrFormatValue)
{
    const auto row = paramRow(1, "Cutoff", "Hz", 20, 20000, 2500);
    MachinedKnob k(row, kAccent, nullptr);
    const double formatted = QFontMetricsF(zdpui::Type::at(k.font(), -0.5, 500, 100))
                                 .horizontalAdvance(zdpui::formatValue(row, 2500)); // "2.50 kHz"
    // A diameter of 10 lowers the competing width to 20 px, which leaves the text to decide the
    // hint.
    k.setDiameter(10);
    // Only a lower bound, because the caption may be the wider of the two texts in some fonts.
    EXPECT_GE(k.sizeHint().width(), int(std::ceil(formatted)) + 8);
    k.textFn = [](float v) { return QStringLiteral("Note %1 of the long scale").arg(v); };
    const double custom = QFontMetricsF(zdpui::Type::at(k.font(), -0.5, 500, 100))
                              .horizontalAdvance(QStringLiteral("Note 2500 of the long scale"));
    // This text is far longer than the caption, so here the width can be checked exactly. It also
    // shows that the hint follows a text function assigned after construction.
    EXPECT_EQ(k.sizeHint().width(), int(std::ceil(custom)) + 8);
}

} // namespace kit_test::machined_knob
