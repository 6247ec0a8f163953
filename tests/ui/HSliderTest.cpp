/*
 * Drives the horizontal slider through synthetic mouse and wheel events and checks its value, its
 * reports, its layout and its pixels, then checks the glow line drawing on a bare image. Nearly
 * every slider test builds one from a parameter record, gives it a fixed width and, where reports
 * matter, attaches a recorder before sending events. Events go straight to the widget, so only the
 * repaint test has to show it. Table-driven tests build a fresh slider per row, except the
 * setValue table, whose rows run in order on one slider and depend on the value left by the row
 * before.
 */
#include "HSlider.h"
#include "Gestures.h"
#include "GlowLine.h"
#include "ParamRows.h"
#include "Shots.h"
#include "Type.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kit_test::h_slider {
namespace {

using ondrel::zdp::ZdpParamInfo;
using zdpui::HSlider;

const QColor kAccent(255, 0, 255);

// Keeps every reported value in order, so tests can check the count as well as the last value, but
// only the latest id.
struct Reported {
    std::vector<float> values;
    uint32_t id = 0;
};

// Replaces the slider's onChange. The recorder is captured by reference, so it must still exist
// whenever the slider can report.
void listen(HSlider& s, Reported& r)
{
    s.onChange = [&r](uint32_t id, float v) {
        r.id = id;
        r.values.push_back(v);
    };
}

// 213 px wide: the track is 200 px from x = 6.5 to 206.5.
constexpr int kWidth = 213;

// Turns a fraction of the track into a widget x, for sliders kWidth wide only: xAt(0.25) is 56.5.
// Fractions outside 0..1 land beyond the ends of the track.
double xAt(double t)
{
    return 6.5 + 200 * t;
}

// Gives n labels, "0" up to n - 1. On a range of 0..n-1 each label then reads as the value of its
// step.
QList<QString> numbered(int n)
{
    QList<QString> labels;
    for (int i = 0; i < n; ++i)
        labels.append(QString::number(i));
    return labels;
}

} // namespace

