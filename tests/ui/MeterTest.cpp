/*
 * Checks a level meter widget by building one, feeding it readings and then looking at its public
 * fields, its geometry or a rendered image. Readings enter through setLevels, which clamps them
 * into levels and moves peaks; well gives the rectangle of a channel, and the paint draws bars and
 * peak lines from all of this. Where a picture needs an exact value, a test writes levels or peaks
 * itself after setLevels, because a further reading would let the peaks fall. Images are compared
 * by single pixels against marker colours.
 */
#include "Meter.h"
#include "Gestures.h"
#include "Material.h"
#include "Shots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kit_test::meter {
namespace {

using zdpui::Meter;

// Three saturated colours, far from each other and from the dark ground, so that one pixel is
// enough to tell bar, peak line and hot peak apart.
const QColor kBar(255, 0, 255);
const QColor kBright(0, 255, 0);
const QColor kHot(255, 0, 0);

// A dark palette whose bright text is pure green, so peak lines are easy to
// find (and green reads there, so the kit paints it as given).
void brighten(Meter& m)
{
    QPalette p = m.palette();
    // The ground is equally dark in all three roles, whichever of them a surface is painted from.
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase})
        p.setColor(role, QColor(24, 24, 28));
    p.setColor(QPalette::BrightText, kBright);
    m.setPalette(p);
}

} // namespace

TEST(Meter, ChannelsClampAndSizeHintsFollowThem)
{
    struct Case {
        int channels;
        Qt::Orientation orientation;
        int want;
        QSize hint, minimum;
    };
    // The count is held to 1..2: 0 and -3 give one channel, 5 gives two. A second channel adds 7
    // px across the meter to the hint (11 to 18) and 5 px to the minimum (9 to 14); turning the
    // meter swaps width and height.
    const Case cases[] = {
        {0, Qt::Vertical, 1, {11, 120}, {9, 40}},    {1, Qt::Vertical, 1, {11, 120}, {9, 40}},
        {2, Qt::Vertical, 2, {18, 120}, {14, 40}},   {5, Qt::Vertical, 2, {18, 120}, {14, 40}},
        {1, Qt::Horizontal, 1, {120, 11}, {40, 9}},  {2, Qt::Horizontal, 2, {120, 18}, {40, 14}},
        {-3, Qt::Horizontal, 1, {120, 11}, {40, 9}},
    };
    for (const Case& c : cases) {
        Meter m(c.channels, c.orientation, nullptr);
        EXPECT_EQ(m.channels, c.want) << c.channels;
        EXPECT_EQ(m.sizeHint(), c.hint) << c.channels;
        EXPECT_EQ(m.minimumSizeHint(), c.minimum) << c.channels;
        const bool vertical = c.orientation == Qt::Vertical;
        EXPECT_EQ(m.sizePolicy().horizontalPolicy(), vertical ? QSizePolicy::Fixed : QSizePolicy::Expanding);
        EXPECT_EQ(m.sizePolicy().verticalPolicy(), vertical ? QSizePolicy::Expanding : QSizePolicy::Fixed);
        // The second peak is read on one-channel meters too, so both slots have to exist and start
        // at 0 whatever the count.
        EXPECT_EQ(m.levels[0], 0);
        EXPECT_EQ(m.peaks[1], 0);
    }
}

TEST(Meter, SetLevelsClampsAndCopiesMonoReadings)
{
    struct Case {
        float a, b;
        float want0, want1;
    };
    // A negative second reading means mono and copies the first after clamping: 1.7 with -0.01
    // gives 1 and 1. A negative first reading is just clamped to 0. NaN reads as 0 in either
    // place, and as a second reading it does not count as mono.
    const Case cases[] = {
        {0.5f, -1, 0.5f, 0.5f}, {1.7f, 0.2f, 1, 0.2f}, {-0.3f, 0.4f, 0, 0.4f},
        {1.7f, -0.01f, 1, 1},   {0.3f, 2.5f, 0.3f, 1}, {NAN, 0.3f, 0, 0.3f},
        {0.3f, NAN, 0.3f, 0},   {INFINITY, -1, 1, 1},  {-INFINITY, 0.6f, 0, 0.6f},
    };
    for (const Case& c : cases) {
        // A new meter for each case starts with its peaks at 0; on a shared one, an earlier and
        // higher peak would hide the value expected here.
        Meter m(2, Qt::Vertical, nullptr);
        m.setLevels(c.a, c.b);
        EXPECT_FLOAT_EQ(m.levels[0], c.want0) << c.a << ", " << c.b;
        EXPECT_FLOAT_EQ(m.levels[1], c.want1) << c.a << ", " << c.b;
        EXPECT_FLOAT_EQ(m.peaks[0], c.want0) << "a first reading raises the peak";
        EXPECT_FLOAT_EQ(m.peaks[1], c.want1);
    }
}

