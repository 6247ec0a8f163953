/*
 * Renders small SVG files, written to a temporary directory, through lockupPixmap() and checks the
 * size, pixel ratio, tint and transparency of the result. A failure shows as a null pixmap, so the
 * tests ask isNull() rather than expect an error.
 */
#include "Lockup.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kit_test::lockup {
namespace {

// A 60 x 20 word mark: a black bar over the left half, the right half empty.
const char kMark[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="20" viewBox="0 0 60 20">
<rect x="0" y="0" width="30" height="20" fill="#000000"/></svg>)";

// Returns the path even if the file can't be opened; the caller then sees a null pixmap. The file
// is closed on return, so its contents are complete before the renderer reads them.
QString writeFile(const QTemporaryDir& dir, const char* name, const char* text)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    return path;
}

} // namespace

TEST(Lockup, RendersAtTheLogosAspectAndRatio)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "mark.svg", kMark);

    // The width follows the mark's 60:20 shape: 26 * 60 / 20 = 78. A ratio of 2 doubles the pixels
    // to 156 x 52.
    const QPixmap one = zdpui::lockupPixmap(path, 26, QColor(), 1.0);
    EXPECT_EQ(one.size(), QSize(78, 26));
    const QPixmap two = zdpui::lockupPixmap(path, 26, QColor(), 2.0);
    EXPECT_EQ(two.size(), QSize(156, 52));
    EXPECT_EQ(two.devicePixelRatio(), 2.0);
    EXPECT_EQ(zdpui::lockupPixmap(path, 26, QColor(), 0.5).devicePixelRatio(), 1.0) << "ratio at least 1";

    const QImage plain = one.toImage();
    // The bar ends at x 39 of 78, so x 10 is inside it and x 60 lies in the empty half.
    EXPECT_EQ(plain.pixelColor(10, 13), QColor(0, 0, 0));
    EXPECT_EQ(plain.pixelColor(60, 13).alpha(), 0);
}

TEST(Lockup, TintTakesTheShapeAndKeepsTheEmptyParts)
{
    QTemporaryDir dir;
    const QImage tinted =
        zdpui::lockupPixmap(writeFile(dir, "mark.svg", kMark), 26, QColor(200, 30, 90), 1.0).toImage();
    // The black fill is replaced by the tint, not blended with it, and the empty half stays
    // transparent.
    EXPECT_EQ(tinted.pixelColor(10, 13), QColor(200, 30, 90));
    EXPECT_EQ(tinted.pixelColor(60, 13).alpha(), 0);
}

TEST(Lockup, NothingForAMissingLogoOrNoHeight)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "mark.svg", kMark);
    EXPECT_TRUE(zdpui::lockupPixmap(dir.filePath("missing.svg"), 26, QColor(), 1.0).isNull());
    EXPECT_TRUE(zdpui::lockupPixmap(":/resources/no-such-lockup.svg", 26, QColor(), 1.0).isNull());
    // The file is valid here, so the null result comes from the height alone.
    EXPECT_TRUE(zdpui::lockupPixmap(path, 0, QColor(), 1.0).isNull());
    EXPECT_TRUE(zdpui::lockupPixmap(path, -3, QColor(), 1.0).isNull());
}

TEST(Lockup, ZeroHeightLogoScalesAsIfOneHigh)
{
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, "flat.svg",
                  R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="0"><rect width="4" height="1"/></svg>)");
    // width = 4 * 10 / max(0, 1) = 40.
    const QPixmap p = zdpui::lockupPixmap(path, 10, QColor(), 1.0);
    // Qt versions may differ in whether they load such a file, so a null pixmap skips the test
    // instead of failing it.
    if (p.isNull())
        GTEST_SKIP() << "this Qt rejects an SVG without height";
    EXPECT_EQ(p.size(), QSize(40, 10));
}

} // namespace kit_test::lockup
