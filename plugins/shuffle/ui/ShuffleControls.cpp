/*
 * Implements the small hand-painted widgets around the editor: two draggable values, a segmented
 * switch, a button, and display-only text, panel and logo. Knob and ValueBox turn drags, wheel
 * steps and double clicks into a candidate value and pass it to DragValue::apply, which limits it,
 * stores it and reports a real change; the widget repaints only if that returns true. Seg and
 * TextButton call their own callbacks from the mouse handlers. Hover and on states are fades that
 * the handlers aim and the paint code reads back.
 */
#include "ShuffleControls.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QWheelEvent>

#include "KnobScale.h"
#include "Lockup.h"
#include "ValueFormat.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdshuffle::ui {

// The single gate for user changes to a DragValue. The candidate is limited first, so pushing on
// against an end of the range reports nothing. The value is stored before the callback runs, so a
// handler that reads it sees the new one. Needs minimum <= maximum.
bool DragValue::apply(double candidate)
{
    candidate = std::clamp(candidate, minimum, maximum);
    if (candidate == value)
        return false;
    value = candidate;
    if (onChange)
        onChange(value);
    return true;
}

// Qt reports 120 for one notch of an ordinary wheel, so finer wheels move the value by a matching
// fraction of the step. The step is a share of the range, not a fixed amount.
bool DragValue::applyWheel(int angleDeltaY, bool fine)
{
    const double step = fine ? zdpui::knobscale::kFineWheelStep : zdpui::knobscale::kWheelStep;
    return apply(value + angleDeltaY / 120.0 * step * (maximum - minimum));
}

namespace {

double shiftScale(const QMouseEvent* e)
{
    return e->modifiers().testFlag(Qt::ShiftModifier) ? 0.2 : 1.0;
}

// Angles clockwise from three o'clock, in degrees, as the dial counts them.
QPointF onDial(QPointF centre, double radius, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    return centre + QPointF(std::cos(a), std::sin(a)) * radius;
}

} // namespace

// The starting value is written directly and not through apply, so building a knob reports no
// change.
Knob::Knob(const QString& label_, double minimum_, double maximum_, double defaultValue_, const QColor& accent_,
           QWidget* parent)
    : QWidget(parent), accent(accent_)
{
    format = defaultFormat;
    label = label_;
    minimum = minimum_;
    maximum = maximum_;
    defaultValue = defaultValue_;
    value = defaultValue_;
    setFixedSize(112, 46);
    setCursor(Qt::SizeVerCursor);
}

Knob::~Knob() = default;

QString Knob::defaultFormat(double v)
{
    return zdpui::fixedText(v, 0);
}

void Knob::mousePressEvent(QMouseEvent* e)
{
    dragging = true;
    dragStartY = e->position().y();
    dragStartValue = value;
    update();
}

void Knob::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
    update();
}

// Qt sends this in place of the second press, so no drag starts here and the reset is not
// overwritten by the next mouse move.
void Knob::mouseDoubleClickEvent(QMouseEvent*)
{
    if (apply(defaultValue))
        update();
}

void Knob::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging)
        return;
    // Measured from the press and not from the last move, so rounding does not add up and the
    // pointer has to come back as far as it overshot an end. 150 pixels cover the range: on a 0 to
    // 100 knob, 30 pixels up add 20, or 4 with Shift.
    const double d = (dragStartY - e->position().y()) * shiftScale(e);
    if (apply(dragStartValue + (maximum - minimum) * d / 150.0))
        update();
}

// Each event moves a fiftieth of the range whatever the size of its delta, so a 0 to 100 knob
// steps by 2. It is accepted even at an end of the range, which keeps a scrolling parent still.
void Knob::wheelEvent(QWheelEvent* e)
{
    // A purely horizontal wheel counts as a step down, on purpose.
    const double step = (maximum - minimum) / 50.0;
    if (apply(e->angleDelta().y() > 0 ? value + step : value - step))
        update();
    e->accept();
}

void Knob::enterEvent(QEnterEvent*)
{
    hover.aim(1.0);
}

