/*
 * Turns mouse and wheel input on the editor's small controls into state changes, and paints that
 * state. In the knob, the lists and the power dot, the new value is stored and a repaint scheduled
 * before the callback runs, so a callback that reads the control sees the new state. Setting a
 * knob's value or a list's index from outside uses similar clamping but ends before the report, so
 * an owner may answer a callback with a setter without starting a loop. The toggle row only asks
 * and waits for its owner. The meter advances once per push, so its fall speed depends on how
 * often it is fed.
 */
#include "SeaControls.h"

#include "KnobScale.h"
#include "SeaLook.h"
#include "ValueFormat.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ysynth::seaui {

namespace {

// The colour arrives by value, so a palette constant passed in keeps its own alpha.
QColor withAlpha(QColor c, float alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// Clamps an index into a list of `count`; -1 for an empty list.
int clampedIndex(int index, size_t count)
{
    // The empty case comes first because std::clamp needs a lower bound no greater than the upper
    // one, and here the upper one would be -1. With 3 items, 7 becomes 2 and -4 becomes 0.
    return count == 0 ? -1 : std::clamp(index, 0, int(count) - 1);
}

} // namespace

// ---- SeaKnob ----

SeaKnob::SeaKnob(QWidget* parent) : QWidget(parent), accent(sea::kAccentStroke)
{
    setFixedSize(48, 47);
    setCursor(Qt::SizeVerCursor);
    // A click on the knob leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

// Leaves the stored value alone even if it lies outside the new range; the next setValue or commit
// clamps it, and until then painting clamps only the drawn position.
void SeaKnob::setRange(float lo, float hi, float def, bool isStepped)
{
    minimum = lo;
    maximum = hi;
    defaultValue = def;
    stepped = isStepped;
    // A range that crosses zero draws its arc from the middle. This overwrites an earlier
    // setBipolar, so an override has to follow setRange.
    bipolar = lo < 0.0f && hi > 0.0f;
    update();
}

void SeaKnob::setBipolar(bool on)
{
    bipolar = on;
    update();
}

void SeaKnob::setLabel(const QString& text)
{
    label = text;
    update();
}

void SeaKnob::setFormatter(std::function<QString(float)> f)
{
    formatter = std::move(f);
    update();
}

// Both setValue and commit pass through here, so host values and user values land on the same
// grid. Stepped values round half away from zero: 2.5 becomes 3 and -2.5 becomes -3.
float SeaKnob::rounded(float v) const
{
    // max() first so that NaN lands on the minimum.
    v = std::min(std::max(minimum, v), maximum);
    // The addend is the largest float below 0.5. With 0.5 itself, an input just under one half
    // could round up to 1.0 in the addition and be truncated to the wrong step.
    if (stepped)
        v = std::trunc(v + std::copysign(0.49999997f, v));
    return v;
}

void SeaKnob::setValue(float v)
{
    const float r = rounded(v);
    // Compares after rounding, so a host value that lands on the same step costs no repaint.
    if (r == value)
        return;
    value = r;
    update();
}

void SeaKnob::commit(float v)
{
    const float r = rounded(v);
    if (r == value)
        return;
    // Stored before the callback: if the owner answers with setValue of the same number, the
    // comparison there ends the exchange.
    value = r;
    update();
    if (onChange)
        onChange(value);
}

// Stored as dynamic Qt properties, which code holding only a QWidget can read without knowing this
// class. The two names must match those in clearParamId.
void SeaKnob::setParamId(uint32_t id, const QString& name)
{
    setProperty("zdpParamId", QVariant::fromValue(uint(id)));
    setProperty("zdpParamName", name);
}

void SeaKnob::clearParamId()
{
    // Setting an invalid QVariant removes a dynamic property altogether, so a lookup finds no tag
    // rather than an id of 0.
    setProperty("zdpParamId", QVariant());
    setProperty("zdpParamName", QVariant());
}

QString SeaKnob::valueText() const
{
    if (formatter)
        return formatter(value);
    return zdpui::fixedText(double(value), stepped ? 0 : 1);
}

void SeaKnob::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging = true;
    hovered = true;
    // The drag is measured from this anchor, not from the previous move, so rounding on a stepped
    // knob cannot swallow slow movement.
    pressY = e->position().y();
    pressValue = value;
    update();
}

void SeaKnob::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging)
        return;
    // The factor applies to the whole travel since the press. On a 0..1 range, 35 px upwards adds
    // 0.25, or 0.0625 with Shift; y grows downwards, hence pressY minus the current y.
    const double f = (e->modifiers() & Qt::ShiftModifier) ? 0.25 : 1.0;
    commit(float(double(pressValue) + double(maximum - minimum) * (pressY - e->position().y()) * f / 140.0));
}

