/*
 * Drives zdpui::Knob with synthetic mouse, wheel and hover events and checks its value, its
 * onChange reports, its size hints and its painted pixels. A typical test builds a knob from a
 * paramRow() record, attaches a Reported through listen(), sends a gesture and compares both the
 * knob's value and what was reported. Values set from code are expected to stay silent, so report
 * counts reflect gestures alone. Pixel tests give the knob a magenta accent and find the value arc
 * by colour within the ring computed by roleFace(). The interface scale is shared global state,
 * which the size test changes through ScaleGuard so that later knobs see 1.0 again.
 */
#include "Knob.h"
#include "Gestures.h"
#include "Material.h"
#include "ParamRows.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kit_test::knob {
namespace {

using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

const QColor kAccent(255, 0, 255); // nothing else in a knob is magenta

// Keeps the latest report and a running count; id and value mean nothing while calls is 0.
struct Reported {
    int calls = 0;
    uint32_t id = 0;
    float value = 0;
};

// The callback writes through a reference, so r has to exist for as long as the knob is driven.
void listen(zdpui::Knob& k, Reported& r)
{
    k.onChange = [&r](uint32_t id, float v) {
        ++r.calls;
        r.id = id;
        r.value = v;
    };
}

// Sets the global scale for one scope. The destructor writes 1.0 rather than the earlier value, so
// the end of an inner guard would also cancel an outer one.
struct ScaleGuard {
    explicit ScaleGuard(double s) { zdpui::uiScaleRef() = s; }
    ~ScaleGuard() { zdpui::uiScaleRef() = 1.0; }
};

// Drags start here, but the result depends on the distance moved and not on the starting point.
QPointF middle(const QWidget& w)
{
    return {w.width() / 2.0, w.height() / 2.0};
}

// Face geometry of a role-mode knob with caption and value text: the cap's
// centre and the arc's outer radius.
struct Face {
    QPointF centre;
    double radius;
};

Face roleFace(const zdpui::Knob& k)
{
    // 13 px for the caption and 14 px for the value text are taken off the height first. A Large
    // knob at its hint height of 85 px leaves 58 px, so the diameter is its full 52, the radius 26
    // and the centre y 13 + 3 + 26 = 42.
    const double available = k.height() - 13 - 14;
    const double d = std::min({available, double(k.width()), double(k.role == zdpui::Knob::Large ? 52 : 36)});
    return {{k.width() / 2.0, 13 + 3 + d / 2}, d / 2};
}

// Accent pixels in the ring between the cap and the face's edge, split by the
// side of the vertical through the centre: where the value arc is.
struct ArcPixels {
    int left = 0;
    int right = 0;
};

// Renders the knob once and classifies pixels by distance and colour, so it reflects the current
// value, hover and drag state.
ArcPixels arcPixels(zdpui::Knob& k)
{
    const QImage image = renderWidget(k);
    const Face f = roleFace(k);
    ArcPixels n;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Distances are measured from pixel centres, hence the added 0.5.
            const double r = std::hypot(x + 0.5 - f.centre.x(), y + 0.5 - f.centre.y());
            // At radius 26 the ring runs from 23.9 to 26 px: the cap ends near 22.4, and the extra
            // 1.5 px keeps its smoothed edge out.
            if (r < f.radius * 0.8611 + 1.5 || r > f.radius)
                continue;
            // The colour tolerance and the alpha limit drop the faint pixels along the arc's
            // smoothed edges. The conditional picks the counter itself, so the increment changes
            // n.
            if (near(image.pixelColor(x, y), kAccent, 40) && image.pixelColor(x, y).alpha() > 200)
                ++(x + 0.5 < f.centre.x() ? n.left : n.right);
        }
    return n;
}

} // namespace

