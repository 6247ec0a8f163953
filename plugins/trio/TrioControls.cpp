/*
 * Draws the synthesizer editor's controls and turns mouse and wheel input into parameter values.
 * Knob, Words and Segment edit one parameter each through commit() and paint from shown_, while
 * the Pad classes read the editor's values with val() and write them with pushParam(). A drag
 * stores its starting values at the press, and each move computes the new value from the whole
 * distance since then, so rounding does not build up. Cutoff, rate and times are drawn and dragged
 * on logarithmic scales, so the mappings used for painting and their inverses in the move handlers
 * must change together.
 */
#include "TrioControls.h"

#include "TrioLook.h"
#include "TrioParams.h"

#include "KnobScale.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trio {

namespace {

constexpr double kPi = std::numbers::pi;

QPen strokePen(const QColor& c, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    QPen pen(c, width);
    pen.setCapStyle(cap);
    pen.setJoinStyle(join);
    return pen;
}

// Flooring instead of truncating keeps negative input in range too: -0.25 gives 0.75.
double fraction(double x)
{
    return x - std::floor(x);
}

// The curve filled faintly down to the floor, then stroked.
void paintCurve(QPainter& p, const QPolygonF& curve, QPointF floorRight, QPointF floorLeft, const QRectF& clip)
{
    QPolygonF area = curve;
    // Right corner before left, because the curve runs from left to right; the other order would
    // make the outline cross itself.
    area << floorRight << floorLeft;
    // The saved state confines the clip to the fill; the stroke after restore() is drawn without
    // it.
    p.save();
    p.setClipRect(clip);
    p.setPen(Qt::NoPen);
    QColor faint = kPaper;
    faint.setAlpha(28);
    p.setBrush(faint);
    p.drawPolygon(area);
    p.restore();
    p.setPen(strokePen(kPaper, 2, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(curve);
}

// Maps 20 to 20000 Hz logarithmically onto 0 to 1, holding values outside at the ends. 632 Hz is
// about 31.6 times 20, the square root of 1000, and so lands at 0.5. cutoffAt() is the inverse.
double cutoffPosition(float cutoff)
{
    return cutoff < 20.0f ? 0.0 : std::log(std::min(double(cutoff), 20000.0) / 20.0) / std::log(1000.0);
}

// The same kind of mapping for 0.05 to 20, a ratio of 400: a rate of 1 is 20 times the minimum and
// lands at 0.5.
double ratePosition(float rate)
{
    return rate < 0.05f ? 0.0 : std::log(std::min(double(rate), 20.0) / 0.05) / std::log(400.0);
}

} // namespace

// ---- Knob

Knob::Knob(TrioEditor* editor, uint32_t id, const QString& label, int radius, QPoint centre, bool bipolar,
           bool bubbleBelow)
    : Ctl(editor, id, QRect()), label_(label), radius_(radius), bipolar_(bipolar), bubbleBelow_(bubbleBelow),
      centreHeight_(bubbleBelow ? radius + 9 : radius + 33), centre_(centre)
{
    // Ctl was given an empty rectangle; place() works out the real one from the centre, radius,
    // label and bubble side, so those members must be set before this call.
    place();
    setCursor(Qt::SizeVerCursor);
}

// At rest the knob covers its ring (with the pen's overhang) and its label;
// hovered, and so also while dragged, it also covers its value bubble and
// rises above its neighbours, whose rest areas the bubble may cross.
void Knob::place()
{
    // The ring is drawn 6 pixels outside the knob with a pen 2 wide, so its outer edge lies at
    // radius + 7.
    int top = -radius_ - 7;
    // The label is 18 high and starts 9 below the knob, or 33 below it where the bubble needs the
    // room between. A labelled knob of radius 20 with its bubble below thus reaches 71 below its
    // centre.
    int bottom = label_.isEmpty() ? radius_ + 7 : radius_ + (bubbleBelow_ ? 33 : 9) + 18;
    // Matters for a knob without a label: the bubble starts at radius + 10 and is 20 high, so the
    // area must grow from radius + 7 to radius + 30.
    if (hover_ && bubbleBelow_)
        bottom = std::max(bottom, radius_ + 30);
    if (hover_ && !bubbleBelow_)
        top = -centreHeight_;
    // The rectangle changes with hovering but the centre does not: paintEvent() subtracts pos()
    // from centre_, so the knob stays where it is on the editor.
    setGeometry(centre_.x() - 38, centre_.y() + top, 76, bottom - top);
    if (hover_)
        raise();
}

void Knob::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    // Screen coordinates, because place() can move the widget's own origin.
    startY_ = e->globalPosition().y();
    startPos_ = toNorm(id_, shown_);
    dragging_ = true;
    update();
    e->accept();
}

void Knob::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    // The full range takes 180 pixels of travel, or 900 with Shift. From position 0.5, 45 pixels
    // up give 0.75.
    const double scale = e->modifiers() & Qt::ShiftModifier ? 1.0 / 900.0 : 1.0 / 180.0;
    commit(fromNorm(id_, float(startPos_ + (startY_ - e->globalPosition().y()) * scale)));
}

