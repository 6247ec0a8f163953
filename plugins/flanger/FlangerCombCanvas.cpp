/*
 * Draws the flanger's comb response and turns mouse drags into Manual and Feedback edits. setComb
 * stores a new moment of the sweep and asks for a repaint; paintData then rebuilds the column
 * envelopes from the stored combs and draws bands, tap strip and captions. A drag changes only the
 * local control values and reports them through onChange; the curve itself moves when the next
 * setComb brings the result back.
 */
#include "FlangerCombCanvas.h"

#include "AxisLabels.h"
#include "Material.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zdfl {
namespace {

constexpr double kLowHz = 20.0;
constexpr double kHighHz = 20000.0;
// Natural log of 20000 / 20, the whole width of the frequency axis; xForHz and rebuildCurves both
// scale by it.
const double kLnDecades = std::log(1000.0); // 20 Hz .. 20 kHz
constexpr double kTopDb = 24.0;
constexpr double kBottomDb = -42.0;
// Plot margins: room for the level labels left, the strip and labels below.
constexpr double kLeftMargin = 36, kTopMargin = 8, kRightMargin = 12, kBottomMargin = 32;
// Right by this share of the plot width divides Manual by 14.
constexpr double kManualTravel = 0.8;
// 14 is 7.0 / 0.5, the ratio of the Manual limits in mouseMoveEvent, so one full travel crosses
// the whole range.
const double kLn14 = std::log(14.0);
// Feedback points per pixel of upward travel.
constexpr double kFeedbackPerPx = 2.0 / 3.0;

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

QString ms2(float v)
{
    return zdpui::fixedText(double(v), 2);
}

// The first notch of a tap, where the strip marks it; 20 kHz for a delay at
// or below 0.0001 ms instead of dividing by it.
double notchHz(float delayMs)
{
    // An unflipped copy first cancels where it lags half a cycle, at 1 / (2 * delay): 1 ms gives
    // 500 Hz.
    return delayMs <= 0.0001f ? kHighHz : 500.0 / double(delayMs);
}

bool combMoved(const CombSpec& a, const CombSpec& b)
{
    // The delay tolerance is relative plus a small floor: against a stored 2 ms, a change must
    // exceed 0.0031 ms to count.
    return std::fabs(a.delayMs - b.delayMs) > 0.0015f * std::fabs(b.delayMs) + 0.0001f ||
           std::fabs(a.feedback - b.feedback) > 0.002f || std::fabs(a.mix - b.mix) > 0.002f || a.invert != b.invert ||
           std::fabs(a.lowCutHz - b.lowCutHz) > 0.002f * std::fabs(b.lowCutHz) + 0.05f;
}

} // namespace

FlangerCombCanvas::FlangerCombCanvas(const QColor& accent, QWidget* parent) : GraphCanvas(parent), accent_(accent)
{
    setFlat(true, QColor());
    setPlotMargins(kLeftMargin, kTopMargin, kRightMargin, kBottomMargin);
    // Without tracking, Qt sends move events only while a button is held, and the hover readout
    // would never appear.
    setMouseTracking(true);
    setCursor(Qt::SizeAllCursor);
}

double FlangerCombCanvas::xForHz(const QRectF& plot, double hz)
{
    // Catches zero and negative input before the logarithm. Equal ratios take equal widths, so the
    // middle of the plot is about 632 Hz, not 10 kHz.
    if (hz < kLowHz)
        return plot.left();
    return plot.left() + plot.width() * std::log(std::min(hz, kHighHz) / kLowHz) / kLnDecades;
}

double FlangerCombCanvas::hzForX(const QRectF& plot, double x)
{
    // Inverse of xForHz; an empty plot would otherwise divide by zero. Positions outside the plot
    // give the nearest end of the range.
    if (plot.width() <= 0.0)
        return kLowHz;
    const double t = (x - plot.left()) / plot.width();
    if (t < 0.0)
        return kLowHz;
    return kLowHz * std::pow(1000.0, std::min(t, 1.0));
}

double FlangerCombCanvas::yForDb(const QRectF& plot, double db)
{
    // Notches can reach -90 dB in combMagnitudeDb; they are cut off at the plot's lower edge. The
    // scale is linear over 66 dB, so 0 dB lies 24/66, about 36 %, below the top.
    if (db < kBottomDb)
        return plot.bottom();
    return plot.top() + plot.height() * (kTopDb - std::min(db, kTopDb)) / (kTopDb - kBottomDb);
}

void FlangerCombCanvas::setControls(float manualMs, float feedbackPercent)
{
    // Safe to call in mid-drag: moves are worked out from the start values taken at the press, not
    // from these.
    manual_ = manualMs;
    feedback_ = feedbackPercent;
}