TEST(Meter, PeaksFallOncePerChangedReading)
{
    Meter m(2, Qt::Vertical, nullptr);
    m.resize(18, 120);
    PaintCounter paints(m);
    struct Step {
        float a, b;
        float peak0, peak1;
        bool repaint;
    };
    // The steps build on each other. Each changed reading multiplies both peaks by 0.985, and a
    // level above the result replaces it: the left peak goes 1, 0.985, 0.970225, would go to
    // 0.955671, and is lifted to 0.99 instead. The right one falls from 0.5 to 0.4925, 0.4851125
    // and 0.477836, as its level of 0.2 stays below.
    const Step steps[] = {
        {1, 0.5f, 1, 0.5f, true},
        {0.1f, 0.2f, 0.985f, 0.4925f, true},
        {0.1f, 0.2f, 0.985f, 0.4925f, false},         // the same reading: nothing moves
        {0.1f + 1e-7f, 0.2f, 0.985f, 0.4925f, false}, // within the fuzzy compare
        {0.2f, 0.2f, 0.970225f, 0.4851125f, true},    // one reading changed: both peaks fall
        {0.99f, 0.2f, 0.99f, 0.477836f, true},        // a higher level lifts its peak
    };
    for (const Step& s : steps) {
        paints.count = 0;
        m.setLevels(s.a, s.b);
        EXPECT_NEAR(m.peaks[0], s.peak0, 1e-6) << s.a;
        EXPECT_NEAR(m.peaks[1], s.peak1, 1e-6) << s.b;
        // What matters is whether a paint came, not how many did.
        EXPECT_EQ(paints.settle() > 0, s.repaint) << s.a << ", " << s.b;
    }
}

TEST(Meter, WellsSitSideBySideBelowTheLabel)
{
    struct Case {
        int channels;
        Qt::Orientation orientation;
        QString label;
        QSize size;
        QRectF well0, well1;
    };
    // Across 18 px, two wells of 7 px leave a 1 px margin on each side and 2 px between them: 1 +
    // 7 + 2 + 7 + 1. A label takes 12 px off the top of vertical wells, so y goes from 1 to 13 and
    // the height from 118 to 106.
    const Case cases[] = {
        {2, Qt::Vertical, QString(), {18, 120}, {1, 1, 7, 118}, {10, 1, 7, 118}},
        {2, Qt::Vertical, QStringLiteral("IN"), {18, 120}, {1, 13, 7, 106}, {10, 13, 7, 106}},
        {1, Qt::Vertical, QStringLiteral("GR"), {11, 120}, {1, 13, 9, 106}, {1, 13, 9, 106}},
        {2, Qt::Horizontal, QStringLiteral("ignored"), {120, 18}, {1, 1, 118, 7}, {1, 10, 118, 7}},
        {1, Qt::Horizontal, QString(), {120, 11}, {1, 1, 118, 9}, {1, 1, 118, 9}},
    };
    for (const Case& c : cases) {
        Meter m(c.channels, c.orientation, nullptr);
        m.setLabel(c.label);
        m.resize(c.size);
        EXPECT_EQ(m.well(0), c.well0) << c.label.toStdString();
        if (c.channels == 2) {
            EXPECT_EQ(m.well(1), c.well1) << c.label.toStdString();
        }
    }
}

TEST(Meter, BarsGrowFromTheirEndAndPeakLinesSitAtTheirLevel)
{
    // One vertical channel 20 x 104: bar area x 2..18, y 2..102 (100 px).
    Meter m(1, Qt::Vertical, nullptr);
    m.resize(20, 104);
    brighten(m);
    // One colour for low, mid and high makes the bar flat, which allows a tolerance of 0 below.
    m.setColors(kBar, kBar, kBar);
    m.setLevels(0.25f, -1);
    m.peaks[0] = 0.605f; // line at y 62.5 from the bottom end: row 41 from the top
    QImage image = renderWidget(m);
    // A level of 0.25 fills 25 of the 100 px, y 77..102, so row 90 is in the bar and row 60 is
    // above it.
    EXPECT_TRUE(near(image.pixelColor(10, 90), kBar, 0)) << "bottom quarter filled";
    EXPECT_FALSE(near(image.pixelColor(10, 60), kBar, 60));
    EXPECT_TRUE(near(image.pixelColor(10, 41), kBright, 0)) << "peak line in bright text";

    // Now the bar covers y 2..27 and the peak line sits at 2 + 60.5 = 62.5, in row 62.
    m.setInverted(true);
    image = renderWidget(m);
    EXPECT_TRUE(near(image.pixelColor(10, 14), kBar, 0)) << "inverted: top quarter filled";
    EXPECT_FALSE(near(image.pixelColor(10, 90), kBar, 60));
    EXPECT_TRUE(near(image.pixelColor(10, 62), kBright, 0)) << "inverted peak line from the top";

    // At or below 0.0008 only the well shows: no bar, no peak line.
    m.setInverted(false);
    // Written directly so that the peak stays at 0.605: the line missing from row 41 then shows
    // that the low level alone hides it.
    m.levels[0] = 0.0008f;
    image = renderWidget(m);
    EXPECT_FALSE(near(image.pixelColor(10, 41), kBright, 60));
    EXPECT_FALSE(near(image.pixelColor(10, 101), kBar, 60));

    // A horizontal meter: bar area x 2..102, inverted grows from the right.
    Meter h(1, Qt::Horizontal, nullptr);
    h.resize(104, 20);
    h.setColors(kBar, kBar, kBar);
    h.setLevels(0.25f, -1);
    image = renderWidget(h);
    // The bar covers x 2..27 here and x 77..102 once inverted, so columns 14 and 90 trade places.
    EXPECT_TRUE(near(image.pixelColor(14, 10), kBar, 0));
    EXPECT_FALSE(near(image.pixelColor(60, 10), kBar, 60));
    h.setInverted(true);
    image = renderWidget(h);
    EXPECT_TRUE(near(image.pixelColor(90, 10), kBar, 0));
    EXPECT_FALSE(near(image.pixelColor(14, 10), kBar, 60));
}