void Knob::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
    update();
}

void Knob::mouseDoubleClickEvent(QMouseEvent*)
{
    // Qt sends the second press of a double click here instead of to mousePressEvent(), so the
    // reset does not start a drag.
    reset();
}

void Knob::wheelEvent(QWheelEvent* e)
{
    // One usual wheel notch is 120 units. Rows with the lowest flag bit set move by one unit of
    // value per notch, others by 2 percent of the normalised range.
    const double notches = e->angleDelta().y() / 120.0;
    const int row = rowOf(id_);
    if (row >= 0 && (paramTable()[row].flags & 1u))
        commit(float(shown_ + notches));
    else
        commit(fromNorm(id_, float(toNorm(id_, shown_) + notches * 0.02)));
    e->accept();
}

void Knob::enterEvent(QEnterEvent*)
{
    hover_ = true;
    place();
    update();
}

void Knob::leaveEvent(QEvent*)
{
    hover_ = false;
    place();
    update();
}

void Knob::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(centre_ - pos());
    const double r = radius_;
    const double pos = toNorm(id_, shown_);
    const QRectF ring(c.x() - r - 6, c.y() - r - 6, 2 * (r + 6), 2 * (r + 6));
    p.setBrush(Qt::NoBrush);
    p.setPen(strokePen(kLine, 2, Qt::FlatCap, Qt::BevelJoin));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
    // negative numbers therefore start at the lower left and sweep 270 degrees clockwise, leaving
    // the gap at the bottom.
    p.drawArc(ring, -135 * 16, -270 * 16);
    // Measured clockwise from three o'clock, so position 0 is 135 at the lower left and 0.5 is
    // 270, straight up.
    const double a = 135.0 + 270.0 * pos;
    // The value arc grows from the top for a bipolar knob and from the lower left otherwise. A
    // bipolar knob at 0.75 has a = 337.5 and shows 67.5 degrees to the right of the top.
    const double z = bipolar_ ? 270.0 : 135.0;
    if (std::abs(a - z) > 1.0) {
        p.setPen(strokePen(kInk, 2, Qt::FlatCap, Qt::BevelJoin));
        p.drawArc(ring, int(std::lround(-z * 16)), int(std::lround(-(a - z) * 16)));
    }
    const bool lit = hover_ || dragging_;
    p.setPen(Qt::NoPen);
    p.setBrush(lit ? QColor(0x34, 0x32, 0x2E) : QColor(0x1C, 0x1B, 0x19));
    p.drawEllipse(c, r, r);
    const double rad = a * kPi / 180.0;
    // Widget y grows downwards, so plain cosine and sine already turn clockwise and need no sign
    // change, unlike the arcs above.
    const QPointF dir(std::cos(rad), std::sin(rad));
    p.setPen(strokePen(Qt::white, r >= 12 ? 2.2 : 1.8, Qt::RoundCap, Qt::BevelJoin));
    // The lower limit of 2 keeps the pointer from starting behind the centre on small knobs: with
    // radius 8 it runs from 2 to 6, not from -1.
    p.drawLine(c + dir * std::max(r - 9, 2.0), c + dir * (r - 2));
    if (!label_.isEmpty()) {
        p.setPen(kInk);
        p.setFont(face(this, 12, 500));
        const double top = c.y() + r + (bubbleBelow_ ? 33 : 9);
        p.drawText(QRectF(0, top, width(), 18), Qt::AlignCenter, label_);
    }
    if (lit) {
        const double y = bubbleBelow_ ? c.y() + r + 10 : c.y() - centreHeight_ + 1.0;
        drawBubble(p, this, QRectF((width() - 68) / 2.0, y, 68, 20), valueText(id_, shown_));
    }
}

// ---- Words and Segment

Words::Words(TrioEditor* editor, uint32_t id, const QStringList& items, const QRect& rect)
    : Ctl(editor, id, rect), items_(items)
{
    setCursor(Qt::PointingHandCursor);
    // Without tracking, moves would arrive only while a button is down and the hover highlight
    // would not follow the pointer.
    setMouseTracking(true);
}