bool FlangerCombCanvas::setComb(const CombSpec& left, const CombSpec& right, bool dual, float shortestMs,
                                float longestMs)
{
    // The comparison is with the last stored state, not the last one offered, so a slow drift adds
    // up until it passes a tolerance and is drawn. The right comb counts only while dual.
    const bool still = dual == dual_ && std::fabs(shortestMs - shortest_) <= 0.004f &&
                       std::fabs(longestMs - longest_) <= 0.004f && !combMoved(left, left_) &&
                       (!dual || !combMoved(right, right_));
    if (still)
        return false;
    left_ = left;
    right_ = right;
    dual_ = dual;
    shortest_ = shortestMs;
    longest_ = longestMs;
    update();
    return true;
}

void FlangerCombCanvas::rebuildCurves(const QRectF& plot)
{
    // At least two columns, so the divisions by n hold and the edges have a line to draw; above
    // kMaxColumns a column becomes wider than a pixel.
    int n = int(plot.width());
    if (n < 3)
        n = 2;
    n = std::min(n, kMaxColumns);
    // Buffers are resized only when the column count changes; their contents are recomputed on
    // every call.
    if (n != columns_) {
        columns_ = n;
        for (std::vector<float>* list : {&upperL_, &lowerL_, &upperR_, &lowerR_})
            list->resize(size_t(n));
        layout_.resize(size_t(n));
    }

    // Both combs share one layout, so the longer delay, with the closer teeth, sets the sampling.
    const float delay = dual_ ? std::max(left_.delayMs, right_.delayMs) : left_.delayMs;
    const double h = 1000.0 / std::max(0.001, double(delay)); // tooth spacing, Hz
    const double lnLow = std::log(kLowHz);
    for (int i = 0; i < n; ++i) {
        Column& c = layout_[size_t(i)];
        const double f0 = std::exp(double(i) / n * kLnDecades + lnLow);
        const double f1 = std::exp(double(i + 1) / n * kLnDecades + lnLow);
        double s = std::max(1e-9, f1 - f0);
        // 0 for a column under a quarter tooth wide (the curve), 1 above
        // half a tooth (the comb's whole depth).
        const double b = std::clamp((4.0 - h / s) * 0.5, 0.0, 1.0);
        const double m = (f0 + f1) * 0.5;
        // A blended column narrower than a tooth is sampled over a whole tooth, so that both peak
        // and notch are found. With teeth 500 Hz apart, a 200 Hz column has blend 0.75 and a 500
        // Hz span.
        if (b > 0.0 && s < h)
            s = h;
        // Twelve samples per tooth, at least 3 and at most kMaxSamples: a 100 Hz column with 500
        // Hz teeth gives ceil(2.4) = 3.
        int u = int(std::ceil(12.0 * s / h));
        if (u < 4)
            u = 3;
        u = std::min(u, kMaxSamples);
        c.f0 = float(f0);
        c.f1 = float(f1);
        c.blend = float(b);
        c.centre = float(m);
        c.samples = u;
        // Samples sit at the middles of u equal slices, symmetric about the centre.
        for (int j = 0; j < u; ++j)
            c.freqs[j] = float(m - s * 0.5 + (j + 0.5) * s / u);
    }
    envelope(left_, upperL_.data(), lowerL_.data());
    if (dual_)
        envelope(right_, upperR_.data(), lowerR_.data());
}

void FlangerCombCanvas::envelope(const CombSpec& comb, float* upper, float* lower)
{
    float db[kMaxSamples];
    for (int i = 0; i < columns_; ++i) {
        const Column& c = layout_[size_t(i)];
        combMagnitudeDb(comb, c.freqs, c.samples, db);
        // Two ranges are gathered: samples within the column's own edges, and all samples
        // including those of a widened span.
        float inMax = -1e30f, inMin = 1e30f, allMax = -1e30f, allMin = 1e30f;
        bool inside = false;
        int nearest = 0;
        for (int j = 0; j < c.samples; ++j) {
            allMax = std::max(allMax, db[j]);
            allMin = std::min(allMin, db[j]);
            if (c.freqs[j] >= c.f0 && c.freqs[j] <= c.f1) {
                inside = true;
                inMax = std::max(inMax, db[j]);
                inMin = std::min(inMin, db[j]);
            }
            if (std::fabs(c.freqs[j] - c.centre) < std::fabs(c.freqs[nearest] - c.centre))
                nearest = j;
        }
        // With no sample inside the edges, the one nearest the centre stands in, so the 1e30 start
        // values never reach the plot.
        if (!inside)
            inMax = inMin = db[nearest];
        // Blend moves from the inner range to the full one: an inner maximum of 2 dB and a full
        // one of 6 dB at blend 0.5 give 4 dB.
        upper[i] = inMax + c.blend * (allMax - inMax);
        lower[i] = inMin + c.blend * (allMin - inMin);
    }
}