TEST(Meter, HotPeaksTakeTheHighColourOrTheAccent)
{
    struct Case {
        QColor low, high;
        float peak;
        QColor want;
    };
    const QColor highlight(64, 140, 230);
    const Case cases[] = {
        {QColor(0, 200, 0), kHot, 0.995f, kHot},
        {QColor(), QColor(), 0.995f, highlight},                  // unset colours: the palette's highlight
        {QColor(0, 200, 0), QColor(), 0.995f, QColor(0, 200, 0)}, // unset high: the accent, which is low
        {QColor(0, 200, 0), kHot, 0.985f, kBright},               // not above 0.985: bright text
    };
    for (const Case& c : cases) {
        Meter m(1, Qt::Vertical, nullptr);
        m.resize(20, 104);
        brighten(m);
        // Taken after brighten, so that the green bright text is kept when the highlight is added.
        QPalette p = m.palette();
        p.setColor(QPalette::Highlight, highlight);
        m.setPalette(p);
        m.setColors(c.low, QColor(kBar), c.high);
        // The level has to be above 0.0008 for a peak line to be drawn. At 0.3 the bar covers y
        // 72..102, well away from the line near the top.
        m.setLevels(0.3f, -1);
        m.peaks[0] = c.peak;
        const QImage image = renderWidget(m);
        const int row = int(std::floor(102 - c.peak * 100)); // 2.5 -> row 2
        EXPECT_TRUE(near(image.pixelColor(10, row), c.want, 2)) << c.peak << " " << c.want.name().toStdString();
    }
}

TEST(Meter, LabelDrawsOnlyOnVerticalMetersAndRebuildsTheLayer)
{
    Meter h(1, Qt::Horizontal, nullptr);
    h.resize(120, 11);
    const QImage without = renderWidget(h);
    h.setLabel(QStringLiteral("LOW"));
    EXPECT_EQ(renderWidget(h), without) << "a horizontal meter draws no label";

    Meter v(2, Qt::Vertical, nullptr);
    v.resize(30, 120);
    // The first render builds the layer, so that there is a key to compare with.
    renderWidget(v);
    const qint64 plain = v.layer.pixmap.cacheKey();
    // The low colour is the material's accent and so part of the layer's key;
    // the other two colours and the levels are not.
    v.setColors(QColor(), kBar, kHot);
    v.setLevels(0.5f, 0.7f);
    renderWidget(v);
    // An unchanged cache key means that the same pixmap was used again, not an equal one drawn
    // anew.
    EXPECT_EQ(v.layer.pixmap.cacheKey(), plain) << "mid, high and levels leave the layer";
    v.setLabel(QStringLiteral("IN"));
    const QImage labelled = renderWidget(v);
    EXPECT_NE(v.layer.pixmap.cacheKey(), plain);
    int textPixels = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 30; ++x)
            textPixels += labelled.pixelColor(x, y).alpha() > 100;
    EXPECT_GT(textPixels, 5) << "the label in the 12 px band";

    Meter shot(2, Qt::Vertical, nullptr);
    shot.setColors(zdpui::kMeterLow, zdpui::kMeterMid, zdpui::kMeterHigh);
    shot.setLabel(QStringLiteral("IN"));
    shot.resize(22, 140);
    // The first reading sets the peaks and the lower second one lets them fall once, to 0.985 and
    // 0.591, so the picture shows peak lines standing clear of the bars.
    shot.setLevels(1, 0.6f);
    shot.setLevels(0.72f, 0.45f);
    keepShots(shot, "meter-vertical");
    Meter band(1, Qt::Horizontal, nullptr);
    band.resize(160, 12);
    band.setLevels(0.4f, -1);
    band.setLevels(0.35f, -1);
    keepShots(band, "meter-horizontal");
}

} // namespace kit_test::meter
