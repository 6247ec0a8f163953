#include "GraphCanvas.h"
#include "Gestures.h"
#include "Material.h"
#include "Shots.h"

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

namespace kit_test::graph_canvas {
namespace {

const QColor kData(255, 0, 255);

// Counts the hook calls, records the plot rectangle and fills the whole
// widget with the data colour (clipping decides what shows).
class Probe : public zdpui::GraphCanvas {
public:
    int grids = 0;
    int datas = 0;
    uint64_t key = 0;
    QRectF gridPlot, dataPlot;
    bool fillData = false;

    void paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material& m) override
    {
        ++grids;
        gridPlot = plot;
        p.setPen(QPen(m.mid, 1));
        for (int i = 1; i < 4; ++i)
            p.drawLine(QPointF(plot.left(), plot.top() + plot.height() * i / 4),
                       QPointF(plot.right(), plot.top() + plot.height() * i / 4));
    }
    void paintData(QPainter& p, const QRectF& plot, const zdpui::Material& m) override
    {
        ++datas;
        dataPlot = plot;
        if (fillData) {
            p.fillRect(rect(), kData);
            return;
        }
        QPainterPath curve;
        curve.moveTo(plot.bottomLeft());
        for (int i = 0; i <= 64; ++i) {
            const double x = double(i) / 64;
            curve.lineTo(plot.left() + x * plot.width(), plot.bottom() - plot.height() * (1 - std::exp(-4 * x)));
        }
        p.setPen(QPen(m.accent, 2));
        p.drawPath(curve);
    }
    uint64_t gridKey() const override { return key; }
};

} // namespace

TEST(GraphCanvas, DefaultsAndSizeHints)
{
    zdpui::GraphCanvas c;
    EXPECT_EQ(c.sizeHint(), QSize(420, 200));
    EXPECT_EQ(c.minimumSizeHint(), QSize(180, 90));
    EXPECT_FALSE(c.flat);
    EXPECT_FALSE(c.flatFill.isValid());
    EXPECT_EQ(c.gridKey(), 0u);
    c.resize(300, 100);
    EXPECT_EQ(c.plotRect(), QRectF(2, 2, 296, 96));
    c.setPlotMargins(34, 10, 10, 18);
    EXPECT_EQ(c.plotRect(), QRectF(34, 10, 256, 72));
}

TEST(GraphCanvas, GridIsRepaintedOnlyWhenItsInputsChange)
{
    Probe c;
    c.resize(300, 120);
    c.setPlotMargins(8, 5, 8, 13);
    struct Step {
        const char* what;
        std::function<void()> change;
        bool gridAgain;
    };
    const Step steps[] = {
        {"first paint", [] {}, true},
        {"a repaint with nothing changed", [] {}, false},
        {"a new grid key", [&c] { c.key = 7; }, true},
        {"the same key again", [] {}, false},
        {"a resize", [&c] { c.resize(320, 120); }, true},
        {"a palette change",
         [&c] {
             QPalette p = c.palette();
             p.setColor(QPalette::Base, QColor(20, 22, 25));
             c.setPalette(p);
         },
         true},
        {"a change of Mid alone keeps the material key, but the palette change drops the layer",
         [&c] {
             QPalette p = c.palette();
             p.setColor(QPalette::Mid, QColor(1, 2, 3));
             c.setPalette(p);
         },
         true},
        {"new margins", [&c] { c.setPlotMargins(10, 5, 10, 12); }, true},
        {"the flat style", [&c] { c.setFlat(true, QColor()); }, true},
        {"data only", [] {}, false},
    };
    for (const Step& s : steps) {
        s.change();
        const int grids = c.grids;
        const int datas = c.datas;
        renderWidget(c);
        EXPECT_EQ(c.grids - grids, s.gridAgain ? 1 : 0) << s.what;
        EXPECT_EQ(c.datas - datas, 1) << s.what;
        const QRectF plot(c.plotMargins.left, c.plotMargins.top, c.width() - c.plotMargins.left - c.plotMargins.right,
                          c.height() - c.plotMargins.top - c.plotMargins.bottom);
        EXPECT_EQ(c.dataPlot, plot) << s.what;
        EXPECT_EQ(c.gridPlot, plot) << s.what;
    }
}

