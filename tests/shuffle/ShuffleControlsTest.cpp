// The editor's small controls with real widgets offscreen: drag and wheel
// arithmetic of the knob and value box, the segmented selector's cells and
// rules, the key-cap button's hit rule and size, and the logo's size.
#include "ShuffleControls.h"
#include "Gestures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace zdshuffle::test::controls {
namespace {

using namespace zdshuffle::ui;

void dragFrom(QWidget& w, double dy, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF start(20, 23);
    mouse(w, QEvent::MouseButtonPress, start, Qt::LeftButton, modifiers);
    mouse(w, QEvent::MouseMove, start + QPointF(0, dy), Qt::LeftButton, modifiers);
    mouse(w, QEvent::MouseButtonRelease, start + QPointF(0, dy), Qt::LeftButton, modifiers);
}

TEST(ShuffleControls, KnobDragSpansTheRangeIn150Pixels)
{
    const struct {
        double dy;
        Qt::KeyboardModifiers modifiers;
        double expected;
    } cases[] = {{-75, Qt::NoModifier, 90},
                 {-75, Qt::ShiftModifier, 50},
                 {-400, Qt::NoModifier, 100},
                 {30, Qt::NoModifier, 20},
                 {200, Qt::NoModifier, 0}};
    for (const auto& c : cases) {
        Knob knob("Mix", 0, 100, 40, Qt::green);
        std::vector<double> reported;
        knob.onChange = [&](double v) { reported.push_back(v); };
        dragFrom(knob, c.dy, c.modifiers);
        EXPECT_NEAR(knob.value, c.expected, 1e-9) << c.dy;
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NEAR(reported[0], c.expected, 1e-9);
        EXPECT_FALSE(knob.dragging);
    }
}

TEST(ShuffleControls, KnobWheelStepsAFiftiethAndHorizontalLowers)
{
    Knob knob("Output", -24, 24, 0, Qt::cyan);
    knob.resize(112, 46);
    wheel(knob, 120);
    EXPECT_NEAR(knob.value, 0.96, 1e-12);
    // A purely horizontal wheel lowers by a step.
    QWheelEvent sideways(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QApplication::sendEvent(&knob, &sideways);
    EXPECT_NEAR(knob.value, 0.0, 1e-12);
    for (int i = 0; i < 60; ++i)
        wheel(knob, -120);
    EXPECT_EQ(knob.value, -24.0);
}

TEST(ShuffleControls, DoubleClickAtTheDefaultReportsNothing)
{
    Knob knob("Mix", 0, 100, 100, Qt::green);
    ValueBox box("Depth", 0, 100, 100, 1.5);
    for (QWidget* w : {static_cast<QWidget*>(&knob), static_cast<QWidget*>(&box)}) {
        int calls = 0;
        knob.onChange = [&](double) { ++calls; };
        box.onChange = [&](double) { ++calls; };
        doubleClick(*w, QPointF(5, 5));
        EXPECT_EQ(calls, 0);
    }
    knob.value = 30;
    double reported = -1;
    knob.onChange = [&](double v) { reported = v; };
    doubleClick(knob, QPointF(5, 5));
    EXPECT_EQ(reported, 100.0);
}

TEST(ShuffleControls, ValueBoxMovesOneUnitPerPixelsPerUnit)
{
    const struct {
        Qt::KeyboardModifiers modifiers;
        double rise;
    } cases[] = {{Qt::NoModifier, 5.0}, {Qt::ShiftModifier, 1.0}};
    for (const auto& c : cases) {
        ValueBox box("Jump fade", 0.5, 40, 4, 4);
        box.resize(120, 26);
        dragFrom(box, -20, c.modifiers);
        EXPECT_NEAR(box.value, 4.0 + c.rise, 1e-9);
    }
    ValueBox box("Smooth", 0, 20, 1.5, 8);
    EXPECT_EQ(box.format(1.5), "1.5");
    EXPECT_EQ(box.height(), 26);
}

TEST(ShuffleControls, ValueBoxWheelStepsAFortiethOfTheRangeAndStopsAtTheEnds)
{
    // Depth 0..100 from 50: a notch is 2.5, with Shift 0.5; at an end nothing is reported.
    const struct {
        double start;
        int delta;
        Qt::KeyboardModifiers modifiers;
        double expected;
        size_t reports;
    } cases[] = {{50, 120, Qt::NoModifier, 52.5, 1},    {50, -240, Qt::NoModifier, 45, 1},
                 {50, 120, Qt::ShiftModifier, 50.5, 1}, {99, 120, Qt::NoModifier, 100, 1},
                 {100, 120, Qt::NoModifier, 100, 0},    {0, -120, Qt::NoModifier, 0, 0}};
    for (const auto& c : cases) {
        ValueBox box("Depth", 0, 100, 100, 1.5);
        box.resize(120, 26);
        box.value = c.start;
        std::vector<double> reported;
        box.onChange = [&](double v) { reported.push_back(v); };
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, c.delta), Qt::NoButton, c.modifiers,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&box, &e);
        EXPECT_NEAR(box.value, c.expected, 1e-9) << c.start << " " << c.delta;
        EXPECT_EQ(reported.size(), c.reports) << c.start << " " << c.delta;
    }
}