TEST(Knob, ConstructionBindsTheRecord)
{
    struct Case {
        float min, max, def;
        bool bipolar;
    };
    // A range is bipolar when zero lies strictly inside it: -24..6 is, although zero is off the
    // middle, while -1..0 touches zero at its end and is not. The range 2..2 checks that an empty
    // one can be bound.
    const Case cases[] = {
        {-12, 12, 0, true}, {0, 1, 0.5f, false}, {-1, 0, -1, false}, {2, 2, 2, false}, {-24, 6, 0, true}};
    for (const Case& c : cases) {
        zdpui::Knob k(paramRow(7, "Makeup", "dB", c.min, c.max, c.def), zdpui::Knob::Large, kAccent, nullptr);
        EXPECT_EQ(k.bipolar, c.bipolar) << c.min << ".." << c.max;
        EXPECT_EQ(k.value, c.def);
        EXPECT_EQ(k.caption, QStringLiteral("Makeup"));
        EXPECT_EQ(k.toolTip(), QStringLiteral("Makeup"));
        // The id and name are also published as dynamic properties, by which a widget can be found
        // or told apart without knowing its class.
        EXPECT_EQ(k.property("zdpParamId").toUInt(), 7u);
        EXPECT_EQ(k.property("zdpParamName").toString(), QStringLiteral("Makeup"));
        EXPECT_EQ(k.cursor().shape(), Qt::SizeVerCursor);
        EXPECT_EQ(k.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        EXPECT_EQ(k.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        // Both callbacks start empty, so the knob has to work without them; the Shift test below
        // drags one that has no listener.
        EXPECT_FALSE(k.onChange);
        EXPECT_FALSE(k.textFn);
    }

    // A name that fills its field without a terminator is read to the field's end.
    const std::string full(48, 'n');
    // The 48 characters leave no room for a terminating zero, so a read that looked for one would
    // run on into whatever follows the name in the record.
    zdpui::Knob wide(paramRow(9, full.c_str(), "", 0, 1), zdpui::Knob::Small, kAccent, nullptr);
    EXPECT_EQ(wide.caption, QString::fromStdString(full));
    EXPECT_EQ(wide.property("zdpParamName").toString(), QString::fromStdString(full));
}

TEST(Knob, SetCaptionRetagsAndRebuildsTheFace)
{
    zdpui::Knob k(paramRow(3, "Attack Time", "ms", 0.1f, 100, 10), zdpui::Knob::Large, kAccent, nullptr);
    // The face is sized from the widget, so the knob gets its hinted size before the first render.
    k.resize(k.sizeHint());
    renderWidget(k);
    // A cache key identifies the contents of a pixmap, so an unchanged key proves that the cached
    // face was reused and not drawn again.
    const qint64 before = k.face.pixmap.cacheKey();
    ASSERT_FALSE(k.face.pixmap.isNull());

    k.setValue(50);
    renderWidget(k);
    EXPECT_EQ(k.face.pixmap.cacheKey(), before) << "a value change redraws only the arc, pointer and text";

    k.setCaption(QStringLiteral("Attack"));
    EXPECT_EQ(k.caption, QStringLiteral("Attack"));
    // The caption replaces the published name as well, while the id stays, so a renamed knob is
    // still tied to its parameter.
    EXPECT_EQ(k.property("zdpParamName").toString(), QStringLiteral("Attack"));
    EXPECT_EQ(k.property("zdpParamId").toUInt(), 3u);
    // The key is read after another render, because the pixmap may not be rebuilt before the knob
    // is painted.
    renderWidget(k);
    const qint64 captioned = k.face.pixmap.cacheKey();
    EXPECT_NE(captioned, before);

    // Starting from the knob's own palette keeps the other colours equal, so the rebuild can be
    // traced to these two roles.
    QPalette dark = k.palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 34));
    dark.setColor(QPalette::Window, QColor(40, 40, 44));
    k.setPalette(dark);
    renderWidget(k);
    EXPECT_NE(k.face.pixmap.cacheKey(), captioned) << "a palette change rebuilds the face";
}