void Words::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const int n = int(items_.size());
    // Equal cells share the width: with 4 items over 200 pixels, x = 130 gives 2.6 and so item 2.
    // The clamp keeps a press on the very edge within the list.
    commit(float(std::clamp(int(n * e->position().x() / width()), 0, n - 1)));
}

void Words::wheelEvent(QWheelEvent* e)
{
    const int notches = zdpui::knobscale::wheelNotches(pendingWheel_, e->angleDelta().y());
    const int row = rowOf(id_);
    if (notches != 0 && row >= 0)
        commit(zdpui::knobscale::steppedBy(paramTable()[row], shown_, notches));
    // Accepted even when no whole notch came of it, so the parent does not act on the same wheel
    // movement.
    e->accept();
}

void Words::mouseMoveEvent(QMouseEvent* e)
{
    const int item = int(items_.size() * e->position().x() / width());
    if (item != hovered_) {
        hovered_ = item;
        update();
    }
}

void Words::leaveEvent(QEvent*)
{
    hovered_ = -1;
    update();
}

void Words::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int n = int(items_.size());
    // Adding a half before truncating rounds to the nearest item, so a value of 1.99 still selects
    // item 2.
    const int selected = int(shown_ + 0.5f);
    const double cell = double(width()) / n;
    for (int i = 0; i < n; ++i) {
        const QRectF box(i * cell, 0, cell, height());
        const QFont f = face(this, 12, i == selected ? 600 : 500);
        p.setFont(f);
        p.setPen(i == selected || i == hovered_ ? kInk : kSoft);
        p.drawText(box, Qt::AlignCenter, items_[i]);
        if (i == selected) {
            // Measured in the heavier font just used for the selected item, so the underline is as
            // wide as its text and not as the cell.
            const double textWidth = QFontMetricsF(f).horizontalAdvance(items_[i]);
            p.fillRect(QRectF(box.center().x() - textWidth / 2, height() - 3, textWidth, 2), kInk);
        }
    }
}

Segment::Segment(TrioEditor* editor, uint32_t id, const QStringList& items, const QRect& rect)
    : Ctl(editor, id, rect), items_(items)
{
    setCursor(Qt::PointingHandCursor);
}

void Segment::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const int n = int(items_.size());
    commit(float(std::clamp(int(n * e->position().x() / width()), 0, n - 1)));
}

void Segment::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(face(this, 11, 500));
    const int n = int(items_.size());
    const int selected = int(shown_ + 0.5f);
    const double cell = double(width()) / n;
    p.setPen(strokePen(kLine, 1, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the frame sharp
    // under antialiasing.
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 3, 3);
    for (int i = 0; i < n; ++i) {
        const QRectF box(i * cell, 0, cell, height());
        if (i == selected) {
            p.setPen(Qt::NoPen);
            // The selected cell is filled over the frame and before its text, which then has to be
            // white to show.
            p.setBrush(kInk);
            p.drawRoundedRect(box, 3, 3);
        }
        p.setPen(i == selected ? QColor(Qt::white) : kSoft);
        p.drawText(box, Qt::AlignCenter, items_[i]);
    }
}

// ---- Pad

Pad::Pad(TrioEditor* editor, uint32_t id, const QRect& rect) : QWidget(editor), editor_(editor)
{
    setGeometry(rect);
    // Dynamic properties let code that holds only a QWidget read which parameter it edits. A pad
    // that edits several publishes just the one given to this constructor: kCutoff for FilterPad,
    // for example.
    setProperty("zdpParamId", QVariant::fromValue(uint(id)));
    const int row = rowOf(id);
    if (row >= 0) {
        const auto& name = paramTable()[row].name;
        // The length search stops at sizeof name even if no terminator comes before it.
        setProperty("zdpParamName", QString::fromUtf8(name, int(qstrnlen(name, sizeof name))));
    }
}

void Pad::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
    update();
}

void Pad::enterEvent(QEnterEvent*)
{
    hover_ = true;
    update();
}

void Pad::leaveEvent(QEvent*)
{
    hover_ = false;
    update();
}

// Turns on antialiasing for the caller's painter as well, so paint handlers call this before
// drawing anything else.
void Pad::paintGround(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kGround);
    p.drawRoundedRect(rect(), 4, 4);
}

void Pad::drawDot(QPainter& p, QPointF point, bool lit) const
{
    p.setPen(strokePen(kPaper, 2, Qt::SquareCap, Qt::BevelJoin));
    // An unlit dot is filled with the ground colour, which hides the curve running behind it.
    p.setBrush(lit ? kPaper : kGround);
    p.drawEllipse(point, 5, 5);
}

