/*
 * Paints the keybed and turns mouse input into note-on and note-off calls. Painting and hit
 * testing both start from geometry() and walk the keys with forEachKey, so a key is hit where it
 * is drawn. pressedNote holds the one note the mouse is sounding and mouseDown tells whether a
 * drag is under way; litNotes only affects the drawing. A new note starts only after the previous
 * one has been released.
 */
#include "KeybedView.h"

#include "Material.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zdpui {
namespace {

using keybed::BedGeom;
using keybed::project;

// Must equal the 1.7 in whiteKeyPoly, or the painted edge of a key and its clickable edge drift
// apart.
constexpr double kWhiteGap = 1.7; // dark strip after every white key
const QColor kBackdrop(7, 8, 9);
const QColor kWhite(244, 246, 248);
const QColor kBlack(30, 32, 35);

// Screen x of the back edge above the front position u.
double backX(const BedGeom& g, double u)
{
    // Same x as project gives for t = 0, without needing a y.
    return g.centreX + g.backScale * (u - g.centreX);
}

void paintWhiteKey(QPainter& p, const BedGeom& g, double x, const QColor& colour, bool held)
{
    const double right = x + g.whiteWidth - kWhiteGap;
    // A held key's front edge moves up by whiteTravel pixels. With a depth of 93 and a travel of
    // 2, t1 is about 0.978; with the default travel of 0 it stays 1.
    const double t1 = held ? 1 - g.whiteTravel / std::max(g.depth, 1.0) : 1;
    const QPolygonF quad({project(g, x, 0), project(g, right, 0), project(g, right, t1), project(g, x, t1)});

    // The gradient spans the whole bed rather than the quad, so a held key with a raised front
    // keeps the same shading as its neighbours.
    QLinearGradient body(0, g.y0, 0, g.y0 + g.depth);
    body.setColorAt(0, darken(colour, 0.91));
    body.setColorAt(0.45, colour);
    body.setColorAt(0.88, lighten(colour, 0.03));
    body.setColorAt(1, darken(colour, 0.9));
    p.setBrush(body);
    p.drawPolygon(quad);

    if (held) {
        // The shadow falls from the left edge and fades out across this share of the key; the
        // faint second fill then dims the whole key evenly.
        const double span = g.pressShadowSpan * (right - x);
        QLinearGradient press(project(g, x, 0.6), project(g, x + span, 0.6));
        press.setColorAt(0, QColor(0, 0, 0, 165));
        press.setColorAt(0.5, QColor(0, 0, 0, 52));
        press.setColorAt(1, QColor(0, 0, 0, 0));
        p.setBrush(press);
        p.drawPolygon(quad);
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawPolygon(quad);
    }

    QLinearGradient gap(0, g.y0, 0, g.y0 + g.depth);
    gap.setColorAt(0, held ? QColor(20, 22, 24) : QColor(94, 98, 102));
    gap.setColorAt(1, held ? QColor(5, 6, 7) : QColor(42, 45, 48));
    p.setBrush(gap);
    // The strip runs from the key's right edge to the next key's left edge and always reaches the
    // front, even when the key itself is drawn shorter.
    p.drawPolygon(QPolygonF({project(g, right, 0), project(g, x + g.whiteWidth, 0), project(g, x + g.whiteWidth, 1),
                             project(g, right, 1)}));

    p.setPen(QPen(QColor(255, 255, 255, held ? 120 : 200), 1.2, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(project(g, x + 2, t1) - QPointF(0, 0.8), project(g, right - 2, t1) - QPointF(0, 0.8));
    // The fills here and in the other key painters rely on having no pen; a pen left set would
    // outline the next polygons.
    p.setPen(Qt::NoPen);
}

void paintBlackShadow(QPainter& p, const BedGeom& g, double xk)
{
    const double half = g.blackFrontWidth / 2;
    // One 3 px strip on each side of the key, darkest at its edge and fading outwards.
    for (const double side : {-1.0, 1.0}) {
        const double edge = xk + side * half;
        const double outer = edge + side * 3;
        QLinearGradient shade(project(g, edge, 0.5), project(g, outer, 0.5));
        shade.setColorAt(0, QColor(0, 0, 0, 115));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        p.setBrush(shade);
        p.drawPolygon(QPolygonF({project(g, edge, 0), project(g, outer, 0), project(g, outer, g.blackLength),
                                 project(g, edge, g.blackLength)}));
    }
}

void paintBlackKey(QPainter& p, const BedGeom& g, int note, double x, const QColor& colour, bool held)
{
    QPolygonF foot;
    QPolygonF top;
    // Only the top depends on the height. The footprint stays put, so a held key sinks in place.
    keybed::blackKeyQuads(g, note, x, foot, top, held ? g.pressedBlackHeight : g.blackHeight);
    const QPointF A = foot[0], B = foot[1], C = foot[2], D = foot[3];
    const QPointF A1 = top[0], B1 = top[1], C1 = top[2], D1 = top[3];

    QLinearGradient left(D, D1);
    left.setColorAt(0, QColor(5, 5, 6));
    left.setColorAt(1, lighten(colour, 0.02));
    p.setBrush(left);
    // The sides and front go first and the top face last, so the top covers the edges they share.
    p.drawPolygon(QPolygonF({A, D, D1, A1}));

    QLinearGradient right(C, C1);
    right.setColorAt(0, QColor(5, 5, 6));
    right.setColorAt(1, darken(colour, 0.9));
    p.setBrush(right);
    p.drawPolygon(QPolygonF({B, C, C1, B1}));

    QLinearGradient front(D, D1);
    front.setColorAt(0, QColor(8, 9, 10));
    front.setColorAt(0.75, lighten(colour, 0.06));
    front.setColorAt(1, lighten(colour, 0.32));
    p.setBrush(front);
    p.drawPolygon(QPolygonF({D, C, C1, D1}));

    QLinearGradient face(A1, D1);
    face.setColorAt(0, lighten(colour, 0.55));
    face.setColorAt(0.13, colour);
    face.setColorAt(0.68, darken(colour, 0.68));
    face.setColorAt(1, darken(colour, 0.94));
    p.setBrush(face);
    p.drawPolygon(top);

    QLinearGradient gloss(A1, B1);
    gloss.setColorAt(0, QColor(255, 255, 255, 0));
    gloss.setColorAt(0.24, QColor(255, 255, 255, 46));
    gloss.setColorAt(0.44, QColor(255, 255, 255, 8));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(gloss);
    p.drawPolygon(top);

    p.setPen(QPen(QColor(255, 255, 255, 66), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawLine(D1, C1);
    p.setPen(Qt::NoPen);
}

} // namespace

KeybedView::KeybedView(const QColor& accent, QWidget* parent) : QWidget(parent), accent(accent)
{
    setMouseTracking(false);
    setCursor(Qt::PointingHandCursor);
}

double KeybedView::keyShade(int) const
{
    return 0;
}

void KeybedView::paintOverlay(QPainter&, const keybed::BedGeom&) {}

void KeybedView::setLitNotes(uint64_t notes0to63, uint64_t notes64to127)
{
    // Skipping equal masks lets the owner call this repeatedly without causing repaints.
    if (litNotes[0] == notes0to63 && litNotes[1] == notes64to127)
        return;
    litNotes = {notes0to63, notes64to127};
    update();
}

bool KeybedView::isHeld(int note) const
{
    if (pressedNote >= 0 && note == pressedNote)
        return true;
    // The note range can extend beyond 0..127, so this must come before the word index and the
    // shift. Note 60 is bit 60 of the first word, note 64 bit 0 of the second.
    if (note < 0 || note > 127)
        return false;
    return (litNotes[size_t(note / 64)] >> (note % 64)) & 1u;
}

keybed::BedGeom KeybedView::geometry() const
{
    // Computed afresh from the size, lowNote and keyCount, so there is no cached geometry to
    // invalidate.
    return keybed::bedGeom(width(), height(), keybed::whiteKeyCount(lowNote, keyCount));
}

bool KeybedView::drawable() const
{
    return width() > 55 && height() > 30 && keybed::whiteKeyCount(lowNote, keyCount) > 0;
}

int KeybedView::keyAt(const QPointF& point) const
{
    if (!drawable())
        return -1;
    const BedGeom g = geometry();
    int hit = -1;
    keybed::forEachKey(g, lowNote, keyCount, [&](int note, double x, bool black) {
        // forEachKey cannot be stopped early, so the remaining calls return at once after a hit.
        // Black keys are searched first because they overlap the white ones.
        if (hit >= 0 || !black)
            return;
        QPolygonF foot;
        QPolygonF top;
        // Uses the unpressed height even for a held key, so the area that reacts does not shrink
        // while the key is down.
        keybed::blackKeyQuads(g, note, x, foot, top);
        if (foot.containsPoint(point, Qt::OddEvenFill) || top.containsPoint(point, Qt::OddEvenFill))
            hit = note;
    });
    if (hit >= 0)
        return hit;
    keybed::forEachKey(g, lowNote, keyCount, [&](int note, double x, bool black) {
        // The gap between two white keys belongs to neither, so a point there gives -1 unless a
        // black key covers it.
        if (hit < 0 && !black && keybed::whiteKeyPoly(g, x).containsPoint(point, Qt::OddEvenFill))
            hit = note;
    });
    return hit;
}

float KeybedView::velocityAt(double y) const
{
    // The 8 and 11 repeat bedGeom's top edge and depth and must change with them. At a height of
    // 104, y = 8 gives 0.35, y = 54.5 gives 0.675 and y = 101 gives 1; a raised black key top
    // above the bed clamps to 0.35.
    return float(0.35 + 0.65 * std::clamp((y - 8) / (height() - 11.0), 0.0, 1.0));
}

void KeybedView::releaseHeld()
{
    const int note = pressedNote;
    // Cleared before the callback, so a handler that asks isHeld no longer finds the mouse holding
    // the note. Callers check that a note is held, since otherwise -1 would be reported.
    pressedNote = -1;
    if (onNoteOff)
        onNoteOff(note);
    update();
}

void KeybedView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are treated like a press off the keys. Neither sets mouseDown, so a drag that
    // begins there plays nothing.
    const int note = event->button() == Qt::LeftButton ? keyAt(event->position()) : -1;
    if (note < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    mouseDown = true;
    pressedNote = note;
    if (onNoteOn)
        onNoteOn(note, velocityAt(event->position().y()));
    update();
    event->accept();
}

void KeybedView::mouseMoveEvent(QMouseEvent* event)
{
    if (!mouseDown) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const int note = keyAt(event->position());
    // Movement within one key does not retrigger it, and movement that stays off the keys does
    // nothing.
    if (note == pressedNote)
        return;
    // Note-off goes out before the next note-on. When the pointer is off the keys only the release
    // happens; mouseDown stays set, so sliding back onto a key plays again.
    if (pressedNote >= 0)
        releaseHeld();
    if (note >= 0) {
        pressedNote = note;
        if (onNoteOn)
            onNoteOn(note, velocityAt(event->position().y()));
    }
    update();
}

void KeybedView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    mouseDown = false;
    if (pressedNote >= 0)
        releaseHeld();
}

void KeybedView::leaveEvent(QEvent* event)
{
    // Ends the note but leaves mouseDown set, so a drag that returns to the keys can go on
    // playing.
    if (pressedNote >= 0)
        releaseHeld();
    QWidget::leaveEvent(event);
}

void KeybedView::paintEvent(QPaintEvent*)
{
    if (!drawable())
        return;
    const BedGeom g = geometry();
    const double W = width();
    const double H = height();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.save();
    const QPolygonF backdrop(
        {QPointF(backX(g, 2), 2), QPointF(backX(g, W - 2), 2), QPointF(W - 2, H + 1), QPointF(2, H + 1)});
    p.setBrush(kBackdrop);
    p.drawPolygon(backdrop);
    QPainterPath clip;
    clip.addPolygon(backdrop);
    // Keeps the keys inside the backdrop's trapezoid until the restore below, which lifts the clip
    // before the overlay is painted.
    p.setClipPath(clip);

    keybed::forEachKey(g, lowNote, keyCount, [&](int note, double x, bool black) {
        if (black)
            return;
        QColor colour = kWhite;
        // A shade of -1 gives a factor of 0.66; the cap keeps the factor from going below 0 for
        // strongly negative shades. Positive shades change nothing.
        if (const double s = keyShade(note); s < 0)
            colour = darken(colour, 1 - std::min(1.0, -0.34 * s));
        paintWhiteKey(p, g, x, colour, isHeld(note));
    });

    // All shadows first, so no shadow falls across a neighbouring black key.
    keybed::forEachKey(g, lowNote, keyCount, [&](int note, double x, bool black) {
        if (black)
            paintBlackShadow(p, g, keybed::blackKeyCentre(g, note, x));
    });

    keybed::forEachKey(g, lowNote, keyCount, [&](int note, double x, bool black) {
        if (!black)
            return;
        QColor colour = kBlack;
        if (const double s = keyShade(note); s < 0)
            colour = darken(colour, 1 - std::min(1.0, -0.4 * s));
        const bool held = isHeld(note);
        // Applied after the key shade, so a shaded key still gets darker when held.
        if (held)
            colour = darken(colour, 0.7);
        paintBlackKey(p, g, note, x, colour, held);
    });

    // The back rail's shadow over the far ends of the keys.
    const double shadowY = g.y0 + 0.12 * g.depth;
    QLinearGradient rail(0, 2, 0, shadowY);
    rail.setColorAt(0, QColor(0, 0, 0, 160));
    rail.setColorAt(1, QColor(0, 0, 0, 0));
    p.setBrush(rail);
    // Ends at the same depth of 0.12 at which the gradient reaches zero, so the shadow has no
    // visible lower edge.
    p.drawPolygon(QPolygonF(
        {QPointF(backX(g, 2), 2), QPointF(backX(g, W - 2), 2), project(g, W - 2, 0.12), project(g, 2, 0.12)}));

    p.restore();
    paintOverlay(p, g);
}

} // namespace zdpui
