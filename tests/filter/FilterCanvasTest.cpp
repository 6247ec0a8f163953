// The filter canvas on its own: its geometry against the closed forms, the
// settings tolerance, the trail following live values, hover, and painting
// at tiny and ordinary sizes on dark and light palettes.
#include "FilterCanvas.h"
#include "Gestures.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace zdfl::test {
namespace {

TEST(FilterCanvasGeometry, FrequencyAndLevelScales)
{
    const QRectF p(34, 8, 500, 280);
    const QRectF r = FilterCanvas::responseRect(p);
    const QRectF t = FilterCanvas::trailRect(p);
    EXPECT_EQ(r, QRectF(34, 8, 500, std::floor((280 - 9) * 0.66)));
    EXPECT_DOUBLE_EQ(t.top(), r.bottom() + 9);
    EXPECT_DOUBLE_EQ(t.bottom(), p.bottom());

    EXPECT_DOUBLE_EQ(FilterCanvas::xForFreq(p, 10.0), 34.0);
    EXPECT_DOUBLE_EQ(FilterCanvas::xForFreq(p, 20.0), 34.0);
    EXPECT_NEAR(FilterCanvas::xForFreq(p, 632.455532), 34.0 + 250.0, 1e-6); // geometric middle
    EXPECT_DOUBLE_EQ(FilterCanvas::xForFreq(p, 40000.0), 534.0);
    EXPECT_DOUBLE_EQ(FilterCanvas::yForDb(r, 45.0), r.top());
    EXPECT_DOUBLE_EQ(FilterCanvas::yForDb(r, 0.0), r.top() + r.height() / 3.0);
    EXPECT_DOUBLE_EQ(FilterCanvas::yForDb(r, -61.0), r.bottom());

    FilterCanvas canvas(QColor(0xF2CC3A), nullptr);
    QList<QPointF> curve;
    canvas.buildCurve(curve, p, 1000.0);
    ASSERT_EQ(curve.size(), 250);
    EXPECT_DOUBLE_EQ(curve.front().x(), 34.0);
    EXPECT_DOUBLE_EQ(curve.back().x(), 534.0);
    canvas.buildCurve(curve, QRectF(0, 0, 4, 100), 1000.0);
    EXPECT_EQ(curve.size(), 2);
}

TEST(FilterCanvasState, SettingsWithinToleranceAreIgnoredAndLiveMovesEnterTheTrail)
{
    FilterCanvas canvas(QColor(0xF2CC3A), nullptr);
    FilterCanvas::Settings s = canvas.settings();
    s.cutoffHz += 0.005f;
    canvas.setSettings(s);
    EXPECT_EQ(canvas.settings().cutoffHz, 1200.0f);
    s.cutoffHz = 1300.0f;
    canvas.setSettings(s);
    EXPECT_EQ(canvas.settings().cutoffHz, 1300.0f);

    canvas.setLive(1200.5f, 1200.0f); // not a move
    EXPECT_EQ(canvas.liveLeft(), 1200.0f);
    EXPECT_TRUE(canvas.settled());
    canvas.setLive(2400.0f, 600.0f);
    EXPECT_EQ(canvas.liveLeft(), 2400.0f);
    EXPECT_EQ(canvas.trail(0)[0], 2400.0f);
    EXPECT_EQ(canvas.trail(1)[0], 600.0f);
    EXPECT_FALSE(canvas.settled());
}

TEST(FilterCanvasPaint, PaintsAtEverySizeOnDarkAndLightPalettes)
{
    for (bool light : {false, true})
        for (QSize size : {QSize(20, 20), QSize(640, 320)}) {
            FilterCanvas canvas(QColor(0xF2CC3A), nullptr);
            QPalette pal = canvas.palette();
            pal.setColor(QPalette::Base, light ? QColor(245, 245, 245) : QColor(24, 25, 30));
            canvas.setPalette(pal);
            canvas.resize(size);
            FilterCanvas::Settings s = canvas.settings();
            s.lfoAmount = 0.5f;
            canvas.setSettings(s);
            canvas.setLive(1800.0f, 900.0f);
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            canvas.render(&image);
            EXPECT_EQ(image.pixelColor(size.width() / 2, size.height() / 2).alpha(), 255);
        }
}

TEST(FilterCanvasMouse, HoverAndPressesOutsideTheResponseArea)
{
    FilterCanvas canvas(QColor(0xF2CC3A), nullptr);
    canvas.resize(600, 300);
    const QRectF r = FilterCanvas::responseRect(canvas.plotRect());
    float sent = -1.0f;
    canvas.cutoffChanged = [&](float hz) { sent = hz; };
    mouse(canvas, QEvent::MouseMove, r.center());
    EXPECT_TRUE(canvas.hovered());
    hover(canvas, false);
    EXPECT_FALSE(canvas.hovered());
    const QPointF below(r.center().x(), r.bottom() + 20);
    mouse(canvas, QEvent::MouseButtonPress, below);
    mouse(canvas, QEvent::MouseMove, below + QPointF(50, 0));
    EXPECT_FALSE(canvas.dragging());
    EXPECT_EQ(sent, -1.0f);
    mouse(canvas, QEvent::MouseButtonPress, r.center(), Qt::RightButton);
    EXPECT_FALSE(canvas.dragging());
}

} // namespace
} // namespace zdfl::test
