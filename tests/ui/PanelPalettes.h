// Palettes for the panel-widget tests: a plausible light and dark host
// palette, and the same with the three text roles in marker colours so a test
// can tell which one a widget painted with.
#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>

#include <cstdlib>

inline QPalette panelPalette(bool dark)
{
    QPalette p;
    auto set = [&p](QPalette::ColorRole role, QColor c) { p.setColor(QPalette::All, role, c); };
    if (dark) {
        set(QPalette::Base, QColor(30, 31, 35));
        set(QPalette::Window, QColor(43, 44, 49));
        set(QPalette::AlternateBase, QColor(60, 62, 68));
        set(QPalette::Mid, QColor(84, 86, 94));
        set(QPalette::WindowText, QColor(214, 216, 222));
        set(QPalette::BrightText, QColor(250, 250, 252));
        set(QPalette::PlaceholderText, QColor(138, 141, 150));
        set(QPalette::Highlight, QColor(64, 140, 230));
    } else {
        set(QPalette::Base, QColor(255, 255, 255));
        set(QPalette::Window, QColor(236, 237, 240));
        set(QPalette::AlternateBase, QColor(248, 248, 250));
        set(QPalette::Mid, QColor(160, 162, 168));
        set(QPalette::WindowText, QColor(36, 38, 42));
        set(QPalette::BrightText, QColor(0, 0, 0));
        set(QPalette::PlaceholderText, QColor(128, 130, 138));
        set(QPalette::Highlight, QColor(48, 120, 220));
    }
    return p;
}

// Marker colours that keep the kit's text contrast on the palette's
// surfaces, so the kit paints them as given rather than tinting them.
struct Marks {
    QColor text, bright, muted;
};

inline Marks marks(bool dark)
{
    if (dark)
        return {QColor(255, 150, 150), QColor(120, 235, 120), QColor(160, 175, 255)};
    return {QColor(150, 0, 0), QColor(0, 80, 0), QColor(0, 0, 230)};
}

inline QPalette markedPalette(bool dark)
{
    QPalette p = panelPalette(dark);
    p.setColor(QPalette::All, QPalette::WindowText, marks(dark).text);
    p.setColor(QPalette::All, QPalette::BrightText, marks(dark).bright);
    p.setColor(QPalette::All, QPalette::PlaceholderText, marks(dark).muted);
    return p;
}

// Opaque pixels within `tolerance` of c per channel, inside `area` (the whole
// image when null).
inline int countNear(const QImage& image, const QColor& c, int tolerance, QRect area = QRect())
{
    if (area.isNull())
        area = image.rect();
    area &= image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (p.alpha() > 200 && std::abs(p.red() - c.red()) <= tolerance &&
                std::abs(p.green() - c.green()) <= tolerance && std::abs(p.blue() - c.blue()) <= tolerance)
                ++n;
        }
    return n;
}
