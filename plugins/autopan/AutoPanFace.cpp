// The editor's static face: background, logo and menu chevron, the orbit's
// bezel, well, disc, rings, listener and track, and the fixed captions.
// Painted once per device pixel ratio; every paint only blits it.
#include "AutoPanEditor.h"
#include "AutoPanLook.h"

#include "Lockup.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace zdap {

// All coordinates are in the editor's logical 620 x 440 space, and the parts are painted from back
// to front. The disc fills the square at (168, 80) with side 284 that OrbitView takes as its
// geometry, so the two have to move together.
void AutoPanEditor::buildFace()
{
    const double r = devicePixelRatioF();
    face_ = QPixmap(int(std::lround(620 * r)), int(std::lround(440 * r)));
    // Set before the painter opens, so drawing stays in logical units: at a ratio of 1.5 the
    // pixmap has 930 x 660 pixels but is still addressed as 620 x 440.
    face_.setDevicePixelRatio(r);
    face_.fill(QColor(0x1F, 0x20, 0x24));
    QPainter p(&face_);
    p.setRenderHint(QPainter::Antialiasing, true);

    QLinearGradient background(0, 0, 0, 440);
    background.setColorAt(0.0, QColor(0x34, 0x36, 0x3B));
    background.setColorAt(0.38, QColor(0x26, 0x28, 0x2C));
    background.setColorAt(1.0, QColor(0x1F, 0x20, 0x24));
    p.fillRect(QRectF(0, 0, 620, 440), background);

    for (int x = 0; x <= 618; x += 3)
        p.fillRect(QRectF(x, 0, 1, 440), QColor(255, 255, 255, 5));
    p.fillRect(QRectF(0, 0, 620, 1), QColor(255, 255, 255, 20));

    const QPixmap logo = zdpui::lockupPixmap(QString::fromLatin1(kLockup), 30, kInk, r);
    double x = 27;
    if (!logo.isNull()) {
        p.drawPixmap(QPointF(18, 11), logo);
        // The logo's width counts device pixels, hence the division; the chevron starts 9 past the
        // logo's right edge. Without a logo it stays at 27, so the menu keeps its mark.
        x = 27 + logo.width() / logo.devicePixelRatio();
    }
    p.setPen(QPen(kDim, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF chevron[3] = {{x, 23}, {x + 4, 27}, {x + 8, 23}};
    p.drawPolyline(chevron, 3);
    // Reaches 6 past the chevron: with x at 27 the chevron ends at 35 and the area, 29 wide from
    // 12, at 41.
    menuArea_ = QRect(12, 10, int(std::ceil(x + 8 + 6 - 12)), 32);

    p.fillRect(QRectF(16, 50, 588, 1), QColor(0x12, 0x13, 0x16));
    p.fillRect(QRectF(16, 51, 588, 1), QColor(255, 255, 255, 13));

    p.setPen(Qt::NoPen);
    QLinearGradient bezel(0, 68, 0, 376);
    bezel.setColorAt(0.0, QColor(0x5A, 0x5D, 0x64));
    bezel.setColorAt(0.5, QColor(0x2A, 0x2C, 0x31));
    bezel.setColorAt(1.0, QColor(0x15, 0x16, 0x1A));
    p.setBrush(bezel);
    p.drawEllipse(QRectF(156, 68, 308, 308));
    p.setBrush(QColor(0x05, 0x05, 0x06));
    p.drawEllipse(QRectF(165, 77, 290, 290));
    QRadialGradient disc(QPointF(310, 199.28), 176.08);
    disc.setColorAt(0.0, QColor(0x17, 0x12, 0x1C));
    disc.setColorAt(0.75, QColor(0x0B, 0x0A, 0x0E));
    disc.setColorAt(1.0, QColor(0x05, 0x05, 0x07));
    p.setBrush(disc);
    p.drawEllipse(QRectF(168, 80, 284, 284));

    QColor ring = kAccent;
    ring.setAlpha(18);
    p.setPen(QPen(ring, 1));
    p.setBrush(Qt::NoBrush);
    for (double radius : {710.0 / 18.0, 1420.0 / 18.0, 710.0 / 6.0})
        p.drawEllipse(QPointF(310, 222), radius, radius);

    p.setPen(QPen(QColor(0x5B, 0x58, 0x62), 1.2));
    p.setBrush(QColor(0x1B, 0x1A, 0x20));
    p.drawEllipse(QRectF(297, 225, 26, 30));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: this
    // is a left half, the next a right half.
    p.drawArc(QRectF(293, 235, 8, 9), 90 * 16, 180 * 16);
    p.drawArc(QRectF(319, 235, 8, 9), -90 * 16, 180 * 16);
    const QPointF nose[3] = {{307, 225}, {310, 220}, {313, 225}};
    p.drawPolyline(nose, 3);

    p.setPen(QPen(QColor(0x2A, 0x28, 0x30), 6, Qt::SolidLine, Qt::RoundCap));
    // The upper half of a circle of radius 106 about (310, 236). OrbitView paints its reach on the
    // same circle, at (36, 50) in its own coordinates.
    p.drawArc(QRectF(204, 130, 212, 212), 0, 180 * 16);

    p.setFont(uiFont(this, 12));
    p.setPen(QColor(0x5F, 0x61, 0x69));
    p.drawText(QRectF(190, 242, 20, 16), Qt::AlignCenter, QStringLiteral("L"));
    p.drawText(QRectF(410, 242, 20, 16), Qt::AlignCenter, QStringLiteral("R"));
    p.setPen(kDim);
    p.drawText(QRectF(31, 365, 120, 16), Qt::AlignCenter, QStringLiteral("Follow tempo"));
}

} // namespace zdap
