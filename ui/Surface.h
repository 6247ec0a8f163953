// Surface painters shared by every kit widget and editor: shallow gradients,
// rims, dither, raised and recessed shapes and seams. Each saves the painter
// state on entry and restores it on exit, so the caller's pen, brush, clip and
// hints survive. Colours go through the Material helpers (truncated channels).
#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

namespace zdpui {

// Vertical gradient over r, light to dark when raised (dark to light otherwise);
// brighter surfaces get a stronger gradient (3/255 on black to 13/255 on white).
QLinearGradient surfaceGradient(const QRectF& r, const QColor& c, bool raised);
// The lighter and the darker end of surfaceGradient's ramp on c.
struct GradientEnds {
    QColor light, dark;
};
GradientEnds gradientEnds(const QColor& c);
// The lightest and the darkest pixel of c's ramp with the dither over it:
// what text painted on a dithered surface of c must read against.
GradientEnds ditheredEnds(const QColor& c);
// One-pixel rim pen whose gradient lights the top of a raised shape and the
// bottom of a recessed one.
QPen rimPen(const QRectF& r, const QColor& c, bool recessed);
// The bundle's 8 x 8 dither texel pattern at one texel per device pixel. Shared
// by every widget of the bundle and rebuilt only when the pixel ratio changes.
const QPixmap& ditherTile(double devicePixelRatio);
// Fills r with surfaceGradient and tiles the dither over it to break up banding.
void ditherFill(QPainter* p, const QRectF& r, const QColor& c, bool raised);
// Rounded surface with an optional soft drop shadow and a lit rim.
void paintRaised(QPainter* p, const QRectF& r, const QColor& c, double radius, bool shadow, bool dither);
// Rounded well, darker on top, with an inner shadow along its top edge.
void paintRecessed(QPainter* p, const QRectF& r, const QColor& c, double radius, bool dither);
// A dark line from a to b and a light line one pixel right (vertical) or below.
void paintSeam(QPainter* p, const QPointF& a, const QPointF& b, const QColor& c, bool vertical);

} // namespace zdpui
