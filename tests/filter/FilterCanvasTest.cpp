// The filter canvas on its own: its geometry against the closed forms, the
// settings tolerance, the trail following live values, hover, and painting
// at tiny and ordinary sizes on dark and light palettes.
#include "FilterCanvas.h"
#include "Gestures.h"
#include "Material.h"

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

// `colour` at `alpha` over `under`, per channel.
QColor canvasBlend(const QColor& under, const QColor& colour, double alpha)
{
    const double a = alpha / 255.0;
    return QColor(int(std::lround(under.red() + (colour.red() - under.red()) * a)),
                  int(std::lround(under.green() + (colour.green() - under.green()) * a)),
                  int(std::lround(under.blue() + (colour.blue() - under.blue()) * a)));
}

// At 640 x 320 the plot is (34, 8, 596, 292): the response area R the top
// floor(283 x 0.66) = 186 px (+30 dB at its top, 0 dB a third down), a 9 px
// gap, then the trail area T from y 203. A low-pass at 1200 Hz with the LFO
// at 50 % (a range bar from 300 to 4800 Hz) and live cut-offs of 1800 and
// 900 Hz, on a dark and a light base: what each part of the picture holds.
// At 20 x 20 the plot is too small for any data.
TEST(FilterCanvasPaint, PaintsAtEverySizeOnDarkAndLightPalettes)
{
    const QColor accent(0xF2CC3A);
    const QRectF plot(34, 8, 596, 292);
    const QRectF r(34, 8, 596, 186);
    const double trailTop = 203;
    const auto x = [&](double hz) { return FilterCanvas::xForFreq(plot, hz); };
    for (bool light : {false, true}) {
        for (QSize size : {QSize(20, 20), QSize(640, 320)}) {
            FilterCanvas canvas(accent, nullptr);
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

            const zdpui::Material m = zdpui::materialFrom(pal, QColor());
            // The curves' colour: the accent, pushed darker on a light base.
            const QColor c = light ? zdpui::legibleOn(accent, m.base, 0.36) : accent;
            const char* what = light ? "light" : "dark";
            if (size.width() < 100) {
                for (int py = 0; py < size.height(); ++py)
                    for (int px = 0; px < size.width(); ++px) {
                        const QColor seen = image.pixelColor(px, py);
                        ASSERT_EQ(seen.alpha(), 255) << what;
                        EXPECT_FALSE(near(seen, c, 40) || near(seen, accent, 40)) << what << " at " << px << "," << py;
                    }
                continue;
            }

            // A column at 150 Hz, clear of grid lines and deep in the pass band,
            // where every curve lies on the 0 dB row (y 70).
            const int col = int(x(150));
            EXPECT_TRUE(near(image.pixelColor(col, 39), m.base, 0)) << what << ": above the curve, +15 dB";
            int closest = -1;
            double best = 1e9;
            for (int py = 60; py < 80; ++py) {
                const QColor seen = image.pixelColor(col, py);
                const double d = std::abs(seen.red() - c.red()) + std::abs(seen.green() - c.green()) +
                                 std::abs(seen.blue() - c.blue());
                if (d < best) {
                    best = d;
                    closest = py;
                }
            }
            EXPECT_NEAR(closest, 69.5, 1.0) << what << ": the curve on 0 dB";
            // Below it the fill: the plain accent from alpha 96 at R's top to 10
            // at its bottom.
            const double fillAlpha = 96 + (10 - 96) * (150.5 - r.top()) / r.height();
            EXPECT_TRUE(near(image.pixelColor(col, 150), canvasBlend(m.base, accent, fillAlpha), 3))
                << what << ": fill";

            // The range bar 3.5 px below R, 2 px high, with 8 px ticks at its ends.
            const double bar = r.bottom() + 3.5;
            EXPECT_TRUE(near(image.pixelColor(int(x(1200)), int(bar) + 1), canvasBlend(m.base, c, 100), 3)) << what;
            for (double end : {300.0, 4800.0})
                EXPECT_TRUE(near(image.pixelColor(int(x(end)), int(bar) + 3), canvasBlend(m.base, c, 190), 3))
                    << what << ": tick at " << end;
            EXPECT_TRUE(near(image.pixelColor(int(x(1200)), int(bar) + 3), m.base, 0)) << what << ": below the bar";

            // The trail area, away from its traces and grid lines: the shade at
            // alpha 150 over the base.
            EXPECT_TRUE(near(image.pixelColor(280, int(trailTop) + 60), canvasBlend(m.base, m.shade, 150), 3)) << what;
        }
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
