/*
 * Implements the sampler editor's hand-painted controls: captions, segment rows, buttons, toggles,
 * columns, value boxes, knobs and switches. User input changes a control's own value first, then
 * repaints, then calls its callback, so a handler already finds the new state in the control.
 * Value boxes and knobs work on a 0 to 1 position that positionOf() and valueAt() map to the value
 * range. Their callback carries a flag that is false during a drag and true once the edit is
 * finished.
 */
#include "SamplerWidgets.h"

#include "KnobScale.h"
#include "SamplerLook.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ysampler::ui {

namespace {

// Outlines sit on pixel centres.
QRectF insetRect(const QWidget* w)
{
    // A one-pixel pen centred on half coordinates covers whole pixels, which keeps the straight
    // edges sharp.
    return QRectF(0.5, 0.5, w->width() - 1, w->height() - 1);
}

struct CaptionStyle {
    int height;
    int pixels;
    int weight;
    QColor Look::*colour;
};

// Gives height, pixel size, weight and colour for a kind. The colour is a member pointer, not a
// colour, so a caption picks up a new theme at its next paint.
CaptionStyle captionStyle(Caption::Kind kind)
{
    switch (kind) {
    case Caption::Title:
        return {20, 12, 500, &Look::textStandard};
    case Caption::Label:
        return {18, 11, 400, &Look::textSecondary};
    case Caption::Heading:
        return {22, 13, 600, &Look::textBright};
    case Caption::Warning:
        return {18, 11, 400, &Look::meterHigh};
    default: // Hint, Detail and anything above
        return {18, 11, 400, &Look::textMuted};
    }
}

// Halves away from zero onto the step; no step leaves the value alone.
double onStep(double v, double step)
{
    // With a step of 0.5, 7.3 becomes round(14.6) * 0.5 = 7.5.
    return step > 0.0 ? std::round(v / step) * step : v;
}

} // namespace

// Inverse of valueAt(). In a range of 0 to 100 with skew 2, the value 25 sits at position 0.5, and
// valueAt(0.5) returns 25. A skew above 1 gives low values more travel; it must not be zero. An
// empty range answers position 0.
double positionOf(double value, double min, double max, double skew)
{
    const double span = max - min;
    const double u = span != 0.0 ? std::clamp((value - min) / span, 0.0, 1.0) : 0.0;
    return std::pow(u, 1.0 / skew);
}

double valueAt(double position, double min, double max, double skew)
{
    return min + std::pow(std::clamp(position, 0.0, 1.0), skew) * (max - min);
}

// --- Caption

Caption::Caption(const QString& t, Kind k, QWidget* parent) : QWidget(parent), text(t), kind(k)
{
    setFixedHeight(captionStyle(k).height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateWidth();
}

Caption::~Caption() = default;

QFont Caption::fontFor() const
{
    const CaptionStyle s = captionStyle(kind);
    return uiFont(this, s.pixels, s.weight);
}

// Must run after each change of text, as the constructor and the editor's showValue() do.
void Caption::updateWidth()
{
    const double advance = QFontMetricsF(fontFor()).horizontalAdvance(text);
    // Two pixels of slack are added, so an advance of 100.3 asks for 103. From 238 on the minimum
    // stays at 240, which stops a long file name from widening its column; paintEvent() shortens
    // the text instead.
    setMinimumWidth(advance >= 238.0 ? 240 : int(std::ceil(advance + 2.0)));
}

void Caption::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFont f = fontFor();
    p.setFont(f);
    p.setPen(look().*captionStyle(kind).colour);
    // Cutting in the middle keeps both the start of a name and its ending readable.
    const QString shown = QFontMetrics(f).elidedText(text, Qt::ElideMiddle, width());
    p.drawText(rect(), Qt::AlignVCenter | (alignRight ? Qt::AlignRight : Qt::AlignLeft), shown);
}

// --- Seg

