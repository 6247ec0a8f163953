/*
 * Paints the pattern pads, the lane title row and the two-octave key strip, and turns mouse and
 * wheel input into lane and slot callbacks. A Pad keeps its pattern beside a compiled copy that
 * the thumbnail is drawn from, so pattern changes go through setPattern, which renews both. Its
 * three fades and its flags are blended at paint time into one look. KeyStrip uses the same key
 * rectangles for painting and hit testing, so what is seen is what is hit.
 */
#include "ShufflePads.h"

#include "KnobScale.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zdshuffle::ui {

namespace {

// Black keys sit after white keys 0, 1, 3, 4 and 5 of each octave.
constexpr int kBlackAfter[5] = {1, 2, 4, 5, 6};

} // namespace

Pad::Pad(Lane lane_, int slot_, QWidget* parent) : QWidget(parent), lane(lane_), slot(slot_)
{
    setMinimumSize(104, 58);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::PointingHandCursor);
}

Pad::~Pad() = default;

void Pad::setPattern(const Pattern& p)
{
    // The caller may edit this pad's own pattern in place and pass it back. The copy is skipped
    // then, but compiling still has to run or the thumbnail would show the old curve.
    if (&p != &pattern)
        pattern = p;
    compile(pattern, lane, compiled);
    update();
}

void Pad::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && onPress) {
        // pressed is set before the callback runs and marks that a matching release is owed.
        // Without onPress, neither the flash nor the release happens.
        pressed = true;
        flash.strike(1.0, 0.0);
        onPress(lane, slot);
    } else if (e->button() == Qt::RightButton && onMenu) {
        onMenu(lane, slot, e->globalPosition().toPoint());
    }
}

void Pad::mouseReleaseEvent(QMouseEvent* e)
{
    // Qt keeps sending mouse events to the widget that was pressed, so the release arrives here
    // even when the pointer has left the pad.
    if (e->button() != Qt::LeftButton || !pressed)
        return;
    pressed = false;
    if (onRelease)
        onRelease(lane, slot);
}

void Pad::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends this in place of the second press. The first click has already reported its press
    // and release by now, and the release that follows is dropped because pressed is still false.
    if (e->button() == Qt::LeftButton && onDoubleClick)
        onDoubleClick(lane, slot);
}

void Pad::wheelEvent(QWheelEvent* e)
{
    // Accepting the event keeps the wheel from also reaching a parent widget, even when the turn
    // adds up to no whole notch yet.
    e->accept();
    const int notches = zdpui::knobscale::wheelNotches(wheelPending_, e->angleDelta().y());
    if (notches != 0 && onWheel)
        onWheel(lane, notches);
}

void Pad::enterEvent(QEnterEvent*)
{
    hover.aim(1.0);
}

void Pad::leaveEvent(QEvent*)
{
    hover.aim(0.0);
}

