/*
 * Checks how Type derives a font from a base font: px takes a pixel size that follows the UI
 * scale, and at shifts the base's own size. Both put the Inter face for the weight in front of the
 * base families if it is registered. Tests that need an Inter face register it first and skip
 * themselves when it is not installed.
 */
#include "InterFonts.h"
#include "Material.h"
#include "Type.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

using zdpui::Type;

namespace kit_test::type {
namespace {

// The family a weight prefers, in whichever spelling this system registered.
QString registeredFace(std::initializer_list<const char*> spellings)
{
    for (const char* s : spellings)
        if (Type::isRegistered(QString::fromLatin1(s)))
            return QString::fromLatin1(s);
    return QString();
}

QFont plainBase()
{
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans")});
    f.setPointSizeF(10);
    return f;
}

} // namespace

TEST(Type, PicksTheInterFaceOfTheWeight)
{
    const char* files[] = {"Inter-Light.otf", "Inter-Medium.otf", "Inter-SemiBold.otf", "Inter-ExtraBold.otf",
                           "Inter-Black.otf"};
    // Registration comes before any question to Type, because an answer about a face is remembered
    // and an early "no" would stay.
    for (const char* file : files)
        if (!registerInterFace(file))
            GTEST_SKIP() << "Debian's fonts-inter is not installed (" << file << ")";

    struct Case {
        int weight;
        std::initializer_list<const char*> face;
    };
    // The rows sit on the edges of the weight bands: 599 still takes Medium and 600 starts
    // SemiBold, which lasts to 799. Weights below 300 share Light and those above 900 share Black.
    const Case cases[] = {
        {300, {"Inter Light"}},
        {100, {"Inter Light"}},
        {500, {"Inter Medium"}},
        {599, {"Inter Medium"}},
        {600, {"Inter SemiBold", "Inter Semi Bold"}},
        {799, {"Inter SemiBold", "Inter Semi Bold"}},
        {800, {"Inter ExtraBold", "Inter Extra Bold"}},
        {900, {"Inter Black"}},
        {1000, {"Inter Black"}},
    };
    for (const Case& c : cases) {
        const QString face = registeredFace(c.face);
        ASSERT_FALSE(face.isEmpty()) << "weight " << c.weight;
        for (const QFont& f : {Type::px(plainBase(), 14, c.weight, 0), Type::at(plainBase(), 0, c.weight, 100)}) {
            EXPECT_EQ(f.families(), QStringList({face, QStringLiteral("DejaVu Sans")})) << "weight " << c.weight;
            EXPECT_EQ(f.weight(), QFont::Weight(c.weight));
        }
    }
}

TEST(Type, RegularWeightsKeepTheBaseFamily)
{
    // The result is ignored on purpose: the base family must stay whether or not Inter Regular is
    // there. Weights 301 and 499 are the ends of the range between Light and Medium.
    registerInterFace("Inter-Regular.otf");
    for (int weight : {301, 400, 450, 499}) {
        const QFont f = Type::px(plainBase(), 14, weight, 0);
        EXPECT_EQ(f.families(), QStringList({QStringLiteral("DejaVu Sans")})) << weight;
        EXPECT_EQ(f.weight(), QFont::Weight(weight));
    }
}

TEST(Type, FaceAlreadyInTheListMovesToTheFront)
{
    if (!registerInterFace("Inter-Medium.otf") || !Type::isRegistered(QStringLiteral("Inter Medium")))
        GTEST_SKIP() << "Inter Medium is not available";
    QFont base = plainBase();
    // The face starts in second place. Three expected entries, not four, show that it is moved and
    // not added again.
    base.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Inter Medium"), QStringLiteral("Serif")});
    EXPECT_EQ(Type::at(base, 0, 500, 100).families(),
              QStringList({QStringLiteral("Inter Medium"), QStringLiteral("DejaVu Sans"), QStringLiteral("Serif")}));
}

TEST(Type, PixelSizesFollowTheUiScale)
{
    struct Case {
        double scale;
        int pixels;
        int want;
    };
    const Case cases[] = {
        {1.0, 5, 6},                                                // below 7 becomes 6
        {1.0, 6, 6},    {1.0, 7, 7}, {1.0, 14, 14}, {0.85, 14, 12}, // lround(11.9)
        {0.85, 16, 14},                                             // lround(13.6)
        {0.85, 7, 6},                                               // lround(5.95) = 6
    };
    for (const Case& c : cases) {
        zdpui::uiScaleRef() = c.scale;
        EXPECT_EQ(Type::px(plainBase(), c.pixels, 400, 0).pixelSize(), c.want) << c.scale << " x " << c.pixels;
    }
    // The scale is shared by the whole process, so it is put back for the tests that run later.
    zdpui::uiScaleRef() = 1.0;
}

TEST(Type, TrackingIsAbsoluteSpacingInPercentOfTheSize)
{
    QFont base = plainBase();
    // A base spacing other than zero shows that tracking 0 leaves the spacing alone and does not
    // clear it.
    base.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    const QFont tracked = Type::px(base, 16, 500, 3);
    EXPECT_EQ(tracked.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_NEAR(tracked.letterSpacing(), 0.48, 0.02); // 3 % of 16 px; Qt keeps 1/64 px
    const QFont untouched = Type::px(base, 16, 500, 0);
    EXPECT_NEAR(untouched.letterSpacing(), 0.7, 0.02);
}

TEST(Type, AtAddsPointsOrTheirPixelEquivalent)
{
    struct Case {
        const char* what;
        double pointSize; // 0: pixel-sized base
        int pixelSize;
        double delta;
        double wantPoints; // 0: expect pixels
        int wantPixels;
    };
    // Point sizes take the delta as it is, with a floor of 6.5: 7 - 1.5 = 5.5 becomes 6.5. For
    // pixel sizes the delta is first multiplied by 4/3, and the floor is 9: -0.5 turns into -0.67,
    // so 13 becomes 12.33 and then 12.
    const Case cases[] = {
        {"points", 10, 0, -1.5, 8.5, 0},        {"points floored", 7, 0, -1.5, 6.5, 0},
        {"points up", 9, 0, 2, 11, 0},          {"pixels", 0, 11, -1.5, 0, 9}, // 11 - 2 = 9
        {"pixels floored", 0, 11, -3, 0, 9},                                   // 7 -> 9
        {"pixels up", 0, 12, 1.5, 0, 14},                                      // 12 + 2
        {"pixels rounded", 0, 13, -0.5, 0, 12},                                // lround(12.33)
    };
    for (const Case& c : cases) {
        // A QFont holds either a point size or a pixel size, and setting one unsets the other, so
        // just one is set here.
        QFont base;
        if (c.pointSize > 0)
            base.setPointSizeF(c.pointSize);
        else
            base.setPixelSize(c.pixelSize);
        const QFont f = Type::at(base, c.delta, 400, 100);
        if (c.wantPoints > 0)
            EXPECT_DOUBLE_EQ(f.pointSizeF(), c.wantPoints) << c.what;
        else
            EXPECT_EQ(f.pixelSize(), c.wantPixels) << c.what;
    }
}

TEST(Type, SpacingOtherThanHundredIsPercentage)
{
    QFont base = plainBase();
    // The absolute spacing lets the two results be told apart: 100 keeps the base's spacing type,
    // while 110 replaces it with a percentage.
    base.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    const QFont same = Type::at(base, 0, 400, 100);
    EXPECT_EQ(same.letterSpacingType(), QFont::AbsoluteSpacing);
    const QFont wide = Type::at(base, 0, 400, 110);
    EXPECT_EQ(wide.letterSpacingType(), QFont::PercentageSpacing);
    EXPECT_DOUBLE_EQ(wide.letterSpacing(), 110);
}

} // namespace kit_test::type
