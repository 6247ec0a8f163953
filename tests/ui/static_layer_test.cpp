/*
 * Checks a pixmap cache that is rebuilt only when its size, pixel ratio or one of two keys
 * changes. ensure returns true when it has made a fresh, transparent pixmap and false when the old
 * one still fits. Its answers depend on the calls before, so the steps within a test must stay in
 * order.
 */
#include "StaticLayer.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

TEST(StaticLayer, RebuildsOnlyWhenAnInputChanges)
{
    zdpui::StaticLayer layer;
    const QSize size(40, 30);
    EXPECT_TRUE(layer.ensure(size, 1.0, 7, 9)) << "first use";
    EXPECT_FALSE(layer.ensure(size, 1.0, 7, 9)) << "nothing changed";

    struct Case {
        const char* what;
        QSize size;
        double ratio;
        uint64_t keyA, keyB;
    };
    // Each row differs from the one before in a single input, and the first row from the calls
    // above, so a true answer can be put down to that input.
    const Case cases[] = {
        {"resize", {41, 30}, 1.0, 7, 9},   {"taller", {41, 31}, 1.0, 7, 9},       {"material key", {41, 31}, 1.0, 8, 9},
        {"own key", {41, 31}, 1.0, 8, 10}, {"pixel ratio", {41, 31}, 2.0, 8, 10},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(layer.ensure(c.size, c.ratio, c.keyA, c.keyB)) << c.what;
        EXPECT_FALSE(layer.ensure(c.size, c.ratio, c.keyA, c.keyB)) << c.what << " again";
    }

    layer.drop();
    EXPECT_TRUE(layer.pixmap.isNull());
    EXPECT_EQ(layer.key, 0u);
    EXPECT_TRUE(layer.ensure({41, 31}, 2.0, 8, 10)) << "after drop";
}

TEST(StaticLayer, PixmapCoversTheWidgetInDevicePixels)
{
    zdpui::StaticLayer layer;
    ASSERT_TRUE(layer.ensure(QSize(41, 31), 1.5, 1, 2));
    EXPECT_EQ(layer.pixmap.size(), QSize(62, 47)); // lround(61.5), lround(46.5)
    EXPECT_EQ(layer.pixmap.devicePixelRatio(), 1.5);
    const QImage pixels = layer.pixmap.toImage();
    EXPECT_EQ(pixels.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(pixels.pixelColor(61, 46).alpha(), 0);

    // key = keyA ^ keyB ^ (w << 40) ^ (h << 22) ^ (round(dpr * 100) << 12)
    EXPECT_EQ(layer.key, uint64_t(1) ^ 2 ^ (uint64_t(41) << 40) ^ (uint64_t(31) << 22) ^ (uint64_t(150) << 12));

    ASSERT_TRUE(layer.ensure(QSize(0, 0), 1.0, 1, 2));
    EXPECT_EQ(layer.pixmap.size(), QSize(1, 1)) << "an empty widget still gets a pixel";
}

TEST(StaticLayer, TakesSizeAndRatioFromTheWidget)
{
    QWidget w;
    w.resize(50, 20);
    zdpui::StaticLayer layer;
    EXPECT_TRUE(layer.ensure(&w, 3, 4));
    // deviceIndependentSize divides by the pixel ratio, so a 100 x 40 pixmap on a 2x screen passes
    // as well.
    EXPECT_EQ(layer.pixmap.deviceIndependentSize(), QSizeF(50, 20));
    EXPECT_FALSE(layer.ensure(&w, 3, 4));
    w.resize(51, 20);
    EXPECT_TRUE(layer.ensure(&w, 3, 4));
}
