/*
 * Draws raised and recessed surfaces and seams, deriving all their shades from one base colour.
 * gradientEnds() sets the contrast, surfaceGradient() orients it, and ditherFill() lays a faint
 * checkerboard over it. paintRaised() and paintRecessed() build on these in a fixed order, with
 * shadow, fill and rim overlapping one another. The painting functions restore the painter's state
 * on return, and the dither tile is shared by all callers.
 */
#include "Surface.h"

#include "Material.h"

#include <QImage>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zdpui {
namespace {

// The dither texels: white and black at this alpha.
constexpr int kDitherAlpha = 5;

// Ties save() and restore() to a scope. Painter states form a stack, so guards must end in reverse
// order, and a copy would restore twice.
class StateGuard {
public:
    explicit StateGuard(QPainter* p) : p_(p) { p_->save(); }
    ~StateGuard() { p_->restore(); }
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

private:
    QPainter* p_;
};

QPainterPath rounded(const QRectF& r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius, Qt::AbsoluteSize);
    return path;
}

double devicePixelRatioOf(const QPainter* p)
{
    return p->device() ? p->device()->devicePixelRatio() : 1.0;
}

// Surface fill shared by the raised and recessed shapes: the path, with or
// without dither.
void fillSurface(QPainter* p, const QPainterPath& path, const QRectF& r, const QColor& c, bool raised, bool dither)
{
    if (dither) {
        // ditherFill covers the whole rectangle, so the clip is what rounds its corners. The
        // guard's scope ends the clip before the caller strokes the rim.
        StateGuard clip(p);
        p->setClipPath(path, Qt::IntersectClip);
        ditherFill(p, r, c, raised);
    } else {
        p->fillPath(path, surfaceGradient(r, c, raised));
    }
}

} // namespace

GradientEnds gradientEnds(const QColor& c)
{
    // The contrast grows with brightness within limits: a luma of 200 gives 20 / 510, about 0.04,
    // while 60 or less gives 6 / 510 and 260 or more would give 26 / 510.
    const double t = std::clamp(luma(c) / 10.0, 6.0, 26.0) / 510.0;
    return {lighten(c, t), darken(c, 1.0 - t)};
}

GradientEnds ditheredEnds(const QColor& c)
{
    const auto [light, dark] = gradientEnds(c);
    // A white texel on the light end and a black one on the dark end are the extremes of a
    // dithered surface; Readout checks its text colour against both.
    return {lighten(light, kDitherAlpha / 255.0), darken(dark, 1.0 - kDitherAlpha / 255.0)};
}

QLinearGradient surfaceGradient(const QRectF& r, const QColor& c, bool raised)
{
    const auto [light, dark] = gradientEnds(c);
    QLinearGradient g(r.x(), r.y(), r.x(), r.y() + r.height());
    // Light above dark reads as raised, the reverse as sunken.
    g.setColorAt(0, raised ? light : dark);
    g.setColorAt(1, raised ? dark : light);
    return g;
}