void SeaKnob::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging = false;
    // leaveEvent keeps the hover state during a drag, so it is settled here from where the pointer
    // really is.
    hovered = rect().contains(e->position().toPoint());
    update();
}

// Qt delivers this in place of the second press, so dragging stays false and moving with the
// button still down does not disturb the default.
void SeaKnob::mouseDoubleClickEvent(QMouseEvent*)
{
    commit(defaultValue);
}

void SeaKnob::wheelEvent(QWheelEvent* e)
{
    // Qt reports 120 units for one notch of an ordinary wheel, and smaller deltas count in
    // proportion. On a 0..1 range one notch moves 0.02.
    const float step = stepped ? 1.0f : (maximum - minimum) / 50.0f;
    commit(value + step * float(e->angleDelta().y()) / 120.0f);
    e->accept();
}

void SeaKnob::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void SeaKnob::leaveEvent(QEvent*)
{
    // While dragging, the pointer may travel far outside the widget; staying hovered keeps the
    // value in the readout instead of the label.
    if (dragging)
        return;
    hovered = false;
    update();
}

void SeaKnob::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF arcRect(8.5, 0.5, 31, 28);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(sea::kSeam, 2, Qt::SolidLine, Qt::FlatCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: the track starts
    // at the lower left (225) and runs 270 degrees clockwise to the lower right.
    p.drawArc(arcRect, 225 * 16, -270 * 16);

    // An empty range would divide by zero, so it shows as the minimum.
    const float pos = maximum > minimum ? std::clamp((value - minimum) / (maximum - minimum), 0.0f, 1.0f) : 0.0f;
    const float origin = bipolar ? 0.5f : 0.0f;
    // At the origin nothing is drawn; the round caps would otherwise leave a dot for an arc of no
    // length.
    if (std::abs(pos - origin) > 0.0005f) {
        // 4320 is 270 degrees and 3600 is 225 degrees in sixteenths. A bipolar origin of 0.5 gives
        // 1440, which is 90 degrees, the top; values below it get a positive span and run
        // anticlockwise.
        const int start = int(origin * -4320.0f) + 3600;
        const int span = int((pos - origin) * -4320.0f);
        struct Pass {
            float alpha;
            double width;
        };
        // Wide faint strokes come first as a glow, and the opaque 2 px stroke goes last so that it
        // stays crisp on top.
        for (const Pass pass : {Pass{0.28f, 6.0}, Pass{0.14f, 4.0}, Pass{1.0f, 2.0}}) {
            p.setPen(QPen(withAlpha(accent, pass.alpha), pass.width, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(arcRect, start, span);
        }
    }

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 77));
    p.drawEllipse(QRectF(11.5, 4.5, 25, 25));
    p.setBrush(sea::kControl);
    p.drawEllipse(QRectF(11.5, 3.5, 25, 25));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 64), 1.6, Qt::SolidLine, Qt::SquareCap));
    p.drawArc(QRectF(12.3, 4.3, 23.4, 23.4), 30 * 16, 150 * 16);
    p.setPen(QPen(sea::kBorder, 0.5, Qt::SolidLine, Qt::SquareCap));
    p.drawEllipse(QRectF(11.5, 3.5, 25, 25));

    // The same sweep as the arc, in radians for the pointer line: position 0.5 gives 90 degrees,
    // straight up. The sine is subtracted because y grows downwards, and (24, 16) is the centre of
    // the cap.
    const double theta = (225.0 - 270.0 * pos) * M_PI / 180.0;
    const auto at = [&](double r) { return QPointF(24.0 + r * std::cos(theta), 16.0 - r * std::sin(theta)); };
    p.setPen(QPen(sea::kInk, 1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at(6.5), at(10.5));

    const QRectF box(0.5, 34.5, 47, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(sea::kControl);
    p.drawRoundedRect(box, 2, 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 38), 1, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPointF(2, 35), QPointF(46, 35));
    p.setPen(QPen(sea::kBorder, 0.5, Qt::SolidLine, Qt::SquareCap));
    p.drawRoundedRect(box, 2, 2);

    p.setFont(sea::font(9, QFont::Medium, 0));
    p.setPen(hovered ? sea::kInk : sea::kInkMuted);
    p.drawText(box, Qt::AlignCenter, hovered ? valueText() : label);
}

