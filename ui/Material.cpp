#include "Material.h"

#include "LegibleText.h"
#include "Surface.h"

#include <algorithm>
#include <cmath>

namespace zdpui {
namespace {

int channel(double v)
{
    return std::clamp(int(std::trunc(v)), 0, 255);
}

uint64_t rgba64(const QColor& c)
{
    return uint64_t(uint32_t(c.rgba()));
}

} // namespace

double luma(const QColor& c)
{
    return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    auto lerp = [t](int x, int y) { return channel(x + (y - x) * t); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

QColor darken(const QColor& c, double factor)
{
    return QColor(channel(c.red() * factor), channel(c.green() * factor), channel(c.blue() * factor), c.alpha());
}

QColor lighten(const QColor& c, double amount)
{
    auto up = [amount](int x) { return channel(x + (255 - x) * amount); };
    return QColor(up(c.red()), up(c.green()), up(c.blue()), c.alpha());
}

QColor legibleOn(const QColor& foreground, const QColor& background, double amount)
{
    amount = std::clamp(amount, 0.0, 1.0);
    if (luma(background) > 140)
        return darken(foreground, 1.0 - amount);
    return lighten(foreground, amount);
}

Material materialFrom(const QPalette& palette, const QColor& accent)
{
    const auto group = QPalette::Current;
    Material m;
    m.base = palette.color(group, QPalette::Base);
    m.window = palette.color(group, QPalette::Window);
    m.raised = palette.color(group, QPalette::AlternateBase);
    m.mid = palette.color(group, QPalette::Mid);
    m.text = palette.color(group, QPalette::WindowText);
    m.brightText = palette.color(group, QPalette::BrightText);
    m.mutedText = palette.color(group, QPalette::PlaceholderText);
    m.accent = accent.isValid() ? accent : palette.color(group, QPalette::Highlight);

    const bool light = luma(m.base) > 127;
    // Hosts often give Window and Base the same colour; panels would vanish
    // into their wells, so pull the window slightly apart.
    if (std::abs(luma(m.window) - luma(m.base)) < 3)
        m.window = light ? darken(m.base, 0.9825) : lighten(m.base, 0.055);
    if (luma(m.raised) - luma(m.window) < 3)
        m.raised = lighten(m.window, light ? 0.035 : 0.055);
    m.shade = darken(m.base, light ? 0.9 : 0.58);
    // Hosts pick their text colours for their own widgets, not for these
    // surfaces: a light palette's white BrightText or pale PlaceholderText
    // vanishes on the light cards.
    m.text = textTint(m, m.text);
    m.brightText = textTint(m, m.brightText);
    m.mutedText = textTint(m, m.mutedText);

    m.key = ((rgba64(m.base) << 32) | rgba64(m.window)) ^ (rgba64(m.raised) << 16) ^ (rgba64(m.accent) << 8) ^
            rgba64(m.text) ^ (rgba64(m.shade) << 24);
    return m;
}

QColor textTint(const Material& m, const QColor& ink)
{
    // Panels and raised parts are shaded along their height and dithered.
    const GradientEnds window = ditheredEnds(m.window);
    const GradientEnds raised = ditheredEnds(m.raised);
    return legibleTint(ink, {m.window, window.light, window.dark, raised.light, raised.dark, m.base});
}

double& uiScaleRef()
{
    static double s = 1.0;
    return s;
}

} // namespace zdpui
