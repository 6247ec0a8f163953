/*
 * Paints a vertical track with a level meter, a gain reduction bar and a handle, and turns pointer
 * and wheel input into a value in dB. Press and drag go through applyY and the wheel straight to
 * edit, which clamps, drops unchanged values, repaints and then calls onChange. setValue is the
 * silent way in for the host. Painting maps dB to y through fraction, and applyY does the inverse,
 * so the two must agree on the track's geometry.
 */
#include "ThresholdFader.h"

#include "Material.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zdpui {
namespace {

constexpr float kEpsilon = 1e-6f;
constexpr double kMeterMidDb = -18;
constexpr double kMeterHighDb = -3;

// Track geometry in logical pixels for a widget of height H at UI scale s.
struct Track {
    // The 56 px taken off the height are 25 above the track for the caption and 31 below it for
    // the readout. applyY repeats the 25, the 56 and the 24 px floor; change them together or the
    // handle leaves the pointer.
    double x, y, width, height;

    Track(double W, double H, double s)
        : x(std::round(W / 2 - 8.5 * s)), y(25 * s), width(17 * s), height(std::max(24.0, H - 56 * s))
    {
    }
    double bottom() const { return y + height; }
};

// The caption's font, smaller when the caption would not fit the fader's
// narrow width: "Threshold" at 14 px is wider than 64 px in most families,
// and a centred caption would lose its first and last letters.
QFont captionFont(const QFont& font, const QString& caption, double width)
{
    QFont fitted = font;
    // Each pass measures the font from the pass before, so a caption that fits at once keeps its
    // size. Shrinking ends at 6 px even if the text is still too wide.
    for (int pixels = font.pixelSize() - 1; pixels >= 6 && QFontMetricsF(fitted).horizontalAdvance(caption) > width;
         --pixels) {
        fitted.setPixelSize(pixels);
        fitted.setLetterSpacing(QFont::AbsoluteSpacing, pixels / 100.0);
    }
    return fitted;
}

} // namespace

ThresholdFader::ThresholdFader(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::SizeVerCursor);
    setToolTip(QStringLiteral("Threshold"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QSize ThresholdFader::sizeHint() const
{
    const double s = uiScaleRef();
    return {std::max(1, int(std::lround(64 * s))), std::max(1, int(std::lround(326 * s)))};
}

QSize ThresholdFader::minimumSizeHint() const
{
    const double s = uiScaleRef();
    return {std::max(1, int(std::lround(64 * s))), std::max(1, int(std::lround(180 * s)))};
}

// Example: -20 in a range of -60..0 gives 40 / 60 = 0.67. The division comes before the check, so
// an empty range yields infinity or NaN here, which the check then discards.
double ThresholdFader::fraction(double v) const
{
    const double span = double(maxValue) - minValue;
    const double f = (v - minValue) / span;
    // An empty range or a NaN reading sits at the bottom instead of painting
    // at undefined coordinates.
    if (!(span > 0) || std::isnan(f))
        return 0;
    return std::clamp(f, 0.0, 1.0);
}

float ThresholdFader::clampToRange(float v) const
{
    // If the bounds are crossed, minValue wins; std::clamp would be undefined there.
    return std::max(minValue, std::min(v, maxValue));
}

void ThresholdFader::edit(float v)
{
    v = clampToRange(v);
    // A value the control already holds is no edit: the host would only
    // record it again.
    if (std::abs(v - value) < kEpsilon)
        return;
    // Stored before the callback, so code run from onChange already reads the new value.
    value = v;
    update();
    if (onChange)
        onChange(value);
}

void ThresholdFader::applyY(double y)
{
    const double s = uiScaleRef();
    const double length = std::max(24.0, height() - 56 * s);
    // Measured up from the track's bottom. At scale 1 and height 326 the track runs from y 25 to
    // 295, so y 160 gives 135 / 270 = 0.5, which is -30 dB in -60..0. A pointer beyond either end
    // gives that end's value.
    const double t = std::clamp((25 * s + length - y) / std::max(length, 1.0), 0.0, 1.0);
    edit(float(minValue + (double(maxValue) - minValue) * t));
}

void ThresholdFader::setRange(float min, float max)
{
    minValue = min;
    maxValue = max;
    level = std::max(level, min);
    update();
}

void ThresholdFader::setValue(float v)
{
    // A NaN would stick: every later comparison with it fails.
    if (std::isnan(v) || dragging)
        return;
    v = clampToRange(v);
    if (std::abs(v - value) < kEpsilon)
        return;
    value = v;
    update();
}

void ThresholdFader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Set before applyY, because onChange may lead the host to call setValue at once, and that
    // echo must be ignored.
    dragging = true;
    applyY(event->position().y());
}

void ThresholdFader::mouseMoveEvent(QMouseEvent* event)
{
    // Moves also arrive while another button is held; only a left press starts a drag.
    if (dragging)
        applyY(event->position().y());
}

void ThresholdFader::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
}