QString FlangerCombCanvas::tapCaption() const
{
    if (dual_)
        return QStringLiteral("TAP  %1 / %2 ms").arg(ms2(left_.delayMs), ms2(right_.delayMs));
    return QStringLiteral("TAP  %1 ms").arg(ms2(left_.delayMs));
}

QString FlangerCombCanvas::dragReadout() const
{
    return QStringLiteral("MANUAL %1 ms      REGEN %2%").arg(ms2(manual_), zdpui::plusOrMinusText(feedback_, 0));
}

void FlangerCombCanvas::paintBand(QPainter& p, const QRectF& plot, const std::vector<float>& upper,
                                  const std::vector<float>& lower, int strength)
{
    const int n = columns_;
    const double w = plot.width() / n;
    const auto at = [&](int i, float db) { return QPointF(plot.left() + (i + 0.5) * w, yForDb(plot, double(db))); };

    // The outline runs along the upper edge left to right and back along the lower: for n = 3,
    // upper points fill 0, 1, 2 and lower ones 5, 4, 3.
    polygon_.resize(2 * n);
    for (int i = 0; i < n; ++i) {
        polygon_[i] = at(i, upper[size_t(i)]);
        polygon_[2 * n - 1 - i] = at(i, lower[size_t(i)]);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(accent_, strength * 38 / 255));
    p.drawPolygon(polygon_);

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    // The upper edge as a polyline: the first n points of the polygon.
    p.setPen(QPen(withAlpha(accent_, strength), 1.4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawPolyline(polygon_.constData(), n);
    // Reuses the first n points for the lower edge, which is possible only now that the fill and
    // upper line are drawn.
    for (int i = 0; i < n; ++i)
        polygon_[i] = at(i, lower[size_t(i)]);
    p.setPen(QPen(withAlpha(accent_, 3 * strength / 5), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawPolyline(polygon_.constData(), n);
}

void FlangerCombCanvas::paintData(QPainter& p, const QRectF& plot, const zdpui::Material& material)
{
    if (plot.width() < 4.0 || plot.height() < 4.0)
        return;
    rebuildCurves(plot);
    p.save();
    // Right goes first, so the stronger left band lies over it.
    if (dual_)
        paintBand(p, plot, upperR_, lowerR_, 150);
    paintBand(p, plot, upperL_, lowerL_, 255);

    // Tap strip: the sweep's reach and each tap's first notch.
    p.setRenderHint(QPainter::Antialiasing, false);
    const double y0 = plot.bottom() + 5;
    p.fillRect(QRectF(plot.left(), y0 + 3.5, plot.width(), 1), withAlpha(material.text, 20));
    // A longer delay has a lower notch, so the shortest delay marks the right end: 0.8 ms is 625
    // Hz, 5.9 ms about 85 Hz. The bar keeps one pixel of width when both ends meet.
    const double xa = xForHz(plot, notchHz(shortest_));
    const double xb = xForHz(plot, notchHz(longest_));
    const double x0 = std::min(xa, xb);
    p.fillRect(QRectF(x0, y0 + 1, std::max(1.0, std::max(xa, xb) - x0), 6), withAlpha(accent_, 46));
    p.fillRect(QRectF(std::floor(xForHz(plot, notchHz(left_.delayMs))) - 1, y0, 3, 8), withAlpha(accent_, 220));
    if (dual_)
        p.fillRect(QRectF(std::floor(xForHz(plot, notchHz(right_.delayMs))), y0 + 2, 1, 4), withAlpha(accent_, 150));

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(zdpui::Type::at(font(), -2, 500, 100));
    p.setPen(material.mutedText);
    p.drawText(QRectF(plot.left(), plot.top() + 2, plot.width() - 4, plot.height() - 2), Qt::AlignRight | Qt::AlignTop,
               tapCaption());
    // The drag flag keeps the readout up even after the hover flag is cleared.
    if (dragging_ || hovered_) {
        p.setPen(material.brightText);
        p.drawText(QRectF(plot.left(), plot.top(), plot.width(), plot.height() - 2), Qt::AlignHCenter | Qt::AlignBottom,
                   dragReadout());
    }
    p.restore();
}

void FlangerCombCanvas::paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material& material)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (double f : {20.0, 30.0, 50.0, 70.0, 100.0, 200.0, 300.0, 500.0, 700.0, 1000.0, 2000.0, 3000.0, 5000.0, 7000.0,
                     10000.0, 20000.0}) {
        const bool decade = f == 100.0 || f == 1000.0 || f == 10000.0;
        p.fillRect(QRectF(std::floor(xForHz(plot, f)), plot.top(), 1, plot.height()),
                   withAlpha(material.text, decade ? 34 : 20));
    }

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(zdpui::Type::at(font(), -2, 500, 100));
    const QFontMetricsF metrics(p.font());
    const double line = std::max(14.0, metrics.height());
    QList<zdpui::AxisLabel> levels;
    for (int level : {0, 24, 12, -12, -24, -36}) {
        const double y = std::floor(yForDb(plot, level));
        p.fillRect(QRectF(plot.left(), y, plot.width(), 1), withAlpha(material.text, level == 0 ? 52 : 20));
        levels.append({y, level > 0 ? QStringLiteral("+%1").arg(level) : QString::number(level)});
    }
    // All six level lines are drawn above; only the labels readableLabels returns get text.
    for (const zdpui::AxisLabel& l : zdpui::readableLabels(levels, metrics, Qt::Vertical)) {
        p.setPen(l.text == QLatin1String("0") ? material.text : material.mutedText);
        p.drawText(QRectF(plot.left() - 4 - 30, l.at - line / 2, 30, line), Qt::AlignRight | Qt::AlignVCenter, l.text);
    }

    // The decades first; a label at the plot's end is moved in to stay whole.
    p.setPen(material.mutedText);
    QList<zdpui::AxisLabel> freqs;
    for (double f : {100.0, 1000.0, 10000.0, 20.0, 50.0, 200.0, 500.0, 2000.0, 5000.0, 20000.0}) {
        const QString label = f < 1000.0 ? QString::number(int(f)) : QString::number(f / 1000.0, 'g', 2) + u'k';
        const double w = metrics.horizontalAdvance(label);
        freqs.append({std::clamp(xForHz(plot, f), w / 2 + 1, width() - w / 2 - 1), label});
    }
    for (const zdpui::AxisLabel& l : zdpui::readableLabels(freqs, metrics, Qt::Horizontal))
        p.drawText(QRectF(l.at - 22, plot.bottom() + 16, 44, line), Qt::AlignHCenter | Qt::AlignTop, l.text);
    p.restore();
}

void FlangerCombCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        GraphCanvas::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    pressX_ = event->position().x();
    pressY_ = event->position().y();
    // Moves measure from these start values, so rounding and clamping do not build up over a drag.
    startManual_ = manual_;
    startFeedback_ = feedback_;
    update();
}

void FlangerCombCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_) {
        if (!hovered_) {
            hovered_ = true;
            update();
        }
        GraphCanvas::mouseMoveEvent(event);
        return;
    }
    // Plot width worked out from the same margins the constructor sets; a width of 1 or less skips
    // Manual but still lets Feedback change.
    const double p = width() - (kLeftMargin + kRightMargin);
    const double k = event->modifiers().testFlag(Qt::ShiftModifier) ? 4.0 : 1.0;
    if (p > 1.0) {
        // Travel acts as an exponent: on a 500 px plot, 200 px right is 0.5, taking 2 ms to 2 /
        // sqrt(14), about 0.53 ms.
        const double travel = (event->position().x() - pressX_) / (kManualTravel * p) / k;
        const float manual = float(std::clamp(double(startManual_) * std::exp(-kLn14 * travel), 0.5, 7.0));
        // Nothing is reported while the value rests against a limit.
        if (std::fabs(manual - manual_) > 0.0001f) {
            manual_ = manual;
            if (onChange)
                onChange(kManual, manual);
        }
    }
    // Widget y grows downwards, hence the minus: 30 px up adds 20 points, or 5 with Shift.
    const float feedback = float(
        std::clamp(double(startFeedback_) - kFeedbackPerPx * (event->position().y() - pressY_) / k, -100.0, 100.0));
    if (std::fabs(feedback - feedback_) > 0.001f) {
        feedback_ = feedback;
        if (onChange)
            onChange(kFeedback, feedback);
    }
    update();
}

void FlangerCombCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    // No edit is sent here; the moves have already reported each change.
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        update();
    }
    GraphCanvas::mouseReleaseEvent(event);
}

void FlangerCombCanvas::leaveEvent(QEvent* event)
{
    if (hovered_) {
        hovered_ = false;
        update();
    }
    GraphCanvas::leaveEvent(event);
}

} // namespace zdfl