// ---- WaveWindow

WaveWindow::WaveWindow(TrioEditor* editor, int osc, const QRect& rect)
    : Pad(editor, uint32_t(8 * osc + kOscLevel), rect), osc_(osc)
{
    // Needed for the zone under the pointer to be followed while no button is held.
    setMouseTracking(true);
}

// Answers 0 for the left arrow strip, 2 for the right one and 1 for the middle, where the level is
// dragged. Each strip is 34 pixels wide, matching the ends of the centre line in paintEvent().
int WaveWindow::zoneAt(double x) const
{
    if (x < 34)
        return 0;
    if (x > width() - 34)
        return 2;
    return 1;
}

void WaveWindow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    // Each oscillator's ids start at eight times its index, with the waveform first: oscillator 2
    // has its waveform at id 16.
    const uint32_t waveId = uint32_t(8 * osc_);
    const int wave = int(editor_->val(waveId) + 0.5f);
    switch (zoneAt(e->position().x())) {
    case 0:
        // Adding 5 modulo 6 steps back by one without going negative, so wave 0 wraps to 5.
        editor_->pushParam(waveId, float((wave + 5) % 6));
        break;
    case 2:
        // Adding 7 modulo 6 steps forward by one, so wave 5 wraps to 0.
        editor_->pushParam(waveId, float((wave + 7) % 6));
        break;
    default:
        dragging_ = true;
        pressX_ = e->globalPosition().x();
        pressY_ = e->globalPosition().y();
        startLevel_ = editor_->val(waveId + kOscLevel);
        break;
    }
}

void WaveWindow::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (zoneAt(e->position().x()) == 1) {
        const uint32_t levelId = uint32_t(8 * osc_ + kOscLevel);
        editor_->pushParam(levelId, paramTable()[rowOf(levelId)].defaultValue);
    } else {
        // On an arrow the second press of a quick pair counts as a normal press, so fast clicking
        // steps the waveform every time.
        mousePressEvent(e);
    }
}

void WaveWindow::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_) {
        // The full level takes 110 pixels, or 500 with Shift. From 0.5, 22 pixels up give 0.7.
        const double scale = e->modifiers() & Qt::ShiftModifier ? 0.002 : 1.0 / 110.0;
        const double level = std::clamp(startLevel_ + (pressY_ - e->globalPosition().y()) * scale, 0.0, 1.0);
        editor_->pushParam(uint32_t(8 * osc_ + kOscLevel), float(level));
        return;
    }
    const int zone = zoneAt(e->position().x());
    // The cursor and the arrow colours depend only on the zone, so moves within one zone cause no
    // repaint.
    if (zone != zone_) {
        zone_ = zone;
        setCursor(zone == 1 ? Qt::SizeVerCursor : Qt::PointingHandCursor);
        update();
    }
}

void WaveWindow::wheelEvent(QWheelEvent* e)
{
    const uint32_t levelId = uint32_t(8 * osc_ + kOscLevel);
    const double level = std::clamp(editor_->val(levelId) + e->angleDelta().y() / 120.0 * 0.02, 0.0, 1.0);
    editor_->pushParam(levelId, float(level));
    e->accept();
}

void WaveWindow::leaveEvent(QEvent* e)
{
    zone_ = -1;
    Pad::leaveEvent(e);
}

void WaveWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintGround(p);
    const double w = width(), h = height();
    const uint32_t base = uint32_t(8 * osc_);
    const int wave = int(editor_->val(base) + 0.5f);
    const double pitch = editor_->val(base + kOscPitch);
    const double level = editor_->val(base + kOscLevel);
    p.fillRect(QRectF(34, h / 2, w - 68, 1), kCentreLine);

    // A sounding level never draws below a quarter of the height, so quiet waves keep a visible
    // shape; only level 0 is flat. With h = 84, level 0.2 gives (0.15 + 0.25) * 30 = 12 pixels.
    const double amplitude = level <= 0.0 ? 0.0 : (0.75 * level + 0.25) * (h - 24) / 2;
    // Pitch is in semitones: 0 shows two periods across the window and +12 shows four.
    const double cycles = std::exp2(pitch / 12.0);
    // Seeded afresh from the oscillator index at each paint, so the noise picture stays still
    // between repaints and differs per oscillator. The seed must not be 0, a state the shifts
    // below could never leave.
    uint32_t noise = uint32_t(977 * osc_ + 19088743);
    QPolygonF curve;
    for (int i = 0; i <= 320; ++i) {
        const double t = i / 320.0;
        double s;
        if (wave == 1) {
            // The extra 0.75 shifts the triangle so that it starts near zero and rises, as the
            // sine does.
            const double u = 2 * cycles * t + 0.0001 + 0.75;
            s = 4 * std::abs(fraction(u) - 0.5) - 1;
        } else {
            // The tiny offset puts a sample that falls on a period boundary just past it, so
            // rounding cannot throw it back to the end of the previous period.
            const double u = fraction(2 * cycles * t + 0.0001);
            switch (wave) {
            case 2:
                s = 2 * u - 1;
                break;
            case 3:
            case 4: {
                const double duty = wave == 3 ? 0.5 : 0.25;
                // Subtracting the mean centres the pulse on the line: a duty of 0.25 gives 1.5 for
                // a quarter of the period and -0.5 for the rest.
                s = (u < duty ? 1.0 : -1.0) - (2 * duty - 1);
                break;
            }
            case 5:
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // Read as signed and divided by 2 to the 31st, the 32 bits give a value from -1 to
                // just under 1.
                s = double(int32_t(noise)) * 0x1p-31;
                break;
            default:
                s = std::sin(2 * kPi * u);
                break;
            }
        }
        curve << QPointF(40 + t * (w - 80), h / 2 - amplitude * s);
    }
    p.setPen(strokePen(level <= 0.0 ? QColor(0x55, 0x57, 0x5D) : kOsc[osc_], 2.2, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(curve);

    p.setPen(Qt::NoPen);
    const QPointF left[3] = {{12, h / 2}, {21, h / 2 - 7}, {21, h / 2 + 7}};
    const QPointF right[3] = {{w - 12, h / 2}, {w - 21, h / 2 - 7}, {w - 21, h / 2 + 7}};
    p.setBrush(zone_ == 0 ? kPaper : kArrow);
    p.drawPolygon(left, 3);
    p.setBrush(zone_ == 2 ? kPaper : kArrow);
    p.drawPolygon(right, 3);

    const char* name = waveLabel(wave);
    p.setPen(kPaper);
    p.setFont(face(this, 12, 500));
    // The fallback name agrees with the default case above, which draws a sine for an unknown
    // waveform.
    p.drawText(QRectF(40, 5, 160, 16), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(name ? name : "Sine"));
    if (hover_ || dragging_)
        drawReadout(p, this, rect(),
                    level <= 0.0 ? QStringLiteral("Off")
                                 : QStringLiteral("Level ") + valueText(base + kOscLevel, float(level)));
}

// ---- FilterPad

FilterPad::FilterPad(TrioEditor* editor, const QRect& rect) : Pad(editor, kCutoff, rect)
{
    setCursor(Qt::SizeAllCursor);
}

void FilterPad::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    dragging_ = true;
    pressX_ = e->globalPosition().x();
    pressY_ = e->globalPosition().y();
    // Holds the logarithmic position from 0 to 1, not a frequency, so equal drag distances change
    // the cutoff by equal ratios.
    startCutoff_ = float(cutoffPosition(editor_->val(kCutoff)));
    startResonance_ = editor_->val(kResonance);
    update();
}

void FilterPad::mouseDoubleClickEvent(QMouseEvent*)
{
    editor_->pushParam(kCutoff, 20000.0f);
    editor_->pushParam(kResonance, 0.15f);
}

namespace {

float cutoffAt(double position)
{
    const double hz = position < 0.0 ? 20.0 : 20.0 * std::pow(1000.0, std::min(position, 1.0));
    // The clamp also catches rounding in pow() at the ends of the range. Position 0.5 gives about
    // 632 Hz.
    return float(std::clamp(hz, 20.0, 20000.0));
}

} // namespace

void FilterPad::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    const double s = e->modifiers() & Qt::ShiftModifier ? 0.25 : 1.0;
    // The curve has margins of 8 pixels on both sides, so dividing by width() - 16 keeps the dot
    // level with the pointer; Shift slows it to a quarter.
    const double position = startCutoff_ + (e->globalPosition().x() - pressX_) * s / (width() - 16);
    editor_->pushParam(kCutoff, cutoffAt(position));
    const double res = std::clamp(startResonance_ - (e->globalPosition().y() - pressY_) * s / 90.0, 0.0, 1.0);
    editor_->pushParam(kResonance, float(res));
}

void FilterPad::wheelEvent(QWheelEvent* e)
{
    // A notch moves 2 percent of the logarithmic range, a factor of about 1.15: 1000 Hz becomes
    // about 1148 Hz.
    const double position = cutoffPosition(editor_->val(kCutoff)) + e->angleDelta().y() / 120.0 * 0.02;
    editor_->pushParam(kCutoff, cutoffAt(position));
    e->accept();
}

