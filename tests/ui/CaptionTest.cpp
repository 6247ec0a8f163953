// The caption: font and colour per style, muted, alignment and size hint.
#include "Caption.h"
#include "Gestures.h"
#include "PanelPalettes.h"
#include "Type.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

namespace kit_test::caption {
namespace {

using zdpui::Caption;

// The delta, weight and spacing go to Type::at to rebuild the font a style should use. The pen is
// a pointer to a member of Marks, so one row serves both the light and the dark palette: the test
// picks the colour out of whichever Marks it has built.
struct StyleCase {
    Caption::Style style;
    double delta;
    int weight;
    double spacing;
    QColor Marks::*pen; // unmuted
};

const StyleCase kStyles[] = {
    {Caption::Label, -2, 500, 100, &Marks::text},
    {Caption::Small, -1.5, 400, 100, &Marks::text},
    {Caption::Title, 2, 600, 101, &Marks::bright},
};

} // namespace

TEST(Caption, SizeHintFromTheStyleFont)
{
    for (const StyleCase& c : kStyles) {
        Caption cap(QStringLiteral("Release"), c.style, nullptr);
        EXPECT_EQ(cap.style, c.style);
        EXPECT_FALSE(cap.muted);
        EXPECT_EQ(cap.alignment, Qt::AlignLeft);
        EXPECT_EQ(cap.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
        EXPECT_EQ(cap.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        // Derived from the caption's own font, so the expected size follows whatever base font the
        // test process runs with.
        const QFontMetricsF fm(zdpui::Type::at(cap.font(), c.delta, c.weight, c.spacing));
        // Width and height are each rounded up before 2 is added: an advance of 41.3 gives 42 + 2
        // = 44.
        const QSize want(int(std::ceil(fm.horizontalAdvance(cap.text))) + 2, int(std::ceil(fm.height())) + 2);
        EXPECT_EQ(cap.sizeHint(), want) << c.style;
    }
    EXPECT_GT(Caption(QStringLiteral("X"), Caption::Title, nullptr).sizeHint().height(),
              Caption(QStringLiteral("X"), Caption::Small, nullptr).sizeHint().height());
}

TEST(Caption, PenByStyleAndMuted)
{
    for (bool dark : {false, true})
        for (const StyleCase& c : kStyles) {
            Caption cap(QStringLiteral("WWW"), c.style, nullptr);
            cap.setPalette(markedPalette(dark));
            cap.resize(cap.sizeHint());
            const Marks m = marks(dark);
            EXPECT_GT(countNear(renderWidget(cap), m.*c.pen, 30), 3) << c.style;
            cap.setMuted(true);
            EXPECT_GT(countNear(renderWidget(cap), m.muted, 30), 3) << c.style;
            // Muting must replace the style's pen, not merely add the muted colour, so no pixel
            // near the old one may remain.
            EXPECT_EQ(countNear(renderWidget(cap), m.*c.pen, 30), 0) << c.style;
        }
}

TEST(Caption, AlignmentIsHorizontalAndAlwaysVerticallyCentred)
{
    struct Case {
        Qt::Alignment align;
        int side; // -1 left, 0 centre, 1 right
    };
    // AlignTop carries no horizontal flag, and the caption is expected to fall back to the left.
    // The vertical part is ignored, since the centre is checked near 20 for this row too.
    const Case cases[] = {{Qt::AlignLeft, -1}, {Qt::AlignHCenter, 0}, {Qt::AlignRight, 1}, {Qt::AlignTop, -1}};
    for (const Case& c : cases) {
        Caption cap(QStringLiteral("Gain"), Caption::Label, nullptr);
        cap.setPalette(markedPalette(false));
        cap.setAlignment(c.align);
        EXPECT_EQ(cap.alignment, c.align);
        cap.resize(200, 40);
        const QImage shot = renderWidget(cap);
        // Grows to the bounding box of the drawn pixels. It starts null and stays null when
        // nothing is painted, which the assertion below reports before any position is read. The
        // alpha limit of 100 leaves out faint antialiased edges.
        QRect ink;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y).alpha() > 100)
                    ink |= QRect(x, y, 1, 1);
        ASSERT_FALSE(ink.isNull());
        const double middleX = ink.center().x();
        EXPECT_NEAR(ink.center().y(), 20, 4) << "vertically centred";
        if (c.side < 0)
            EXPECT_LT(ink.left(), 4);
        else if (c.side == 0)
            EXPECT_NEAR(middleX, 100, 3);
        else
            EXPECT_GT(ink.right(), 195);
    }
}

} // namespace kit_test::caption