void Knob::leaveEvent(QEvent*)
{
    hover.aim(0.0);
}

void Knob::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double span = maximum - minimum;
    // A range of zero width would divide by zero; it shows the knob at its start instead.
    const double n = std::clamp(span != 0.0 ? (value - minimum) / span : 0.0, 0.0, 1.0);
    // A running drag holds the highlight at full even after the pointer has left the widget.
    const double hv = std::max(dragging ? 1.0 : 0.0, hover.eased());
    const QPointF centre(23.0, 23.0);
    p.setPen(Qt::NoPen);
    for (int i = 0; i <= 12; ++i) {
        // The thirteen dots span 270 degrees. The small margin keeps rounding from leaving out a
        // dot the value exactly reaches: at n = 0.5 dots 0 to 6 are lit and the pointer stands at
        // 270 degrees, straight up.
        const bool lit = i / 12.0 <= n + 1e-9;
        p.setBrush(lit ? accent : mix(QColor(0x2C, 0x2E, 0x35), QColor(0x45, 0x48, 0x52), hv));
        p.drawEllipse(onDial(centre, 20.5, 135.0 + 22.5 * i), 1.5, 1.5);
    }
    QLinearGradient cap(QPointF(0.0, 10.0), QPointF(0.0, 36.0));
    cap.setColorAt(0.0, mix(QColor(0x2A, 0x2C, 0x33), QColor(0x3A, 0x3D, 0x47), hv));
    cap.setColorAt(1.0, mix(QColor(0x14, 0x15, 0x19), QColor(0x1E, 0x20, 0x26), hv));
    p.setPen(QPen(Qt::black, 1.0));
    p.setBrush(cap);
    p.drawEllipse(QRectF(9.5, 9.5, 27.0, 27.0));
    QPen pointer(look().textBright, 2.0);
    pointer.setCapStyle(Qt::RoundCap);
    p.setPen(pointer);
    const double angle = 135.0 + 270.0 * n;
    p.drawLine(onDial(centre, 5.0, angle), onDial(centre, 12.0, angle));
    p.setFont(uiFont(this, 11, 400));
    p.setPen(look().textDim);
    p.drawText(QRectF(52, 6, 60, 15), Qt::AlignLeft | Qt::AlignVCenter, label);
    p.setFont(monoFont(this, 13));
    p.setPen(look().textBright);
    p.drawText(QRectF(52, 22, 60, 17), Qt::AlignLeft | Qt::AlignVCenter, format(value));
}

ValueBox::ValueBox(const QString& label_, double minimum_, double maximum_, double defaultValue_, double pixelsPerUnit_,
                   QWidget* parent)
    : QWidget(parent), pixelsPerUnit(pixelsPerUnit_)
{
    format = defaultFormat;
    label = label_;
    minimum = minimum_;
    maximum = maximum_;
    defaultValue = defaultValue_;
    value = defaultValue_;
    setFixedHeight(26);
    setCursor(Qt::SizeVerCursor);
}

ValueBox::~ValueBox() = default;

QString ValueBox::defaultFormat(double v)
{
    return zdpui::fixedText(v, 1);
}

// Measured with the text of the maximum, not of the current value, so the hint stays put while
// dragging. The 28 pixels hold the left margin of 9, the gap of 6 and the space on the right.
QSize ValueBox::sizeHint() const
{
    const double w = QFontMetricsF(uiFont(this, 11, 400)).horizontalAdvance(label) +
                     QFontMetricsF(uiFont(this, 12, 500)).horizontalAdvance(format(maximum)) + 28.0;
    return {int(w), 26};
}

void ValueBox::mousePressEvent(QMouseEvent* e)
{
    dragging = true;
    dragStartY = e->position().y();
    dragStartValue = value;
    update();
}

void ValueBox::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
    update();
}

void ValueBox::mouseDoubleClickEvent(QMouseEvent*)
{
    if (apply(defaultValue))
        update();
}