TEST(GraphCanvas, RecessedWellClipsDataAtItsRoundedCornersFlatDoesNot)
{
    Probe c;
    c.fillData = true;
    c.resize(200, 100);
    QImage image = renderWidget(c);
    EXPECT_TRUE(near(image.pixelColor(100, 50), kData, 0));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "cut at radius 5";
    EXPECT_LT(image.pixelColor(1, 1).alpha(), 40);
    EXPECT_EQ(image.pixelColor(199, 99).alpha(), 0);
    EXPECT_TRUE(near(image.pixelColor(100, 1), kData, 0)) << "straight edges reach the well's rim";

    c.setFlat(true, QColor());
    image = renderWidget(c);
    EXPECT_TRUE(near(image.pixelColor(0, 0), kData, 0)) << "flat: data reaches the corners";
    EXPECT_TRUE(near(image.pixelColor(199, 99), kData, 0));
}

TEST(GraphCanvas, FlatFillDefaultsToTheBaseColourAndFollowsThePalette)
{
    Probe c;
    c.setFlat(true, QColor());
    c.resize(120, 90);
    QPalette p = c.palette();
    p.setColor(QPalette::Base, QColor(200, 210, 220));
    c.setPalette(p);
    EXPECT_EQ(renderWidget(c).pixelColor(3, 3), QColor(200, 210, 220));
    p.setColor(QPalette::Base, QColor(20, 30, 40));
    c.setPalette(p);
    EXPECT_EQ(renderWidget(c).pixelColor(3, 3), QColor(20, 30, 40));
    c.setFlat(true, QColor(90, 10, 10));
    EXPECT_EQ(renderWidget(c).pixelColor(3, 3), QColor(90, 10, 10));
}

// On a light and a dark host, each style draws what its rules name: the
// recessed well in the shade colour with its rounded corners cut away, or
// the flat base colour out to the corners; in the margins the well alone;
// the grid (the probe's first line a quarter down the plot, Mid, 1 px) and
// the data curve over it (accent, 2 px). ONDREL_UI_SHOTS keeps the pictures.
TEST(GraphCanvas, DrawsTheWellTheGridAndTheDataOnLightAndDarkHosts)
{
    Probe c;
    c.resize(360, 160);
    c.setPlotMargins(34, 10, 10, 18);
    const QRectF plot(34, 10, 316, 132);
    const double quarter = plot.top() + plot.height() / 4;
    // The probe's curve at a fraction x of the plot's width.
    const auto curve = [&](double x) {
        return QPointF(plot.left() + x * plot.width(), plot.bottom() - plot.height() * (1 - std::exp(-4 * x)));
    };
    for (const bool flat : {false, true}) {
        c.setFlat(flat, QColor());
        for (const bool dark : {false, true}) {
            const char* what = flat ? (dark ? "flat, dark" : "flat, light") : (dark ? "well, dark" : "well, light");
            c.setPalette(hostPalette(dark));
            const zdpui::Material m = zdpui::materialFrom(c.palette(), QColor());
            const QImage image = renderWidget(c);

            // The left margin, clear of the well's shaded top and rim.
            const QColor well = flat ? m.base : m.shade;
            EXPECT_TRUE(near(image.pixelColor(17, 100), well, flat ? 0 : 6)) << what;
            if (flat)
                EXPECT_TRUE(near(image.pixelColor(0, 0), m.base, 0)) << what;
            else
                EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << what;

            // The grid line straddles two pixel rows at half strength, well
            // right of where the curve crosses it.
            const int gx = int(plot.right()) - 12;
            const QColor a = image.pixelColor(gx, int(quarter) - 1), b = image.pixelColor(gx, int(quarter));
            const QColor line((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
            EXPECT_TRUE(near(line, zdpui::mix(well, m.mid, 0.5), 8)) << what;
            EXPECT_TRUE(near(image.pixelColor(gx, int(quarter) + 8), well, flat ? 0 : 6)) << what << ": between lines";

            // The curve in the accent, over the grid where they cross.
            const QPointF mid = curve(0.5);
            EXPECT_TRUE(near(image.pixelColor(int(mid.x()), int(mid.y())), m.accent, 12)) << what;
            // Where it crosses the grid line (1 - e^-4x = 3/4) the curve covers
            // both of the line's rows, so one of them shows the accent alone.
            const int cx = int(curve(std::log(4.0) / 4).x());
            EXPECT_TRUE(near(image.pixelColor(cx, int(quarter) - 1), m.accent, 12) ||
                        near(image.pixelColor(cx, int(quarter)), m.accent, 12))
                << what << ": data over grid";
        }
        keepShots(c, flat ? "graph-canvas-flat" : "graph-canvas");
    }
}

} // namespace kit_test::graph_canvas