TEST(Knob, SetValueClampsRepaintsOnRealChangesAndNeverReports)
{
    zdpui::Knob k(paramRow(1, "Mix", "%", 0, 1, 0.5f), zdpui::Knob::Small, kAccent, nullptr);
    Reported r;
    listen(k, r);
    k.resize(k.sizeHint());
    PaintCounter paints(k);

    struct Case {
        float set;
        float want;
        bool repaint;
    };
    // The cases run in order on one knob, each from the value the previous one left: 0.5, 0.25, 1,
    // 0, 0, 1, 1. NAN arrives when the knob is at 0 and must leave it there unpainted; INFINITY is
    // clamped like a large number.
    const Case cases[] = {
        {0.5f + 5e-8f, 0.5f, false}, // within 1e-7 of the value
        {0.25f, 0.25f, true},        {4, 1, true}, {-3, 0, true}, {NAN, 0, false}, {INFINITY, 1, true}, {1, 1, false},
    };
    for (const Case& c : cases) {
        // The count is cleared before each call and read after pending paints are settled, so a
        // repaint is charged to the case that caused it.
        paints.count = 0;
        k.setValue(c.set);
        EXPECT_FLOAT_EQ(k.value, c.want) << "set " << c.set;
        EXPECT_EQ(paints.settle() > 0, c.repaint) << "set " << c.set;
    }
    // Had setValue reported, a value coming from the host would be sent straight back to it.
    EXPECT_EQ(r.calls, 0);
}

TEST(Knob, SetValueLeavesAKnobTheUserDragsAlone)
{
    zdpui::Knob k(paramRow(1, "Mix", "%", 0, 1, 0.5f), zdpui::Knob::Small, kAccent, nullptr);
    k.resize(k.sizeHint());
    Reported r;
    listen(k, r);
    // The press alone starts the drag, so the knob counts as held by the user although the pointer
    // has not moved.
    mouse(k, QEvent::MouseButtonPress, centre(k));
    k.setValue(0.9f); // the editor following the host mid-drag
    EXPECT_FLOAT_EQ(k.value, 0.5f) << "the user's value stays";
    // A release without movement ends the drag and reports nothing, and the 0.9 refused earlier is
    // not applied late: it has to be set again.
    mouse(k, QEvent::MouseButtonRelease, centre(k));
    k.setValue(0.9f);
    EXPECT_FLOAT_EQ(k.value, 0.9f) << "followed once released";
    EXPECT_EQ(r.calls, 0);
}

TEST(Knob, DragMapsPixelsToTheRange)
{
    struct Case {
        const char* what;
        float min, max, start;
        bool logarithmic;
        std::vector<double> dys; // move events, positive is downward
        Qt::KeyboardModifiers modifiers;
        double want;
    };
    // Half the travel in a logarithmic range is the geometric middle: 20 to 20000 is a factor of
    // 1000, so 20 x sqrt(1000) is about 632.5.
    const double logHalf = 20 * std::pow(1000.0, 0.5);
    // The full range takes 170 px, or 680 with Shift. In the bipolar case 17 px is a tenth of 24,
    // so 2.4. In the clamped case 340 px up stops at 1 and the surplus is dropped: 85 px back at
    // once gives 0.5, with no dead stretch to return through.
    const Case cases[] = {
        {"170 px up spans the range", 0, 1, 0, false, {-170}, Qt::NoModifier, 1},
        {"in small moves too", 0, 1, 0, false, std::vector<double>(17, -10), Qt::NoModifier, 1},
        {"Shift needs 680 px", 0, 1, 0, false, {-680}, Qt::ShiftModifier, 1},
        {"Shift: 170 px is a quarter", 0, 1, 0, false, {-170}, Qt::ShiftModifier, 0.25},
        {"downward lowers", 0, 1, 0.5f, false, {85}, Qt::NoModifier, 0},
        {"clamped past the end", 0, 1, 0, false, {-340, 85}, Qt::NoModifier, 0.5},
        {"bipolar", -12, 12, 0, false, {-17}, Qt::NoModifier, 2.4},
        {"logarithmic half way", 20, 20000, 20, true, {-85}, Qt::NoModifier, logHalf},
        {"logarithmic back down", 20, 20000, 20000, true, {170}, Qt::NoModifier, 20},
        {"log ignored without a positive minimum", 0, 100, 0, true, {-85}, Qt::NoModifier, 50},
    };
    for (const Case& c : cases) {
        zdpui::Knob k(paramRow(5, "Freq", "Hz", c.min, c.max, c.min), zdpui::Knob::Large, kAccent, nullptr);
        k.resize(k.sizeHint());
        k.setLogarithmic(c.logarithmic);
        k.setValue(c.start);
        Reported r;
        listen(k, r);
        mouse(k, QEvent::MouseButtonPress, middle(k));
        EXPECT_TRUE(k.dragging);
        QPointF at = middle(k);
        // The entries are relative moves, added up into the pointer position. They may run far
        // outside the widget, as a real drag does while the button is held.
        for (double dy : c.dys) {
            at.ry() += dy;
            mouse(k, QEvent::MouseMove, at, Qt::LeftButton, c.modifiers);
        }
        mouse(k, QEvent::MouseButtonRelease, at);
        EXPECT_FALSE(k.dragging);
        // The tolerance grows with the expected value, since float precision does; the fixed part
        // covers an expected 0.
        EXPECT_NEAR(k.value, c.want, std::abs(c.want) * 1e-5 + 1e-5) << c.what;
        ASSERT_GT(r.calls, 0) << c.what;
        EXPECT_EQ(r.id, 5u);
        // The last report must equal the stored value exactly, so that host and knob do not drift
        // apart.
        EXPECT_EQ(r.value, k.value) << c.what;
    }
}

