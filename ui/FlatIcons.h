// Line-art icons of the flat widgets. Each saves and restores the painter
// state and strokes antialiased with no brush, in r, with the given colour.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace zdpui::flat {

// A plus across the middle of r; flat caps.
void paintPlus(QPainter* p, const QRectF& r, const QColor& c, double penWidth);
// A power symbol: an arc open at the top and a stem from the top edge.
void paintPower(QPainter* p, const QRectF& r, const QColor& c, double penWidth);
// The two diagonals of r.
void paintCross(QPainter* p, const QRectF& r, const QColor& c, double penWidth);
// A check mark from the left middle down to the bottom and up to the top right.
void paintTick(QPainter* p, const QRectF& r, const QColor& c, double penWidth);
// A bell curve standing on the bottom edge.
void paintBell(QPainter* p, const QRectF& r, const QColor& c, double penWidth);
// An up and a down chevron at the top and bottom of r, 3.5 pixels deep each,
// with a one-pixel pen (not scaled: they sit beside scaled text as a glyph).
void paintChevrons(QPainter* p, const QRectF& r, const QColor& c);

} // namespace zdpui::flat
