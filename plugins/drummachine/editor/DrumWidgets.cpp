/*
 * Draws the drum machine editor's controls with QPainter and turns mouse, wheel and drag input
 * into state changes. The setters store a new state and schedule a repaint without calling back,
 * while user input also runs a std::function, so values pushed in from outside do not return as
 * edits. Callbacks are tested before use and may stay empty. Painting reads the stored state and
 * changes none of it. No timer runs here: the pad glow fades in PadGrid::tick and the level bar
 * falls in Meter::setPeak, so the owner has to keep calling both.
 */
#include "DrumWidgets.h"

#include "KnobScale.h"
#include "ValueFormat.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace drumui {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Round caps bring round joins with them, which keeps the corners of the Stepper arrows as soft as
// their ends.
QPen pen(const QColor& c, double width, Qt::PenCapStyle cap = Qt::SquareCap)
{
    QPen p(c, width);
    p.setCapStyle(cap);
    if (cap == Qt::RoundCap)
        p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Adds half a unit away from zero and cuts the fraction, so 2.5 gives 3 and -2.5 gives -3, the
// same on both sides of a bipolar range.
float roundHalfAway(float v)
{
    return std::trunc(v + (v < 0.0f ? -0.5f : 0.5f));
}

} // namespace

// The pixel size replaces whatever size base carried, so text fits the fixed pixel boxes it is
// drawn in. A spacing of 100 leaves the font's own advance unchanged; 116 widens it by 16 percent.
QFont fontOf(const QFont& base, int pixelSize, int weight, double spacing)
{
    QFont f(base);
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    f.setLetterSpacing(QFont::PercentageSpacing, spacing);
    f.setHintingPreference(QFont::PreferVerticalHinting);
    return f;
}

QString noteName(int note)
{
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (note < 0 || note >= 128)
        return QStringLiteral("--");
    // Integer division gives the octave: 61 / 12 - 1 is 4 and 61 % 12 is 1, so note 61 reads
    // "C#4".
    return QStringLiteral("%1%2").arg(QLatin1String(kNames[note % 12])).arg(note / 12 - 1);
}

// Goes by the file name alone and opens nothing, so a file with a fitting suffix can still fail to
// load later. The suffix is compared in lower case, so "KICK.WAV" passes.
QString firstAudioFile(const QMimeData* mime)
{
    if (mime == nullptr || !mime->hasUrls())
        return {};
    static const QStringList kSuffixes = {"wav", "aif", "aiff", "flac", "mp3"};
    for (const QUrl& url : mime->urls()) {
        // Remote URLs have no local path to hand on, so they are passed over and the search goes
        // on to the next one.
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (kSuffixes.contains(QFileInfo(path).suffix().toLower()))
            return path;
    }
    return {};
}

// ---- Knob

Knob::Knob(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::SizeVerCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Takes over the parameter's range, flags and default but leaves value as it was, so the caller
// sets that separately. The two dynamic properties make the parameter's id and name readable from
// the widget through Qt's property system.
void Knob::bind(const ondrel::zdp::ZdpParamInfo& record, const QString& caption)
{
    info = record;
    label = caption;
    setProperty("zdpParamId", QVariant::fromValue(uint(record.id)));
    // strnlen stops at the end of the array, so a name that fills it without a terminating zero is
    // still read within bounds.
    setProperty("zdpParamName", QString::fromUtf8(record.name, int(strnlen(record.name, sizeof record.name))));
    update();
}

void Knob::setCompact(bool on)
{
    compact = on;
    // sizeHint depends on compact, and with a fixed size policy the layout follows the hint
    // exactly, so it has to be asked again.
    updateGeometry();
    update();
}

// For values from outside: it neither clamps nor calls onChange. During a drag it does not move
// dragValue, so the next mouse move still counts from the value at the press.
void Knob::setValue(float v)
{
    if (v == value)
        return;
    value = v;
    update();
}

// Position in the range as 0..1, for drawing. An empty or reversed range gives 0 instead of a
// division by zero, and a value outside the range is shown at the nearer end.
float Knob::norm() const
{
    if (info.maxValue <= info.minValue)
        return 0.0f;
    return std::clamp((value - info.minValue) / (info.maxValue - info.minValue), 0.0f, 1.0f);
}

void Knob::edit(float v)
{
    v = std::clamp(v, info.minValue, info.maxValue);
    if ((info.flags & ondrel::zdp::kParamStepped) != 0)
        v = roundHalfAway(v);
    // Comparing after clamping and rounding means that a drag within one step, or past an end of
    // the range, reports nothing.
    if (v == value)
        return;
    value = v;
    update();
    if (onChange)
        onChange(info.id, value);
}

QSize Knob::sizeHint() const
{
    return compact ? QSize(40, 40) : QSize(84, 98);
}

// Stores the value and height at the press. Other buttons are ignored, which lets Qt offer the
// event to the parent widget.
void Knob::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    dragging = true;
    dragValue = value;
    dragY = e->position().y();
}