TEST(Knob, ShiftMidDragChangesOnlyTheRate)
{
    zdpui::Knob k(paramRow(5, "Drive", "", 0, 1, 0), zdpui::Knob::Large, kAccent, nullptr);
    k.resize(k.sizeHint());
    mouse(k, QEvent::MouseButtonPress, {30, 100});
    mouse(k, QEvent::MouseMove, {30, 15}); // 85 px: half the range
    EXPECT_NEAR(k.value, 0.5, 1e-6);
    // The fine rate applies from the last pointer position: 170 / 680 = 0.25 on top of 0.5.
    // Measured from the press instead, 255 px at the fine rate would make the value jump back to
    // 0.375.
    mouse(k, QEvent::MouseMove, {30, -155}, Qt::LeftButton, Qt::ShiftModifier); // 170 px fine: a quarter
    EXPECT_NEAR(k.value, 0.75, 1e-6);
}

TEST(Knob, SteppedDragAccumulatesSmallMoves)
{
    // 0..4 in whole steps: 42.5 px per step, a step is taken past half of it.
    zdpui::Knob k(paramRow(2, "Mode", "", 0, 4, 0, kParamStepped), zdpui::Knob::Small, kAccent, nullptr);
    k.resize(k.sizeHint());
    Reported r;
    listen(k, r);
    mouse(k, QEvent::MouseButtonPress, {30, 200});
    struct Step {
        double y;
        float want;
        int calls;
    };
    // The drag keeps an unrounded position and rounds it for the value: 30 px is 0.71 of a step
    // and gives 1. At y -200 the position is clamped to 4; 10 px back is 3.76, still 4, and 50 px
    // back is 2.82, so 3. A report is made when the rounded value changes, so the jump from 2 to 4
    // counts once.
    const Step steps[] = {
        {190, 0, 0},  // 10 px: a quarter step
        {180, 0, 0},  // 20 px: still under half a step
        {170, 1, 1},  // 30 px: the small moves add up
        {115, 2, 2},  // 85 px
        {114, 2, 2},  // 1 px more
        {-200, 4, 3}, // clamped at the top
        {-190, 4, 3}, // 10 px back from the clamp
        {-150, 3, 4}, // 50 px back
    };
    for (const Step& s : steps) {
        mouse(k, QEvent::MouseMove, {30, s.y});
        EXPECT_EQ(k.value, s.want) << "y " << s.y;
        EXPECT_EQ(r.calls, s.calls) << "y " << s.y;
    }
    EXPECT_EQ(r.value, 3);
}