QPen rimPen(const QRectF& r, const QColor& c, bool recessed)
{
    const QColor light = recessed ? lighten(c, 0.135) : lighten(c, 0.3);
    const QColor dark = recessed ? darken(c, 0.505) : darken(c, 0.55);
    const QColor top = recessed ? dark : light;
    const QColor bottom = recessed ? light : dark;
    QLinearGradient g(r.x(), r.y(), r.x(), r.y() + r.height());
    g.setColorAt(0, top);
    g.setColorAt(0.2, mix(top, c, 0.55));
    // The rim fades to the plain colour at half height, so the contrast sits at the top and bottom
    // edges and the sides blend in.
    g.setColorAt(0.5, c);
    g.setColorAt(0.8, mix(bottom, c, 0.55));
    g.setColorAt(1, bottom);
    return QPen(QBrush(g), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

const QPixmap& ditherTile(double devicePixelRatio)
{
    // One tile is kept, for the last ratio asked for. A call with another ratio replaces what
    // earlier references show, so use the result before calling again. The statics have no lock,
    // which ties this to the GUI thread, as QPixmap does.
    static QPixmap cached;
    static double cachedDpr = 0;
    if (!cached.isNull() && qFuzzyCompare(devicePixelRatio, cachedDpr))
        return cached;
    QImage image(8, 8, QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixelColor(x, y,
                                (x + y) % 2 ? QColor(255, 255, 255, kDitherAlpha) : QColor(0, 0, 0, kDitherAlpha));
    cached = QPixmap::fromImage(image);
    // Makes each texel one device pixel: at ratio 2 the 8-texel tile spans 4 logical pixels.
    cached.setDevicePixelRatio(devicePixelRatio);
    cachedDpr = devicePixelRatio;
    return cached;
}

void ditherFill(QPainter* p, const QRectF& r, const QColor& c, bool raised)
{
    p->fillRect(r, surfaceGradient(r, c, raised));
    StateGuard guard(p);
    p->setClipRect(r, Qt::IntersectClip);
    // Smoothing would blend neighbouring black and white texels and wash out the pattern.
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    p->drawTiledPixmap(r, ditherTile(devicePixelRatioOf(p)), QPointF(0, 0));
}

void paintRaised(QPainter* p, const QRectF& r, const QColor& c, double radius, bool shadow, bool dither)
{
    StateGuard guard(p);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    if (shadow) {
        // Two soft layers below the surface, narrower than it, falling downward.
        p->setBrush(QColor(0, 0, 0, 21));
        // Drawn before the surface, which covers all but the lower edge. The layers reach 1 and 2
        // px below r, so callers must leave that room under it.
        p->drawRoundedRect(r.adjusted(1.0 / 3, 0.5, -1.0 / 3, 1), radius, radius, Qt::AbsoluteSize);
        p->setBrush(QColor(0, 0, 0, 10));
        p->drawRoundedRect(r.adjusted(2.0 / 3, 1, -2.0 / 3, 2), radius, radius, Qt::AbsoluteSize);
    }
    fillSurface(p, rounded(r, radius), r, c, true, dither);
    p->setBrush(Qt::NoBrush);
    p->setPen(rimPen(r, c, false));
    // Inset by half the pen's width, so the 1 px rim stays inside r.
    p->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius, Qt::AbsoluteSize);
}

void paintRecessed(QPainter* p, const QRectF& r, const QColor& c, double radius, bool dither)
{
    StateGuard guard(p);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    const QPainterPath path = rounded(r, radius);
    fillSurface(p, path, r, c, false, dither);
    {
        // The shadow is a plain rectangle and would spill past the rounded corners without this
        // clip, which has to end before the rim is drawn.
        StateGuard clip(p);
        p->setClipPath(path, Qt::IntersectClip);
        // A well 10 px high gets a 3 px shadow; from 20 px up it stays at 6.
        const double h = std::min(0.3 * r.height(), 6.0);
        QLinearGradient inner(r.x(), r.y(), r.x(), r.y() + h);
        inner.setColorAt(0, QColor(0, 0, 0, 96));
        inner.setColorAt(1, QColor(0, 0, 0, 0));
        p->fillRect(QRectF(r.x(), r.y(), r.width(), h), inner);
    }
    p->setBrush(Qt::NoBrush);
    p->setPen(rimPen(r, c, true));
    p->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius, Qt::AbsoluteSize);
}

void paintSeam(QPainter* p, const QPointF& a, const QPointF& b, const QColor& c, bool vertical)
{
    StateGuard guard(p);
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setPen(QPen(darken(c, 0.55), 1, Qt::SolidLine, Qt::SquareCap));
    p->drawLine(a, b);
    // The light line runs one pixel right of a vertical seam or below a horizontal one, so the
    // pair looks like a groove.
    const QPointF offset = vertical ? QPointF(1, 0) : QPointF(0, 1);
    p->setPen(QPen(lighten(c, 0.21), 1, Qt::SolidLine, Qt::SquareCap));
    p->drawLine(a + offset, b + offset);
}

} // namespace zdpui
