// The panel button: plain buttons act on the press, checkable ones flip on a
// release inside; hover and press looks; the checked glow.
#include "Button.h"
#include "Gestures.h"
#include "Material.h"
#include "PanelPalettes.h"
#include "TextContrast.h"
#include "Type.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <vector>

namespace kit_test::panel_button {
namespace {

using zdpui::Button;

// Red at full and green at 0, so the hue can still be recognised by red exceeding green after the
// colour has been darkened or lightened.
const QColor kAccent(255, 0, 200);

// Collects what a button reports: the toggled states in order, and the number of clicks.
struct Reports {
    std::vector<bool> toggles;
    int clicks = 0;
};

// The callbacks hold r by reference, so r has to exist for as long as events are sent to b.
void listen(Button& b, Reports& r)
{
    b.onToggle = [&r](bool on) { r.toggles.push_back(on); };
    b.onClick = [&r] { ++r.clicks; };
}

} // namespace

TEST(PanelButton, Construction)
{
    Button b(QStringLiteral("Solo"), kAccent, nullptr);
    EXPECT_EQ(b.text, QStringLiteral("Solo"));
    EXPECT_EQ(b.accent, kAccent);
    EXPECT_FALSE(b.checkable || b.checked || b.pressed || b.hovered);
    EXPECT_EQ(b.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(b.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(b.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    const QFont f = zdpui::Type::at(b.font(), -2, 500, 100);
    for (const char* label : {"Solo", "Bypass all bands", ""}) {
        // The text is written straight into the field, so the hint has to be worked out from the
        // current text and not from a width stored earlier.
        b.text = QString::fromLatin1(label);
        // The text's advance is cut to whole pixels before the 16 px are added; an empty label
        // therefore gives 16 x 22.
        const QSize want(int(QFontMetricsF(f).horizontalAdvance(b.text)) + 16, 22);
        EXPECT_EQ(b.sizeHint(), want) << label;
        EXPECT_EQ(b.minimumSizeHint(), want) << label;
    }
}

TEST(PanelButton, PressAndReleaseByKindButtonAndPlace)
{
    struct Case {
        const char* what;
        bool checkable;
        Qt::MouseButton button;
        QPointF release;
        bool checkedAfter;
        std::vector<bool> toggles;
        int clicks;
    };
    const QPointF inside(30, 11);
    // The press is at the inside point in all cases; only the button and the release point vary.
    // The release point is rounded before the test against the 60 x 22 rectangle, whose last pixel
    // is (59, 21): 59.4 and 21.4 still count as inside, while 59.6 becomes 60 and is outside.
    const Case cases[] = {
        {"plain, left", false, Qt::LeftButton, inside, false, {}, 1},
        {"plain, left released outside still clicked", false, Qt::LeftButton, {-20, 11}, false, {}, 1},
        {"plain, right", false, Qt::RightButton, inside, false, {}, 0},
        {"plain, middle", false, Qt::MiddleButton, inside, false, {}, 0},
        {"toggle, left inside", true, Qt::LeftButton, inside, true, {true}, 0},
        {"toggle, left outside", true, Qt::LeftButton, {30, 40}, false, {}, 0},
        {"toggle, right", true, Qt::RightButton, inside, false, {}, 0},
        {"toggle, on the last pixel", true, Qt::LeftButton, {59.4, 21.4}, true, {true}, 0},
        {"toggle, rounds to just outside", true, Qt::LeftButton, {59.6, 11}, false, {}, 0},
    };
    for (const Case& c : cases) {
        Button b(QStringLiteral("Link"), kAccent, nullptr);
        b.resize(60, 22);
        b.setCheckable(c.checkable);
        Reports r;
        listen(b, r);
        mouse(b, QEvent::MouseButtonPress, inside, c.button);
        // The held look follows the left button for both kinds, even though a plain button has
        // already acted by then.
        EXPECT_EQ(b.pressed, c.button == Qt::LeftButton) << c.what;
        EXPECT_EQ(r.clicks, c.clicks) << c.what << ": a plain button acts on the press";
        mouse(b, QEvent::MouseButtonRelease, c.release, c.button);
        EXPECT_FALSE(b.pressed) << c.what;
        EXPECT_EQ(b.checked, c.checkedAfter) << c.what;
        EXPECT_EQ(r.toggles, c.toggles) << c.what;
        // Counted again after the release, so that a plain button reporting on both press and
        // release would fail.
        EXPECT_EQ(r.clicks, c.clicks) << c.what;
    }
}

TEST(PanelButton, ToggleFlipsBothWays)
{
    Button b(QStringLiteral("Link"), kAccent, nullptr);
    b.resize(60, 22);
    b.setCheckable(true);
    Reports r;
    listen(b, r);
    // Three rounds show on, off and on again, each reported with the new state.
    for (int i = 0; i < 3; ++i) {
        mouse(b, QEvent::MouseButtonPress, {10, 10});
        mouse(b, QEvent::MouseButtonRelease, {10, 10});
    }
    EXPECT_EQ(r.toggles, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(r.clicks, 0);
}

TEST(PanelButton, SetCheckedIsSilentAndRepaintsOnlyOnChange)
{
    Button b(QStringLiteral("Solo"), kAccent, nullptr);
    b.setCheckable(true);
    b.resize(60, 22);
    Reports r;
    listen(b, r);
    PaintCounter paints(b);
    // The button starts unchecked, so the first false changes nothing, just like the repeated
    // true.
    const bool sequence[] = {false, true, true, false};
    const bool repaint[] = {false, true, false, true};
    for (int i = 0; i < 4; ++i) {
        paints.count = 0;
        b.setChecked(sequence[i]);
        EXPECT_EQ(b.checked, sequence[i]);
        EXPECT_EQ(paints.settle() > 0, repaint[i]) << i;
    }
    // Setting the state from code must not come back as if the user had toggled the button.
    EXPECT_TRUE(r.toggles.empty());
    EXPECT_EQ(r.clicks, 0);
}

TEST(PanelButton, LeavingWhileHeldClearsPressAndHover)
{
    Button b(QStringLiteral("Solo"), kAccent, nullptr);
    b.resize(60, 22);
    b.setCheckable(true);
    Reports r;
    listen(b, r);
    hover(b, true);
    EXPECT_TRUE(b.hovered);
    mouse(b, QEvent::MouseButtonPress, {10, 10});
    EXPECT_TRUE(b.pressed);
    hover(b, false);
    EXPECT_FALSE(b.pressed);
    EXPECT_FALSE(b.hovered);
    // Leaving has already cleared pressed, so the toggle cannot depend on that flag; a release
    // inside the rectangle is enough.
    mouse(b, QEvent::MouseButtonRelease, {10, 10});
    EXPECT_TRUE(b.checked) << "the release inside still toggles";
}

TEST(PanelButton, TextColourByState)
{
    for (bool dark : {false, true}) {
        Button b(QStringLiteral("WWWW"), kAccent, nullptr);
        b.setPalette(markedPalette(dark));
        b.resize(80, 22);
        const zdpui::Material m = zdpui::materialFrom(b.palette(), kAccent);
        // The marked palette gives each text role a colour of its own, so counting pixels near a
        // mark tells which role the label was painted in.
        EXPECT_GT(countNear(renderWidget(b), marks(dark).text, 30), 3) << "dark " << dark;
        EXPECT_EQ(countNear(renderWidget(b), marks(dark).bright, 30), 0);
        hover(b, true);
        EXPECT_GT(countNear(renderWidget(b), marks(dark).bright, 30), 3);
        // Hover is taken away first, since the checked colour is to be measured without it.
        hover(b, false);
        b.setCheckable(true);
        b.setChecked(true);
        // Over a light well (luma above 140) the accent is darkened, else
        // lightened, until it reads there.
        const ondrel::testfix::InkOnGround lit = ondrel::testfix::inkOnGround(renderWidget(b), QRect(10, 4, 60, 14));
        // 4.5 is the WCAG minimum contrast for text of normal size.
        EXPECT_GE(lit.ratio, 4.5) << "dark " << dark;
        // The ink has to be darker than the accent over a light well and not darker over a dark
        // one, so both sides of the comparison must agree.
        EXPECT_EQ(ondrel::testfix::wcagLuminance(lit.ink) < ondrel::testfix::wcagLuminance(kAccent),
                  zdpui::luma(m.shade) > 140)
            << "dark " << dark;
        EXPECT_GT(lit.ink.red(), lit.ink.green()) << "the accent's hue";
        EXPECT_EQ(countNear(renderWidget(b), marks(dark).text, 30), 0);
    }
}

TEST(PanelButton, CheckedGlowStrengthFollowsTheWell)
{
    // The glow's foot is the accent at alpha 110 over a light well (shade
    // luma above 140) and 74 over a dark one, over the recessed shade.
    for (bool dark : {false, true}) {
        // With no label, no glyph can cover the pixel sampled at (30, 17).
        Button b(QString(), QColor(0, 200, 255), nullptr);
        b.setPalette(panelPalette(dark));
        b.resize(60, 22);
        b.setCheckable(true);
        b.setChecked(true);
        const zdpui::Material m = zdpui::materialFrom(b.palette(), b.accent);
        const int a = zdpui::luma(m.shade) > 140 ? 110 : 74;
        // The gradient runs from r's bottom (y = 20.5, alpha a) to its top
        // (y = 0.5, alpha a / 6); row 17 is clear of the rim.
        const double alpha = a - (a - a / 6) * (20.5 - 17.5) / 20.0;
        // For a = 110 the top alpha is 110 / 6 = 18 in whole numbers. Row 17 has its centre 3 px
        // above the foot, so alpha is 110 - 92 * 0.15 = 96.2, an accent share of about 0.38. For a
        // = 74 it is 74 - 62 * 0.15 = 64.7, about 0.25.
        const QColor want = zdpui::mix(m.shade, b.accent, alpha / 255.0);
        EXPECT_TRUE(near(renderWidget(b).pixelColor(30, 17), want, 8))
            << "dark " << dark << " got " << renderWidget(b).pixelColor(30, 17).name().toStdString() << " want "
            << want.name().toStdString();
    }
}

} // namespace kit_test::panel_button