// ---- SeaSelector ----

SeaSelector::SeaSelector(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(19);
    setCursor(Qt::PointingHandCursor);
}

void SeaSelector::setCurrent(int index)
{
    // An empty list yields -1 and leaves the index as it was; an index past the end selects the
    // last item.
    const int i = clampedIndex(index, items.size());
    if (i < 0 || i == current)
        return;
    current = i;
    update();
}

void SeaSelector::step(int by)
{
    const int n = int(items.size());
    if (n == 0)
        return;
    // C++ keeps the sign of a remainder, so n is added before the second one. With 5 items,
    // stepping back from 0 gives -1, then 4. An index left beyond a shortened list also comes back
    // into range.
    const int next = ((current + by) % n + n) % n;
    // A list of one item wraps onto itself, which is no change to report.
    if (next == current)
        return;
    current = next;
    update();
    if (onChange)
        onChange(current);
}

void SeaSelector::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        step(e->position().x() >= width() / 2.0 ? 1 : -1);
}

void SeaSelector::wheelEvent(QWheelEvent* e)
{
    // Trackpads end every scroll with a zero delta, and a sideways swipe
    // is no step either: both go on to the parent.
    const QPoint delta = e->angleDelta();
    if (delta.y() == 0 || std::abs(delta.x()) > std::abs(delta.y())) {
        e->ignore();
        return;
    }
    // One event is one step, whatever the size of its delta; scrolling up moves to the next item.
    step(delta.y() > 0 ? 1 : -1);
    e->accept();
}

