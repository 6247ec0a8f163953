// Grabs of a widget on a light and a dark host palette, written into
// $ONDREL_UI_SHOTS when set, for a look during development (run with
// QT_SCALE_FACTOR=2 for 2x grabs: cached layers follow the screen's ratio).
// The widget is drawn over its palette's window colour, as in an editor.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <QWidget>

inline QPalette hostPalette(bool dark)
{
    QPalette p;
    const QColor window = dark ? QColor(38, 40, 44) : QColor(236, 237, 239);
    const QColor base = dark ? QColor(28, 30, 33) : QColor(250, 250, 251);
    const QColor text = dark ? QColor(222, 224, 228) : QColor(30, 32, 36);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? QColor(48, 50, 55) : QColor(244, 245, 247));
    p.setColor(QPalette::Mid, dark ? QColor(80, 83, 90) : QColor(170, 172, 178));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::BrightText, dark ? QColor(245, 246, 248) : QColor(20, 20, 24));
    p.setColor(QPalette::PlaceholderText, dark ? QColor(150, 153, 160) : QColor(110, 113, 120));
    p.setColor(QPalette::Highlight, QColor(64, 140, 230));
    return p;
}

inline void keepShots(QWidget& w, const char* name)
{
    const QByteArray dir = qgetenv("ONDREL_UI_SHOTS");
    if (dir.isEmpty())
        return;
    const QPalette before = w.palette();
    for (const bool dark : {false, true}) {
        w.setPalette(hostPalette(dark));
        const double dpr = w.devicePixelRatioF();
        QImage image(w.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(w.palette().color(QPalette::Window));
        w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.save(QString::fromLocal8Bit(dir) + '/' + QString::fromLatin1(name) + (dark ? "-dark" : "-light") +
                   ".png");
    }
    w.setPalette(before);
}