void FilterPad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintGround(p);
    const double w = width(), h = height();
    const double fc = editor_->val(kCutoff);
    const double r = std::clamp(double(editor_->val(kResonance)), 0.0, 1.0);
    const int mode = int(editor_->val(kFilterType) + 0.5f);
    // The engine's response at a 48 kHz reference rate.
    const double g = std::tan(kPi * std::clamp(fc, 20.0, 21600.0) / 48000.0);
    // The damping is the reciprocal of Q, which runs from 0.5 to 25 with the square of the
    // resonance. At 0.15, Q is about 1.05 and k about 0.95.
    const double k = 1.0 / (0.5 + 24.5 * r * r);
    const auto pointAt = [&](double f) {
        const double x = 8 + std::log(f / 20) / std::log(1000.0) * (w - 16);
        // The ratio of the warped frequency to the warped cutoff, so it is 1 at the cutoff. There
        // the magnitude is 1 / k in all modes, and full resonance peaks at about 28 dB.
        const double t = std::tan(kPi * std::min(f, 23520.0) / 48000.0) / g;
        // The numerator alone sets the mode: 1 for low-pass, t for band-pass and t squared for
        // high-pass.
        const double num = mode == 0 ? 1.0 : (mode == 1 ? t : t * t);
        const double mag = num / std::max(std::sqrt((1 - t * t) * (1 - t * t) + (t * k) * (t * k)), 1e-9);
        const double db = 20 * std::log10(std::max(mag, 1e-6));
        // The pad shows 72 dB, from +30 at y = 6 down to -42 at the lower edge. With h = 150, 0 dB
        // lies at 6 + 30 * 2 = 66.
        return QPointF(x, 6 + std::clamp(30 - db, 0.0, 72.0) * (h - 6) / 72);
    };
    QPolygonF curve;
    curve << pointAt(20);
    for (int i = 1; i <= 140; ++i)
        curve << pointAt(20 * std::pow(1000.0, i / 140.0));
    paintCurve(p, curve, QPointF(w - 8, h), QPointF(8, h), QRectF(2, 2, w - 4, h - 4));
    drawDot(p, pointAt(std::clamp(fc, 20.0, 20000.0)), hover_ || dragging_);
    if (hover_ || dragging_)
        drawReadout(p, this, QRectF(0, 0, w + 32, h),
                    valueText(kCutoff, float(fc)) + QStringLiteral("   Resonance ") +
                        QString::number(nearest(r * 100)));
}

// ---- EnvPad

EnvPad::EnvPad(TrioEditor* editor, const QRect& rect) : Pad(editor, kAttack, rect)
{
    setMouseTracking(true);
}

// The one source of the envelope's geometry: hit testing, drag starts and painting all use it, so
// the handles are caught where they are drawn.
EnvPad::Handles EnvPad::handles() const
{
    const double attack = editor_->val(kAttack), decay = editor_->val(kDecay);
    const double release = editor_->val(kRelease), sustain = editor_->val(kSustain);
    Handles hd;
    hd.floor = height() - 8;
    // Logarithmic over 0.5 to 5000; doubling makes the minimum 1, whose logarithm is 0. An attack
    // of 50 gives log(100) / log(10000) = 0.5.
    hd.pA = attack < 0.5 ? 0.0 : std::log(2 * std::min(attack, 5000.0)) / std::log(10000.0);
    hd.pD = decay < 1 ? 0.0 : std::log(std::min(decay, 5000.0)) / std::log(5000.0);
    hd.pR = release < 1 ? 0.0 : std::log(std::min(release, 8000.0)) / std::log(8000.0);
    hd.yS = hd.floor - (hd.floor - 14) * sustain;
    // Each point is placed relative to the one before, so a longer attack pushes the rest to the
    // right. With all times at their maximum, the points lie at 76, 152, 196 and 266, and the pad
    // needs at least that width.
    const double xA = 18 + 58 * hd.pA;
    const double xD = xA + 8 + 68 * hd.pD;
    const double xR = xD + 44;
    hd.attack = {xA, 14};
    hd.decay = {xD, hd.yS};
    hd.release = {xR, hd.yS};
    hd.end = {xR + 8 + 62 * hd.pR, hd.floor};
    return hd;
}