// Qt delivers the first click of the pair as an ordinary press, so applyY may already have moved
// and reported the value before this reset. No drag starts here.
void ThresholdFader::mouseDoubleClickEvent(QMouseEvent*)
{
    // A reset is reported even at the default, as the knobs' is.
    const float v = clampToRange(defaultValue);
    if (std::abs(v - value) >= kEpsilon) {
        value = v;
        update();
    }
    if (onChange)
        onChange(value);
}

void ThresholdFader::wheelEvent(QWheelEvent* event)
{
    // Accepted even when the value is at its limit, so that a scrolling parent does not move
    // instead.
    event->accept();
    // A usual wheel notch is 120 units: one notch up takes -20 to -19, or to -19.8 with Shift.
    const double step = (event->modifiers() & Qt::ShiftModifier) ? 0.2 : 1.0;
    edit(float(value + event->angleDelta().y() / 120.0 * step));
}

void ThresholdFader::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void ThresholdFader::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void ThresholdFader::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), QColor());
    const double s = uiScaleRef();
    const double W = width();
    const double H = height();
    const Track track(W, H, s);
    const double cx = track.x + track.width / 2;
    // fraction clamps, so a level or value outside the range is drawn at the track's end.
    auto yOf = [&track, this](double v) { return track.bottom() - track.height * fraction(v); };

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QFont font = Type::px(this->font(), 14, 400, 1);
    p.setFont(captionFont(font, caption, W));
    p.setPen(m.brightText);
    p.drawText(QRectF(0, 0, W, 17 * s), Qt::AlignCenter, caption);
    p.setFont(font);

    p.setPen(Qt::NoPen);
    p.setBrush(m.shade);
    p.drawRoundedRect(QRectF(track.x, track.y, track.width, track.height), 2 * s, 2 * s);

    const double yLevel = yOf(level);
    if (yLevel < track.bottom() - 0.5) {
        // The gradient spans the whole track, not just the filled part, so each colour stays at
        // its dB as the level moves. In -60..0 the middle stop lies at 0.7 and the high one at
        // 0.95.
        QLinearGradient meter(0, track.bottom(), 0, track.y);
        meter.setColorAt(0, kMeterLow);
        meter.setColorAt(fraction(kMeterMidDb), kMeterMid);
        meter.setColorAt(fraction(kMeterHighDb), kMeterHigh);
        meter.setColorAt(1, kMeterHigh);
        p.fillRect(QRectF(track.x, yLevel, track.width, track.bottom() - yLevel), meter);
    }

    if (gainReduction > 0.05f) {
        const double span = double(maxValue) - minValue;
        // Gain reduction is a difference in dB, so it is divided by the span rather than passed to
        // fraction: 6 dB in a 60 dB range covers the top tenth.
        const double share = span > 0 ? std::clamp(gainReduction / span, 0.0, 1.0) : 0.0;
        p.fillRect(QRectF(track.x, track.y, track.width, track.height * share), kMeterHigh);
    }

    // Drawn after both meters so that the handle stays visible over them. The half-pixel inset
    // keeps the outline inside the handle's rectangle.
    const double yHandle = yOf(value);
    const QRectF handle = QRectF(cx - 17 * s, yHandle - 6 * s, 34 * s, 12 * s).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(dragging || hovered ? lighten(m.shade, 0.1) : m.shade);
    p.setPen(QPen(m.accent, s));
    p.drawRoundedRect(handle, 2 * s, 2 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(m.accent);
    p.drawRoundedRect(QRectF(cx - 10 * s, yHandle - s, 20 * s, 2 * s), s, s);

    // The handle's inner bar left the painter without a pen, and text needs one.
    p.setPen(m.brightText);
    p.drawText(QRectF(0, H - 23 * s, W, 23 * s), Qt::AlignCenter, QStringLiteral("%1 dB").arg(fixedText(value, 1)));
}

} // namespace zdpui