Seg::Seg(const QList<QString>& texts, QWidget* parent, int height) : QWidget(parent), items(texts)
{
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    // Measured in the heavier weight that paintEvent() gives the chosen cell, so a text still fits
    // once it is selected.
    QFont f = uiFont(this, 11, 600);
    f.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF fm(f);
    double sum = 0.0;
    std::vector<double> advances;
    for (const QString& t : items) {
        advances.push_back(fm.horizontalAdvance(t));
        widths.push_back(advances.back() + 14.0);
        sum += widths.back();
    }
    // Narrower than the sum the cells shrink in proportion; the minimum keeps
    // 2 px beside every text, so a tight column squeezes the padding first.
    double minimum = 0.0;
    // Finds the smallest total width at which each proportional cell holds its text plus 4 px.
    // Advances of 20 and 40 give cells of 34 and 54, a sum of 88 and needs of 62.1 and 71.7, so
    // the minimum becomes 72.
    for (size_t i = 0; i < advances.size(); ++i)
        minimum = std::max(minimum, sum * (advances[i] + 4.0) / widths[i]);
    setMinimumWidth(int(std::ceil(minimum)));
    // From here on widths holds fractions of the whole that add up to 1; painting and hit testing
    // both rely on that. An empty list has a sum of 0 and is left alone.
    if (sum > 0.0)
        for (double& w : widths)
            w /= sum;
}

Seg::~Seg() = default;

void Seg::mousePressEvent(QMouseEvent* e)
{
    int index = 0;
    if (items.size() >= 2) {
        const double f = e->position().x() / std::max(width(), 1);
        // Starts at the last cell, so a press at the far right edge, or a sum that rounding left
        // just under 1, still finds a segment.
        index = int(items.size()) - 1;
        double edge = 0.0;
        for (size_t i = 0; i < widths.size(); ++i) {
            edge += widths[i];
            if (edge > f) {
                index = int(i);
                break;
            }
        }
    }
    select(index);
}

void Seg::wheelEvent(QWheelEvent* e)
{
    // Accepting the event stops it from also scrolling a parent, even when the selection is
    // already at an end.
    e->accept();
    if (!items.isEmpty())
        select(std::clamp(current + zdpui::knobscale::wheelNotches(wheelPending, e->angleDelta().y()), 0,
                          int(items.size()) - 1));
}

// Selecting the current segment again is silent. The new index is stored before the callback,
// which may read current.
void Seg::select(int index)
{
    if (index == current)
        return;
    current = index;
    update();
    if (onChange)
        onChange(index);
}

void Seg::paintEvent(QPaintEvent*)
{
    const Look& L = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = insetRect(this);
    QPainterPath outline;
    outline.addRoundedRect(r, 6, 6);
    p.fillPath(outline, L.buttonBg);
    p.save();
    // Clips the cell fills to the rounded outline. The clip is lifted again by restore() so that
    // the border is stroked at full width.
    p.setClipPath(outline);
    double x = r.left();
    for (int i = 0; i < int(items.size()); ++i) {
        const double w = (size_t(i) < widths.size() ? widths[size_t(i)] : 0.0) * r.width();
        const QRectF cell(x, r.top(), w, r.height());
        const bool chosen = i == current;
        if (chosen)
            p.fillRect(cell, L.buttonActiveBg);
        if (i > 0)
            p.fillRect(QRectF(x, 0, 1, height()), L.buttonBorder);
        p.setFont(uiFont(this, 11, chosen ? 600 : 400));
        p.setPen(chosen ? L.accentBright : L.textSecondary);
        p.drawText(cell, Qt::AlignCenter, items[i]);
        x += w;
    }
    p.restore();
    p.setPen(QPen(L.buttonBorder, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
}

// --- Button

Button::Button(const QString& t, QWidget* parent) : QWidget(parent), text(t)
{
    setFixedHeight(24);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(int(std::ceil(QFontMetricsF(uiFont(this, 11, 400)).horizontalAdvance(t) + 20.0)));
}

Button::~Button() = default;

void Button::mousePressEvent(QMouseEvent*)
{
    // Fires on the press, not on the release.
    if (onClick)
        onClick();
}

// Hover is not stored: paintEvent() reads it from the widget's under-mouse attribute, so entering
// and leaving only need to ask for a repaint.
void Button::enterEvent(QEnterEvent*)
{
    update();
}

void Button::leaveEvent(QEvent*)
{
    update();
}

void Button::paintEvent(QPaintEvent*)
{
    const Look& L = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hovered = testAttribute(Qt::WA_UnderMouse);
    // A primary button is painted without regard to active; that flag affects the plain style
    // only.
    if (primary) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 5, 5);
        p.fillPath(path, hovered ? L.accentBright : L.accent);
        p.setFont(uiFont(this, 11, 600));
        p.setPen(L.textOnAccent);
    } else {
        p.setPen(QPen(L.buttonBorder, 1));
        p.setBrush(active ? L.buttonActiveBg : hovered ? L.surfaceRaised : L.buttonBg);
        p.drawRoundedRect(insetRect(this), 5, 5);
        p.setFont(uiFont(this, 11, 400));
        p.setPen(active ? L.accentBright : L.textSecondary);
    }
    p.drawText(rect(), Qt::AlignCenter, text);
}

