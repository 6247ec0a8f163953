/*
 * Measures and paints one line of text with the same labelFont(), so the size hint and the drawing
 * agree.
 */
#include "RefLabel.h"

#include "Material.h"
#include "Type.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zdpui {

RefLabel::RefLabel(const QString& text, QWidget* parent) : QWidget(parent), text(text) {}

QFont RefLabel::labelFont() const
{
    return Type::px(font(), 14, QFont::Normal, 1.0);
}

QSize RefLabel::sizeHint() const
{
    // The advance is rounded up and widened by 2 px: a text 80.3 px wide gives a hint of 83.
    const QFontMetricsF fm(labelFont());
    return QSize(int(std::ceil(fm.horizontalAdvance(text))) + 2, int(std::ceil(fm.height())));
}

void RefLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(labelFont());
    p.setPen(materialFrom(palette(), QColor()).text);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace zdpui