void Knob::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging)
        return;
    // The full range takes 200 pixels of travel, or 1000 with Shift. On a 0..1 knob, 50 pixels up
    // adds 0.25, or 0.05 with Shift.
    const double travel = (e->modifiers() & Qt::ShiftModifier) ? 1000.0 : 200.0;
    // Measured from the press and not from the last move, so small movements on a stepped knob add
    // up until they reach the next step instead of being rounded away one by one.
    edit(float(dragValue + (dragY - e->position().y()) / travel * double(info.maxValue - info.minValue)));
}

void Knob::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
}

// Returns to the default value. Qt delivers the second press as this event, and since it does not
// call mousePressEvent, no new drag begins.
void Knob::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        edit(info.defaultValue);
}

void Knob::wheelEvent(QWheelEvent* e)
{
    const int delta = e->angleDelta().y();
    if (std::abs(delta) < 120) {
        e->ignore();
        return;
    }
    const int notches = delta / 120;
    // One notch moves a stepped parameter by a whole unit and others by a hundredth of their
    // range; a smaller step would be rounded back in edit.
    const float step = (info.flags & ondrel::zdp::kParamStepped) != 0 ? 1.0f : 0.01f * (info.maxValue - info.minValue);
    edit(value + float(notches) * step);
    e->accept();
}