void Pad::paintEvent(QPaintEvent*)
{
    const Look& c = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double L = lit.eased();
    // Hover and press flash share one strength, which shrinks as the pad lights, so a fully lit
    // pad shows neither.
    const double hv = std::max(hover.eased(), flash.eased()) * (1.0 - L);
    const QColor C = laneColor(lane);
    // The 3.5 pixel margin holds the glow, whose widest ring grows 3 pixels beyond the key.
    const QRectF r(3.5, 3.5, width() - 7.0, height() - 7.0);
    if (L > 0.01) {
        p.setPen(Qt::NoPen);
        const double alphas[3] = {44.0, 30.0, 16.0};
        for (int i = 0; i < 3; ++i) {
            const double grow = i + 1.0;
            // The rings are filled shapes laid over one another, so the glow is densest next to
            // the key, where all three overlap, and thins outwards.
            p.setBrush(withAlpha(C, int(L * alphas[i])));
            p.drawRoundedRect(r.adjusted(-grow, -grow, grow, grow), 6.0 + i, 6.0 + i);
        }
    }
    drawKey(p, r, 5, C, laneBright(lane), L, hv);
    if (pending) {
        p.save();
        QPainterPath outline;
        outline.addRoundedRect(r, 5, 5);
        // Clipping to the key's outline keeps the square-edged progress bar inside the rounded
        // corners. The restore drops the clip before the border is drawn. At the minimum width the
        // key is 97 wide, so progress 0.25 fills 24.25 pixels.
        p.setClipPath(outline);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(C, 56));
        p.drawRect(QRectF(r.x(), r.y(), r.width() * std::clamp(progress, 0.0, 1.0), r.height()));
        p.restore();
        p.setPen(QPen(C, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    } else if (L < 0.5 && editing) {
        p.setPen(QPen(withAlpha(C, 140), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 5, 5);
    }
    if (L < 0.99) {
        p.setPen(Qt::NoPen);
        // An idle pad's bar has alpha 80 and full hover brings it to 255; the bar fades out as the
        // pad lights.
        p.setBrush(withAlpha(C, int((1.0 - L) * (hv * 175.0 + 80.0))));
        p.drawRoundedRect(QRectF(r.x() + 6.0, r.bottom() - 4.5, r.width() - 12.0, 2.0), 1.0, 1.0);
    }
    const QFont nameFont = uiFont(this, 12.5, 600);
    p.setFont(nameFont);
    // The name fades to the lit ink as the key lights; half way neither
    // reads, so it is tinted for the face beneath it.
    const KeyFace face = keyFace(C, laneBright(lane), L, hv);
    // The second backdrop is 30% down the face, close to where the name sits: on a pad of minimum
    // height its centre is 12 of 51 pixels down.
    p.setPen(zdpui::legibleTint(mix(mix(c.padText, c.textBright, hv), c.textOnLit, L),
                                {face.top, mix(face.top, face.bottom, 0.3)}));
    const QString name =
        QFontMetricsF(nameFont).elidedText(QString::fromStdString(pattern.name), Qt::ElideRight, r.width() - 16.0);
    p.drawText(QRectF(r.x() + 8.0, r.y() + 3.0, r.width() - 16.0, 18.0), Qt::AlignLeft | Qt::AlignVCenter, name);
    // The thumbnail starts at 42% lane colour. Hover takes it to the full colour, and a pending or
    // edited pad is held at least three quarters of the way there.
    const double t = std::max(hv, pending || editing ? 0.75 : 0.0);
    drawThumb(p, QRectF(r.x() + 8.0, r.y() + 23.0, r.width() - 16.0, r.height() - 32.0), lane, compiled, pattern,
              mix(mix(mix(c.well, C, 0.42), C, t), c.textOnLit, L));
}

LaneHead::LaneHead(Lane lane_, QWidget* parent) : QWidget(parent), lane(lane_)
{
    setFixedHeight(30);
    seg = new Seg({QStringLiteral("½"), QStringLiteral("1 bar"), QStringLiteral("2"), QStringLiteral("4")}, this);
    row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The stretch comes first and pushes the selector to the right edge, leaving the left side
    // free for the painted texts.
    row->addStretch(1);
    row->addWidget(seg);
}

LaneHead::~LaneHead() = default;

void LaneHead::mouseDoubleClickEvent(QMouseEvent*)
{
    if (onDoubleClick)
        onDoubleClick();
}

void LaneHead::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(laneColor(lane));
    p.drawEllipse(QRectF(2.0, height() / 2.0 - 4.0, 8.0, 8.0));
    // The texts end where the controls in the row begin; a name too long for
    // the room is elided, never drawn under them.
    double room = width();
    // Asking about visibility relative to this widget gives the right answer even while the row
    // itself isn't shown. The layout is a child too, but not a widget, so it isn't found.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(this))
            room = std::min(room, double(w->x() - row->spacing()));
    const QFont titleFont = uiFont(this, 13, 600);
    const QFontMetricsF titleMetrics(titleFont);
    const QString shownTitle = titleMetrics.elidedText(title, Qt::ElideRight, std::max(0.0, room - 16.0));
    p.setFont(titleFont);
    p.setPen(look().textBright);
    p.drawText(QRectF(16, 0, room - 16.0, height()), Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
    // The subtitle gets what the title leaves: with room 300 and a title 80 wide it starts at 104
    // and has 196 pixels.
    const double x = 16.0 + 8.0 + titleMetrics.horizontalAdvance(shownTitle);
    const QFont subtitleFont = uiFont(this, 11, 400);
    p.setFont(subtitleFont);
    p.setPen(look().textDim);
    p.drawText(QRectF(x, 0, std::max(0.0, room - x), height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(subtitleFont).elidedText(subtitle, Qt::ElideRight, std::max(0.0, room - x)));
}

KeyStrip::KeyStrip(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(40);
    setCursor(Qt::PointingHandCursor);
}

KeyStrip::~KeyStrip() = default;

QRectF KeyStrip::whiteKey(int j) const
{
    // Fourteen white keys share the width. At 280 pixels the pitch is 20, so key 1 starts at 20.5
    // and is 18 wide, which leaves a 2 pixel gap.
    const double k = width() / 14.0;
    return {j * k + 0.5, 0.5, k - 2.0, height() - 1.0};
}

QRectF KeyStrip::blackKey(int position) const
{
    const double k = width() / 14.0;
    // The key is centred on the line between two white keys: at a pitch of 20, position 1 spans 14
    // to 26.
    return {position * k - 0.3 * k, 0.5, 0.6 * k, 0.55 * height()};
}

bool KeyStrip::hit(const QPointF& pos, Lane& lane, int& slot) const
{
    // Black keys overlap the white ones and are painted over them, so they must be tested first.
    // On a miss lane and slot stay untouched, so callers may read them only after a true result.
    for (int octave = 0; octave < 2; ++octave)
        for (int i = 0; i < 5; ++i)
            if (blackKey(7 * octave + kBlackAfter[i]).contains(pos)) {
                lane = octave == 0 ? Lane::Time : Lane::Volume;
                slot = kBlack[i];
                return true;
            }
    for (int j = 0; j < 14; ++j)
        if (whiteKey(j).contains(pos)) {
            lane = j < 7 ? Lane::Time : Lane::Volume;
            // Key 9, for example, is in the second octave: the volume lane, with kWhite[2] giving
            // slot 4.
            slot = kWhite[j % 7];
            return true;
        }
    return false;
}

void KeyStrip::mousePressEvent(QMouseEvent* e)
{
    Lane lane;
    int slot;
    if (e->button() != Qt::LeftButton || !hit(e->position(), lane, slot))
        return;
    // The pressed key is remembered so that the release names the same one, wherever the pointer
    // has moved since.
    pressedLane = lane;
    pressedSlot = slot;
    if (onPress)
        onPress(lane, slot);
}

void KeyStrip::mouseReleaseEvent(QMouseEvent*)
{
    if (pressedSlot >= 0 && onRelease)
        onRelease(pressedLane, pressedSlot);
    pressedSlot = -1;
}

void KeyStrip::paintEvent(QPaintEvent*)
{
    const Look& c = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(monoFont(this, 10));
    for (int octave = 0; octave < 2; ++octave) {
        const Lane lane = octave == 0 ? Lane::Time : Lane::Volume;
        const int active = octave == 0 ? activeTime : activeVolume;
        // Slot numbers are semitones above these bases, so the octaves are labelled from C3 and
        // C4. An active slot of -1 matches no key.
        const int base = octave == 0 ? 48 : 60;
        const QColor C = laneColor(lane);
        for (int i = 0; i < 7; ++i) {
            const int s = kWhite[i];
            const QRectF key = whiteKey(7 * octave + i);
            const bool isLit = s == active;
            drawKey(p, key, 3, C, laneBright(lane), isLit ? 1.0 : 0.0, 0.0);
            p.setPen(Qt::NoPen);
            p.setBrush(C);
            p.drawRect(QRectF(key.x() + 1.0, key.y(), key.width() - 2.0, 3.0));
            p.setPen(isLit ? c.textOnLit : c.textDim);
            p.drawText(QRectF(key.x() + 5.0, key.y(), key.width() - 5.0, key.height() - 3.0),
                       Qt::AlignLeft | Qt::AlignBottom, keyName(base + s));
        }
        // Black keys come after the white keys of their octave, because they cover parts of them.
        for (int i = 0; i < 5; ++i) {
            p.setPen(QPen(c.rim, 1.0));
            p.setBrush(kBlack[i] == active ? C : c.well);
            p.drawRoundedRect(blackKey(7 * octave + kBlackAfter[i]), 3, 3);
        }
    }
}

} // namespace zdshuffle::ui
