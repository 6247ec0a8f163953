// The painted widgets' gestures measured in pixels: a value box covers its
// range in 220 px, a knob in 180 px (a tenth with Shift), steps round halves
// away from zero, a drag reports final once on release, a double-click and
// each wheel step are final.
#include "EditorRig.h"
#include "SamplerWidgets.h"

#include <QWheelEvent>

#include <vector>

#include <cmath>

namespace sampler_editor_test {
namespace {

using namespace ysampler::ui;

// One call of a widget's onChange. final is false while a drag is still running and true for the
// report that ends a gesture.
struct Report {
    double value;
    bool final;
};

// The list is static because the callback captures nothing and the returned reference must stay
// valid. There is one list for each widget type, and every call empties it, so two widgets of the
// same type cannot be recorded side by side.
template <typename W> std::vector<Report>& record(W& w)
{
    static std::vector<Report> reports;
    reports.clear();
    w.onChange = [](double v, bool f) { reports.push_back({v, f}); };
    return reports;
}

// Sends one wheel event to the widget's centre without a scroll phase. Angles are in eighths of a
// degree, so 120 is one notch of an ordinary wheel.
void wheel(QWidget& w, QPoint angle, QPoint pixels = QPoint(), Qt::KeyboardModifiers m = Qt::NoModifier)
{
    const QPointF at(w.width() / 2.0, w.height() / 2.0);
    QWheelEvent e(at, w.mapToGlobal(at), pixels, angle, Qt::NoButton, m, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

// One drag from start by dy pixels. Negative dy is upward and raises the value.
struct BoxDrag {
    double min, max, step, skew, start, dy;
    Qt::KeyboardModifiers modifiers;
    double expected;
};

// The drag moves the position along the range, and the skew then turns it into a value. From 250
// of 1000 with skew 2 the position is the square root of 0.25, which is 0.5; adding 22 / 220 and
// squaring gives 360.
TEST(SamplerWidgets, ValueBoxDragsCoverTheRangeIn220Pixels)
{
    const BoxDrag cases[] = {
        {0, 1000, 1, 2, 250, -22, Qt::NoModifier, 360},    // 1000 x (0.5 + 0.1)^2
        {0, 1000, 1, 2, 250, -22, Qt::ShiftModifier, 260}, // 1000 x 0.51^2 = 260.1, stepped
        {0, 1000, 1, 1, 0, -220, Qt::NoModifier, 1000},    // the whole range
        {0, 1000, 1, 1, 500, 500, Qt::NoModifier, 0},      // clamped at the bottom
        {-48, 12, 0.1, 1, 0, -11, Qt::NoModifier, 3.0},    // 60 x 11 / 220
        {1, 64, 1, 1, 16, -35, Qt::NoModifier, 26},        // 16 + 63 x 35 / 220 = 26.02
    };
    for (const BoxDrag& c : cases) {
        // The third number is the value a double-click restores. No drag uses it, so the minimum
        // will do.
        ValueBox box(nullptr, c.min, c.max, c.min, c.step, c.skew);
        box.resize(100, 24);
        box.value = c.start;
        auto& reports = record(box);
        press(box, {50, 12});
        moveTo(box, {50, 12 + c.dy}, c.modifiers);
        // The value is checked before the release and again in the last report, because letting go
        // must end the drag without moving the value. The one move gives the first report, the
        // release the second.
        EXPECT_NEAR(box.value, c.expected, 1e-9) << c.start << " by " << c.dy;
        release(box, {50, 12 + c.dy});
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_FALSE(reports[0].final);
        EXPECT_TRUE(reports[1].final);
        EXPECT_NEAR(reports[1].value, c.expected, 1e-9);
    }
}

// A press and release alone is no gesture, while any movement makes it one. Moving 0.2 pixels is
// 100 x 0.2 / 220 = 0.09, which rounds back to 10: no report comes during the drag, but the
// release still sends its final one.
TEST(SamplerWidgets, ValueBoxReportsFinalOnlyForARealGesture)
{
    ValueBox box(nullptr, 0, 100, 40, 1, 1);
    box.resize(100, 24);
    box.value = 10;
    auto& reports = record(box);
    press(box, {50, 12});
    release(box, {50, 12});
    EXPECT_TRUE(reports.empty()) << "a click without movement reports nothing";
    press(box, {50, 12});
    moveTo(box, {50, 12.2});
    release(box, {50, 12.2});
    ASSERT_EQ(reports.size(), 1u) << "an unchanged value still ends the drag once";
    EXPECT_TRUE(reports[0].final);
    EXPECT_EQ(reports[0].value, 10);

    // Emptied so that the first report seen below belongs to the double-click.
    reports.clear();
    doubleClickAt(box, {50, 12});
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(box.value, 40);
    EXPECT_TRUE(reports.front().final);
}

// The angles are sent one after another to the same box. reports is the number of onChange calls
// expected from all of them together.
struct WheelCase {
    double step, start;
    std::vector<QPoint> angles;
    double expected;
    size_t reports;
};

// One step per whole notch; a fine wheel's part notches add up; a turn that
// leaves the value as it was reports nothing.
TEST(SamplerWidgets, ValueBoxWheelMovesOneStepPerNotch)
{
    // In the first row 1.25 + 0.5 = 1.75 is 3.5 steps of 0.5, which rounds to 4 steps, or 2.0. In
    // the fourth row eight turns of -15 add up to -120, one notch down, and make a single report.
    const WheelCase cases[] = {
        {0.5, 1.25, {{0, 120}}, 2.0, 1},                 // 1.75 lies halfway and rounds away from zero
        {1, 10, {{0, 480}}, 14, 1},                      // four notches in one event, four steps
        {1, 10, {{0, -15}}, 10, 0},                      // part of a notch waits
        {1, 10, std::vector<QPoint>(8, {0, -15}), 9, 1}, // eight of them make one
        {1, 10, {{120, 0}}, 10, 0},                      // no vertical delta, no notch
        {0, 10, {{0, 120}}, 10, 0},                      // no step keeps the value
        {1, 100, {{0, 120}}, 100, 0},                    // clamped
    };
    for (const WheelCase& c : cases) {
        // A new box for each case, since the part of a notch left over from one case would
        // otherwise count towards the next.
        ValueBox box(nullptr, 0, 100, 0, c.step, 1);
        box.resize(100, 24);
        box.value = c.start;
        auto& reports = record(box);
        for (const QPoint& angle : c.angles)
            wheel(box, angle);
        EXPECT_DOUBLE_EQ(box.value, c.expected) << c.start << " step " << c.step;
        ASSERT_EQ(reports.size(), c.reports) << c.start << " step " << c.step;
        for (const Report& r : reports)
            EXPECT_TRUE(r.final);
    }
}

TEST(SamplerWidgets, KnobCoversTheRangeIn180PixelsWithoutSteps)
{
    struct KnobCase {
        double min, max, skew, start, dy;
        Qt::KeyboardModifiers m;
        double expected;
    };
    const KnobCase cases[] = {
        {0, 100, 1, 0, -90, Qt::NoModifier, 50},
        {0, 100, 1, 0, -90, Qt::ShiftModifier, 5},
        {-48, 48, 1, 0, -30, Qt::NoModifier, 16},
        {20, 20000, 3.2, 20, -180, Qt::NoModifier, 20000},
        {20, 20000, 3.2, 20, -90, Qt::NoModifier, 20 + std::pow(0.5, 3.2) * 19980},
    };
    for (const KnobCase& c : cases) {
        Knob k("K", nullptr);
        k.min = c.min;
        k.max = c.max;
        k.skew = c.skew;
        k.value = c.start;
        auto& reports = record(k);
        press(k, {27, 33});
        moveTo(k, {27, 33 + c.dy}, c.m);
        release(k, {27, 33 + c.dy});
        EXPECT_NEAR(k.value, c.expected, 1e-9);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_TRUE(reports.back().final);
    }
}

// The range is 60, so a notch moves 1.2 and half a notch back leaves 0.6. Unlike the value box,
// the knob does not save up part notches: the half notch moves it and reports at once.
TEST(SamplerWidgets, KnobWheelNotchIsTwoPercentAndDoubleClickRestores)
{
    Knob k("Gain", nullptr);
    k.min = -48;
    k.max = 12;
    k.value = 0;
    k.defaultValue = 0;
    auto& reports = record(k);
    wheel(k, {0, 120});
    EXPECT_NEAR(k.value, 0 + 0.02 * 60, 1e-9);
    wheel(k, {0, -60});
    EXPECT_NEAR(k.value, 0 + 0.01 * 60, 1e-9);
    // Counted before the double-click, which adds reports of its own.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].final && reports[1].final);
    doubleClickAt(k, {27, 33});
    EXPECT_EQ(k.value, 0);
    EXPECT_TRUE(reports.back().final);
}

// The label's type goes from 11 pixels down to 9 for a text that could not fit even then. The knob
// keeps its size whatever the label.
TEST(SamplerWidgets, KnobLabelShrinksToFit)
{
    Knob k("Velocity", nullptr);
    EXPECT_EQ(k.labelPixelSize(), 11);
    k.label = "A label far wider than the knob";
    EXPECT_EQ(k.labelPixelSize(), 9);
    EXPECT_EQ(k.size(), QSize(54, 66));
}

TEST(SamplerWidgets, SegPicksBySharesAndIgnoresTheChosenSegment)
{
    Seg seg({"Classic", "One-Shot", "Chop"}, nullptr, 26);
    seg.resize(270, 26);
    double sum = 0;
    for (double w : seg.widths)
        sum += w;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    std::vector<int> picked;
    seg.onChange = [&](int i) { picked.push_back(i); };
    press(seg, {seg.widths[0] * 270 + seg.widths[1] * 270 + 2, 13});
    press(seg, {1, 13});
    press(seg, {269.9, 13});
    press(seg, {269.9, 13});
    EXPECT_EQ(picked, (std::vector<int>{2, 0, 2}));

    Seg none({"A", "B"}, nullptr, 24);
    // With -1 no segment is chosen, so a press on the first one is a change and is reported.
    none.current = -1;
    none.resize(100, 24);
    std::vector<int> chosen;
    none.onChange = [&](int i) { chosen.push_back(i); };
    press(none, {10, 12});
    EXPECT_EQ(chosen, std::vector<int>{0});
}

// The switch starts off, so two presses report on and then off. The caption's minimum width stops
// at 240 so that a long text cannot force its column wider, and its height depends on the kind of
// caption.
TEST(SamplerWidgets, SwitchReportsEveryPressAndCaptionWidthIsCapped)
{
    Switch sw(nullptr);
    std::vector<bool> states;
    sw.onToggle = [&](bool on) { states.push_back(on); };
    press(sw, {5, 5});
    press(sw, {5, 5});
    EXPECT_EQ(states, (std::vector<bool>{true, false}));

    Caption c(QString(200, QChar('W')), Caption::Hint, nullptr);
    EXPECT_EQ(c.minimumWidth(), 240);
    EXPECT_EQ(c.height(), 18);
    Caption title("x", Caption::Heading, nullptr);
    EXPECT_EQ(title.height(), 22);
}

} // namespace
} // namespace sampler_editor_test