void SeaSelector::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont f = sea::font(10, QFont::Medium, 0);
    p.setFont(f);
    p.setPen(sea::kInkMuted);
    const QRectF textRect(18, 0, width() - 36, height());
    if (current >= 0 && current < int(items.size())) {
        // The label is shortened to the width between the 18 px margins, so that long text stays
        // clear of the chevrons.
        const QString text = QFontMetrics(f).elidedText(items[size_t(current)], Qt::ElideRight, int(textRect.width()));
        p.drawText(textRect, Qt::AlignCenter, text);
    }
    p.setPen(QPen(sea::kSeam, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double y = height() / 2.0;
    const double w = width();
    const QPointF left[] = {{11, y - 3.5}, {7, y}, {11, y + 3.5}};
    const QPointF right[] = {{w - 11, y - 3.5}, {w - 7, y}, {w - 11, y + 3.5}};
    p.drawPolyline(left, 3);
    p.drawPolyline(right, 3);
}

// ---- SeaSegment ----

SeaSegment::SeaSegment(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(21);
    setCursor(Qt::PointingHandCursor);
}

void SeaSegment::setCurrent(int index)
{
    const int i = clampedIndex(index, items.size());
    if (i < 0 || i == current)
        return;
    current = i;
    update();
}

void SeaSegment::mousePressEvent(QMouseEvent* e)
{
    const int n = int(items.size());
    if (e->button() != Qt::LeftButton || n == 0)
        return;
    // Dividing by the cell width gives the cell: at 120 px with 3 items, x = 85 is 2.1 cells in,
    // hence cell 2. The clamp keeps a press on the far edge in the last cell.
    pick(std::clamp(int(e->position().x() / (double(width()) / n)), 0, n - 1));
}

void SeaSegment::wheelEvent(QWheelEvent* e)
{
    // Accepted even for an empty list or at either end, so the scroll does not move a parent as
    // well.
    e->accept();
    const int n = int(items.size());
    // Clamping stops the wheel at the first and last cell, where the selector would wrap.
    if (n > 0)
        pick(std::clamp(current + zdpui::knobscale::wheelNotches(wheelPending, e->angleDelta().y()), 0, n - 1));
}

// Click and wheel both end here, so wheel movement held at an end stays silent.
void SeaSegment::pick(int i)
{
    if (i == current)
        return;
    current = i;
    update();
    if (onChange)
        onChange(current);
}

void SeaSegment::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintPanel(p, QRectF(0.5, 0.5, width() - 1, height() - 1), sea::kChassis, 6, QColor());
    const int n = int(items.size());
    if (n == 0)
        return;
    const double c = double(width()) / n;
    for (int i = 0; i < n; ++i) {
        const bool selected = i == current;
        if (selected)
            paintPanel(p, QRectF(i * c + 2, 2, c - 4, height() - 4), sea::kControl, 4, QColor());
        p.setFont(sea::font(9, selected ? QFont::Medium : QFont::Normal, 0));
        p.setPen(selected ? sea::kInk : sea::kInkFaint);
        p.drawText(QRectF(i * c, 0, c, height()), Qt::AlignCenter, items[size_t(i)]);
    }
}

// ---- SeaVerticalTabs ----

SeaVerticalTabs::SeaVerticalTabs(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(41);
    setCursor(Qt::PointingHandCursor);
}

void SeaVerticalTabs::setCurrent(int index)
{
    const int i = clampedIndex(index, items.size());
    if (i < 0 || i == current)
        return;
    current = i;
    update();
}

void SeaVerticalTabs::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || items.empty())
        return;
    // With 53 px tabs, y = 110 gives tab 2. A press below the last tab is ignored, not clamped to
    // it.
    const int tab = int(e->position().y() / kTabHeight);
    if (tab < 0 || tab >= int(items.size()) || tab == current)
        return;
    current = tab;
    update();
    if (onChange)
        onChange(current);
}

void SeaVerticalTabs::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.fillRect(rect(), sea::kChassis);
    QPainterPath shape;
    // The outline is 12 px wider than the widget, so its right-hand corners fall outside and only
    // the left ones are visibly rounded. Intersecting each selected cell with it rounds a tab only
    // where it meets those corners.
    shape.addRoundedRect(QRectF(0, 0, width() + 12, height()), 12, 12);
    for (int i = 0; i < int(items.size()); ++i) {
        const QRectF tab(0, kTabHeight * i, width(), kTabHeight);
        const bool selected = i == current;
        if (selected) {
            QPainterPath cell;
            cell.addRect(tab);
            p.fillPath(cell.intersected(shape), sea::kPanel);
        }
        p.setFont(sea::font(10, QFont::Medium, 0));
        p.setPen(selected ? sea::kInkDim : sea::kInkFaint);
        p.drawText(QRectF(4, kTabHeight * i, width() - 6, kTabHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   items[size_t(i)]);
    }
}

// ---- SeaToggleRow ----

SeaToggleRow::SeaToggleRow(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(21);
    setCursor(Qt::PointingHandCursor);
}

// Keeps the three vectors the same length, which the click and paint code relies on when it
// indexes them all by label. It also clears earlier states and disabled cells, so both must be set
// again afterwards.
void SeaToggleRow::setItems(std::vector<QString> newLabels)
{
    labels = std::move(newLabels);
    states.assign(labels.size(), false);
    disabled.assign(labels.size(), false);
    update();
}

void SeaToggleRow::setStates(const std::vector<bool>& on)
{
    // A vector of another length is ignored as a whole, so this has no effect before setItems.
    if (on.empty() || on.size() != states.size() || on == states)
        return;
    states = on;
    update();
}