TEST(ShuffleControls, SegCellsShareTheWidthAndPressingTheSelectedReportsNothing)
{
    Seg seg({"Now", "1/16", "1/8", "Beat", "Bar"});
    seg.resize(seg.sizeHint());
    const QList<QRectF> cells = seg.cells();
    ASSERT_EQ(cells.size(), 5);
    EXPECT_DOUBLE_EQ(cells.front().x(), 0.5);
    EXPECT_NEAR(cells.back().right(), seg.width() - 0.5, 1e-9);
    for (int i = 1; i < 5; ++i)
        EXPECT_NEAR(cells[i].x() - cells[i - 1].right(), 4.0, 1e-9);

    std::vector<int> reported;
    seg.onChange = [&](int i) { reported.push_back(i); };
    mouse(seg, QEvent::MouseButtonPress, cells[0].center());
    EXPECT_TRUE(reported.empty());
    mouse(seg, QEvent::MouseButtonPress, cells[3].center(), Qt::RightButton);
    EXPECT_EQ(reported, std::vector<int>{3});
    EXPECT_EQ(seg.selected, 3);

    // The bar under the selected cell is a dark strip, not the accent.
    QImage shot(seg.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    seg.render(&shot);
    const QRectF cell = cells[3];
    const int x = int(cell.center().x());
    const QColor bar = shot.pixelColor(x, int(cell.bottom() - 3.5));
    const QColor above = shot.pixelColor(x, int(cell.bottom() - 6.5));
    EXPECT_GT(above.green(), 200) << above.name().toStdString();
    EXPECT_LT(bar.green(), above.green() * 0.8) << bar.name().toStdString();
}

TEST(ShuffleControls, TextButtonClicksOnlyWhenReleasedInside)
{
    TextButton button("Lock");
    button.resize(80, 28);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    mouse(button, QEvent::MouseButtonPress, QPointF(10, 10));
    EXPECT_TRUE(button.pressed);
    mouse(button, QEvent::MouseButtonRelease, QPointF(90, 10));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button.pressed);
    mouse(button, QEvent::MouseButtonPress, QPointF(10, 10), Qt::RightButton);
    mouse(button, QEvent::MouseButtonRelease, QPointF(79, 27), Qt::RightButton);
    EXPECT_EQ(clicks, 1);

    const int plain = button.sizeHint().width();
    button.icon = [](QPainter&, const QRectF&, const QColor&) {};
    EXPECT_EQ(button.sizeHint().width(), plain + 22);
    EXPECT_EQ(button.sizeHint().height(), 28);
}

TEST(ShuffleControls, ReadoutWithoutUnitDrawsNoUnitText)
{
    Readout with;
    Readout without;
    for (Readout* r : {&with, &without}) {
        r->resize(200, 56);
        r->label = "Volume";
        r->value = "0.0";
    }
    with.unit = "dB";
    const auto render = [](QWidget& w) {
        QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        w.render(&img);
        return img;
    };
    const QImage a = render(with);
    const QImage b = render(without);
    EXPECT_NE(a, b);
    // Left of the unit the two agree.
    EXPECT_EQ(a.copy(0, 0, 40, 56), b.copy(0, 0, 40, 56));
}

TEST(ShuffleControls, BrandTakesTheLogoAspectAt26Pixels)
{
    Brand brand;
    EXPECT_EQ(brand.size(), QSize(157, 42));
    QImage img(brand.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    brand.render(&img);
    EXPECT_FALSE(brand.pixmap.isNull());
    EXPECT_EQ(brand.pixmapRatio, brand.devicePixelRatioF());
}

} // namespace
} // namespace zdshuffle::test::controls