void Knob::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = compact ? 17.0 : 19.0;
    const QPointF c(width() / 2.0, compact ? height() / 2.0 : 26.0);
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    p.setPen(pen(kLine3, 2.5, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The track
    // starts at the lower left, 225 degrees, and sweeps 270 degrees clockwise.
    p.drawArc(box, 225 * 16, -270 * 16);
    const double start = bipolar ? 90.0 : 225.0;
    // A norm of 0 gives 225 degrees, 0.5 gives 90 (straight up) and 1 gives -45. A bipolar knob
    // fills from the top, so its middle value shows no arc.
    const double a = 225.0 - 270.0 * double(norm());
    // Below half a degree the round caps alone would leave a dot on the track, so nothing is
    // drawn.
    if (std::fabs(a - start) > 0.5) {
        p.setPen(pen(kText, 2.5, Qt::RoundCap));
        p.drawArc(box, int(std::lround(start * 16)), int(std::lround((a - start) * 16)));
    }
    p.setPen(pen(kLine, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 0.66 * r, 0.66 * r);
    const double rad = a * kPi / 180.0;
    p.setPen(pen(kText, 1.5, Qt::RoundCap));
    // The sine is negated because y grows downwards on screen while the angle grows anticlockwise.
    p.drawLine(c, c + QPointF(std::cos(rad), -std::sin(rad)) * 0.55 * r);
    if (compact)
        return;
    p.setFont(fontOf(font(), 10, 500, 116));
    p.setPen(kMuted);
    p.drawText(QRectF(0, 52, width(), 14), Qt::AlignCenter, label.toUpper());
    const QFont valueFont = fontOf(font(), 11, 400, 100);
    const QString text = valueText ? valueText(value) : zdpui::fixedText(double(value), 2);
    // The minimum width of 52 keeps the pill from changing size between short values.
    const double w = std::max(double(QFontMetricsF(valueFont).horizontalAdvance(text)) + 14.0, 52.0);
    const QRectF pill(c.x() - w / 2.0, 72, w, 20);
    p.setPen(pen(kLine2, 1.0));
    p.drawRoundedRect(pill, 6, 6);
    p.setFont(valueFont);
    p.setPen(kText);
    p.drawText(pill, Qt::AlignCenter, text);
}

// ---- PadGrid

PadGrid::PadGrid(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAcceptDrops(true);
}

// Repaints when something visible differs, so an owner may push all pads again at little cost.
void PadGrid::setPad(int pad, const Pad& p)
{
    if (pad < 0 || pad >= 16)
        return;
    Pad& old = pads[pad];
    if (old.name == p.name && old.color == p.color && old.missing == p.missing && old.vacant == p.vacant)
        return;
    old = p;
    repaintPad(pad);
}

// Pad 0 is at the bottom left and rows go upwards: pad 5 has column 1 and row 3 - 1 = 2 from the
// top. The 36 is three gaps of 12 pixels. With a width of 436 each cell is 100 wide, and pad 1
// starts at x = 113.
QRectF PadGrid::padRect(int pad) const
{
    const double sw = (width() - 36) / 4.0;
    const double sh = (height() - 36) / 4.0;
    const int c = pad % 4;
    const int r = 3 - pad / 4;
    return {1 + c * (sw + 12), 1 + r * (sh + 12), sw - 2, sh - 2};
}

void PadGrid::repaintPad(int pad)
{
    // The glow is drawn up to 9 pixels outside the pad, so the repainted area must be larger than
    // the pad. paintEvent tests with the same margin of 24; change both together.
    update(padRect(pad).toAlignedRect().adjusted(-24, -24, 24, 24));
}

void PadGrid::setSelected(int pad)
{
    if (pad < 0 || pad >= 16 || pad == selected)
        return;
    const int old = selected;
    selected = pad;
    // Both pads need painting: one loses its frame and the other gains it.
    repaintPad(old);
    repaintPad(pad);
}

// Keeps the stronger of the running glow and the new one, so a soft hit right after a loud one
// does not dim the pad.
void PadGrid::flash(int pad, float level)
{
    if (pad < 0 || pad >= 16)
        return;
    flashLevel[pad] = std::max(flashLevel[pad], std::clamp(level, 0.0f, 1.0f));
    repaintPad(pad);
}

void PadGrid::tick(int elapsedMs)
{
    // The decay is 0.86 per sixtieth of a second, raised to the time really passed, so the fade
    // looks alike at different timer rates. For 33 ms the factor is about 0.74.
    const float k = float(std::pow(0.86, std::max(elapsedMs, 1) / 16.666666));
    for (int p = 0; p < 16; ++p) {
        if (flashLevel[p] <= 0.0f)
            continue;
        // The multiplication alone would approach zero without arriving. Ending at 0.02 lets the
        // loop skip the pad and stops its repaints; a full flash gets there in about 26 ticks of
        // 16.7 ms.
        flashLevel[p] = flashLevel[p] < 0.02f ? 0.0f : flashLevel[p] * k;
        repaintPad(p);
    }
}

// Returns -1 in the gaps between pads; the handlers below take that as no pad.
int PadGrid::padAt(const QPointF& pos) const
{
    for (int p = 0; p < 16; ++p)
        if (padRect(p).contains(pos))
            return p;
    return -1;
}

void PadGrid::mousePressEvent(QMouseEvent* e)
{
    const int pad = padAt(e->position());
    if (pad < 0)
        return;
    if (e->button() == Qt::LeftButton) {
        setSelected(pad);
        const QRectF r = padRect(pad);
        // Height sets the velocity: 1.0 at the top edge, 0.675 in the middle and 0.35 at the
        // bottom.
        const double v = 0.35 + 0.65 * (1.0 - (e->position().y() - r.top()) / r.height());
        if (onHit)
            onHit(pad, float(std::clamp(v, 0.1, 1.0)));
    } else if (e->button() == Qt::RightButton) {
        setSelected(pad);
        if (onMenu)
            onMenu(pad, e->globalPosition().toPoint());
    }
}

void PadGrid::dragEnterEvent(QDragEnterEvent* e)
{
    if (!firstAudioFile(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        e->ignore();
}

// Accepts or refuses for each position, so the cursor shows that the gaps take no drop. The file
// type was settled on entry.
void PadGrid::dragMoveEvent(QDragMoveEvent* e)
{
    const int pad = padAt(e->position());
    if (pad != dropTarget) {
        dropTarget = pad;
        update();
    }
    if (pad >= 0)
        e->acceptProposedAction();
    else
        e->ignore();
}

void PadGrid::dragLeaveEvent(QDragLeaveEvent*)
{
    dropTarget = -1;
    update();
}

void PadGrid::dropEvent(QDropEvent* e)
{
    // Qt sends no leave event after a drop, so the target frame has to be cleared here, even when
    // the drop is then refused.
    dropTarget = -1;
    update();
    const int pad = padAt(e->position());
    const QString path = firstAudioFile(e->mimeData());
    if (pad < 0 || path.isEmpty())
        return;
    e->acceptProposedAction();
    // The owner selects the pad once the file has loaded: a refused one
    // changes nothing.
    if (onDrop)
        onDrop(pad, path);
}

void PadGrid::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont noteFont = fontOf(font(), 11, 400, 100);
    const QFont nameFont = fontOf(font(), 13, 400, 100);
    const QFont litFont = fontOf(font(), 13, 600, 100);
    for (int i = 0; i < 16; ++i) {
        const QRectF r = padRect(i);
        if (!e->region().intersects(r.toAlignedRect().adjusted(-24, -24, 24, 24)))
            continue;
        const QColor col = pads[i].color.isValid() ? pads[i].color : kMuted;
        const float f = flashLevel[i];
        if (f > 0.0f) {
            QColor glow = col;
            glow.setAlphaF(f * 0.35f);
            p.setPen(Qt::NoPen);
            // Drawn from the largest to the smallest, so the layers overlap and the glow thickens
            // towards the pad. At f = 1 their alphas are about 0.12, 0.18 and 0.35.
            const struct {
                double grow, radius, share;
            } halos[3] = {{9, 23, 1.0 / 3.0}, {6, 20, 0.5}, {3, 17, 1.0}};
            for (const auto& h : halos) {
                QColor c = glow;
                c.setAlphaF(glow.alphaF() * h.share);
                p.setBrush(c);
                p.drawRoundedRect(r.adjusted(-h.grow, -h.grow, h.grow, h.grow), h.radius, h.radius);
            }
            QRadialGradient g(r.center(), 0.75 * std::max(r.width(), r.height()));
            QColor inner = col;
            inner.setAlphaF(0.55f + 0.45f * f);
            QColor outer = col.darker(160);
            outer.setAlphaF(0.35f + 0.5f * f);
            g.setColorAt(0, inner);
            g.setColorAt(1, outer);
            p.setBrush(g);
            p.drawRoundedRect(r, 14, 14);
        }
        const bool sel = i == selected;
        const bool target = i == dropTarget;
        // A bright pad stands out without a frame, but the selected one keeps its frame so that
        // the selection stays visible during a hit.
        if (!(f > 0.6f && !sel)) {
            p.setPen(pen(target ? col : (sel ? kText : kLine), (sel || target) ? 2.0 : 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 14, 14);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(pads[i].vacant ? kLine3 : col);
        p.drawEllipse(r.topLeft() + QPointF(15, 15), 3.5, 3.5);
        // Above this level the pad's fill is bright enough that the text changes to dark ink.
        const bool lit = f > 0.45f;
        p.setFont(noteFont);
        p.setPen(lit ? kInkOnLit : kMuted);
        // Pad 0 carries note 36, the same mapping that Engine::padForNote uses for 36..51.
        p.drawText(r.adjusted(0, 7, -11, 0), Qt::AlignRight | Qt::AlignTop, noteName(36 + i));
        const QRectF nameBox(r.left() + 11, r.top(), r.width() - 22, r.height() - 9);
        const QFont& nf = lit ? litFont : nameFont;
        p.setFont(nf);
        p.setPen(lit ? kInkOnLit : (pads[i].vacant ? kMuted : kText));
        const QString name = pads[i].missing ? pads[i].name + QStringLiteral("  (missing)") : pads[i].name;
        // Measured with the font in use, since the heavier lit font is wider and may need to cut
        // the name earlier.
        p.drawText(nameBox, Qt::AlignLeft | Qt::AlignBottom,
                   QFontMetricsF(nf).elidedText(name, Qt::ElideRight, nameBox.width()));
    }
}

// ---- HitView

HitView::HitView(QWidget* parent) : QWidget(parent) {}

// Takes ownership of the samples. A rate of zero or less becomes 48000, because the rate is a
// divisor below.
void HitView::setHit(std::vector<float> hit, double rate, const QColor& colour, const QString& text)
{
    samples = std::move(hit);
    sampleRate = rate > 0.0 ? rate : 48000.0;
    color = colour;
    label = text;
    float peak = 0.0f;
    for (const float s : samples)
        peak = std::max(peak, std::fabs(s));
    lengthMs = 0.0;
    if (peak > 0.0f) {
        size_t last = 0;
        // The length runs to the last sample above a thousandth of the peak, which is -60 dB, so a
        // long inaudible tail does not count. If that is sample 24000 at 48000 Hz, it is 500 ms.
        for (size_t i = 0; i < samples.size(); ++i)
            if (std::fabs(samples[i]) > 0.001f * peak)
                last = i;
        lengthMs = double(last) / sampleRate * 1000.0;
    }
    rebuildColumns();
    update();
}

// Reduces the hit to one lowest and highest value per pixel column. Must run again whenever the
// samples or the width change, as setHit and resizeEvent do.
void HitView::rebuildColumns()
{
    columns.clear();
    if (samples.empty())
        return;
    const int64_t n = width() < 4 ? 1 : width() - 2;
    // The view spans a fixed 0.6 s, so hits of different lengths can be compared by eye. At 48000
    // Hz that is 28800 samples; a widget 290 wide has 288 columns of 100 samples each.
    const int64_t span = int64_t(std::floor(0.6 * sampleRate));
    const int64_t count = int64_t(samples.size());
    // The floor keeps an all-zero hit from dividing by zero.
    float peak = 1e-6f;
    for (const float s : samples)
        peak = std::max(peak, std::fabs(s));
    columns.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        const int64_t start = span * i / n;
        // A column covers at least one sample, even when there are more columns than samples. Past
        // the end of the hit, end falls at or below start, the loop does not run and the column
        // stays flat.
        const int64_t end = std::min(std::max(span * (i + 1) / n, start + 1), count);
        // Both start at 0, so a column always touches the centre line, even where the samples all
        // lie on one side of it.
        float lo = 0.0f, hi = 0.0f;
        for (int64_t k = start; k < end; ++k) {
            lo = std::min(lo, samples[size_t(k)]);
            hi = std::max(hi, samples[size_t(k)]);
        }
        columns.emplace_back(lo / peak, hi / peak);
    }
}

void HitView::resizeEvent(QResizeEvent*)
{
    rebuildColumns();
}

void HitView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF R = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    p.setPen(pen(kLine, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(R, 12, 12);
    const double y0 = R.center().y();
    p.setPen(pen(kLine3, 1.0));
    p.drawLine(QPointF(R.left() + 8, y0), QPointF(R.right() - 8, y0));
    if (!columns.empty()) {
        const double A = 0.36 * R.height();
        QPolygonF upper, lower;
        for (size_t i = 0; i < columns.size(); ++i) {
            const double x = R.left() + 1 + double(i);
            upper << QPointF(x, y0 - double(columns[i].second) * A);
            lower << QPointF(x, y0 - double(columns[i].first) * A);
        }
        QPainterPath shape;
        shape.addPolygon(upper);
        // The lower edge is added from right to left, so the outline runs around the shape instead
        // of crossing it.
        for (auto it = lower.crbegin(); it != lower.crend(); ++it)
            shape.lineTo(*it);
        shape.closeSubpath();
        p.save();
        p.setClipRect(R.adjusted(1, 1, -1, -1));
        QColor fill = color;
        fill.setAlphaF(0.28f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(shape);
        p.setPen(pen(color, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(upper);
        p.drawPolyline(lower);
        p.restore();
    }
    p.setFont(fontOf(font(), 10, 500, 116));
    p.setPen(kMuted);
    const QRectF T = R.adjusted(12, 8, -12, -8);
    p.drawText(T, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("THE HIT"));
    if (!label.isEmpty())
        p.drawText(T, Qt::AlignRight | Qt::AlignTop, label.toUpper());
    // The unit changes at one second: 1500 ms reads "1.50 S" and 420 ms reads "420 MS".
    QString length;
    if (samples.empty())
        length = QStringLiteral("SILENT");
    else if (lengthMs >= 1000.0)
        length = QStringLiteral("%1 S").arg(zdpui::fixedText(lengthMs / 1000.0, 2));
    else
        length = QStringLiteral("%1 MS").arg(std::lround(lengthMs));
    p.drawText(T, Qt::AlignRight | Qt::AlignBottom, length);
}

// ---- Stepper

Stepper::Stepper(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void Stepper::setText(const QString& main, const QString& subText)
{
    if (main == text && subText == sub)
        return;
    text = main;
    sub = subText;
    updateGeometry();
    update();
}

QSize Stepper::sizeHint() const
{
    return compact ? QSize(210, 34) : QSize(300, 50);
}

// The outer 44 pixels on either side, or 30 when compact, step back and forward; the part between
// them opens the menu at the widget's lower left corner.
void Stepper::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const double edge = compact ? 30.0 : 44.0;
    const double x = e->position().x();
    if (x < edge) {
        if (onStep)
            onStep(-1);
    } else if (x > width() - edge) {
        if (onStep)
            onStep(+1);
    } else if (onMenu) {
        onMenu(mapToGlobal(QPoint(0, height())));
    }
}

void Stepper::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF R = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const double inset = compact ? 16.0 : 18.0;
    if (compact) {
        p.setPen(pen(kLine, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(R, R.height() / 2, R.height() / 2);
    }
    const double s = compact ? 4.0 : 7.0;
    // With a second line below, the arrows move up to 40 percent of the height to stay level with
    // the main text.
    const double y = sub.isEmpty() ? R.center().y() : R.top() + 0.4 * R.height();
    p.setPen(pen(kMuted, compact ? 1.5 : 1.3, Qt::RoundCap));
    const double xl = R.left() + inset;
    const double xr = R.right() - inset;
    p.drawPolyline(QPolygonF{{xl + 0.6 * s, y - s}, {xl - 0.6 * s, y}, {xl + 0.6 * s, y + s}});
    p.drawPolyline(QPolygonF{{xr - 0.6 * s, y - s}, {xr + 0.6 * s, y}, {xr - 0.6 * s, y + s}});
    p.setPen(kText);
    if (!sub.isEmpty()) {
        const QRectF top(R.left(), R.top(), R.width(), 0.72 * R.height());
        p.setFont(fontOf(font(), pixelSize, 300, 100));
        p.drawText(top, Qt::AlignHCenter | Qt::AlignBottom, text);
        p.setFont(fontOf(font(), 10, 500, 118));
        p.setPen(kMuted);
        p.drawText(QRectF(R.left(), top.bottom(), R.width(), R.bottom() - top.bottom()),
                   Qt::AlignHCenter | Qt::AlignTop, sub);
    } else {
        const QFont f = fontOf(font(), pixelSize, 400, 100);
        p.setFont(f);
        // Leaves twice the arrow inset free on either side, so a long name is cut before it runs
        // into the arrows.
        p.drawText(R, Qt::AlignCenter, QFontMetricsF(f).elidedText(text, Qt::ElideRight, R.width() - 4 * inset));
    }
}

// ---- Segmented

Segmented::Segmented(const QList<QString>& segmentLabels, QWidget* parent) : QWidget(parent), labels(segmentLabels)
{
    setCursor(Qt::PointingHandCursor);
}

void Segmented::bindParam(uint32_t id, const QString& name)
{
    setProperty("zdpParamId", QVariant::fromValue(uint(id)));
    setProperty("zdpParamName", name);
}

QSize Segmented::sizeHint() const
{
    return {40 * int(labels.size()), 28};
}

void Segmented::mousePressEvent(QMouseEvent* e)
{
    const int n = int(labels.size());
    if (e->button() != Qt::LeftButton || n < 1) {
        e->ignore();
        return;
    }
    // With three labels on 120 pixels, x = 85 falls in segment 2. The clamp covers a position at
    // or beyond the right edge.
    pick(std::clamp(int(std::floor(e->position().x() / (double(width()) / n))), 0, n - 1));
}

void Segmented::wheelEvent(QWheelEvent* e)
{
    // Accepted even at the first or last segment, so turning the wheel further does not start
    // scrolling a surrounding area.
    e->accept();
    const int n = int(labels.size());
    if (n > 0)
        pick(std::clamp(selected + zdpui::knobscale::wheelNotches(wheelPending, e->angleDelta().y()), 0, n - 1));
}

void Segmented::pick(int i)
{
    if (i == selected)
        return;
    // Stored before the callback runs, so an owner that reads selected from it sees the new
    // choice.
    selected = i;
    update();
    if (onChange)
        onChange(selected);
}

void Segmented::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF R = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    // At least 1, since the width is divided by it even without labels.
    const int n = std::max(1, int(labels.size()));
    const double w = R.width() / n;
    QPainterPath outline;
    outline.addRoundedRect(R, 8, 8);
    p.save();
    // The clip gives the square fill the outline's rounded corners. It is lifted before the
    // outline is stroked, otherwise the outer half of that line would be cut off.
    p.setClipPath(outline);
    QColor fill = kText;
    fill.setAlpha(235);
    if (!labels.isEmpty())
        p.fillRect(QRectF(R.left() + selected * w, R.top(), w, R.height()), fill);
    p.restore();
    p.setPen(pen(kLine, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.setFont(fontOf(font(), 12, 400, 100));
    for (int i = 0; i < int(labels.size()); ++i) {
        const QRectF seg(R.left() + i * w, R.top(), w, R.height());
        p.setPen(i == selected ? kInkOnLit : kMuted);
        p.drawText(seg, Qt::AlignCenter, labels[i]);
        if (i > 0) {
            p.setPen(pen(kLine2, 1.0));
            p.drawLine(QPointF(seg.left(), R.top()), QPointF(seg.left(), R.bottom()));
        }
    }
}

// ---- Meter

Meter::Meter(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Meter::setPeak(float peak)
{
    float target = 0.0f;
    // Maps -60..0 dB to 0..1: a peak of 0.1 is -20 dB and gives about 0.67. The test above keeps
    // zero out of the logarithm.
    if (peak > 1e-5f)
        target = std::clamp((20.0f * std::log10(peak) + 60.0f) / 60.0f, 0.0f, 1.0f);
    // Rises at once but falls by at most 0.04 a call, so a full bar takes about 25 calls to empty.
    // The rate of the calls sets the speed.
    const float next = std::max(level - 0.04f, target);
    if (std::fabs(next - level) < 0.004f)
        return;
    level = next;
    update();
}

QSize Meter::sizeHint() const
{
    return {10, 40};
}

void Meter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF R = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(pen(kLine2, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(R, 3, 3);
    const double h = double(level) * (R.height() - 3);
    if (h > 0.5) {
        p.setPen(Qt::NoPen);
        // Turns red above 0.95, which is -3 dB on this scale.
        p.setBrush(level > 0.95f ? QColor(0xFF, 0x74, 0x82) : kText);
        p.drawRoundedRect(QRectF(R.left() + 1.5, R.bottom() - 1.5 - h, R.width() - 3, h), 1.5, 1.5);
    }
}

} // namespace drumui
