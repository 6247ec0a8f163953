/*
 * Checks how materialFrom() derives a set of surface and text colours from a QPalette, along with
 * the helpers mix() and legibleOn() and the shared UI scale. paletteOf() fixes the text and
 * highlight roles and lets the three surface roles vary, since their brightness and closeness
 * decide which rule applies. The expected channels are worked out by hand and truncated, not
 * rounded. keyOf() rebuilds the material's key separately, so a change to the key's formula has to
 * be made in both places.
 */
#include "Material.h"

#include <QPalette>

#include <gtest/gtest.h>

#include <cstdint>

using zdpui::Material;
using zdpui::materialFrom;

namespace kit_test::material {
namespace {

struct Rgba {
    int r, g, b, a;
};

// Compares the 8-bit channels one by one, alpha included. QColor's own == also looks at the colour
// spec, which doesn't matter here.
void expectColour(const QColor& c, Rgba want, const char* what)
{
    EXPECT_EQ(c.red(), want.r) << what;
    EXPECT_EQ(c.green(), want.g) << what;
    EXPECT_EQ(c.blue(), want.b) << what;
    EXPECT_EQ(c.alpha(), want.a) << what;
}

// Setting a role without naming a group sets it for the active, inactive and disabled groups
// alike, so the result doesn't depend on the palette's current group.
QPalette paletteOf(QColor base, QColor window, QColor alternate)
{
    QPalette p;
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::Mid, QColor(128, 128, 128));
    p.setColor(QPalette::WindowText, QColor(20, 20, 20));
    p.setColor(QPalette::BrightText, QColor(250, 250, 250));
    p.setColor(QPalette::PlaceholderText, QColor(120, 120, 120));
    p.setColor(QPalette::Highlight, QColor(0, 120, 215));
    return p;
}

// Widens the colour to 64 bits before keyOf() shifts it. Shifting a 32-bit value by 32 is
// undefined, and smaller shifts would lose the top bits.
uint64_t wide(const QColor& c)
{
    return uint64_t(uint32_t(c.rgba()));
}

// Uses the derived colours, not the palette's roles, so two palettes that lead to the same colours
// share a key. mid, brightText and mutedText are left out. Alpha takes part, as rgba() carries it
// in its top byte.
uint64_t keyOf(const Material& m)
{
    return ((wide(m.base) << 32) | wide(m.window)) ^ (wide(m.raised) << 16) ^ (wide(m.accent) << 8) ^ wide(m.text) ^
           (wide(m.shade) << 24);
}

} // namespace

TEST(Material, LightPaletteSeparatesWindowAndLiftsRaised)
{
    // Base (230, 220, 210): luma 0.299*230 + 0.587*220 + 0.114*210 = 221.85 > 127, light.
    // Window == Base: window = base * 0.9825 = (225.975, 216.15, 206.325) -> (225, 216, 206).
    // AlternateBase == that window: raised = window + (255 - window) * 0.035
    //   = (226.05, 217.365, 207.715) -> (226, 217, 207).
    // shade = base * 0.9 = (207, 198, 189).
    const Material m = materialFrom(paletteOf(QColor(230, 220, 210), QColor(230, 220, 210), QColor(225, 216, 206)),
                                    QColor(200, 40, 60));
    expectColour(m.base, {230, 220, 210, 255}, "base");
    expectColour(m.window, {225, 216, 206, 255}, "window");
    expectColour(m.raised, {226, 217, 207, 255}, "raised");
    expectColour(m.shade, {207, 198, 189, 255}, "shade");
    expectColour(m.accent, {200, 40, 60, 255}, "accent");
    expectColour(m.mid, {128, 128, 128, 255}, "mid");
    expectColour(m.text, {20, 20, 20, 255}, "text");
    // BrightText (250, 250, 250) and PlaceholderText (120, 120, 120) do not
    // read on these surfaces and come tinted (TextTintTest).
    EXPECT_LT(m.brightText.red(), 120);
    // PlaceholderText starts with red 120, so anything lower shows that it was darkened for the
    // light surface.
    EXPECT_LT(m.mutedText.red(), 120);
    EXPECT_EQ(m.key, keyOf(m));
}

TEST(Material, DarkPaletteLightensWindowAndKeepsDistinctRaised)
{
    // Base (40, 30, 20, alpha 200): luma 33.15, dark. Window == Base: window =
    // base + (255 - base) * 0.055 = (51.825, 42.375, 32.925) -> (51, 42, 32), alpha of base.
    // AlternateBase (60, 60, 60) is 16.4 luma above that window: used unchanged.
    // shade = base * 0.58 = (23.2, 17.4, 11.6) -> (23, 17, 11), alpha of base.
    const Material m =
        materialFrom(paletteOf(QColor(40, 30, 20, 200), QColor(40, 30, 20, 200), QColor(60, 60, 60)), QColor());
    expectColour(m.window, {51, 42, 32, 200}, "window");
    expectColour(m.raised, {60, 60, 60, 255}, "raised");
    expectColour(m.shade, {23, 17, 11, 200}, "shade");
    // An invalid QColor as accent means "none given", and the palette's Highlight takes its place.
    expectColour(m.accent, {0, 120, 215, 255}, "accent falls back to Highlight");
    // Base, window and shade have alpha 200 here, so this also covers the key for colours that
    // aren't opaque.
    EXPECT_EQ(m.key, keyOf(m));
}