TEST(Knob, WheelSteps)
{
    struct Case {
        const char* what;
        float min, max, start;
        bool logarithmic;
        uint32_t flags;
        int angle;
        Qt::KeyboardModifiers modifiers;
        double want;
        bool reported;
    };
    // A notch moves 2.5 % of the logarithmic range, a factor of 1000^0.025 or about 1.19, so 2000
    // becomes about 2377.
    const double logNotch = 2000 * std::pow(1000.0, 0.025);
    // Qt counts 120 per wheel notch, so -240 is two. On 0..4 a notch of 2.5 % is 0.1, too little
    // to leave the step, and on 0..200 it would be 5 steps; a stepped knob moves exactly one in
    // either case, with Shift as well.
    const Case cases[] = {
        {"a notch is 2.5 %", 0, 1, 0.5f, false, 0, 120, Qt::NoModifier, 0.525, true},
        {"Shift: 0.5 %", 0, 1, 0.5f, false, 0, 120, Qt::ShiftModifier, 0.505, true},
        {"two notches down", 0, 1, 0.5f, false, 0, -240, Qt::NoModifier, 0.45, true},
        {"clamped at the top", 0, 1, 0.99f, false, 0, 120, Qt::NoModifier, 1, true},
        {"nothing left to move", 0, 1, 1, false, 0, 120, Qt::NoModifier, 1, false},
        {"bipolar", -12, 12, 0, false, 0, 120, Qt::NoModifier, 0.6, true},
        {"logarithmic", 20, 20000, 2000, true, 0, 120, Qt::NoModifier, logNotch, true},
        {"stepped: one step at least", 0, 4, 2, false, kParamStepped, 120, Qt::NoModifier, 3, true},
        {"stepped down", 0, 4, 2, false, kParamStepped, -120, Qt::ShiftModifier, 1, true},
        {"stepped wide range: one step a notch", 0, 200, 100, false, kParamStepped, 120, Qt::NoModifier, 101, true},
        {"stepped at the end", 0, 4, 4, false, kParamStepped, 120, Qt::NoModifier, 4, false},
        {"empty range", 3, 3, 3, false, 0, 120, Qt::NoModifier, 3, false},
        {"stepped empty range", 3, 3, 3, false, kParamStepped, 120, Qt::NoModifier, 3, false},
    };
    for (const Case& c : cases) {
        zdpui::Knob k(paramRow(4, "Ratio", "", c.min, c.max, c.min, c.flags), zdpui::Knob::Large, kAccent, nullptr);
        k.setLogarithmic(c.logarithmic);
        k.setValue(c.start);
        Reported r;
        listen(k, r);
        // The result must be true even where the value cannot move, as at the end of a range or in
        // an empty one.
        EXPECT_TRUE(wheel(k, c.angle, c.modifiers)) << c.what;
        EXPECT_NEAR(k.value, c.want, std::abs(c.want) * 1e-5 + 1e-6) << c.what;
        // Two notches in one event make one report, and a wheel turn that leaves the value as it
        // was makes none.
        EXPECT_EQ(r.calls, c.reported ? 1 : 0) << c.what;
    }
}

TEST(Knob, DoubleClickResetsAndAlwaysReports)
{
    zdpui::Knob k(paramRow(11, "Release", "ms", 1, 1000, 120), zdpui::Knob::Large, kAccent, nullptr);
    k.resize(k.sizeHint());
    Reported r;
    listen(k, r);
    doubleClick(k, middle(k));
    EXPECT_EQ(r.calls, 1) << "already at the default, still reported";
    EXPECT_EQ(r.id, 11u);
    EXPECT_EQ(r.value, 120);

    // Setting 700 from code is silent, so the count of 2 below comes from the second double click.
    k.setValue(700);
    doubleClick(k, middle(k));
    EXPECT_EQ(k.value, 120);
    EXPECT_EQ(r.calls, 2);
    EXPECT_EQ(r.value, 120);
    // The button presses within a double click must not leave a drag open, or the next pointer
    // move would change the value that was just reset.
    EXPECT_FALSE(k.dragging);

    doubleClick(k, middle(k), Qt::RightButton);
    EXPECT_EQ(r.calls, 2) << "only the left button resets";
}