void ValueBox::mouseMoveEvent(QMouseEvent* e)
{
    // The negated test also turns away a NaN scale, along with zero and negative ones, before the
    // division below. At 10 pixels per unit, a drag of 25 pixels up adds 2.5, or 0.5 with Shift.
    if (!dragging || !(pixelsPerUnit > 0.0))
        return;
    const double d = (dragStartY - e->position().y()) * shiftScale(e);
    if (apply(dragStartValue + d / pixelsPerUnit))
        update();
}

void ValueBox::wheelEvent(QWheelEvent* e)
{
    if (applyWheel(e->angleDelta().y(), e->modifiers().testFlag(Qt::ShiftModifier)))
        update();
    e->accept();
}

void ValueBox::enterEvent(QEnterEvent*)
{
    hover.aim(1.0);
}

void ValueBox::leaveEvent(QEvent*)
{
    hover.aim(0.0);
}

void ValueBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r(0.5, 0.5, width() - 1.0, height() - 1.0);
    const double hv = std::max(dragging ? 1.0 : 0.0, hover.eased());
    drawKey(p, r, 3, look().accentTime, look().accentTimeBright, 0, hv);
    if (dragging) {
        p.setPen(QPen(look().accentTime, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 3, 3);
    }
    const QFont labelFont = uiFont(this, 11, 400);
    p.setFont(labelFont);
    p.setPen(look().textDim);
    p.drawText(QRectF(9, 0, width() - 9, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    const double x = 9.0 + 6.0 + QFontMetricsF(labelFont).horizontalAdvance(label);
    p.setFont(uiFont(this, 12, 500));
    p.setPen(look().textBright);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, format(value));
}

Seg::Seg(const QList<QString>& labels_, QWidget* parent) : QWidget(parent), labels(labels_)
{
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
}

Seg::~Seg() = default;

// Uses the same font, padding and gaps as cells(). The 2 extra pixels cover the outer margins, so
// at this width no cell is squeezed below its natural size.
QSize Seg::sizeHint() const
{
    const QFontMetricsF fm(uiFont(this, 12, 600));
    double sum = 0.0;
    for (const QString& l : labels)
        sum += fm.horizontalAdvance(l) + 22.0;
    sum += 4.0 * double(std::max<qsizetype>(labels.size() - 1, 0));
    return {int(std::ceil(sum)) + 2, 28};
}

// Stretches or shrinks the cells in proportion to their text so that they and the 4 pixel gaps
// fill the width. Natural widths of 40 and 60 in a 205 pixel widget give a scale of (204 - 4) /
// 100 = 2, so cells of 80 and 120. Painting and hit testing both use this, which keeps clicks on
// what is drawn.
QList<QRectF> Seg::cells() const
{
    const QFontMetricsF fm(uiFont(this, 12, 600));
    QList<double> natural;
    double sum = 0.0;
    for (const QString& l : labels) {
        natural << fm.horizontalAdvance(l) + 22.0;
        sum += natural.back();
    }
    const double n = double(labels.size());
    const double scale = ((width() - 1.0) - 4.0 * (n - 1.0)) / std::max(sum, 1.0);
    QList<QRectF> out;
    double x = 0.5;
    for (double w : natural) {
        out << QRectF(x, 1.5, w * scale, height() - 3.0);
        x += w * scale + 4.0;
    }
    return out;
}

// Returns -1 in the gaps between cells and in the outer margin.
int Seg::cellAt(const QPointF& pos) const
{
    const QList<QRectF> all = cells();
    for (int i = 0; i < all.size(); ++i)
        if (all[i].contains(pos))
            return i;
    return -1;
}

void Seg::mousePressEvent(QMouseEvent* e)
{
    const int i = cellAt(e->position());
    if (i < 0 || i == selected)
        return;
    // Stored before the callback, so a handler reading the selection gets the new cell. Pressing
    // the selected cell again reports nothing.
    selected = i;
    update();
    if (onChange)
        onChange(i);
}

void Seg::mouseMoveEvent(QMouseEvent* e)
{
    const int i = cellAt(e->position());
    if (i == hovered)
        return;
    hovered = i;
    // The cells share one fade, so it restarts from zero for the new cell instead of handing over
    // the brightness of the last one.
    hover.value = 0.0;
    hover.aim(i >= 0 ? 1.0 : 0.0);
    update();
}

void Seg::wheelEvent(QWheelEvent* e)
{
    // Accepted before the early return, so the wheel does not reach a parent when the selection
    // stays where it is.
    e->accept();
    const int notches = zdpui::knobscale::wheelNotches(wheelPending_, e->angleDelta().y());
    const int i = std::clamp(selected + notches, 0, int(labels.size()) - 1);
    if (labels.isEmpty() || i == selected)
        return;
    selected = i;
    update();
    if (onChange)
        onChange(i);
}

void Seg::leaveEvent(QEvent*)
{
    hover.aim(0.0);
}

void Seg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(uiFont(this, 12, 600));
    const QList<QRectF> all = cells();
    for (int i = 0; i < all.size(); ++i) {
        const QRectF& cell = all[i];
        const bool isSelected = i == selected;
        // The selected cell takes no hover tint, as it is already fully lit.
        const double hv = i == hovered && !isSelected ? hover.eased() : 0.0;
        drawKey(p, cell, 3, look().accentTime, look().accentTimeBright, isSelected ? 1.0 : 0.0, hv);
        p.setPen(Qt::NoPen);
        p.setBrush(isSelected ? QColor(0, 0, 0, 80) : mix(QColor(0x2C, 0x2E, 0x35), look().accentTime, hv));
        p.drawRoundedRect(QRectF(cell.x() + 6.0, cell.bottom() - 4.5, cell.width() - 12.0, 2.0), 1.0, 1.0);
        p.setPen(isSelected ? look().textOnLit : mix(QColor(0x8A, 0x8E, 0x98), look().textBright, hv));
        p.drawText(QRectF(cell.x(), cell.y() - 1.0, cell.width(), cell.height() - 1.0), Qt::AlignCenter, labels[i]);
    }
}