TEST(Material, DarkRaisedEqualToWindowIsLifted)
{
    // Window (50, 50, 50) far from Base (20, 20, 20); AlternateBase == Window:
    // raised = 50 + 205 * 0.055 = 61.275 -> 61.
    const Material m = materialFrom(paletteOf(QColor(20, 20, 20), QColor(50, 50, 50), QColor(50, 50, 50)), QColor());
    // The window is 30 luma steps from the base, far enough apart to be used as it is.
    expectColour(m.window, {50, 50, 50, 255}, "window kept");
    expectColour(m.raised, {61, 61, 61, 255}, "raised");
}

TEST(Material, KeyFollowsOnlyTheColoursThatMatter)
{
    // Window and AlternateBase are well apart from Base and from each other, so the starting
    // material uses them unchanged.
    const QPalette reference = paletteOf(QColor(230, 220, 210), QColor(200, 200, 200), QColor(240, 240, 240));
    const uint64_t key = materialFrom(reference, QColor()).key;

    struct Case {
        QPalette::ColorRole role;
        bool changesKey;
    };
    const Case cases[] = {
        {QPalette::Mid, false},       {QPalette::BrightText, false}, {QPalette::PlaceholderText, false},
        {QPalette::Base, true},       {QPalette::Window, true},      {QPalette::AlternateBase, true},
        {QPalette::WindowText, true}, {QPalette::Highlight, true},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that only one role differs from the reference.
        QPalette p = reference;
        p.setColor(c.role, QColor(1, 2, 3));
        EXPECT_EQ(materialFrom(p, QColor()).key != key, c.changesKey) << "role " << int(c.role);
    }

    // With an explicit accent the Highlight no longer matters, the accent does.
    QPalette other = reference;
    other.setColor(QPalette::Highlight, QColor(1, 2, 3));
    EXPECT_EQ(materialFrom(other, QColor(9, 9, 9)).key, materialFrom(reference, QColor(9, 9, 9)).key);
    // One step in a single channel of the accent is enough to give another key.
    EXPECT_NE(materialFrom(reference, QColor(9, 9, 9)).key, materialFrom(reference, QColor(9, 9, 10)).key);
    // The same input gives the same key again after the other calls, so a key can be compared
    // across calls.
    EXPECT_EQ(materialFrom(reference, QColor()).key, key);
}

TEST(Material, MixClampsAndTruncates)
{
    struct Case {
        QColor a, b;
        double t;
        Rgba want;
    };
    // t is the share of b: a + (b - a) * t for each channel, alpha too. With t = 0.333, 100 falls
    // to 66.7 and is cut to 66. Outside 0 to 1 the result is exactly one of the two inputs.
    const Case cases[] = {
        {QColor(0, 0, 0, 0), QColor(255, 255, 255, 255), 0.5, {127, 127, 127, 127}}, // 127.5 truncated
        {QColor(100, 100, 100), QColor(0, 0, 0), 0.333, {66, 66, 66, 255}},          // 66.7 truncated
        {QColor(10, 20, 30, 40), QColor(200, 200, 200), -1, {10, 20, 30, 40}},       // t clamped to 0
        {QColor(10, 20, 30, 40), QColor(200, 210, 220), 2, {200, 210, 220, 255}},    // t clamped to 1
    };
    for (const Case& c : cases)
        expectColour(zdpui::mix(c.a, c.b, c.t), c.want, "mix");
}

TEST(Material, LegibleOnPushesAwayFromTheBackground)
{
    // The alpha of 128 turns up in each expected colour: only red, green and blue are pushed, and
    // transparency is kept.
    const QColor fg(201, 99, 51, 128);
    struct Case {
        QColor background;
        double amount;
        Rgba want;
    };
    // The background's luma picks the direction and amount sets the distance: 0 leaves the colour
    // alone, 1 reaches black on a light background or white on a dark one. The first two cases sit
    // one step either side of the switch.
    const Case cases[] = {
        // Background luma 141 > 140: darkened, c * 0.7 = (140.7, 69.3, 35.7).
        {QColor(141, 141, 141), 0.3, {140, 69, 35, 128}},
        // Background luma 139: lightened, c + (255 - c) * 0.3 = (217.2, 145.8, 112.2).
        {QColor(139, 139, 139), 0.3, {217, 145, 112, 128}},
        {QColor(255, 255, 255), -1, {201, 99, 51, 128}}, // negative counts as 0
        {QColor(255, 255, 255), 2, {0, 0, 0, 128}},      // clamped to 1
        {QColor(0, 0, 0), 2, {255, 255, 255, 128}},
    };
    for (const Case& c : cases)
        expectColour(zdpui::legibleOn(fg, c.background, c.amount), c.want, "legibleOn");
}

TEST(Material, UiScaleIsOneSharedFactor)
{
    // Holds only if each earlier test in the same process has put the factor back to 1.
    EXPECT_EQ(zdpui::uiScaleRef(), 1.0);
    zdpui::uiScaleRef() = 0.85;
    EXPECT_EQ(zdpui::uiScaleRef(), 0.85);
    // Reset for the tests that follow. A failed EXPECT doesn't leave the function, so this line is
    // reached in that case too.
    zdpui::uiScaleRef() = 1.0;
}

} // namespace kit_test::material
