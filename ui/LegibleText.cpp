/*
 * Measures how well an ink reads on its grounds and changes it only when it falls short. The tint
 * search blends the ink over each ground, takes the worst ratio and halves its way to the smallest
 * sufficient push towards black or white. The BrightText pair works on palettes instead: one
 * function picks the colour, the other writes it to a widget, whose children inherit it.
 */
#include "LegibleText.h"

#include "Material.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zdpui {
namespace {

double relativeLuminance(const QColor& c)
{
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& ink, const QColor& ground)
{
    return withAlpha(mix(withAlpha(ground, 255), withAlpha(ink, 255), ink.alphaF()), 255);
}

QColor legibleTint(const QColor& ink, std::initializer_list<QColor> grounds, double ratio)
{
    auto worst = [&](const QColor& c) {
        // 21 is the highest possible ratio, so it is a neutral start for the minimum. A
        // translucent ink shows differently on each ground, hence the blend before measuring.
        double r = 21.0;
        for (const QColor& g : grounds)
            r = std::min(r, contrastRatio(over(c, g), g));
        return r;
    };
    // The empty list must leave here, since the first ground is dereferenced below.
    if (grounds.size() == 0 || worst(ink) >= ratio)
        return ink;
    const QColor& first = *grounds.begin();
    // Luminance is not linear in the channel value: on grey 128 black reaches about 5.3 and white
    // only 3.9, so the ink is darkened.
    const bool darker = contrastRatio(Qt::black, first) >= contrastRatio(Qt::white, first);
    const QColor opaque = over(ink, first);
    auto pushed = [&](double t) { return darker ? darken(opaque, 1.0 - t) : lighten(opaque, t); };
    // Contrast grows along the way once past the ground's own luminance, so
    // halving finds the least push that keeps the ratio.
    double lo = 0.0, hi = 1.0;
    // hi holds the smallest push that passed, or 1 if none did. Sixteen halvings narrow it to
    // 1/65536.
    for (int i = 0; i < 16; ++i) {
        const double t = (lo + hi) / 2;
        (worst(pushed(t)) >= ratio ? hi : lo) = t;
    }
    return pushed(hi);
}

QColor legibleBrightText(const QColor& bright, const QColor& text, const QColor& window)
{
    const double windowLuma = luma(window);
    const double brightGap = std::abs(luma(bright) - windowLuma);
    const double textGap = std::abs(luma(text) - windowLuma);
    return brightGap * 2 >= textGap ? bright : text;
}

void keepBrightTextLegible(QWidget* root)
{
    if (!root)
        return;
    // Root's own BrightText may be the result of an earlier call, so the choice starts from what
    // the parent or application offers.
    const QPalette inherited = root->parentWidget() ? root->parentWidget()->palette() : QApplication::palette(root);
    const auto group = QPalette::Current;
    const QColor want =
        legibleBrightText(inherited.color(group, QPalette::BrightText), inherited.color(group, QPalette::WindowText),
                          inherited.color(group, QPalette::Window));
    QPalette own = root->palette();
    if (own.color(group, QPalette::BrightText) == want)
        return;
    // All groups alike: the kit paints from the Current group, and a
    // deactivated window must not bring the white back.
    own.setColor(QPalette::BrightText, want);
    root->setPalette(own);
}

} // namespace zdpui
