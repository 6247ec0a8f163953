// The flat text button, check box and icon button, and the icon painters.
#include "FlatButton.h"
#include "FlatCheckBox.h"
#include "FlatIconButton.h"
#include "FlatIcons.h"
#include "Gestures.h"
#include "Material.h"
#include "Type.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace kit_test::flat_button {
namespace {

const QColor kAccent(255, 0, 255); // nothing else in these widgets is magenta

// Sets the global UI scale for as long as the guard lives. The destructor writes 1.0 rather than
// the earlier value, so guards must not be nested, and it also runs when a test returns early.
struct ScaleGuard {
    explicit ScaleGuard(double s) { zdpui::uiScaleRef() = s; }
    ~ScaleGuard() { zdpui::uiScaleRef() = 1.0; }
};

// Measures the text in a font derived from the widget's own, so the expected width follows
// whatever font the machine provides. Rounding up keeps a fraction of a pixel from cutting off the
// last glyph.
int textWidth(const QWidget& w, const QString& text)
{
    return int(std::ceil(QFontMetricsF(zdpui::Type::px(w.font(), 14, 400, 1)).horizontalAdvance(text)));
}

// Takes separate press and release points so a test can let go outside the widget. No move event
// is sent in between, so the widget has to judge the release by its own position.
void click(QWidget& w, QPointF press, QPointF release, Qt::MouseButton button = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonPress, press, button);
    mouse(w, QEvent::MouseButtonRelease, release, button);
}

// The alpha limit of 200 leaves out the background and faint antialiased edges, so only solidly
// painted pixels are counted. With tolerance 0 the tests look for the unblended colour.
int pixelsNear(const QImage& image, const QColor& c, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 200 && near(image.pixelColor(x, y), c, tolerance))
                ++n;
    return n;
}

} // namespace

