/*
 * Sizes a fixed badge to its caption and paints it in colours derived from the current palette and
 * the accent.
 */
#include "StatusBadge.h"

#include "Material.h"
#include "Surface.h"
#include "Type.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zdtr {

namespace {

// Measuring and painting both use this font; if they differed, the caption might not fit its
// badge.
QFont badgeFont(const QFont& base)
{
    return zdpui::Type::at(base, -2, 500, 100);
}

} // namespace

StatusBadge::StatusBadge(const QString& caption, const QColor& accent, QWidget* parent)
    : QWidget(parent), caption(caption), accent(accent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StatusBadge::sizeHint() const
{
    const QFontMetricsF metrics(badgeFont(font()));
    // Rounds up before adding 16 pixels of room: a caption 60.2 wide gives 61 + 16 = 77.
    return {int(std::ceil(metrics.horizontalAdvance(caption))) + 16, 17};
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    const zdpui::Material m = zdpui::materialFrom(palette(), accent);
    const double w = width();
    const double h = height();
    const QColor fill = zdpui::mix(m.window, accent, 30.0 / 255.0);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    zdpui::paintRecessed(&p, QRectF(0.5, 0.5, w - 1, h - 1), fill, 8.5, false);
    p.setFont(badgeFont(font()));
    // The text colour is picked against the tinted fill, so the fill must be known first.
    p.setPen(zdpui::legibleOn(m.text, fill, 1.0));
    p.drawText(QRectF(0, 0, w - 1, h - 1), Qt::AlignCenter, caption);
}

void StatusBadge::changeEvent(QEvent* event)
{
    // Painting derives its colours afresh, so a repaint is enough.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace zdtr
