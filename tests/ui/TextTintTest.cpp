// The kit's text tints held against WCAG's contrast, computed here from the
// standard's formulas: an ink that reads is left alone, one that does not is
// darkened on light grounds and lightened on dark ones, keeping its hue, by
// no more than it needs; the material's texts read on all three surfaces.
#include "LegibleText.h"
#include "Material.h"
#include "TextContrast.h"

#include <QPalette>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace kit_test::tint {
namespace {

using ondrel::testfix::wcagContrast;

double worstOn(const QColor& ink, std::initializer_list<QColor> grounds)
{
    double r = 21;
    for (const QColor& g : grounds)
        r = std::min(r, wcagContrast(ondrel::testfix::over(ink, g), g));
    return r;
}

// The one factor f with tint = ink * f (darkened) or ink + (255 - ink) * f
// (lightened) per channel, read off the channel with the most room to move.
double pushOf(const QColor& ink, const QColor& tint, bool darker)
{
    const int ch[3][2] = {{ink.red(), tint.red()}, {ink.green(), tint.green()}, {ink.blue(), tint.blue()}};
    double room = 0, moved = 0;
    for (const auto& c : ch) {
        const double r = darker ? c[0] : 255 - c[0];
        if (r > room) {
            room = r;
            moved = std::abs(c[1] - c[0]);
        }
    }
    return room > 0 ? moved / room : 0;
}

// Each channel pushed by `f` the way the tint went, truncated as the kit does.
QColor pushed(const QColor& ink, double f, bool darker)
{
    auto ch = [&](int c) { return int(darker ? c * (1 - f) : c + (255 - c) * f); };
    return QColor(ch(ink.red()), ch(ink.green()), ch(ink.blue()));
}

// Hue kept: every channel is where the single push puts it, within the
// truncations' steps.
void expectOnePush(const QColor& ink, const QColor& tint, bool darker, const std::string& what)
{
    const QColor want = pushed(ink, pushOf(ink, tint, darker), darker);
    EXPECT_LE(std::abs(want.red() - tint.red()), 2) << what;
    EXPECT_LE(std::abs(want.green() - tint.green()), 2) << what;
    EXPECT_LE(std::abs(want.blue() - tint.blue()), 2) << what;
}

TEST(TextTint, InkThatReadsIsLeftAloneAndInkThatDoesNotIsPushedJustEnough)
{
    EXPECT_GE(zdpui::kTextContrast, 4.5) << "WCAG's least for body text";
    const QColor lightCard(239, 240, 241), darkCard(43, 44, 49), lightWell(227, 227, 227);
    struct Case {
        const char* name;
        QColor ink;
        std::initializer_list<QColor> grounds;
        bool changes, darker;
    };
    const Case cases[] = {
        {"white on a dark card reads", QColor(255, 255, 255), {darkCard}, false, false},
        {"near-black on a light card reads", QColor(35, 38, 39), {lightCard}, false, true},
        {"lime accent on a light card", QColor(166, 226, 46), {lightCard}, true, true},
        {"blue accent on light card and well", QColor(53, 152, 219), {lightCard, lightWell}, true, true},
        {"white caption on a light segment", QColor(255, 255, 255), {QColor(160, 162, 168)}, true, true},
        {"deep purple band on a dark card", QColor(78, 58, 158), {darkCard}, true, false},
        {"translucent grey label on a dark plot", QColor(138, 141, 150, 150), {QColor(30, 31, 35)}, true, false},
    };
    for (const Case& c : cases) {
        const QColor tint = zdpui::legibleTint(c.ink, c.grounds);
        if (!c.changes) {
            EXPECT_EQ(tint, c.ink) << c.name;
            continue;
        }
        EXPECT_EQ(tint.alpha(), 255) << c.name;
        EXPECT_GE(worstOn(tint, c.grounds), zdpui::kTextContrast) << c.name;
        const QColor opaque = ondrel::testfix::over(c.ink, *c.grounds.begin());
        EXPECT_EQ(ondrel::testfix::wcagLuminance(tint) < ondrel::testfix::wcagLuminance(opaque), c.darker) << c.name;
        expectOnePush(opaque, tint, c.darker, c.name);
        // Two hundredths less push no longer keeps the ratio.
        const double f = pushOf(opaque, tint, c.darker);
        EXPECT_LT(worstOn(pushed(opaque, f - 0.02, c.darker), c.grounds), zdpui::kTextContrast) << c.name;
    }
}

TEST(TextTint, WhereNothingElseReadsTheInkGoesAllTheWay)
{
    // Mid grey: black reaches (0.216 + 0.05) / 0.05 = 5.3, so black it is for 7:1 too.
    const QColor grey(128, 128, 128);
    EXPECT_EQ(zdpui::legibleTint(QColor(120, 120, 120), {grey}, 7.0), QColor(0, 0, 0));
}

TEST(TextTint, MaterialTextsReadOnEveryKitSurface)
{
    // A light desktop palette: white BrightText and a pale PlaceholderText.
    QPalette light;
    light.setColor(QPalette::Base, QColor(252, 252, 252));
    light.setColor(QPalette::Window, QColor(239, 240, 241));
    light.setColor(QPalette::AlternateBase, QColor(239, 240, 241));
    light.setColor(QPalette::WindowText, QColor(35, 38, 39));
    light.setColor(QPalette::BrightText, QColor(255, 255, 255));
    light.setColor(QPalette::PlaceholderText, QColor(112, 125, 138));
    QPalette dark = light;
    dark.setColor(QPalette::Base, QColor(30, 31, 35));
    dark.setColor(QPalette::Window, QColor(43, 44, 49));
    dark.setColor(QPalette::AlternateBase, QColor(60, 62, 68));
    dark.setColor(QPalette::WindowText, QColor(214, 216, 222));
    dark.setColor(QPalette::PlaceholderText, QColor(190, 193, 200));
    for (const QPalette& palette : {light, dark}) {
        const zdpui::Material m = zdpui::materialFrom(palette, QColor());
        for (const QColor& t : {m.text, m.brightText, m.mutedText})
            EXPECT_GE(worstOn(t, {m.window, m.raised, m.base}), zdpui::kTextContrast) << t.name().toStdString();
        EXPECT_GE(worstOn(zdpui::textTint(m, QColor(166, 226, 46)), {m.window, m.raised, m.base}),
                  zdpui::kTextContrast);
    }
    // What already reads keeps the palette's own colour.
    const zdpui::Material m = zdpui::materialFrom(dark, QColor());
    EXPECT_EQ(m.text, QColor(214, 216, 222));
    EXPECT_EQ(m.brightText, QColor(255, 255, 255));
    EXPECT_EQ(m.mutedText, QColor(190, 193, 200));
}

} // namespace
} // namespace kit_test::tint