// --- IconToggle

IconToggle::IconToggle(Glyph g, QWidget* parent) : QWidget(parent), glyph(g)
{
    setFixedSize(28, 24);
    setCursor(Qt::PointingHandCursor);
}

IconToggle::~IconToggle() = default;

// The toggle holds no state of its own. The callback changes the owner's state, and the repaint
// afterwards reads it back through isOn.
void IconToggle::mousePressEvent(QMouseEvent*)
{
    if (onToggle)
        onToggle();
    update();
}

void IconToggle::enterEvent(QEnterEvent*)
{
    update();
}

void IconToggle::leaveEvent(QEvent*)
{
    update();
}

void IconToggle::paintEvent(QPaintEvent*)
{
    const Look& L = look();
    // Without an isOn callback the toggle is painted as off.
    const bool on = isOn && isOn();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(on ? L.accentDim : L.buttonBorder, 1));
    p.setBrush(on ? L.buttonActiveBg : testAttribute(Qt::WA_UnderMouse) ? L.surfaceRaised : L.buttonBg);
    p.drawRoundedRect(insetRect(this), 5, 5);
    const QColor ink = on ? L.accentBright : L.textMuted;
    const QPointF c(width() / 2.0, height() / 2.0);
    if (glyph == Play) {
        const QPointF tri[3] = {c + QPointF(-3.5, -5.5), c + QPointF(5.5, 0), c + QPointF(-3.5, 5.5)};
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPolygon(tri, 3);
        return;
    }
    QPen pen(ink, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree. The arc starts at 40 degrees and runs 280
    // counter-clockwise, leaving an 80 degree gap on the right for the arrow head.
    p.drawArc(QRectF(c + QPointF(-6, -5), QSizeF(12, 10)), 40 * 16, 280 * 16);
    const QPointF head[3] = {c + QPointF(6.2, -5), c + QPointF(6.6, 0.2), c + QPointF(2.0, -2.2)};
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(head, 3);
}

// --- Column

Column::Column(QWidget* parent) : QWidget(parent) {}

Column::~Column() = default;

void Column::paintEvent(QPaintEvent*)
{
    const Look& L = look();
    QPainter p(this);
    p.fillRect(rect(), L.panelBg);
    // Draws a line along the bottom of each visible child, except those section() marked as last.
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isVisible() || w->property("samplerLast").toBool())
            continue;
        p.fillRect(QRect(0, w->geometry().bottom(), width(), 1), L.borderSubtle);
    }
}

// --- ValueBox

ValueBox::ValueBox(QWidget* parent, double lo, double hi, double def, double st, double sk)
    : QWidget(parent), min(lo), max(hi), skew(sk), defaultValue(def), step(st)
{
    setFixedHeight(24);
    setMinimumWidth(56);
    setCursor(Qt::SizeVerCursor);
}

ValueBox::~ValueBox() = default;

// Snaps first and clamps second, so a limit that is off the step grid stays reachable: with a step
// of 5 and a maximum of 128, the value 128 snaps to 130 and comes back to 128. min must not exceed
// max.
double ValueBox::held(double v) const
{
    return std::clamp(onStep(v, step), min, max);
}

