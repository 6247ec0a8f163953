#include "AutoPanLook.h"

#include <QFontDatabase>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zdap {

namespace {

// A heap string, never a literal: Qt's process-wide font cache keeps family
// names, and a literal's characters would vanish when the host unloads us.
QString bahnschrift()
{
    return QString::fromLatin1("Bahnschrift");
}

} // namespace

bool hasBahnschrift()
{
    static const bool hasBahn = QFontDatabase::hasFamily(bahnschrift());
    return hasBahn;
}

QFont uiFont(const QWidget* w, double pixelSize, QFont::Weight weight)
{
    QFont f = w ? w->font() : QFont();
    if (hasBahnschrift())
        f.setFamily(bahnschrift());
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setWeight(weight);
    f.setLetterSpacing(QFont::PercentageSpacing, 100.0);
    return f;
}

void drawTag(QPainter& p, const QWidget* w, const QRectF& r, const QString& text)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor rim = kAccent;
    rim.setAlpha(150);
    p.setPen(QPen(rim, 1.0));
    p.setBrush(QColor(0x0C, 0x0B, 0x0F));
    p.drawRoundedRect(r, 5, 5);
    p.setPen(kAccentPale);
    p.setFont(uiFont(w, 13));
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
}

} // namespace zdap
