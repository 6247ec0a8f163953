// Geometry of the kit's piano keybed seen slightly from above: the keys narrow
// towards the back and black keys stand up from the bed. Painting, hit testing
// and subclass overlays all compute key shapes here, so they always agree.
//
// A bed point (u, t) is u, a horizontal position measured at the front edge,
// and t, the depth fraction from the back (0) to the front (1).
#pragma once

#include <QPointF>
#include <QPolygonF>

namespace zdpui::keybed {

// Pitch class lookup; negative notes wrap like positive ones.
bool isBlackKey(int note);
// White keys among keyCount notes from lowNote (0 for an empty range).
int whiteKeyCount(int lowNote, int keyCount);

struct BedGeom {
    double x0 = 8, y0 = 8;         // left and top of the bed
    double width = 0;              // W - 16
    double depth = 0;              // H - 11: top edge to front edge on screen
    double backScale = 0.955;      // back edge width relative to the front
    double raiseScale = 0.006;     // extra spread of raised black-key tops
    double blackHeight = 9;        // black-key tops above the bed, px
    double centreX = 0;            // vanishing centre
    double whiteWidth = 0;         // front width of a white key; 0 without white keys
    double blackLength = 0.615;    // of the depth
    double blackBackWidth = 0;     // 0.5 x whiteWidth
    double blackFrontWidth = 0;    // 0.58 x whiteWidth
    bool flag = true;              // for subclasses; the base view ignores it
    double pressedBlackHeight = 2; // a held black key's height, px
    double whiteTravel = 0;        // how far a held white key's front moves up, px
    double pressShadowSpan = 0.42; // share of a held white key under the press shadow
};

// The geometry of a W x H view showing whiteKeys white keys.
BedGeom bedGeom(double W, double H, int whiteKeys);

// Screen point of the bed point (u, t).
QPointF project(const BedGeom& g, double u, double t);
// The screen point p raised by height pixels, spread slightly away from the centre.
QPointF raise(const BedGeom& g, const QPointF& p, double height);
// Centre of the black key `note` that sits on the boundary x between its
// white neighbours, nudged by pitch class the way real keybeds space them.
double blackKeyCentre(const BedGeom& g, int note, double x);

// The quad of the white key whose left front edge is at x.
QPolygonF whiteKeyPoly(const BedGeom& g, double x);
// The footprint and the raised top of the black key `note` on the boundary x;
// the top stands blackHeight (or `height`) above the bed.
void blackKeyQuads(const BedGeom& g, int note, double x, QPolygonF& footprint, QPolygonF& top);
void blackKeyQuads(const BedGeom& g, int note, double x, QPolygonF& footprint, QPolygonF& top, double height);

// Walks keyCount notes from lowNote, calling f(note, x, black): x is a white
// key's left front edge or a black key's boundary.
template <typename F> void forEachKey(const BedGeom& g, int lowNote, int keyCount, F&& f)
{
    double x = g.x0;
    const long long end = static_cast<long long>(lowNote) + keyCount;
    for (int note = lowNote; note < end; ++note) {
        if (isBlackKey(note)) {
            f(note, x, true);
        } else {
            f(note, x, false);
            x += g.whiteWidth;
        }
    }
}

} // namespace zdpui::keybed