void ValueBox::mousePressEvent(QMouseEvent* e)
{
    // The drag is measured from this start point, not from the previous move, so small movements
    // are not lost to the step rounding.
    dragStartY = e->position().y();
    dragStartPos = positionOf(value, min, max, skew);
    dragged = false;
}

void ValueBox::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton))
        return;
    const double f = (e->modifiers() & Qt::ShiftModifier) ? 0.1 : 1.0;
    // 220 px cover the whole range, so 55 px upwards from position 0.25 reach 0.5. Shift scales
    // the whole distance since the press to a tenth.
    const double p = (dragStartY - e->position().y()) / 220.0 * f + dragStartPos;
    const double v = held(valueAt(p, min, max, skew));
    if (v != value) {
        value = v;
        update();
        if (onChange)
            onChange(value, false);
    }
    // Set even if the value did not move, so the release ends the gesture with a final callback.
    dragged = true;
}

void ValueBox::mouseReleaseEvent(QMouseEvent*)
{
    // A plain click never sets dragged and therefore reports nothing.
    if (dragged && onChange)
        onChange(value, true);
    dragged = false;
}

void ValueBox::mouseDoubleClickEvent(QMouseEvent*)
{
    commit(held(defaultValue));
}

void ValueBox::wheelEvent(QWheelEvent* e)
{
    e->accept();
    // The wheel moves by steps of the value, not along the skewed position, so one notch is the
    // same amount across the range. With a step of 0 it changes nothing.
    commit(held(value + zdpui::knobscale::wheelNotches(wheelPending, e->angleDelta().y()) * step));
}

// Ends a one-shot edit from the wheel or a double click: a single callback already marked as
// finished, and none if the value is unchanged.
void ValueBox::commit(double v)
{
    if (v == value)
        return;
    value = v;
    update();
    if (onChange)
        onChange(value, true);
}

void ValueBox::paintEvent(QPaintEvent*)
{
    const Look& L = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(L.border, 1));
    p.setBrush(L.workspaceBg);
    p.drawRoundedRect(insetRect(this), 5, 5);
    const QRect area = rect().adjusted(8, 0, -8, 0);
    p.setFont(uiFont(this, 12, 400));
    p.setPen(L.textActive);
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, formatter ? formatter(value) : QString::number(value, 'g', 6));
    if (!unit.isEmpty()) {
        p.setFont(uiFont(this, 10, 400));
        p.setPen(L.textMuted);
        p.drawText(area, Qt::AlignRight | Qt::AlignVCenter, unit);
    }
}

// --- Knob

Knob::Knob(const QString& text, QWidget* parent) : QWidget(parent), label(text)
{
    setFixedSize(54, 66);
    setCursor(Qt::SizeVerCursor);
}

Knob::~Knob() = default;

void Knob::mousePressEvent(QMouseEvent* e)
{
    dragStartY = e->position().y();
    dragStartPos = positionOf(value, min, max, skew);
    dragged = false;
}

void Knob::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton))
        return;
    const double f = (e->modifiers() & Qt::ShiftModifier) ? 0.1 : 1.0;
    // As in ValueBox, but 180 px cover the range and the result is not snapped to a step; 45 px
    // upwards add a quarter of the travel.
    const double p = (dragStartY - e->position().y()) / 180.0 * f + dragStartPos;
    // valueAt() already limits the position; this clamp catches rounding that would put the result
    // just outside the range.
    const double v = std::clamp(valueAt(p, min, max, skew), min, max);
    if (v != value) {
        value = v;
        update();
        if (onChange)
            onChange(value, false);
    }
    dragged = true;
}

void Knob::mouseReleaseEvent(QMouseEvent*)
{
    if (dragged && onChange)
        onChange(value, true);
    dragged = false;
}

void Knob::mouseDoubleClickEvent(QMouseEvent*)
{
    commit(std::clamp(defaultValue, min, max));
}