TextButton::TextButton(const QString& text_, QWidget* parent) : QWidget(parent), text(text_)
{
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
}

TextButton::~TextButton() = default;

QSize TextButton::sizeHint() const
{
    const double w = QFontMetricsF(uiFont(this, 12, 500)).horizontalAdvance(text);
    // The text starts at 11 pixels, or at 32 behind an icon of 16 with its margins; the rest of
    // the 22 or 44 is space on the right.
    return {int(w) + (icon ? 44 : 22), height()};
}

// Painting follows onFade and not the flag, so the state has to be changed through here to become
// visible. It does not call onClick.
void TextButton::setOn(bool on_)
{
    on = on_;
    onFade.aim(on ? 1.0 : 0.0);
}

void TextButton::mousePressEvent(QMouseEvent*)
{
    pressed = true;
    update();
}

void TextButton::mouseReleaseEvent(QMouseEvent* e)
{
    pressed = false;
    update();
    // Qt sends the release to the widget that took the press, even when the pointer has moved off
    // it. Testing the position lets the user cancel a click by dragging away.
    if (rect().contains(e->position().toPoint()) && onClick)
        onClick();
}

void TextButton::enterEvent(QEnterEvent*)
{
    hover.aim(1.0);
}

void TextButton::leaveEvent(QEvent*)
{
    hover.aim(0.0);
}

void TextButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor a = accent.isValid() ? accent : look().accentTime;
    const QRectF r(0.5, 0.5, width() - 1.0, height() - 1.0);
    const double lit = onFade.eased();
    // The hover tint fades out as the button lights up, so a fully lit button shows none.
    const double hv = (1.0 - lit) * std::max(pressed ? 1.0 : 0.0, hover.eased());
    drawKey(p, r, 3, a, mix(a, Qt::white, 0.35), lit, hv);
    // The outline belongs to the unlit look and is dropped halfway through the fade. Its alpha
    // runs from 150 at rest to 255 under the pointer.
    if (accented && lit < 0.5) {
        p.setPen(QPen(withAlpha(a, int(hv * 105.0 + 150.0)), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 3, 3);
    }
    const QColor textColor = mix(accented ? a : mix(look().buttonText, look().textBright, hv), look().textOnLit, lit);
    double x = 11.0;
    if (icon) {
        icon(p, QRectF(10.0, (height() - 16.0) / 2.0, 16.0, 16.0), textColor);
        x = 32.0;
    }
    p.setPen(textColor);
    p.setFont(uiFont(this, 12, 500));
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

Readout::~Readout() = default;

void Readout::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    drawWell(p, QRectF(0.5, 0.5, width() - 1.0, height() - 1.0), 4);
    const double w = width();
    p.setFont(uiFont(this, 11, 400));
    p.setPen(look().textDim);
    p.drawText(QRectF(12, 6, w - 24, 15), Qt::AlignLeft | Qt::AlignVCenter, label);
    const QFont big = monoFont(this, 21);
    p.setFont(big);
    p.setPen(look().textBright);
    p.drawText(QRectF(12, 22, w - 24, 28), Qt::AlignLeft | Qt::AlignVCenter, value);
    if (!unit.isEmpty()) {
        // The unit follows the measured width of the value, so it moves along as the number gets
        // longer.
        const double x = 12.0 + 6.0 + QFontMetricsF(big).horizontalAdvance(value);
        p.setFont(monoFont(this, 12));
        p.setPen(look().textDim);
        p.drawText(QRectF(x, 22, w, 30), Qt::AlignLeft | Qt::AlignVCenter, unit);
    }
}

Caption::~Caption() = default;

void Caption::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(uiFont(this, 15, 600));
    // Asked for again on each paint, so the title colour can follow changing state; without a
    // callback it is the bright text colour.
    p.setPen(color ? color() : look().textBright);
    p.drawText(QRectF(2, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setFont(uiFont(this, 11, 400));
    p.setPen(look().textDim);
    p.drawText(QRectF(0, 0, width() - 2.0, height()), Qt::AlignRight | Qt::AlignVCenter, subtitle);
}

Panel::~Panel() = default;

// The rules are painted on the panel's own outer two pixels, a black line with a faint light one
// beside it. Child widgets paint over their parent, so a layout must leave those pixels free.
void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    if (rightRule) {
        p.fillRect(QRect(w - 2, 0, 1, h), Qt::black);
        p.fillRect(QRect(w - 1, 0, 1, h), QColor(255, 255, 255, 12));
    }
    if (topRule) {
        p.fillRect(QRect(0, 0, w, 1), Qt::black);
        p.fillRect(QRect(0, 1, w, 1), QColor(255, 255, 255, 12));
    }
}

Brand::Brand(QWidget* parent) : QWidget(parent)
{
    const QSvgRenderer svg{QString::fromLatin1(kLogo)};
    const QSize size = svg.isValid() ? svg.defaultSize() : QSize();
    // Scales the logo's own proportions to a height of 26: a default size of 100 by 40 gives a
    // width of 65. An unreadable logo has an empty size, so the widget gets no width.
    const int w = size.isEmpty() ? 0 : int(std::ceil(size.width() * 26.0 / std::max(size.height(), 1)));
    setFixedSize(w, 42);
}

Brand::~Brand() = default;

void Brand::paintEvent(QPaintEvent*)
{
    const double ratio = devicePixelRatioF();
    // The logo is rendered once and kept until the pixel ratio changes, as when the window moves
    // to another screen. The text colour is baked in, so code that changes it must also clear the
    // pixmap. A failed rendering stays null and is tried again on the next paint.
    if (pixmap.isNull() || pixmapRatio != ratio) {
        pixmap = zdpui::lockupPixmap(QString::fromLatin1(kLogo), 26.0, look().textBright, ratio);
        pixmapRatio = ratio;
    }
    if (pixmap.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(QPointF(0.0, (height() - 26.0) / 2.0), pixmap);
}

} // namespace zdshuffle::ui
