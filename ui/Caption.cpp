/*
 * Draws one line of static text in a font derived from the widget's own. The size hint and the
 * painting take that font from one helper, so the text is measured as it is drawn.
 */
#include "Caption.h"

#include "Material.h"
#include "Type.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zdpui {

Caption::Caption(const QString& text, Style style, QWidget* parent) : QWidget(parent), text(text), style(style)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Caption::setMuted(bool on)
{
    muted = on;
    update();
}

void Caption::setAlignment(Qt::Alignment a)
{
    alignment = a;
    update();
}

QFont Caption::styleFont() const
{
    switch (style) {
    case Small:
        return Type::at(font(), -1.5, QFont::Normal, 100);
    case Title:
        return Type::at(font(), 2, QFont::DemiBold, 101);
    case Label:
        break;
    }
    // Label breaks out of the switch to here, as would a value outside the enum.
    return Type::at(font(), -2, QFont::Medium, 100);
}

QSize Caption::sizeHint() const
{
    const QFontMetricsF fm(styleFont());
    // Rounded up before the 2 px are added: an advance of 40.2 gives 41 + 2 = 43.
    return {int(std::ceil(fm.horizontalAdvance(text))) + 2, int(std::ceil(fm.height())) + 2};
}

void Caption::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), QColor());
    QPainter p(this);
    p.setFont(styleFont());
    p.setPen(muted ? m.mutedText : style == Title ? m.brightText : m.text);
    p.drawText(rect(), int((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), text);
}

} // namespace zdpui
