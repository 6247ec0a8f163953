// The phase view on its own: its axes against the closed forms, the curves
// against the all-pass phase law, the notches and the right curve, the
// repaint gates of settings and sweep phase, hover and presses, and painting
// at tiny and ordinary sizes on dark and light palettes.
#include "Gestures.h"
#include "PhaserPhaseCanvas.h"
#include "PhaserRig.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace zdph::test {
namespace {

const QColor kPink(0xE3, 0x6B, 0xEF);

PhaserPhaseCanvas::Settings with(int stages, float depth, float spread)
{
    PhaserPhaseCanvas::Settings s;
    s.stages = stages;
    s.depth = depth;
    s.spreadDeg = spread;
    return s;
}

TEST(PhaserCanvasGeometry, AxesRunFrom20HzTo20kHzAndFromZeroToTheChainsFullPhase)
{
    const QRectF r(58, 5, 600, 300);
    EXPECT_DOUBLE_EQ(PhaserPhaseCanvas::xForFreq(r, 10.0), 58.0);
    EXPECT_DOUBLE_EQ(PhaserPhaseCanvas::xForFreq(r, 20.0), 58.0);
    EXPECT_NEAR(PhaserPhaseCanvas::xForFreq(r, std::sqrt(20.0 * 20000.0)), 358.0, 1e-9);
    EXPECT_NEAR(PhaserPhaseCanvas::xForFreq(r, 200.0), 258.0, 1e-9); // a third: one decade
    EXPECT_DOUBLE_EQ(PhaserPhaseCanvas::xForFreq(r, 96000.0), 658.0);

    PhaserPhaseCanvas canvas(kPink, nullptr);
    const struct {
        int stages;
        double bottom;
    } axes[] = {{2, -360}, {4, -720}, {12, -2160}, {1, -180}, {0, -180}};
    for (const auto& a : axes) {
        canvas.setSettings(with(a.stages, 0.7f, 0.0f));
        EXPECT_EQ(canvas.axisBottomDeg(), a.bottom) << a.stages;
        EXPECT_EQ(canvas.gridKey(), uint64_t(a.stages));
        EXPECT_DOUBLE_EQ(canvas.yForPhase(r, 0.0), 5.0);
        EXPECT_DOUBLE_EQ(canvas.yForPhase(r, a.bottom / 2.0), 155.0);
        EXPECT_DOUBLE_EQ(canvas.yForPhase(r, 10.0), 5.0);
        EXPECT_DOUBLE_EQ(canvas.yForPhase(r, a.bottom - 90.0), 305.0);
    }
    const QRectF plot = [&] {
        canvas.resize(700, 260);
        return canvas.plotRect();
    }();
    EXPECT_EQ(plot, QRectF(58, 5, 700 - 68, 260 - 25));
}

TEST(PhaserCanvasCurves, CurvesFollowThePhaseLawAndNotchesTheClosedForm)
{
    const QRectF r(58, 5, 600, 300);
    for (int stages : {2, 4, 6, 8, 12}) {
        PhaserPhaseCanvas canvas(kPink, nullptr);
        PhaserPhaseCanvas::Settings s = with(stages, 0.5f, 0.0f);
        s.centreHz = 900.0f;
        canvas.setSettings(s);
        canvas.setLfoPhase(0.25f); // the crest: the break at 900 x 2^1
        canvas.rebuild(r);

        const QList<QPointF>& curve = canvas.leftCurve();
        ASSERT_EQ(curve.size(), 300);
        EXPECT_DOUBLE_EQ(curve.front().x(), 58.0);
        EXPECT_DOUBLE_EQ(curve.back().x(), 658.0);
        const double a = coefficient(1800.0, 48000.0);
        for (int k : {0, 75, 150, 225, 299}) {
            const double hz = 20.0 * std::pow(1000.0, k / 299.0);
            const double deg = stages * std::arg(stageResponse(a, hz, 48000.0)) * 180.0 / kPi;
            EXPECT_NEAR(curve[k].y(), 5.0 + 300.0 * deg / (-180.0 * stages), 1e-3) << stages << " " << k;
        }
        EXPECT_TRUE(canvas.rightCurve().isEmpty());

        ASSERT_EQ(canvas.notchCount(), stages / 2);
        for (int k = 0; k < canvas.notchCount(); ++k)
            EXPECT_NEAR(canvas.notch(k), notchHz(stages, k + 1, 1800.0, 48000.0), 0.01) << stages << " " << k;
    }

    PhaserPhaseCanvas canvas(kPink, nullptr);
    canvas.setSettings(with(4, 0.7f, 0.6f));
    canvas.rebuild(r);
    EXPECT_EQ(canvas.rightCurve().size(), 300) << "0.6 degree of spread adds the right curve";
    canvas.rebuild(QRectF(0, 0, 4, 100));
    EXPECT_EQ(canvas.leftCurve().size(), 2);
}

TEST(PhaserCanvasState, RepaintGatesOfSettingsAndPhase)
{
    PhaserPhaseCanvas canvas(kPink, nullptr);
    EXPECT_EQ(canvas.settings().stages, 4);
    EXPECT_EQ(canvas.settings().centreHz, 700.0f);
    EXPECT_EQ(canvas.lfoPhase(), 0.0f);

    PhaserPhaseCanvas::Settings s = canvas.settings();
    s.centreHz += 0.005f;
    s.mix += 5e-5f;
    canvas.setSettings(s);
    EXPECT_EQ(canvas.settings().centreHz, 700.0f) << "below every step: ignored";
    s.feedback = -0.5f;
    canvas.setSettings(s);
    EXPECT_EQ(canvas.settings().feedback, -0.5f);
    EXPECT_FLOAT_EQ(canvas.settings().centreHz, 700.0f + 0.005f) << "one moved: all are taken";

    struct Case {
        float set;
        bool moved;
        float stored;
    };
    const Case phases[] = {{0.0005f, false, 0.0f},
                           {0.001f, true, 0.001f},
                           {1.25f, true, 0.25f},
                           {-0.25f, true, 0.75f},
                           {0.7505f, false, 0.75f}};
    for (const Case& c : phases) {
        EXPECT_EQ(canvas.setLfoPhase(c.set), c.moved) << c.set;
        EXPECT_FLOAT_EQ(canvas.lfoPhase(), c.stored) << c.set;
    }
}

TEST(PhaserCanvasMouse, HoverFindsBandEndsAndPressesOutsideDragNothing)
{
    PhaserPhaseCanvas canvas(kPink, nullptr);
    canvas.resize(700, 300);
    const QRectF r = canvas.plotRect();
    canvas.rebuild(r);
    ASSERT_EQ(canvas.notchCount(), 2);
    const double end = PhaserPhaseCanvas::xForFreq(r, canvas.notch(0) / canvas.bandRatio());
    EXPECT_EQ(canvas.dragAt(r, {end + 6.0, r.center().y()}), PhaserPhaseCanvas::kDepth);
    EXPECT_EQ(canvas.dragAt(r, {r.left() + 2, r.center().y()}), PhaserPhaseCanvas::kCentre);
    EXPECT_EQ(canvas.dragAt(r, {r.left() - 2, r.center().y()}), PhaserPhaseCanvas::kNone);

    mouse(canvas, QEvent::MouseMove, {end, r.center().y()});
    EXPECT_EQ(canvas.hoverMode(), PhaserPhaseCanvas::kDepth);
    mouse(canvas, QEvent::MouseMove, {r.left() + 2, r.center().y()});
    EXPECT_EQ(canvas.hoverMode(), PhaserPhaseCanvas::kCentre);
    hover(canvas, false);
    EXPECT_EQ(canvas.hoverMode(), PhaserPhaseCanvas::kNone);

    float sent = -1.0f;
    canvas.centreDragged = [&](float hz) { sent = hz; };
    canvas.depthDragged = [&](float percent) { sent = percent; };
    mouse(canvas, QEvent::MouseButtonPress, {r.center().x(), r.bottom() + 10});
    mouse(canvas, QEvent::MouseMove, {r.center().x() + 50, r.bottom() + 10});
    EXPECT_EQ(canvas.dragMode(), PhaserPhaseCanvas::kNone);
    mouse(canvas, QEvent::MouseButtonPress, r.center(), Qt::RightButton);
    EXPECT_EQ(canvas.dragMode(), PhaserPhaseCanvas::kNone);
    EXPECT_EQ(sent, -1.0f);

    // Depth 0: no bands, every press drags the centre.
    canvas.setSettings(with(4, 0.0f, 0.0f));
    canvas.rebuild(r);
    EXPECT_EQ(canvas.dragAt(r, {end, r.center().y()}), PhaserPhaseCanvas::kCentre);
}

TEST(PhaserCanvasPaint, PaintsAtEverySizeOnDarkAndLightPalettes)
{
    for (bool light : {false, true})
        for (QSize size : {QSize(40, 20), QSize(700, 300)})
            for (float feedback : {0.45f, -0.6f}) {
                PhaserPhaseCanvas canvas(kPink, nullptr);
                QPalette pal = canvas.palette();
                pal.setColor(QPalette::Base, light ? QColor(245, 245, 245) : QColor(24, 25, 30));
                canvas.setPalette(pal);
                canvas.resize(size);
                PhaserPhaseCanvas::Settings s = with(12, 0.8f, 90.0f);
                s.feedback = feedback;
                canvas.setSettings(s);
                canvas.setLfoPhase(0.3f);
                QImage image(size, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                canvas.render(&image);
                EXPECT_EQ(image.pixelColor(size.width() / 2, size.height() / 2).alpha(), 255);
                if (size.width() < 60)
                    EXPECT_TRUE(canvas.leftCurve().isEmpty()) << "too small a plot paints no data";
                else
                    EXPECT_FALSE(canvas.leftCurve().isEmpty());
            }
}

} // namespace
} // namespace zdph::test
