/*
 * Draws the slider and turns pointer input into parameter values. Presses, drags and a continuous
 * slider's wheel turns work out a 0..1 track position, valueAt converts it to a value in range,
 * and commit stores and reports it. Values from outside enter through setValue, which reports
 * nothing. The track and ticks are recorded in layer while the fill, knob and labels are painted
 * live, so a change to what the layer shows must drop it.
 */
#include "HSlider.h"

#include "GlowLine.h"
#include "KnobScale.h"
#include "Material.h"
#include "ParamBinding.h"
#include "Surface.h"
#include "Type.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zdpui {
namespace {

constexpr double kInset = 6.5;    // track ends: half the knob's width
constexpr double kKnobGrab = 8.5; // a press this close to the knob drags it
constexpr double kFineDrag = 4.0;
constexpr double kWheelStep = 0.03; // of the range per notch, continuous

QFont labelFont(const QFont& base)
{
    return Type::at(base, -1, 500, 100);
}

} // namespace

HSlider::HSlider(const ondrel::zdp::ZdpParamInfo& info, const QColor& accent, QWidget* parent)
    : QWidget(parent), info(info), accent(accent), value(info.defaultValue)
{
    setCursor(Qt::SizeHorCursor);
    setToolTip(paramName(info));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tagAutomatable(this, info);
}

float HSlider::clampToRange(float v) const
{
    // An empty or inverted range pins the value to the minimum.
    return std::max(info.minValue, std::min(v, info.maxValue));
}

void HSlider::setValue(float v)
{
    // A NaN would stick: every later comparison with it fails.
    if (std::isnan(v) || dragging)
        return;
    // An infinity passes the test above and lands on the end of the range it points to.
    v = clampToRange(v);
    if (std::abs(v - value) < kSameValue)
        return;
    value = v;
    update();
}

void HSlider::setStepLabels(const QList<QString>& labels)
{
    stepLabels = labels;
    // The ticks live in the recorded layer and the label row changes the hinted height, so the
    // layer and the layout both have to be refreshed.
    layer.drop();
    updateGeometry();
    update();
}

double HSlider::trackWidth() const
{
    return std::max(1.0, width() - 2 * kInset);
}

double HSlider::position(float v) const
{
    const double lo = info.minValue;
    const double hi = info.maxValue;
    // Without this an empty range would divide by zero; the knob rests at the left end instead.
    // For a range of -12..12, v = 6 gives 18 / 24 = 0.75.
    if (!(lo < hi))
        return 0;
    return std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
}

double HSlider::knobX() const
{
    return kInset + trackWidth() * position(value);
}

double HSlider::labelH() const
{
    if (stepLabels.isEmpty())
        return 0;
    return QFontMetricsF(labelFont(font())).height() + 12;
}

QSize HSlider::sizeHint() const
{
    // The fixed 26 px hold the knob, which spans y 3 to 23, and the ticks, which end at 24.
    return {320, int(labelH() + 26)};
}

QSize HSlider::minimumSizeHint() const
{
    return {120, int(labelH() + 26)};
}

float HSlider::valueAt(double t) const
{
    double v = info.minValue + (double(info.maxValue) - info.minValue) * std::clamp(t, 0.0, 1.0);
    if (stepped())
        v = std::round(v);
    // Rounding can step past a fractional bound, so the clamp comes last: with labels on a range
    // of 0..3.6, t = 1 rounds to 4 and is brought back to 3.6.
    return clampToRange(float(v));
}

void HSlider::commit(float v)
{
    if (std::abs(v - value) < kSameValue)
        return;
    // Stored before the callback runs, so a handler that reads value sees the new one. Nothing is
    // clamped here; callers pass a value already in range.
    value = v;
    update();
    if (onChange)
        onChange(info.id, value);
}

void HSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const double x = event->position().x();
    dragging = true;
    lastX = x;
    // The grab zone reaches 2 px beyond each side of the knob. Outside it the knob's centre moves
    // to the pointer: on a 307 px track, x = 160 gives 153.5 / 307 = 0.5.
    if (std::abs(x - knobX()) > kKnobGrab) {
        dragPos = std::clamp((x - kInset) / trackWidth(), 0.0, 1.0);
        commit(valueAt(dragPos));
    } else {
        // Starting from the current position rather than the pointer keeps the value from jumping
        // when the knob is grabbed off centre.
        dragPos = position(value);
    }
}

void HSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const double x = event->position().x();
    const double dx = x - lastX;
    lastX = x;
    const double fine = (event->modifiers() & Qt::ShiftModifier) ? kFineDrag : 1.0;
    const double span = std::max(1.0, trackWidth() * fine);
    // Clamping the stored position discards any overshoot, so the knob responds at once when the
    // pointer turns back. On a 307 px track 10 px moves it by 0.033, or 0.008 with Shift.
    dragPos = std::clamp(dragPos + dx / span, 0.0, 1.0);
    commit(valueAt(dragPos));
}

void HSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // From here on setValue accepts outside values again.
    dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void HSlider::mouseDoubleClickEvent(QMouseEvent*)
{
    // This bypasses commit on purpose of reporting: onChange runs even if the value already equals
    // the default.
    value = clampToRange(info.defaultValue);
    update();
    if (onChange)
        onChange(info.id, value);
}

void HSlider::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (stepped()) {
        commit(knobscale::steppedBy(info, value, knobscale::wheelNotches(wheelPending, event->angleDelta().y())));
        return;
    }
    // Qt reports 120 units for one notch of an ordinary wheel, so a finer event of 60 counts as
    // half a notch and moves a continuous slider by 0.015.
    const double notches = event->angleDelta().y() / 120.0;
    const qsizetype n = stepLabels.size();
    commit(valueAt(position(value) + (n >= 2 ? notches / double(n - 1) : notches * kWheelStep)));
}

void HSlider::resizeEvent(QResizeEvent* event)
{
    // The recorded track and tick positions depend on the width.
    layer.drop();
    QWidget::resizeEvent(event);
}

void HSlider::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        layer.drop();
    QWidget::changeEvent(event);
}

void HSlider::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), accent);
    const double T = trackWidth();
    QPainter p(this);
    layer.paint(p, this, m.key, 0, [&](QPainter& lp) {
        lp.setRenderHint(QPainter::Antialiasing, true);
        paintRecessed(&lp, QRectF(kInset, 9, T, 8), m.shade, 4, false);
        const qsizetype n = stepLabels.size();
        lp.setPen(Qt::NoPen);
        lp.setBrush(m.text);
        for (qsizetype i = 0; i < n; ++i) {
            // A single tick sits at the left end, which also avoids dividing by n - 1 = 0.
            const double x = n > 1 ? kInset + T * double(i) / double(n - 1) : kInset;
            lp.drawRect(QRectF(std::round(x), 20, 1, 4));
        }
    });
    p.setRenderHint(QPainter::Antialiasing, true);
    const double kx = knobX();
    paintGlowLine(p, QPointF(kInset, 13), QPointF(kx, 13), accent, 5);
    // The knob is 13 px wide, twice kInset, so it is centred on kx and just touches the widget's
    // edge at either end of the track.
    paintRaised(&p, QRectF(kx - kInset, 3, 13, 20), m.raised, 2.5, true, false);
    if (!stepLabels.isEmpty())
        paintLabels(p, m);
}

QList<HSlider::LabelSpot> HSlider::labelSpots() const
{
    const QFontMetricsF fm(labelFont(font()));
    const qsizetype n = stepLabels.size();
    const double T = trackWidth();
    const double W = width();
    const double H = height();

    double widest = 0;
    for (const QString& label : stepLabels)
        widest = std::max(widest, fm.horizontalAdvance(label));
    qsizetype k = 1;
    if (n >= 2) {
        const double pitch = T / double(n - 1);
        // Finds the smallest stride whose spacing fits the widest label plus 6 px. Five labels on
        // a 307 px track are 76.75 px apart; if the widest is 100 px, j = 2 gives 153.5 >= 106, so
        // every second label is shown. If no stride fits, k stays n and only the first, last and
        // selected labels remain.
        k = n;
        for (qsizetype j = 1; j <= n; ++j)
            if (double(j) * pitch >= widest + 6) {
                k = j;
                break;
            }
    }
    const qsizetype selected = qsizetype(std::lround(value));

    QList<LabelSpot> spots;
    for (qsizetype i = 0; i < n; ++i) {
        if (i % k != 0 && i != n - 1 && i != selected)
            continue;
        const double w = fm.horizontalAdvance(stepLabels[i]) + 4;
        const double centre = n > 1 ? kInset + T * double(i) / double(n - 1) : kInset;
        double left = centre - w / 2;
        if (left < 0)
            left = 0;
        else if (left + w > W)
            left = W - w;
        spots.append({i, QRectF(left, 25, w, std::max(1.0, H - 25))});
    }
    return spots;
}

void HSlider::paintLabels(QPainter& painter, const Material& material)
{
    // Must round the same way as labelSpots, which keeps this index visible even when the stride
    // would skip it.
    const qsizetype selected = qsizetype(std::lround(value));
    painter.setFont(labelFont(font()));
    for (const LabelSpot& spot : labelSpots()) {
        painter.setPen(spot.index == selected ? textTint(material, legibleOn(accent, material.shade, 0.3))
                                              : material.text);
        painter.drawText(spot.rect, Qt::AlignHCenter | Qt::AlignTop, stepLabels[spot.index]);
    }
}

} // namespace zdpui