void Knob::wheelEvent(QWheelEvent* e)
{
    // One notch of 120 units moves 0.02 of the travel, fifty notches for the full range. Working
    // on the position makes the wheel follow the skew as a drag does.
    const double p = positionOf(value, min, max, skew) + e->angleDelta().y() / 120.0 * 0.02;
    commit(std::clamp(valueAt(p, min, max, skew), min, max));
    e->accept();
}

void Knob::commit(double v)
{
    if (v == value)
        return;
    value = v;
    update();
    if (onChange)
        onChange(value, true);
}

// Tries 11 and then 10 px and settles for 9 without measuring, so a very long label may still be
// cut.
int Knob::labelPixelSize() const
{
    for (int px : {11, 10})
        if (QFontMetricsF(uiFont(this, px, 500)).horizontalAdvance(label) <= width())
            return px;
    return 9;
}

void Knob::paintEvent(QPaintEvent*)
{
    const Look& L = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Left edge of a 30 px wide dial; its centre is at x0 + 15, 32, which the ring, the arc and
    // the pointer share.
    const double x0 = width() / 2.0 - 15.0;

    p.setFont(uiFont(this, labelPixelSize(), 500));
    p.setPen(L.textSecondary);
    p.drawText(QRectF(0, 0, width(), 14), Qt::AlignCenter, label);

    p.setPen(QPen(L.border, 1));
    p.setBrush(L.buttonBg);
    p.drawEllipse(QRectF(x0 + 4, 21, 22, 22));

    const QRectF arc(x0 + 2, 19, 26, 26);
    QPen track(L.gridBar, 2.2);
    track.setCapStyle(Qt::RoundCap);
    p.setPen(track);
    p.setBrush(Qt::NoBrush);
    // Starts at the lower left, 225 degrees, and sweeps 270 degrees clockwise, which Qt expresses
    // as a negative span.
    p.drawArc(arc, 225 * 16, -270 * 16);

    const double u = positionOf(value, min, max, skew);
    const double o = bipolar ? 0.5 : 0.0;
    // Near the origin nothing is lit, because the round caps would leave a dot even for an arc of
    // no length.
    if (std::fabs(u - o) > 0.0001) {
        QPen lit(L.accent, 2.2);
        lit.setCapStyle(Qt::RoundCap);
        p.setPen(lit);
        // The lit part runs from the origin to the value. A bipolar knob at 0.75 starts at 90
        // degrees, straight up, and spans -67.5; below 0.5 the span turns positive and the arc
        // grows to the left.
        p.drawArc(arc, int((o * -270.0 + 225.0) * 16.0), int((u - o) * -270.0 * 16.0));
    }

    // Same angle mapping as the arc, in radians. The sine is subtracted below because screen rows
    // grow downwards.
    const double a = (u * -270.0 + 225.0) * M_PI / 180.0;
    QPen pointer(L.textBright, 1.6);
    pointer.setCapStyle(Qt::RoundCap);
    p.setPen(pointer);
    p.drawLine(QPointF(x0 + 15, 32), QPointF(x0 + 15 + 9.5 * std::cos(a), 32 - 9.5 * std::sin(a)));

    p.setFont(uiFont(this, 11, 400));
    p.setPen(L.textActive);
    p.drawText(QRectF(0, 50, width(), 14), Qt::AlignCenter,
               formatter ? formatter(value) : QString::number(value, 'g', 6));
}

// --- Switch

Switch::Switch(QWidget* parent) : QWidget(parent)
{
    setFixedSize(30, 16);
    setCursor(Qt::PointingHandCursor);
}

Switch::~Switch() = default;

void Switch::mousePressEvent(QMouseEvent*)
{
    // The state flips before the callback, which receives the new value. The editor's showValue()
    // sets on directly and so triggers no callback.
    on = !on;
    update();
    if (onToggle)
        onToggle(on);
}

void Switch::paintEvent(QPaintEvent*)
{
    const Look& L = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(on ? L.accentDim : L.buttonBorder, 1));
    p.setBrush(on ? L.accentDim : L.buttonBg);
    p.drawRoundedRect(insetRect(this), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? L.textBright : L.textMuted);
    p.drawEllipse(on ? QRectF(16, 3, 10, 10) : QRectF(3, 3, 10, 10));
}

} // namespace ysampler::ui