// Finds the nearest handle closer than 16 pixels to the point, or -1 when there is none.
int EnvPad::hit(QPointF at) const
{
    const Handles hd = handles();
    const QPointF points[3] = {hd.attack, hd.decay, hd.release};
    int best = -1;
    double bestDistance = 16.0;
    for (int i = 0; i < 3; ++i) {
        const QPointF d = points[i] - at;
        const double distance = std::hypot(d.x(), d.y());
        // On equal distance the later handle wins.
        if (distance < 16.0 && distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void EnvPad::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    dragged_ = hit(e->position());
    if (dragged_ < 0)
        return;
    // Local coordinates here and in mouseMoveEvent(); the two must stay of the same kind or the
    // first move would jump.
    pressX_ = e->position().x();
    pressY_ = e->position().y();
    const Handles hd = handles();
    startA_ = hd.pA;
    startD_ = hd.pD;
    startR_ = hd.pR;
    startSustain_ = editor_->val(kSustain);
}

void EnvPad::mouseReleaseEvent(QMouseEvent* e)
{
    dragged_ = -1;
    // The drag is marked by dragged_ on this pad; the base handler is called for its repaint.
    Pad::mouseReleaseEvent(e);
}

void EnvPad::mouseMoveEvent(QMouseEvent* e)
{
    if (dragged_ < 0) {
        const int h = hit(e->position());
        if (h != hovered_) {
            hovered_ = h;
            setCursor(h >= 0 ? Qt::SizeAllCursor : Qt::ArrowCursor);
            update();
        }
        return;
    }
    const double dx = e->position().x() - pressX_, dy = e->position().y() - pressY_;
    switch (dragged_) {
    case 0: {
        // 58 is the width handles() gives the attack, so the handle keeps up with the pointer.
        // From an attack of 50 at position 0.5, 29 pixels to the right reach 1.0, which is 5000.
        const double p = startA_ + dx / 58;
        const double v = p < 0 ? 0.5 : 0.5 * std::pow(10000.0, std::min(p, 1.0));
        editor_->pushParam(kAttack, float(std::clamp(v, 0.5, 5000.0)));
        break;
    }
    case 1: {
        const double p = startD_ + dx / 68;
        const double v = p < 0 ? 1.0 : std::pow(5000.0, std::min(p, 1.0));
        editor_->pushParam(kDecay, float(std::clamp(v, 1.0, 5000.0)));
        break;
    }
    default: {
        // The release handle itself stays 44 pixels after the decay point; what moves with dx is
        // the end of the curve.
        const double p = startR_ + dx / 62;
        const double v = p < 0 ? 1.0 : std::pow(8000.0, std::min(p, 1.0));
        editor_->pushParam(kRelease, float(std::clamp(v, 1.0, 8000.0)));
        break;
    }
    }
    // Decay and release handles both sit at the sustain height, so either one sets it when moved
    // vertically. The divisor is the distance from floor to peak: on a pad 122 high, 25 pixels
    // down turn 0.75 into 0.5.
    if (dragged_ >= 1)
        editor_->pushParam(kSustain, float(std::clamp(startSustain_ - dy / (height() - 22), 0.0, 1.0)));
}

void EnvPad::leaveEvent(QEvent* e)
{
    hovered_ = -1;
    Pad::leaveEvent(e);
}

void EnvPad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintGround(p);
    const double w = width(), h = height();
    const Handles hd = handles();
    const double sustain = editor_->val(kSustain);
    const auto y = [&](double level) { return hd.floor - level * (hd.floor - 14); };
    const double xA = hd.attack.x(), xD = hd.decay.x(), xR = hd.release.x(), xE = hd.end.x();
    QPolygonF curve;
    curve << QPointF(10, hd.floor);
    for (int j = 1; j <= 20; ++j) {
        const double t = j / 20.0;
        // The rise aims at 1.3 and so arrives at the peak still climbing: at t = 1 it is 1.3 * (1
        // - 3/13) = 1.
        curve << QPointF(10 + t * (xA - 10), y(std::min(1.3 * (1 - std::pow(3.0 / 13.0, t)), 1.0)));
    }
    // Aiming slightly below the sustain lets the exponential fall reach it at t = 1 instead of
    // only approaching it; max() then holds back any undershoot from rounding.
    const double floorTarget = sustain - 0.001 * (1 - sustain);
    for (int j = 1; j <= 20; ++j) {
        const double t = j / 20.0;
        const double level = std::max(floorTarget + (1 - floorTarget) * std::pow(1.0 / 1001.0, t), sustain);
        curve << QPointF(xA + t * (xD - xA), y(level));
    }
    curve << QPointF(xR, y(sustain));
    for (int j = 1; j <= 20; ++j) {
        const double t = j / 20.0;
        // Likewise aims 0.001 below zero, so from full sustain it reaches 0 at t = 1. From a lower
        // sustain it gets there sooner, and max() keeps it on the floor.
        const double level = std::max((sustain + 0.001) * std::pow(1.0 / 1001.0, t) - 0.001, 0.0);
        curve << QPointF(xR + t * (xE - xR), y(level));
    }
    paintCurve(p, curve, QPointF(xE, h), QPointF(10, h), QRectF(2, 2, w - 4, h - 4));
    // A dragged handle goes first, since hovered_ is not updated during a drag.
    const int active = dragged_ >= 0 ? dragged_ : hovered_;
    drawDot(p, hd.attack, active == 0);
    drawDot(p, hd.decay, active == 1);
    drawDot(p, hd.release, active == 2);
    const QRectF readout(0, 0, w + 32, h);
    switch (active) {
    case 0:
        drawReadout(p, this, readout, QStringLiteral("Attack ") + timeText(editor_->val(kAttack)));
        break;
    case 1:
        drawReadout(p, this, readout,
                    QStringLiteral("Decay ") + timeText(editor_->val(kDecay)) + QStringLiteral("   Sustain ") +
                        QString::number(nearest(sustain * 100)));
        break;
    case 2:
        drawReadout(p, this, readout, QStringLiteral("Release ") + timeText(editor_->val(kRelease)));
        break;
    default:
        break;
    }
}

// ---- WobblePad

WobblePad::WobblePad(TrioEditor* editor, const QRect& rect) : Pad(editor, kLfoAmount, rect)
{
    setCursor(Qt::SizeAllCursor);
}

void WobblePad::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    dragging_ = true;
    pressX_ = e->globalPosition().x();
    pressY_ = e->globalPosition().y();
    // The logarithmic position, not the rate, as mouseMoveEvent() adds pixels to it.
    startRate_ = float(ratePosition(editor_->val(kLfoRate)));
    startAmount_ = editor_->val(kLfoAmount);
    update();
}