TEST(FlatButton, SizeHintFollowsTextIconAndScale)
{
    // The scale 0.85 gives fractions that show how each part is rounded: 24 * 0.85 = 20.4 gives a
    // height of 20, and 8 * 0.85 = 6.8 gives a padding of 7 on each side.
    for (double s : {1.0, 0.85}) {
        ScaleGuard scale(s);
        zdpui::flat::Button b(QStringLiteral("Copy"), kAccent, nullptr);
        const int h = int(std::lround(24 * s));
        const int pad = 2 * int(std::lround(8 * s)) + textWidth(b, b.text);
        EXPECT_EQ(b.sizeHint(), QSize(pad, h)) << "scale " << s;
        b.setIcon(1); // plus: a gap of 4 s and a 10 s icon, truncated
        // At 0.85 the gap is 3.4, rounded to 3, and the icon is 8.5, truncated to 8. Rounding the
        // icon would give 9 and fail here.
        EXPECT_EQ(b.sizeHint(), QSize(pad + int(std::lround(4 * s)) + int(10 * s), h)) << "scale " << s;
        b.setIcon(2); // power: 11 s wide
        EXPECT_EQ(b.sizeHint(), QSize(pad + int(std::lround(4 * s)) + int(11 * s), h)) << "scale " << s;
        // A preferred width replaces the computed one, icon and text included, and is not scaled:
        // 63 is expected at both scales, while the height still follows the scale.
        b.setPreferredWidth(63);
        EXPECT_EQ(b.sizeHint(), QSize(63, h));
        EXPECT_EQ(b.minimumSizeHint(), b.sizeHint());
        // Zero or negative widths would make an unusable hint, so -5 comes back as 1.
        b.setPreferredWidth(-5);
        EXPECT_EQ(b.sizeHint().width(), 1);
    }
    zdpui::flat::Button b(QStringLiteral("A/B"), kAccent, nullptr);
    EXPECT_EQ(b.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(b.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(b.cursor().shape(), Qt::PointingHandCursor);
}

TEST(FlatButton, PlainButtonClicksOnReleaseInside)
{
    zdpui::flat::Button b(QStringLiteral("Copy"), kAccent, nullptr);
    b.resize(86, 24);
    int clicks = 0;
    int toggles = 0;
    b.onClick = [&] { ++clicks; };
    b.onToggle = [&](bool) { ++toggles; };

    // Press and release are at different points, both inside 86 x 24. Movement within the button
    // does not cancel the click.
    mouse(b, QEvent::MouseButtonPress, QPointF(10, 10));
    EXPECT_TRUE(b.pressed);
    mouse(b, QEvent::MouseButtonRelease, QPointF(20, 12));
    EXPECT_FALSE(b.pressed);
    EXPECT_EQ(clicks, 1);

    // The release at x = 120 lies past the width of 86. The press must still be cleared, otherwise
    // the button would go on looking held down.
    click(b, QPointF(10, 10), QPointF(120, 12)); // dragged off before release
    EXPECT_FALSE(b.pressed);
    EXPECT_EQ(clicks, 1);

    // The right button neither presses nor clicks, so the count stays at the 1 left by the first
    // click.
    click(b, QPointF(10, 10), QPointF(10, 10), Qt::RightButton);
    EXPECT_FALSE(b.pressed);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(toggles, 0);
    EXPECT_FALSE(b.checked);
}

TEST(FlatButton, CheckableButtonReportsTheNewState)
{
    zdpui::flat::Button b(QStringLiteral("ON"), kAccent, nullptr);
    b.resize(60, 24);
    b.setCheckable(true);
    std::vector<bool> reports;
    int clicks = 0;
    b.onToggle = [&](bool on) { reports.push_back(on); };
    b.onClick = [&] { ++clicks; };

    // Two full clicks switch on and then off again. The third is released at y = -3, above the
    // widget, so it adds no report and the state stays off.
    click(b, QPointF(5, 5), QPointF(5, 5));
    click(b, QPointF(5, 5), QPointF(5, 5));
    click(b, QPointF(5, 5), QPointF(5, -3)); // released outside
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_FALSE(b.checked);
    // A checkable button reports through onToggle instead of onClick, so a handler set on both is
    // not run twice for one click.
    EXPECT_EQ(clicks, 0);

    // Setting the state from code changes it without a report, so a handler that writes the state
    // back cannot set off another one. The report count stays at 2.
    b.setChecked(true);
    EXPECT_TRUE(b.checked);
    EXPECT_EQ(reports.size(), 2u);
}

TEST(FlatButton, LeaveClearsHoverAndPress)
{
    zdpui::flat::Button b(QStringLiteral("Copy"), kAccent, nullptr);
    b.resize(86, 24);
    hover(b, true);
    EXPECT_TRUE(b.hovered);
    mouse(b, QEvent::MouseButtonPress, QPointF(10, 10));
    // Leaving with the button still held has to drop both flags, since one leave is all the widget
    // gets here and no release follows.
    hover(b, false);
    EXPECT_FALSE(b.hovered);
    EXPECT_FALSE(b.pressed);
}

TEST(FlatButton, SetCheckedRepaintsOnlyOnChange)
{
    zdpui::flat::Button b(QStringLiteral("A/B"), kAccent, nullptr);
    b.resize(63, 24);
    b.setCheckable(true);
    // The counter adds up over the whole test: 0 after setting the state it already has, 1 after
    // the real change, and still 1 after repeating it.
    PaintCounter paints(b);
    b.setChecked(false);
    EXPECT_EQ(paints.settle(), 0);
    b.setChecked(true);
    EXPECT_EQ(paints.settle(), 1);
    b.setChecked(true);
    EXPECT_EQ(paints.settle(), 1);
}

TEST(FlatButton, CheckedFillIsTheAccentAndHoverLightensIt)
{
    // The empty text keeps glyphs away from the centre pixel, so the sample taken there shows the
    // fill alone.
    zdpui::flat::Button b(QString(), kAccent, nullptr);
    b.resize(40, 24);
    b.setCheckable(true);
    EXPECT_EQ(pixelsNear(renderWidget(b), kAccent, 0), 0);
    b.setChecked(true);
    const QPoint inside(20, 12);
    EXPECT_EQ(renderWidget(b).pixelColor(inside), kAccent);
    hover(b, true); // 255 stays, 0 + 255 * 0.1 truncates to 25
    EXPECT_EQ(renderWidget(b).pixelColor(inside), QColor(255, 25, 255));
    // The darkening works on the hovered colour, so the hover must come first: 255 * 0.9 = 229.5
    // becomes 229 and 25 * 0.9 = 22.5 becomes 22, both truncated.
    mouse(b, QEvent::MouseButtonPress, QPointF(inside)); // then 0.9 of each channel
    EXPECT_EQ(renderWidget(b).pixelColor(inside), QColor(229, 22, 229));
}

TEST(FlatCheckBox, SizeHintAndToggle)
{
    for (double s : {1.0, 0.85}) {
        ScaleGuard scale(s);
        zdpui::flat::CheckBox c(QStringLiteral("Stereo link"), kAccent, nullptr);
        // Each part is rounded by itself before adding. At 0.85 that is 5 (from 5.1) plus the text
        // plus 12 (from 11.9), with a height of 14 (from 14.45).
        const QSize want(int(std::lround(6 * s)) + textWidth(c, c.text) + int(std::lround(14 * s)),
                         int(std::lround(17 * s)));
        EXPECT_EQ(c.sizeHint(), want) << "scale " << s;
        EXPECT_EQ(c.minimumSizeHint(), want);
    }

    zdpui::flat::CheckBox c(QStringLiteral("Soft"), kAccent, nullptr);
    c.resize(c.sizeHint());
    std::vector<bool> reports;
    c.onToggle = [&](bool on) { reports.push_back(on); };
    click(c, QPointF(5, 8), QPointF(5, 8));
    click(c, QPointF(5, 8), QPointF(300, 8));                // released outside
    click(c, QPointF(5, 8), QPointF(5, 8), Qt::RightButton); // not the left button
    c.setChecked(false);                                     // from code: silent
    click(c, QPointF(5, 8), QPointF(5, 8));
    // The second true shows that setChecked(false) took effect: without it the last click would
    // have switched the box off and reported false.
    EXPECT_EQ(reports, (std::vector<bool>{true, true}));
    EXPECT_TRUE(c.checked);
}

TEST(FlatCheckBox, CheckedBoxIsFilledWithTheAccent)
{
    zdpui::flat::CheckBox c(QString(), kAccent, nullptr);
    c.resize(40, 17);
    EXPECT_EQ(pixelsNear(renderWidget(c), kAccent, 0), 0);
    c.setChecked(true);
    // The box is 14 x 14 with the tick inside; most of it is plain accent.
    EXPECT_GT(pixelsNear(renderWidget(c), kAccent, 0), 60);
}

TEST(FlatIconButton, SizeHintIsTheScaledIconPlusPadding)
{
    // The icon size is truncated before scaling, so 18.9 counts as 18 and gives 18 + 8 = 26. At
    // 0.85, 15.3 rounds to 15 and 6.8 to 7, giving 22. A size of 0.5 truncates to 0 and is raised
    // to 1, giving 9.
    struct Case {
        double iconSize;
        double scale;
        int side;
    };
    // side = max(1, lround(trunc(iconSize) * s)) + lround(8 s)
    const Case cases[] = {{18, 1.0, 26}, {18.9, 1.0, 26}, {18, 0.85, 15 + 7}, {0.5, 1.0, 1 + 8}};
    for (const Case& c : cases) {
        ScaleGuard scale(c.scale);
        zdpui::flat::IconButton b(zdpui::flat::IconButton::Plus, kAccent, nullptr);
        b.iconSize = c.iconSize;
        EXPECT_EQ(b.sizeHint(), QSize(c.side, c.side)) << c.iconSize << " at " << c.scale;
        EXPECT_EQ(b.minimumSizeHint(), b.sizeHint());
    }
}

TEST(FlatIconButton, CheckableStartsCheckedAndMutesWhenOff)
{
    zdpui::flat::IconButton b(zdpui::flat::IconButton::Power, kAccent, nullptr);
    b.resize(26, 26);
    b.checkable = true;
    QPalette pal = b.palette();
    // The off state takes its colour from this palette role. A distinct green lets the test tell
    // the muted icon from the accent.
    pal.setColor(QPalette::PlaceholderText, QColor(0, 90, 0));
    b.setPalette(pal);
    std::vector<bool> reports;
    int clicks = 0;
    b.onToggle = [&](bool on) { reports.push_back(on); };
    b.onClick = [&] { ++clicks; };

    EXPECT_TRUE(b.checked);
    EXPECT_GT(pixelsNear(renderWidget(b), kAccent, 0), 20);
    click(b, QPointF(13, 13), QPointF(13, 13));
    EXPECT_EQ(reports, std::vector<bool>{false});
    const QImage off = renderWidget(b);
    // The wide tolerance of 40 also rules out pixels close to the accent, so the off icon is
    // recoloured rather than slightly dimmed.
    EXPECT_EQ(pixelsNear(off, kAccent, 40), 0);
    EXPECT_GT(pixelsNear(off, QColor(0, 90, 0), 0), 20);

    click(b, QPointF(13, 13), QPointF(13, 40)); // released outside
    click(b, QPointF(13, 13), QPointF(13, 13), Qt::RightButton);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(clicks, 0);
}

TEST(FlatIconButton, PlainButtonClicks)
{
    zdpui::flat::IconButton b(zdpui::flat::IconButton::Cross, kAccent, nullptr);
    b.resize(26, 26);
    int clicks = 0;
    b.onClick = [&] { ++clicks; };
    click(b, QPointF(13, 13), QPointF(13, 13));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(b.checked); // a plain button never toggles
}

TEST(FlatIcons, StrokeInsideTheirBoxAndKeepThePainterState)
{
    using Painter = void (*)(QPainter*, const QRectF&, const QColor&, double);
    struct Case {
        const char* name;
        Painter paint;
    };
    // paintChevrons takes no stroke width and so does not fit the Painter signature. Its null
    // entry selects the direct call in the loop.
    const Case cases[] = {{"plus", zdpui::flat::paintPlus},   {"power", zdpui::flat::paintPower},
                          {"cross", zdpui::flat::paintCross}, {"tick", zdpui::flat::paintTick},
                          {"bell", zdpui::flat::paintBell},   {"chevrons", nullptr}};
    const QRectF box(10, 10, 20, 20);
    for (const Case& c : cases) {
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        // Pen and brush get values that the painters are not asked to draw with, and antialiasing
        // is off by default. A painter that forgets to restore one of the three is caught by the
        // checks after the call.
        const QPen pen(Qt::green, 3);
        p.setPen(pen);
        p.setBrush(Qt::yellow);
        if (c.paint)
            c.paint(&p, box, Qt::black, 2);
        else
            zdpui::flat::paintChevrons(&p, box, Qt::black);
        EXPECT_EQ(p.pen(), pen) << c.name;
        EXPECT_EQ(p.brush().color(), QColor(Qt::yellow)) << c.name;
        EXPECT_FALSE(p.testRenderHint(QPainter::Antialiasing)) << c.name;
        // Painting must be finished before the image is read.
        p.end();
        int inside = 0;
        int outside = 0;
        // Pixels are tested by their centres against the box grown by 2 on each side, which allows
        // for stroke width and blended edges. The grown box spans 8 to 32, so columns and rows 8
        // to 31 count as inside.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (image.pixelColor(x, y).alpha() > 0)
                    ++(box.adjusted(-2, -2, 2, 2).contains(x + 0.5, y + 0.5) ? inside : outside);
        EXPECT_GT(inside, 20) << c.name;
        EXPECT_EQ(outside, 0) << c.name;
    }
}

} // namespace kit_test::flat_button