TEST(Knob, OnlyTheLeftButtonDrags)
{
    zdpui::Knob k(paramRow(1, "Gain", "dB", -24, 24, 0), zdpui::Knob::Large, kAccent, nullptr);
    Reported r;
    listen(k, r);
    mouse(k, QEvent::MouseButtonPress, {30, 100}, Qt::RightButton);
    EXPECT_FALSE(k.dragging);
    // Had the right button started a drag, 100 px up on this 48 dB range would be about +28 dB,
    // clamped to 24.
    mouse(k, QEvent::MouseMove, {30, 0});
    EXPECT_EQ(k.value, 0);
    EXPECT_EQ(r.calls, 0);
}

TEST(Knob, EmptyRangeSitsAtZeroAndDrawsNoArc)
{
    zdpui::Knob k(paramRow(1, "Fixed", "", 5, 5, 5), zdpui::Knob::Large, kAccent, nullptr);
    k.resize(k.sizeHint());
    Reported r;
    listen(k, r);
    // With min equal to max the position cannot be computed as a fraction, since that would be 0 /
    // 0; it is defined as 0, the start of the arc.
    EXPECT_EQ(k.position(5), 0);
    // A drag over the full 170 px covers a range of width 0, so there is no change to report.
    dragBy(k, middle(k), {-170});
    EXPECT_EQ(k.value, 5);
    EXPECT_EQ(r.calls, 0);
    const ArcPixels arc = arcPixels(k);
    EXPECT_EQ(arc.left + arc.right, 0);
}

TEST(Knob, ArcGrowsFromTheZeroPosition)
{
    struct Case {
        float min, max, value;
        bool left, right;
    };
    // The arc starts at 240 degrees and turns 298.8 degrees clockwise. On 0..1 a value of 0.4 ends
    // at about 120 degrees, still left of the vertical, while 1 fills both sides. On -12..12 the
    // arc starts at zero near the top, and 6 ends at about 16 degrees on the right.
    const Case cases[] = {
        {-12, 12, 0, false, false}, // bipolar at zero: nothing to show
        {-12, 12, 6, false, true},  {-12, 12, -6, true, false}, {0, 1, 0, false, false},
        {0, 1, 0.4f, true, false},  {0, 1, 1, true, true},
    };
    for (const Case& c : cases) {
        zdpui::Knob k(paramRow(1, "Pan", "", c.min, c.max, 0), zdpui::Knob::Large, kAccent, nullptr);
        k.textFn = [](float) { return QString(); };
        k.resize(k.sizeHint());
        k.setValue(c.value);
        const ArcPixels arc = arcPixels(k);
        EXPECT_EQ(arc.left > 20, c.left) << c.min << ".." << c.max << " at " << c.value << ": " << arc.left;
        EXPECT_EQ(arc.right > 20, c.right) << c.min << ".." << c.max << " at " << c.value << ": " << arc.right;
        // The side without an arc must have no accent pixel at all. Zero sits 0.6 degrees left of
        // the vertical, about 0.27 px at radius 26, which is too thin a sliver to be counted.
        EXPECT_EQ(arc.left > 0, c.left);
        EXPECT_EQ(arc.right > 0, c.right);
    }
}