void WobblePad::mouseDoubleClickEvent(QMouseEvent*)
{
    editor_->pushParam(kLfoRate, 5.0f);
    editor_->pushParam(kLfoAmount, 0.0f);
}

void WobblePad::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    const double s = e->modifiers() & Qt::ShiftModifier ? 0.25 : 1.0;
    const double position = startRate_ + (e->globalPosition().x() - pressX_) * s / (width() - 20);
    // The inverse of ratePosition(): position 0.5 gives 0.05 * 20 = 1.
    const double rate = position < 0 ? 0.05 : 0.05 * std::pow(400.0, std::min(position, 1.0));
    editor_->pushParam(kLfoRate, float(std::clamp(rate, 0.05, 20.0)));
    // Screen y grows downwards, so the minus sign makes an upward drag raise the amount; 80 pixels
    // cover it all.
    const double amount = std::clamp(startAmount_ - (e->globalPosition().y() - pressY_) * s / 80.0, 0.0, 1.0);
    editor_->pushParam(kLfoAmount, float(amount));
}

void WobblePad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintGround(p);
    const double w = width(), h = height();
    const double q = ratePosition(editor_->val(kLfoRate));
    const double a = editor_->val(kLfoAmount);
    p.fillRect(QRectF(10, h / 2, w - 20, 1), kCentreLine);
    // The picture shows 1 to 6 periods, a hint at the speed and not a time scale: a rate of 1 is
    // at position 0.5 and draws 3.5.
    const double c = 1 + 5 * q;
    QPolygonF curve;
    for (int i = 0; i <= 220; ++i) {
        const double t = i / 220.0;
        curve << QPointF(10 + t * (w - 20), h / 2 - std::sin(2 * kPi * c * t) * (h / 2 - 14) * a);
    }
    // The same 0.004 limit decides the readout below, so the wave is greyed exactly when the text
    // says it is off.
    p.setPen(strokePen(a > 0.004 ? kPaper : QColor(0x6A, 0x6C, 0x72), 2, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(curve);
    const bool lit = hover_ || dragging_;
    // Sits on the first crest, a quarter period in. With w = 230 and 3.5 periods, that is x = 10 +
    // 210 / 14 = 25.
    drawDot(p, QPointF(10 + (w - 20) / (4 * c), h / 2 - (h / 2 - 14) * a), lit);
    if (lit)
        drawReadout(p, this, QRectF(0, 0, w + 32, h),
                    a <= 0.004 ? QStringLiteral("Off - drag up")
                               : valueText(kLfoRate, editor_->val(kLfoRate)) + QStringLiteral("   Amount ") +
                                     QString::number(nearest(a * 100)));
}

} // namespace trio
