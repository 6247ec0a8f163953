// Text contrast measured on rendered pixels the way WCAG 2 defines it: the
// relative luminance of sRGB colours, the contrast ratio of two, and the
// ground a text is drawn on read from a picture of it. Kept apart from the
// kit's own arithmetic, so a check does not grade the kit by itself.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ondrel::testfix {

// WCAG 2 relative luminance of an sRGB colour (alpha ignored).
inline double wcagLuminance(const QColor& c)
{
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}

// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
inline double wcagContrast(const QColor& a, const QColor& b)
{
    const double la = wcagLuminance(a), lb = wcagLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// WCAG's least ratios for body text and for large text (24 px, or 18.7 px bold).
inline constexpr double kBodyTextContrast = 4.5;
inline constexpr double kLargeTextContrast = 3.0;

// A translucent ink as it lands on an opaque ground.
inline QColor over(const QColor& ink, const QColor& ground)
{
    const double a = ink.alphaF();
    auto ch = [a](int i, int g) { return int(std::lround(i * a + g * (1 - a))); };
    return QColor(ch(ink.red(), ground.red()), ch(ink.green(), ground.green()), ch(ink.blue(), ground.blue()));
}

// The pixels of `area` inside the picture.
inline std::vector<QColor> pixelsIn(const QImage& image, const QRect& area)
{
    std::vector<QColor> pixels;
    const QRect a = area & image.rect();
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            pixels.push_back(image.pixelColor(x, y));
    return pixels;
}

// The pixel of median luminance: the ground where it covers more than half
// (the dithered fills vary by a step or two); invalid for no pixels.
inline QColor medianPixel(std::vector<QColor> pixels)
{
    if (pixels.empty())
        return QColor();
    std::nth_element(pixels.begin(), pixels.begin() + pixels.size() / 2, pixels.end(),
                     [](const QColor& l, const QColor& r) { return wcagLuminance(l) < wcagLuminance(r); });
    return pixels[pixels.size() / 2];
}

struct InkOnGround {
    QColor ink, ground;
    double ratio = 0;
};

// In `area` of the picture, which text covers the lesser part of: the ground
// is the median pixel, the ink the pixel that stands furthest from it.
inline InkOnGround inkOnGround(const QImage& image, const QRect& area)
{
    const std::vector<QColor> pixels = pixelsIn(image, area);
    InkOnGround m;
    m.ground = medianPixel(pixels);
    for (const QColor& p : pixels) {
        const double r = wcagContrast(p, m.ground);
        if (r > m.ratio) {
            m.ratio = r;
            m.ink = p;
        }
    }
    return m;
}

// The ground a run of text whose ink fills `box` is drawn on: the median
// pixel of the box grown by `margin` px, inside `within` (the widget that
// painted it, whose own fill lies beneath). Ink and its antialiased edge
// cover well under half of that area, and the margin stays clear of
// neighbours a few pixels away.
inline QColor groundAround(const QImage& image, const QRect& box, const QRect& within, int margin = 1)
{
    return medianPixel(pixelsIn(image, box.adjusted(-margin, -margin, margin, margin) & within));
}

} // namespace ondrel::testfix