TEST(Knob, ZeroDotMarksTheBipolarCentre)
{
    for (const bool bipolar : {true, false}) {
        // Both knobs stand at value 0, so neither has an arc, and the dot is the difference being
        // probed.
        const float min = bipolar ? -12 : 0;
        zdpui::Knob k(paramRow(1, "Pan", "", min, 12, 0), zdpui::Knob::Large, kAccent, nullptr);
        k.resize(k.sizeHint());
        const Face f = roleFace(k);
        // Zero of -12..12 is half way: 240 - 149.4 = 90.6 degrees, just above
        // the arc at R + 0.0555 R + 1 from the centre.
        const double a = 90.6 * std::numbers::pi / 180;
        // At radius 26 this is about 28.4 px, just outside the face, so the probe hits neither the
        // arc nor the cap.
        const double d = f.radius * 1.0555 + 1;
        // Image y grows downwards while the angle is counted anticlockwise, hence the minus on the
        // sine.
        const QPoint dot(int(f.centre.x() + d * std::cos(a)), int(f.centre.y() - d * std::sin(a)));
        const QColor at = renderWidget(k).pixelColor(dot);
        if (bipolar)
            EXPECT_TRUE(near(at, QColor(76, 76, 76), 12) && at.alpha() > 200) << at.name().toStdString();
        else
            EXPECT_LT(at.alpha(), 40) << "no dot without a centre";
    }
}

TEST(Knob, HoverAndDragLightenTheActiveColour)
{
    // The value is at its maximum, so the arc passes through the top of the face, where the colour
    // is sampled.
    zdpui::Knob k(paramRow(1, "Depth", "", 0, 1, 1), zdpui::Knob::Large, kAccent, nullptr);
    k.textFn = [](float) { return QString(); };
    k.resize(k.sizeHint());
    const QColor lit = zdpui::lighten(kAccent, 0.18);
    auto arcColour = [&k]() {
        // The arc at the top of the face, half its width inside the edge.
        const Face f = roleFace(k);
        // At radius 26 the arc is about 2.9 px wide. Sampling half that width below the top edge
        // avoids the blended pixels on either side.
        const double w = 0.111 * f.radius;
        return renderWidget(k).pixelColor(int(f.centre.x()), int(f.centre.y() - f.radius + w / 2));
    };
    EXPECT_TRUE(near(arcColour(), kAccent, 6));
    // The events go directly to the knob, so the result does not depend on where the real pointer
    // is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&k, &enter);
    EXPECT_TRUE(k.hovered);
    EXPECT_TRUE(near(arcColour(), lit, 6)) << arcColour().name().toStdString();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&k, &leave);
    EXPECT_FALSE(k.hovered);
    // Hover has just been cleared, so the lighter colour seen here comes from the drag alone;
    // after the release neither state is left and the plain accent returns.
    mouse(k, QEvent::MouseButtonPress, middle(k));
    EXPECT_TRUE(near(arcColour(), lit, 6));
    mouse(k, QEvent::MouseButtonRelease, middle(k));
    EXPECT_TRUE(near(arcColour(), kAccent, 6));
}

