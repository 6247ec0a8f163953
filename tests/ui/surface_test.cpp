/*
 * Checks the shading helpers in two ways. The gradient and pen tests compare colour stops with
 * values worked out by hand, while the painting tests draw on a transparent canvas and sample
 * single pixels, where alpha 0 means nothing was painted. Light comes from above throughout:
 * raised surfaces are lighter at the top, recessed ones at the bottom. One test runs the paint
 * helpers on a single painter to see that its state survives them.
 */
#include "Surface.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace kit_test::surface {
namespace {

struct Stop {
    double at;
    int r, g, b;
};

// A failed ASSERT returns from this helper only, not from the calling test. Here it keeps the loop
// from indexing past the end of stops.
void expectStops(const QGradientStops& stops, const std::vector<Stop>& want)
{
    ASSERT_EQ(stops.size(), qsizetype(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_DOUBLE_EQ(stops[qsizetype(i)].first, want[i].at) << "stop " << i;
        const QColor c = stops[qsizetype(i)].second;
        EXPECT_EQ(c.red(), want[i].r) << "stop " << i;
        EXPECT_EQ(c.green(), want[i].g) << "stop " << i;
        EXPECT_EQ(c.blue(), want[i].b) << "stop " << i;
    }
}

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

TEST(Surface, GradientStrengthFollowsBrightness)
{
    const QRectF r(3, 10, 40, 20);
    struct Case {
        QColor c;
        int light[3];
        int dark[3];
    };
    const Case cases[] = {
        // luma 100 -> t = 10/510: 100 + 155 t = 103.04, 100 (1 - t) = 98.04.
        {QColor(100, 100, 100), {103, 103, 103}, {98, 98, 98}},
        // luma 255 -> t clamps to 26/510 = 0.05: 255 * 0.95 = 242.25.
        {QColor(255, 255, 255), {255, 255, 255}, {242, 242, 242}},
        // luma 28.5 -> t clamps up to 6/510: 255 t = 3, 250 (1 - t) = 247.06.
        {QColor(0, 0, 250), {3, 3, 250}, {0, 0, 247}},
    };
    for (const Case& c : cases) {
        // The raised gradient runs from light to dark and the other one swaps the two ends.
        // Channels are cut to whole numbers: in the third case blue rises by 5 * 6/510 = 0.06 and
        // stays 250.
        const QLinearGradient raised = zdpui::surfaceGradient(r, c.c, true);
        EXPECT_EQ(raised.start(), QPointF(3, 10));
        EXPECT_EQ(raised.finalStop(), QPointF(3, 30));
        expectStops(raised.stops(), {{0, c.light[0], c.light[1], c.light[2]}, {1, c.dark[0], c.dark[1], c.dark[2]}});
        expectStops(zdpui::surfaceGradient(r, c.c, false).stops(),
                    {{0, c.dark[0], c.dark[1], c.dark[2]}, {1, c.light[0], c.light[1], c.light[2]}});
    }
}

TEST(Surface, RimPenLightsTheRaisedTopAndTheRecessedBottom)
{
    const QColor c(100, 150, 37);
    const QRectF r(0, 5, 10, 50);
    // Raised: light = c + (255 - c) * 0.3 = (146.5, 181.5, 102.4), dark = c * 0.55 = (55, 82.5, 20.35);
    // 0.2: mix(light, c, 0.55) = (120.7, 163.95, 66.25); 0.8: mix(dark, c, 0.55) = (79.75, 119.4, 29.35).
    const QPen raised = zdpui::rimPen(r, c, false);
    EXPECT_EQ(raised.widthF(), 1.0);
    EXPECT_EQ(raised.capStyle(), Qt::SquareCap);
    EXPECT_EQ(raised.joinStyle(), Qt::BevelJoin);
    ASSERT_EQ(raised.brush().style(), Qt::LinearGradientPattern);
    // The downcast is valid only for a linear gradient, and gradient() is null for a plain brush,
    // so the ASSERT on the style has to come first.
    const auto* g = static_cast<const QLinearGradient*>(raised.brush().gradient());
    EXPECT_EQ(g->start(), QPointF(0, 5));
    EXPECT_EQ(g->finalStop(), QPointF(0, 55));
    // The mixes start from channels already cut to whole numbers. Green at 0.2 is 181 * 0.45 + 150
    // * 0.55 = 163.95, hence 163, whereas the uncut 181.5 would give 164.175 and so 164.
    expectStops(g->stops(),
                {{0, 146, 181, 102}, {0.2, 120, 163, 66}, {0.5, 100, 150, 37}, {0.8, 79, 119, 29}, {1, 55, 82, 20}});
    // Recessed: dark = c * 0.505 = (50.5, 75.75, 18.685) on top, light = c + (255 - c) * 0.135 =
    // (120.925, 164.175, 66.43) at the bottom; 0.2: (77.5, 116.25, 28.45); 0.8: (109, 156.3, 50.05).
    const QPen recessed = zdpui::rimPen(r, c, true);
    expectStops(static_cast<const QLinearGradient*>(recessed.brush().gradient())->stops(),
                {{0, 50, 75, 18}, {0.2, 77, 116, 28}, {0.5, 100, 150, 37}, {0.8, 109, 156, 50}, {1, 120, 164, 66}});
}

TEST(Surface, DitherTileIsSharedAndRebuiltPerRatio)
{
    const QPixmap& one = zdpui::ditherTile(1.0);
    // The key is copied at once because one is a reference to a shared tile, which may hold
    // another build after a call with a different ratio.
    const qint64 firstBuild = one.cacheKey();
    EXPECT_EQ(&zdpui::ditherTile(1.0), &one);
    EXPECT_EQ(zdpui::ditherTile(1.0).cacheKey(), firstBuild);

    // This format stores colour without the alpha factor. A white texel at alpha 5 would be held
    // as 5 in a premultiplied image, but reads 255 here.
    const QImage texels = one.toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(texels.size(), QSize(8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const QColor c = texels.pixelColor(x, y);
            EXPECT_EQ(c.alpha(), 5);
            EXPECT_EQ(c.red(), (x + y) % 2 ? 255 : 0) << x << "," << y;
        }

    EXPECT_EQ(zdpui::ditherTile(2.0).devicePixelRatio(), 2.0);
    EXPECT_NE(zdpui::ditherTile(2.0).cacheKey(), firstBuild);
    EXPECT_EQ(zdpui::ditherTile(1.0).devicePixelRatio(), 1.0);
}

TEST(Surface, PaintersLeaveThePainterAsTheyFoundIt)
{
    QImage image = canvas(60, 40);
    QPainter p(&image);
    // The pen, brush, smooth-pixmap hint and clip differ from a fresh painter's, so a helper that
    // reset the state instead of restoring it would be caught.
    const QPen pen(QColor(1, 2, 3), 3);
    const QBrush brush(QColor(4, 5, 6));
    p.setPen(pen);
    p.setBrush(brush);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setClipRect(QRect(0, 0, 50, 30));

    const QRectF r(5, 5, 40, 20);
    const QColor c(90, 100, 110);
    zdpui::ditherFill(&p, r, c, true);
    zdpui::paintRaised(&p, r, c, 6, true, true);
    zdpui::paintRaised(&p, r, c, 6, false, false);
    zdpui::paintRecessed(&p, r, c, 4, true);
    zdpui::paintRecessed(&p, r, c, 4, false);
    zdpui::paintSeam(&p, QPointF(10, 5), QPointF(10, 25), c, true);

    EXPECT_EQ(p.pen(), pen);
    EXPECT_EQ(p.brush(), brush);
    EXPECT_FALSE(p.testRenderHint(QPainter::Antialiasing));
    EXPECT_TRUE(p.testRenderHint(QPainter::SmoothPixmapTransform));
    EXPECT_EQ(p.clipBoundingRect(), QRectF(0, 0, 50, 30));
}

TEST(Surface, RaisedIsLitFromAboveAndRecessedFromBelow)
{
    const QColor c(120, 120, 120);
    QImage raised = canvas(80, 60);
    {
        // The painter ends with this block, so the drawing is finished before pixels are read.
        QPainter p(&raised);
        zdpui::paintRaised(&p, QRectF(10, 10, 60, 40), c, 6, true, false);
    }
    // Inside the surface, away from the rim: the top row is lighter than the bottom.
    EXPECT_GT(raised.pixelColor(40, 13).red(), raised.pixelColor(40, 46).red());
    // The drop shadow reaches below the surface but not beside it.
    EXPECT_GT(raised.pixelColor(40, 51).alpha(), 0);
    // Column 5 lies 5 px left of the surface, which starts at 10.
    EXPECT_EQ(raised.pixelColor(5, 30).alpha(), 0);

    QImage recessed = canvas(80, 60);
    {
        QPainter p(&recessed);
        zdpui::paintRecessed(&p, QRectF(10, 10, 60, 40), c, 4, false);
    }
    EXPECT_LT(recessed.pixelColor(40, 12).red(), recessed.pixelColor(40, 46).red());
    EXPECT_EQ(recessed.pixelColor(40, 55).alpha(), 0);
}

TEST(Surface, SeamIsADarkAndALightLine)
{
    // Dark line c * 0.55 = (55, 82, 20); light line c + (255 - c) * 0.21 = (132.55, 172.05, 82.78).
    const QColor c(100, 150, 37);
    QImage image = canvas(20, 20);
    {
        QPainter p(&image);
        // The last argument picks the direction of the second line: true puts the light line one
        // column to the right, at x = 6, and false one row below, at y = 19.
        zdpui::paintSeam(&p, QPointF(5, 2), QPointF(5, 15), c, true);
        zdpui::paintSeam(&p, QPointF(8, 18), QPointF(16, 18), c, false);
    }
    EXPECT_EQ(image.pixelColor(5, 8), QColor(55, 82, 20));
    EXPECT_EQ(image.pixelColor(6, 8), QColor(132, 172, 82));
    EXPECT_EQ(image.pixelColor(7, 8).alpha(), 0);
    EXPECT_EQ(image.pixelColor(12, 18), QColor(55, 82, 20));
    EXPECT_EQ(image.pixelColor(12, 19), QColor(132, 172, 82));
}

} // namespace kit_test::surface
