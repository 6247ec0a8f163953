/*
 * Turns bed coordinates into screen shapes for the keys. bedGeom derives the sizes from the view
 * and the white key count, project maps a bed point to the screen, raise lifts a projected point,
 * and the polygon builders combine them.
 */
#include "KeybedGeometry.h"

namespace zdpui::keybed {

bool isBlackKey(int note)
{
    static constexpr bool kBlack[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
    // A C++ remainder keeps the sign of the note: -1 % 12 is -1, and adding 12 before reducing
    // again gives 11, a white key.
    return kBlack[((note % 12) + 12) % 12];
}

int whiteKeyCount(int lowNote, int keyCount)
{
    int n = 0;
    const long long end = static_cast<long long>(lowNote) + keyCount;
    for (int note = lowNote; note < end; ++note)
        n += isBlackKey(note) ? 0 : 1;
    return n;
}

BedGeom bedGeom(double W, double H, int whiteKeys)
{
    BedGeom g;
    g.width = W - 16;
    g.depth = H - 11;
    g.centreX = 0.5 * g.width + 8;
    // A range without white keys has nothing to lay out; callers check for it.
    g.whiteWidth = whiteKeys > 0 ? g.width / whiteKeys : 0;
    g.blackBackWidth = 0.5 * g.whiteWidth;
    g.blackFrontWidth = 0.58 * g.whiteWidth;
    return g;
}

QPointF project(const BedGeom& g, double u, double t)
{
    // Horizontal distances from the centre shrink towards the back. With centreX 440 and backScale
    // 0.955, u = 40 lands at x = 58 for t = 0 and at 40 for t = 1.
    return {g.centreX + (g.backScale + (1 - g.backScale) * t) * (u - g.centreX), g.y0 + g.depth * t};
}

QPointF raise(const BedGeom& g, const QPointF& p, double height)
{
    return {g.centreX + (1 + g.raiseScale) * (p.x() - g.centreX), p.y() - height};
}

double blackKeyCentre(const BedGeom& g, int note, double x)
{
    double offset = 0;
    switch (((note % 12) + 12) % 12) {
    case 1:
        offset = -g.blackFrontWidth / 6;
        break;
    case 3:
        offset = g.blackFrontWidth / 6;
        break;
    case 6:
        offset = -g.blackFrontWidth / 4;
        break;
    case 10:
        offset = g.blackFrontWidth / 4;
        break;
    default:
        break;
    }
    // The 0.9 moves the centre back to about the middle of the 1.7 px gap that ends at x.
    return x - 0.9 + offset;
}

QPolygonF whiteKeyPoly(const BedGeom& g, double x)
{
    const double right = x + g.whiteWidth - 1.7;
    return QPolygonF({project(g, x, 0), project(g, right, 0), project(g, right, 1), project(g, x, 1)});
}

void blackKeyQuads(const BedGeom& g, int note, double x, QPolygonF& footprint, QPolygonF& top)
{
    blackKeyQuads(g, note, x, footprint, top, g.blackHeight);
}

void blackKeyQuads(const BedGeom& g, int note, double x, QPolygonF& footprint, QPolygonF& top, double height)
{
    const double xk = blackKeyCentre(g, note, x);
    const QPointF a = project(g, xk - g.blackBackWidth / 2, 0);
    const QPointF b = project(g, xk + g.blackBackWidth / 2, 0);
    const QPointF c = project(g, xk + g.blackFrontWidth / 2, g.blackLength);
    const QPointF d = project(g, xk - g.blackFrontWidth / 2, g.blackLength);
    // Both quads list back left, back right, front right, front left; paintBlackKey indexes the
    // corners in this order.
    footprint = QPolygonF({a, b, c, d});
    top = QPolygonF({raise(g, a, height), raise(g, b, height), raise(g, c, height), raise(g, d, height)});
}

} // namespace zdpui::keybed
