/*
 * Strokes small icons into a rectangle given by the caller. Each function calls beginStroke, which
 * saves the painter and sets pen and brush, then draws points computed as fractions of the
 * rectangle and restores the painter. The chevrons differ in using a fixed depth and pen width.
 */
#include "FlatIcons.h"

#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>

namespace zdpui::flat {
namespace {

// Saves the painter and sets up the stroke every icon shares.
void beginStroke(QPainter* p, const QColor& c, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    // Pairs with the restore at the end of each icon function; a return in between would leave the
    // painter's state stack unbalanced.
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(c, width, Qt::SolidLine, cap, join);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
}

} // namespace

void paintPlus(QPainter* p, const QRectF& r, const QColor& c, double penWidth)
{
    beginStroke(p, c, penWidth, Qt::FlatCap, Qt::MiterJoin);
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    p->drawLine(QPointF(x, y + h / 2), QPointF(x + w, y + h / 2));
    p->drawLine(QPointF(x + w / 2, y), QPointF(x + w / 2, y + h));
    p->restore();
}

// The arc ends at 35 - 250 = -215 degrees, which is the same as 145, so the gap spans 35 to 145
// around the top at 90.
void paintPower(QPainter* p, const QRectF& r, const QColor& c, double penWidth)
{
    beginStroke(p, c, penWidth, Qt::RoundCap, Qt::MiterJoin);
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // The circle rests on the bottom edge and must fit the width. In an 11 by 12 box, 0.92 * 12 =
    // 11.04 is limited to 11, so the arc's circle starts 1 below the top while the stem begins at
    // the top edge.
    const double d = std::min(0.92 * h, w);
    // Qt angles are in sixteenths of a degree; 35 degrees down through -250
    // leaves the opening centred on the top.
    p->drawArc(QRectF(x + w / 2 - d / 2, y + h - d, d, d), 35 * 16, -250 * 16);
    p->drawLine(QPointF(x + w / 2, y), QPointF(x + w / 2, y + 0.42 * h));
    p->restore();
}

void paintCross(QPainter* p, const QRectF& r, const QColor& c, double penWidth)
{
    beginStroke(p, c, penWidth, Qt::RoundCap, Qt::MiterJoin);
    p->drawLine(r.topLeft(), r.bottomRight());
    p->drawLine(r.topRight(), r.bottomLeft());
    p->restore();
}

void paintTick(QPainter* p, const QRectF& r, const QColor& c, double penWidth)
{
    beginStroke(p, c, penWidth, Qt::RoundCap, Qt::RoundJoin);
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // In a 10 by 10 box the points are (0, 5.5), (3.6, 10) and (10, 0).
    const QPointF points[] = {{x, y + 0.55 * h}, {x + 0.36 * w, y + h}, {x + w, y}};
    p->drawPolyline(points, 3);
    p->restore();
}

void paintBell(QPainter* p, const QRectF& r, const QColor& c, double penWidth)
{
    beginStroke(p, c, penWidth, Qt::RoundCap, Qt::RoundJoin);
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    QPainterPath path(QPointF(x, y + h));
    // Control points level with the curve's ends make it run flat at the foot and the peak. The
    // second half mirrors the first (0.72 = 1 - 0.28, 0.7 = 1 - 0.3), so the halves meet without a
    // kink.
    path.cubicTo(QPointF(x + 0.3 * w, y + h), QPointF(x + 0.28 * w, y), QPointF(x + w / 2, y));
    path.cubicTo(QPointF(x + 0.72 * w, y), QPointF(x + 0.7 * w, y + h), QPointF(x + w, y + h));
    p->drawPath(path);
    p->restore();
}

void paintChevrons(QPainter* p, const QRectF& r, const QColor& c)
{
    beginStroke(p, c, 1, Qt::RoundCap, Qt::MiterJoin);
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // With a height of 10 the upper chevron spans 0 to 3.5 and the lower one 6.5 to 10; below a
    // height of 7 they would overlap.
    const QPointF up[] = {{x, y + 3.5}, {x + w / 2, y}, {x + w, y + 3.5}};
    const QPointF down[] = {{x, y + h - 3.5}, {x + w / 2, y + h}, {x + w, y + h - 3.5}};
    p->drawPolyline(up, 3);
    p->drawPolyline(down, 3);
    p->restore();
}

} // namespace zdpui::flat