// The record's last number, 0.4, is the starting value here. The double-click test relies on that
// same number being the one a reset returns to.
TEST(HSlider, ConstructionBindsTheRecord)
{
    HSlider s(paramRow(12, "Depth", "%", 0, 1, 0.4f), kAccent, nullptr);
    EXPECT_FLOAT_EQ(s.value, 0.4f);
    EXPECT_EQ(s.property("zdpParamId").toUInt(), 12u);
    EXPECT_EQ(s.property("zdpParamName").toString(), QStringLiteral("Depth"));
    EXPECT_EQ(s.toolTip(), QStringLiteral("Depth"));
    EXPECT_EQ(s.cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(s.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(s.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_TRUE(s.stepLabels.isEmpty());
    EXPECT_EQ(s.sizeHint(), QSize(320, 26));
    EXPECT_EQ(s.minimumSizeHint(), QSize(120, 26));
}

TEST(HSlider, StepLabelsAddALabelRowAndRemovingThemTakesItAway)
{
    HSlider s(paramRow(1, "Rate", "", 0, 3, 0), kAccent, nullptr);
    s.setStepLabels({"1/4", "1/8", "1/16", "1/32"});
    // One line of the label font plus 12 px of ticks and spacing.
    const double row = QFontMetricsF(zdpui::Type::at(s.font(), -1, 500, 100)).height() + 12;
    EXPECT_DOUBLE_EQ(s.labelH(), row);
    // The hint cuts the fractional font height down to whole pixels, so the expectation truncates
    // too instead of rounding.
    EXPECT_EQ(s.sizeHint().height(), int(row + 26));
    EXPECT_EQ(s.minimumSizeHint(), QSize(120, s.sizeHint().height()));
    s.setStepLabels({});
    EXPECT_EQ(s.labelH(), 0);
    EXPECT_EQ(s.sizeHint(), QSize(320, 26));
}

TEST(HSlider, SetValueClampsRepaintsOnChangeAndNeverReports)
{
    HSlider s(paramRow(1, "Mix", "%", 0, 1, 0.5f), kAccent, nullptr);
    s.resize(kWidth, 26);
    Reported r;
    listen(s, r);
    PaintCounter paints(s);
    struct Case {
        float set, want;
        bool repaint;
    };
    // The first sum rounds to the next float above 0.5, a real but tiny difference that must not
    // repaint. The 3 and -2 clamp to the ends of 0..1. NAN arrives while the value is 0 and must
    // leave it at 0 without a repaint, as must the final 0.
    const Case cases[] = {
        {0.5f + 5e-8f, 0.5f, false}, {0.25f, 0.25f, true}, {3, 1, true}, {-2, 0, true}, {NAN, 0, false}, {0, 0, false}};
    for (const Case& c : cases) {
        // settle() returns the running total, so the count is cleared before each change. The
        // counter's constructor has already absorbed the paints caused by showing the widget.
        paints.count = 0;
        s.setValue(c.set);
        EXPECT_FLOAT_EQ(s.value, c.want) << c.set;
        EXPECT_EQ(paints.settle() > 0, c.repaint) << c.set;
    }
    EXPECT_TRUE(r.values.empty());
}

TEST(HSlider, PressAwayFromTheKnobJumpsThere)
{
    struct Case {
        const char* what;
        float min, max, start;
        int labels;
        double x;
        float want;
        bool reported;
    };
    // A press within reach of the knob grabs it without moving it; 7.5 px is within reach and 9 px
    // is not. Further away, the position becomes a value, is clamped and, with labels, rounded:
    // 0.3675 of 0..2 is 0.735, so 1. At 0.7 the result is 1.4, which rounds to the current 1, so
    // nothing is reported.
    const Case cases[] = {
        {"a quarter along", 0, 1, 0, 0, xAt(0.25), 0.25f, true},
        {"7.5 px right of the knob stays", 0, 1, 0, 0, xAt(0) + 7.5, 0, false},
        {"9 px right of the knob jumps", 0, 1, 0, 0, xAt(0) + 9, 9.0f / 200, true},
        {"past the right end", 0, 1, 0, 0, 400, 1, true},
        {"left of the track", -12, 12, 0, 0, -30, -12, true},
        {"three labels: 0.3675 of 0..2 snaps to 1", 0, 2, 0, 3, xAt(0.3675), 1, true},
        {"three labels: 0.8175 snaps to 2", 0, 2, 0, 3, xAt(0.8175), 2, true},
        {"three labels: 0.2 snaps back to 0", 0, 2, 2, 3, xAt(0.2), 0, true},
        {"three labels: same step, no report", 0, 2, 1, 3, xAt(0.7), 1, false},
    };
    for (const Case& c : cases) {
        HSlider s(paramRow(4, "Amount", "", c.min, c.max, c.start), kAccent, nullptr);
        s.resize(kWidth, 26);
        if (c.labels > 0)
            s.setStepLabels(numbered(c.labels));
        Reported r;
        listen(s, r);
        mouse(s, QEvent::MouseButtonPress, QPointF(c.x, 13));
        EXPECT_FLOAT_EQ(s.value, c.want) << c.what;
        EXPECT_EQ(!r.values.empty(), c.reported) << c.what;
        if (c.reported) {
            EXPECT_EQ(r.id, 4u);
            EXPECT_FLOAT_EQ(r.values.back(), c.want) << c.what;
        }
        // The drag begins on any of these presses, including those that leave the value alone.
        EXPECT_TRUE(s.dragging);
        mouse(s, QEvent::MouseButtonRelease, QPointF(c.x, 13));
        EXPECT_FALSE(s.dragging);
    }
}

TEST(HSlider, DragFromTheKnobMovesByTheTravelOverTheTrack)
{
    struct Case {
        const char* what;
        float min, max, start;
        int labels;
        std::vector<double> dxs;
        Qt::KeyboardModifiers modifiers;
        float want;
    };
    // Travel becomes value by px / 200 times the range, so -50 px on -12..12 gives -6, and Shift
    // divides it by four. In the clamped row 150 px would reach 1.25, stops at 1, and 50 px back
    // gives 0.75: travel past the end is dropped. In the stepped rows 10 px is 0.2, so six moves
    // make 1.2, shown as 1, while sixteen with Shift make 0.8, also 1.
    const Case cases[] = {
        {"50 px of 200 is a quarter", 0, 1, 0.5f, 0, {50}, Qt::NoModifier, 0.75f},
        {"Shift: four times finer", 0, 1, 0.5f, 0, {50}, Qt::ShiftModifier, 0.5625f},
        {"leftward", -12, 12, 0, 0, {-50}, Qt::NoModifier, -6},
        {"clamped past the end", 0, 1, 0.5f, 0, {150, -50}, Qt::NoModifier, 0.75f},
        // 10 px is 0.2 of a step: alone each rounds away, together they add up.
        {"stepped small moves add up", 0, 4, 0, 5, std::vector<double>(6, 10), Qt::NoModifier, 1},
        {"stepped with Shift", 0, 4, 0, 5, std::vector<double>(16, 10), Qt::ShiftModifier, 1},
        {"stepped back down", 0, 4, 2, 5, std::vector<double>(8, -10), Qt::NoModifier, 0},
    };
    for (const Case& c : cases) {
        HSlider s(paramRow(2, "Curve", "", c.min, c.max, c.start), kAccent, nullptr);
        s.resize(kWidth, 26);
        if (c.labels > 0)
            s.setStepLabels(numbered(c.labels));
        Reported r;
        listen(s, r);
        const double knob = s.knobX();
        // Pressing 3 px off the knob's centre shows that travel counts from the press point;
        // otherwise the offset would leak into the result.
        mouse(s, QEvent::MouseButtonPress, QPointF(knob + 3, 13));
        EXPECT_FLOAT_EQ(s.value, c.start) << c.what << ": a press on the knob leaves the value";
        double x = knob + 3;
        for (double dx : c.dxs) {
            x += dx;
            mouse(s, QEvent::MouseMove, QPointF(x, 13), Qt::LeftButton, c.modifiers);
        }
        EXPECT_NEAR(s.value, c.want, 1e-5) << c.what;
        // Stops the test here on an empty list, because back() on an empty vector is undefined.
        ASSERT_FALSE(r.values.empty()) << c.what;
        EXPECT_NEAR(r.values.back(), c.want, 1e-5) << c.what;
        mouse(s, QEvent::MouseButtonRelease, QPointF(x, 13));
        // mouse() marks the left button as held on this move too, so the slider has to go by its
        // own drag state and not by the event's buttons.
        mouse(s, QEvent::MouseMove, QPointF(x + 80, 13));
        EXPECT_NEAR(s.value, c.want, 1e-5) << c.what << ": no drag after the release";
    }
}

TEST(HSlider, WheelStepsOneLabelOrThreePercentANotch)
{
    struct Case {
        const char* what;
        float min, max, start;
        int labels;
        std::vector<int> deltas;
        float want;
        size_t reports;
    };
    // A notch is 120 units. Without labels it moves 3% of the range: 0.03 of 24 is 0.72. With
    // labels it moves one step, and 60 + 15 + 45 completes one notch and gives a single report.
    // Two notches in one event also report once, while two events of one notch report twice.
    const Case cases[] = {
        {"continuous up", 0, 1, 0.5f, 0, {120}, 0.53f, 1},
        {"continuous down two notches", 0, 1, 0.5f, 0, {-240}, 0.44f, 1},
        {"continuous, range -12..12", -12, 12, 0, 0, {120}, 0.72f, 1},
        {"three labels, one step a notch", 0, 2, 0, 3, {120}, 1, 1},
        {"three labels, clamped at the top", 0, 2, 1, 3, {240}, 2, 1},
        {"three labels, down", 0, 2, 2, 3, {-120}, 1, 1},
        {"fine-grained wheel: part notches add up to a step", 0, 2, 0, 3, {60, 15, 45}, 1, 1},
        {"fine-grained wheel down: a part notch waits", 0, 2, 2, 3, {-15}, 2, 0},
        {"one label on 0..10 rounds, a notch still moves", 0, 10, 5, 1, {120}, 6, 1},
        {"seven labels on 0..6", 0, 6, 3, 7, {-120, -120}, 1, 2},
    };
    for (const Case& c : cases) {
        HSlider s(paramRow(6, "Shape", "", c.min, c.max, c.start), kAccent, nullptr);
        s.resize(kWidth, 26);
        if (c.labels > 0)
            s.setStepLabels(numbered(c.labels));
        Reported r;
        listen(s, r);
        for (int d : c.deltas)
            EXPECT_TRUE(wheel(s, d)) << c.what;
        EXPECT_NEAR(s.value, c.want, 1e-5) << c.what;
        EXPECT_EQ(r.values.size(), c.reports) << c.what;
    }
    HSlider s(paramRow(6, "Shape", "", 0, 1, 0.5f), kAccent, nullptr);
    EXPECT_TRUE(wheel(s, 0)) << "accepted even without a delta";
}

TEST(HSlider, DoubleClickResetsAndReportsEvenAtTheDefault)
{
    HSlider s(paramRow(9, "Swing", "%", 0, 1, 0.2f), kAccent, nullptr);
    s.resize(kWidth, 26);
    Reported r;
    listen(s, r);
    // The gesture starts with an ordinary press, so it is aimed at the knob: elsewhere that press
    // would jump and add a report of its own.
    doubleClick(s, QPointF(s.knobX(), 13));
    ASSERT_EQ(r.values.size(), 1u) << "already at the default: still one report";
    EXPECT_FLOAT_EQ(r.values[0], 0.2f);

    s.setValue(0.9f);
    r.values.clear();
    doubleClick(s, QPointF(s.knobX(), 13), Qt::RightButton);
    EXPECT_FLOAT_EQ(s.value, 0.2f) << "any button resets";
    ASSERT_EQ(r.values.size(), 1u);
    EXPECT_FLOAT_EQ(r.values[0], 0.2f);
}

TEST(HSlider, NarrowWidgetsAndEmptyRangesNeverDivideByZero)
{
    HSlider narrow(paramRow(1, "Tiny", "", 0, 1, 1), kAccent, nullptr);
    narrow.resize(10, 26);
    // 10 px less the 13 px of end margins would be -3, so the track is held at 1 px. At value 1
    // the knob then sits at 6.5 + 1 = 7.5.
    EXPECT_DOUBLE_EQ(narrow.trackWidth(), 1);
    EXPECT_DOUBLE_EQ(narrow.knobX(), 7.5);
    mouse(narrow, QEvent::MouseButtonPress, QPointF(-2, 13)); // 9.5 px from the knob
    EXPECT_FLOAT_EQ(narrow.value, 0);
    mouse(narrow, QEvent::MouseMove, QPointF(-1.5, 13));
    EXPECT_FLOAT_EQ(narrow.value, 0.5f) << "half a pixel of a 1 px track";
    mouse(narrow, QEvent::MouseButtonRelease, QPointF(-1.5, 13));

    // With min equal to max there is no span to divide by. The knob rests at the left end, and
    // press, drag, wheel and setValue all leave 3 in place without a report.
    HSlider fixed(paramRow(2, "Fixed", "", 3, 3, 3), kAccent, nullptr);
    fixed.resize(kWidth, 26);
    EXPECT_DOUBLE_EQ(fixed.knobX(), 6.5);
    Reported r;
    listen(fixed, r);
    mouse(fixed, QEvent::MouseButtonPress, QPointF(150, 13));
    mouse(fixed, QEvent::MouseMove, QPointF(190, 13));
    wheel(fixed, 120);
    fixed.setValue(9);
    EXPECT_FLOAT_EQ(fixed.value, 3);
    EXPECT_DOUBLE_EQ(fixed.knobX(), 6.5);
    EXPECT_TRUE(r.values.empty());
}

TEST(HSlider, LabelsThatDoNotFitShowEveryKthTheLastAndTheSelected)
{
    HSlider s(paramRow(3, "Division", "", 0, 6, 3), kAccent, nullptr);
    s.setStepLabels({"1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64"});
    s.resize(133, s.sizeHint().height()); // track 120: a step every 20 px
    const QFontMetricsF fm(zdpui::Type::at(s.font(), -1, 500, 100));
    double widest = 0;
    for (const QString& l : s.stepLabels)
        widest = std::max(widest, fm.horizontalAdvance(l));
    // Smallest stride that gives the widest label plus a 6 px gap enough room: a 30 px label needs
    // 36 px, so every second step of 20 px.
    const int k = int(std::ceil((widest + 6) / 20));
    ASSERT_GT(k, 1) << "the labels must be too wide for every step";

    std::vector<qsizetype> want;
    // With a stride of 2 this yields 0, 2, 3, 4 and 6, where 3 is there only because it is the
    // selected step.
    for (qsizetype i = 0; i < 7; ++i)
        if (i % k == 0 || i == 6 || i == 3)
            want.push_back(i);
    std::vector<qsizetype> shown;
    for (const HSlider::LabelSpot& spot : s.labelSpots()) {
        shown.push_back(spot.index);
        EXPECT_GE(spot.rect.left(), 0) << spot.index;
        EXPECT_LE(spot.rect.right(), 133 + 1e-9) << spot.index;
        EXPECT_DOUBLE_EQ(spot.rect.top(), 25);
        EXPECT_DOUBLE_EQ(spot.rect.width(), fm.horizontalAdvance(s.stepLabels[spot.index]) + 4);
        const double centre = 6.5 + 120 * double(spot.index) / 6;
        // Labels touching a side may have been shifted inward, so only the others must be centred
        // on their step.
        if (spot.rect.left() > 0 && spot.rect.right() < 133) {
            EXPECT_NEAR(spot.rect.center().x(), centre, 1e-9) << spot.index;
        }
    }
    EXPECT_EQ(shown, want);
    // The ends are pushed inside: the first label starts at 0, the last ends at W.
    EXPECT_DOUBLE_EQ(s.labelSpots().front().rect.left(), 0);
    EXPECT_DOUBLE_EQ(s.labelSpots().back().rect.right(), 133);

    s.resize(1213, s.height()); // room for every label
    EXPECT_EQ(s.labelSpots().size(), 7);
}

TEST(HSlider, PaintsTheFillUpToTheKnobAndKeepsTheTrackCached)
{
    HSlider s(paramRow(1, "Depth", "%", 0, 1, 0.5f), kAccent, nullptr);
    s.resize(kWidth, 26);
    QImage image = renderWidget(s);
    // A pixmap's cache key changes when its contents are modified, so an equal key later proves
    // that the track layer was reused.
    const qint64 track = s.layer.pixmap.cacheKey();
    // The glow line's core (5 px at y 13) runs from the left end to the knob.
    EXPECT_TRUE(near(image.pixelColor(40, 13), kAccent, 10));
    EXPECT_FALSE(near(image.pixelColor(170, 13), kAccent, 60));
    // The knob moves from x 106.5 to 186.5, which puts the probe at x 170 under the fill.
    s.setValue(0.9f);
    image = renderWidget(s);
    EXPECT_TRUE(near(image.pixelColor(170, 13), kAccent, 10));
    EXPECT_EQ(s.layer.pixmap.cacheKey(), track) << "a value change repaints only the fill and knob";
    s.setStepLabels(numbered(3));
    s.resize(kWidth, s.sizeHint().height());
    renderWidget(s);
    // New labels and a new height must rebuild the layer, or the old track picture would stay on
    // screen.
    EXPECT_NE(s.layer.pixmap.cacheKey(), track);

    HSlider shot(paramRow(1, "Rate", "", 0, 4, 2), QColor(64, 140, 230), nullptr);
    shot.setStepLabels({"1/4", "1/8", "1/16", "1/32", "1/64"});
    shot.resize(260, shot.sizeHint().height());
    keepShots(shot, "hslider-stepped");
    HSlider plain(paramRow(1, "Depth", "%", 0, 1, 0.62f), QColor(64, 140, 230), nullptr);
    plain.resize(260, plain.sizeHint().height());
    keepShots(plain, "hslider");
}

// The image starts transparent, so alpha alone tells which strokes reached a pixel. The line is
// centred on y 20, and row 22 has its middle 2.5 px away, just past the 2 px half-width of the
// core.
TEST(GlowLine, StrokesAFaintWideGlowUnderTheCore)
{
    QImage image(100, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(QPen(Qt::green, 1));
    zdpui::paintGlowLine(p, QPointF(20, 20), QPointF(80, 20), kAccent, 4);
    EXPECT_EQ(p.pen().color(), QColor(Qt::green)) << "the painter's state is restored";
    p.end();
    // Core: 4 px; glow passes reach 7.2 px to each side (3.6 x 4 / 2).
    EXPECT_TRUE(near(image.pixelColor(50, 20), kAccent, 0));
    EXPECT_EQ(image.pixelColor(50, 20).alpha(), 255);
    const int inner = image.pixelColor(50, 22).alpha(); // all three glow passes, outside the core
    const int outer = image.pixelColor(50, 26).alpha(); // the widest pass only
    // Stacked translucent strokes multiply what they let through: alphas 15, 23 and 46 leave about
    // 0.70 of the background, so roughly 76 is expected.
    EXPECT_NEAR(inner, 255 * (1 - (1 - 15 / 255.0) * (1 - 23 / 255.0) * (1 - 46 / 255.0)), 3);
    EXPECT_NEAR(outer, 15, 2);
    EXPECT_EQ(image.pixelColor(50, 30).alpha(), 0);
    // Round caps: the glow reaches past the ends.
    EXPECT_GT(image.pixelColor(15, 20).alpha(), 0);
}

} // namespace kit_test::h_slider