TEST(Knob, SizeHints)
{
    const ZdpParamInfo row = paramRow(1, "Threshold Level", "dB", -60, 0, -20);
    const QString value = zdpui::formatValue(row, -20);
    // The wider of caption and value decides, rounded up to whole pixels before the 8 px of
    // padding are added, so that the text is not cut.
    auto textWidth = [&value](const QFont& captionFont, const QFont& valueFont, const QString& caption) {
        return int(std::ceil(std::max(QFontMetricsF(captionFont).horizontalAdvance(caption),
                                      QFontMetricsF(valueFont).horizontalAdvance(value)))) +
               8;
    };

    struct Case {
        const char* what;
        zdpui::Knob::Role role;
        int diameter;
        bool bare;
        double scale;
        QString caption;
    };
    // The pixel cases pair a diameter with the opposite role: 60 px with Large and 120 px with
    // Small. Once a diameter is set, it decides the text style and the role no longer counts.
    const Case cases[] = {
        {"large", zdpui::Knob::Large, 0, false, 1, QStringLiteral("A")},
        {"small", zdpui::Knob::Small, 0, false, 1, QStringLiteral("A")},
        {"large, long caption", zdpui::Knob::Large, 0, false, 1, QStringLiteral("Threshold Level Long")},
        {"bare large", zdpui::Knob::Large, 0, true, 1, QStringLiteral("A")},
        {"bare small", zdpui::Knob::Small, 0, true, 1, QStringLiteral("A")},
        {"bare pixel", zdpui::Knob::Small, 80, true, 1, QStringLiteral("A")},
        {"pixel small", zdpui::Knob::Large, 60, false, 1, QStringLiteral("A")},
        {"pixel large", zdpui::Knob::Small, 120, false, 1, QStringLiteral("A")},
        {"pixel large at 0.85", zdpui::Knob::Small, 100, false, 0.85, QStringLiteral("A")},
        {"pixel small at 0.85", zdpui::Knob::Large, 98, false, 0.85, QStringLiteral("A")},
    };
    for (const Case& c : cases) {
        // Declared before the knob, so the scale is in place when the knob is built and is
        // restored after the knob is gone.
        ScaleGuard scale(c.scale);
        zdpui::Knob k(row, c.role, kAccent, nullptr);
        k.setCaption(c.caption);
        // A diameter of 0 in the table means that setDiameter is not called and the role's size
        // applies.
        if (c.diameter)
            k.setDiameter(c.diameter);
        k.setBare(c.bare);
        const QFont& f = k.font();
        QSize want;
        if (c.bare) {
            // A bare knob has neither caption nor value text and is exactly as large as its face.
            const int size = c.diameter ? c.diameter : (c.role == zdpui::Knob::Large ? 52 : 36);
            want = QSize(size, size);
        } else if (c.diameter == 0) {
            const int size = c.role == zdpui::Knob::Large ? 52 : 36;
            const int text =
                textWidth(zdpui::Type::at(f, -1.5, 400, 100), zdpui::Type::at(f, -0.5, 500, 100), c.caption);
            // With a short text a Large knob becomes at least 70 x 85 px and a Small one 54 x 69
            // px; the long caption widens the knob and leaves the height alone.
            want = QSize(std::max(size + 18, text), size + 33);
        } else {
            // Small below lround(116 s): 99 at 0.85.
            const bool small = c.diameter < std::lround(116 * c.scale);
            const QFont font = small ? zdpui::Type::px(f, 14, 400, 1) : zdpui::Type::px(f, 16, 500, 3);
            const int text = textWidth(font, font, c.caption);
            // Each part is rounded by itself. At 98 px and scale 0.85 the bands are 21 and 20 and
            // the margin 3, together 44, so the height is 142; rounding the sum of 43.35 once
            // would give 141.
            const int captionBand = std::lround((small ? 25 : 27) * c.scale);
            const int valueBand = std::lround((small ? 23 : 25) * c.scale);
            want = QSize(std::max(c.diameter + int(std::lround(18 * c.scale)), text),
                         c.diameter + int(std::lround(3 * c.scale)) + captionBand + valueBand);
        }
        EXPECT_EQ(k.sizeHint(), want) << c.what;
        EXPECT_EQ(k.minimumSizeHint(), want) << c.what;
    }

    zdpui::Knob tiny(row, zdpui::Knob::Small, kAccent, nullptr);
    // Diameters below 8 px are raised to 8, so the face keeps a usable size.
    tiny.setDiameter(3);
    EXPECT_EQ(tiny.diameter, 8);
}

TEST(Knob, ValueTextComesFromTextFnOrFormatValue)
{
    zdpui::Knob k(paramRow(1, "Freq", "Hz", 20, 20000, 2500), zdpui::Knob::Large, kAccent, nullptr);
    k.resize(120, 90);
    const QImage formatted = renderWidget(k);
    // textFn is a plain field set after the first render; the next render has to ask it for the
    // text rather than reuse the formatted one.
    k.textFn = [](float v) { return QStringLiteral("%1!").arg(v); };
    const QImage custom = renderWidget(k);
    EXPECT_NE(formatted, custom);
    keepShot(k, "knob_textfn");
}

} // namespace kit_test::knob