void SeaToggleRow::setDisabled(int index, bool disabledCell)
{
    if (index < 0 || index >= int(disabled.size()) || disabled[size_t(index)] == disabledCell)
        return;
    disabled[size_t(index)] = disabledCell;
    update();
}

void SeaToggleRow::mousePressEvent(QMouseEvent* e)
{
    const int n = int(labels.size());
    if (e->button() != Qt::LeftButton || n == 0)
        return;
    const int cell = int(e->position().x() / (double(width()) / n));
    if (cell < 0 || cell >= n || disabled[size_t(cell)])
        return;
    // Reports the wanted state without storing it; the cell keeps its look until the owner calls
    // setStates, and an owner that refuses needs to do nothing.
    if (onToggle)
        onToggle(cell, !states[size_t(cell)]);
}

void SeaToggleRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int n = int(labels.size());
    if (n == 0)
        return;
    const double c = double(width()) / n;
    for (int i = 0; i < n; ++i) {
        const bool on = states[size_t(i)];
        paintPanel(p, QRectF(i * c + 2, 2, c - 4, height() - 4), on ? sea::kControl : sea::kChassis, 4, QColor());
        QColor ink = on ? sea::kAccent : sea::kInkFaint;
        // Alpha 60 of 255 fades the label only; the cell's panel still shows whether it is on.
        if (disabled[size_t(i)])
            ink.setAlpha(60);
        p.setFont(sea::font(9, on ? QFont::Medium : QFont::Normal, 0));
        p.setPen(ink);
        p.drawText(QRectF(i * c, 0, c, height()), Qt::AlignCenter, labels[size_t(i)]);
    }
}

// ---- SeaPowerDot ----

SeaPowerDot::SeaPowerDot(QWidget* parent) : QWidget(parent)
{
    setFixedSize(11, 11);
    setCursor(Qt::PointingHandCursor);
}

void SeaPowerDot::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Unlike a toggle row cell, the dot flips itself first and reports the result.
    on = !on;
    update();
    if (onToggle)
        onToggle(on);
}

void SeaPowerDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF dot(0.5, 0.5, width() - 1, height() - 1);
    if (on) {
        p.setBrush(withAlpha(sea::kAccent, 0.30f));
        p.drawEllipse(dot.adjusted(-2, -2, 2, 2));
    }
    p.setBrush(on ? sea::kAccent : sea::kSeam);
    p.drawEllipse(dot);
}

// ---- SeaMeter ----

SeaMeter::SeaMeter(QWidget* parent) : QWidget(parent) {}

// Maps amplitude to a bar fraction over 60 dB: 1.0 is 0 dB and gives 1, 0.1 is -20 dB and gives 40
// / 60 = 0.67, and 0.001 or less gives 0.
float SeaMeter::norm(float a)
{
    // Written as a negation so that NaN, zero and negative input all give 0 and never reach the
    // logarithm.
    if (!(a > 0.00001f))
        return 0.0f;
    return std::clamp((20.0f * std::log10(a) + 60.0f) / 60.0f, 0.0f, 1.0f);
}

void SeaMeter::push(float left, float right)
{
    const float in[2] = {left, right};
    float before[4];
    for (int c = 0; c < 2; ++c) {
        // Notes what the bars show before the update, so the end of the method can tell whether
        // the change is worth a repaint.
        before[2 * c] = norm(level[c]);
        before[2 * c + 1] = norm(peak[c]);
        // Multiplying gives a steady fall in decibels: 0.86 is about 1.3 dB per push. NaN fails
        // the comparison and so decays like silence.
        level[c] = in[c] > level[c] ? in[c] : level[c] * decay;
        // 0.0005 is about -66 dB, already below the scale, so the jump to zero is not seen and the
        // decay does not run on through ever smaller numbers.
        if (level[c] < 0.0005f)
            level[c] = 0.0f;
        if (in[c] > peak[c]) {
            peak[c] = in[c];
            holdCount[c] = 0;
        } else if (holdCount[c]++ >= hold) {
            // The counter is tested before it is incremented: with hold at 22, the peak stands
            // still for 22 pushes and starts to fall on the 23rd.
            peak[c] *= decay;
            if (peak[c] < 0.0005f)
                peak[c] = 0.0f;
        }
    }
    constexpr float kVisible = 1.0f / 416.0f;
    for (int c = 0; c < 2; ++c) {
        // Measured in bar fractions, not amplitudes, because equal amplitude steps look very
        // different on a decibel scale. One visible change repaints both channels, hence the early
        // return.
        if (std::abs(norm(level[c]) - before[2 * c]) > kVisible ||
            std::abs(norm(peak[c]) - before[2 * c + 1]) > kVisible) {
            update();
            return;
        }
    }
}

void SeaMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double h = (height() - 3) / 2.0;
    const double w = width();
    for (int c = 0; c < 2; ++c) {
        const double y = c == 0 ? 0.0 : 3.0 + h;
        p.setBrush(sea::kWell);
        p.drawRoundedRect(QRectF(0, y, w, h), h / 2, h / 2);
        p.setBrush(QColor(56, 56, 56));
        // The last eighth of the track, from -7.5 dB up, is tinted before the level is drawn, so a
        // loud level covers it.
        p.drawRoundedRect(QRectF(0.875 * w, y, 0.125 * w, h), h / 2, h / 2);
        const float nl = norm(level[c]);
        if (nl > 0.001f) {
            // The gradient spans the full track, not the filled part, so a given level has the
            // same colour however long the bar is.
            QLinearGradient g(QPointF(0, y), QPointF(w, y));
            g.setColorAt(0, sea::kAccent);
            g.setColorAt(1, sea::kMeterTop);
            p.setBrush(g);
            p.drawRoundedRect(QRectF(0, y, nl * w, h), h / 2, h / 2);
        }
        const float np = norm(peak[c]);
        // Tests the raw peak, since norm stops at 1 and cannot tell by how much full scale was
        // passed. The 2 px mark is centred on the peak.
        if (np > 0.001f)
            p.fillRect(QRectF(np * w - 1, y, 2, h), peak[c] >= 1.0f ? QColor(255, 96, 134) : QColor(67, 255, 224));
    }
}

// ---- SeaSaveButton ----

SeaSaveButton::SeaSaveButton(QWidget* parent) : QWidget(parent)
{
    setFixedSize(24, 22);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(QStringLiteral("Save this patch as a user preset"));
}

void SeaSaveButton::mousePressEvent(QMouseEvent* e)
{
    // Fires on the press, not the release; without a callback the click does nothing.
    if (e->button() == Qt::LeftButton && onClick)
        onClick();
}

void SeaSaveButton::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void SeaSaveButton::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void SeaSaveButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(hovered ? sea::kInkDim : sea::kSeam, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double x = width() / 2.0;
    // The shaft ends at y = 13, on the tip of the arrow head, and the tray starts one pixel lower
    // so the two shapes stay apart.
    p.drawLine(QPointF(x, 4), QPointF(x, 13));
    const QPointF head[] = {{x - 4, 9}, {x, 13}, {x + 4, 9}};
    p.drawPolyline(head, 3);
    const QPointF tray[] = {{x - 6, 14}, {x - 6, 18}, {x + 6, 18}, {x + 6, 14}};
    p.drawPolyline(tray, 4);
}

// ---- SeaIconButton ----

SeaIconButton::SeaIconButton(QWidget* parent) : QWidget(parent)
{
    setFixedSize(22, 18);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void SeaIconButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && onClick)
        onClick();
}

void SeaIconButton::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void SeaIconButton::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void SeaIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor c = hovered ? QColor(215, 215, 215) : QColor(132, 132, 132);
    // Whole-pixel rectangles stay sharp, so no antialiasing is asked for.
    for (int y : {3, 8, 13})
        p.fillRect(QRect(3, y, 16, 1), c);
}

} // namespace ysynth::seaui
