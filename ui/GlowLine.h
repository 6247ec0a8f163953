// A line with a soft glow: stroked three times with wider, fainter pens of
// the same colour, then once at its own width. The fill of the horizontal
// slider; any editor may use it for a lit trace.
#pragma once

#include <QColor>
#include <QPointF>

class QPainter;

namespace zdpui {

// Round caps, bevel joins, antialiased; the painter's state is restored.
void paintGlowLine(QPainter& painter, const QPointF& from, const QPointF& to, const QColor& color, double width);

} // namespace zdpui
