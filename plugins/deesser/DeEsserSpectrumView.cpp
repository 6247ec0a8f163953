/*
 * Draws the plot and turns mouse drags into parameter requests. setParams and setLive only store
 * values and ask for a repaint; paintGrid and paintData later read those stored copies on the same
 * pixel mapping. xForFreq and yForDb place everything drawn, and their inverses freqForX and
 * dbForY read the pointer, so each pair must change together. A drag reports through onDrag and
 * leaves the stored values alone: the node moves once setParams brings the new ones back.
 */
#include "DeEsserSpectrumView.h"

#include "DeEsserBands.h"
#include "Material.h"
#include "Type.h"
#include "ValueFormat.h"
#include "spectrum_analyser.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zdde {

namespace {

constexpr double kLeft = 8, kTop = 5, kRight = 8, kBottom = 13;
constexpr double kLowHz = 20.0, kHighHz = 20000.0;
constexpr double kFloorDb = -72.0;
constexpr double kNodeReachSquared = 14.0 * 14.0;
// A linear peak, -80 dB: below it the input counts as silent, and neither the spectrum nor the
// live band level is drawn.
constexpr float kSilentPeak = 1e-4f;
// Reduction changes smaller than this do not repaint a silent plot.
constexpr float kReductionStep = 0.05f;
// exp(-0.3): the spectrum's smoothing per analysis.
constexpr float kSpectrumSmoothing = 0.7408182f;
// Stands in for bins too weak to take a logarithm of; it equals 20 * log10(1e-8), the cutoff in
// paintSpectrum, and yForDb pins it to the plot's bottom.
constexpr double kSpectrumFloorDb = -160.0;
// A drag stops at the Threshold range's floor, above the plot's lowest line.
constexpr float kDragLowestDb = -60.0f;

// Snaps a coordinate to a whole pixel, so that lines one pixel wide fill one column or row instead
// of blurring over two.
double nearest(double v)
{
    return std::round(v);
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

QFont gridFont(const QWidget& w)
{
    return zdpui::Type::at(w.font(), -2, 500, 100);
}

} // namespace

QString crossoverLabel(double hz)
{
    return hz >= 1000 ? QStringLiteral("%1k").arg(zdpui::fixedText(hz / 1000, 2))
                      : QStringLiteral("%1").arg(zdpui::fixedText(hz, 0));
}

DeEsserSpectrumView::DeEsserSpectrumView(const QColor& accent, QWidget* parent) : GraphCanvas(parent), accent(accent)
{
    // The mapping functions use these same four constants, so the base class's plot area and the
    // drawn data stay aligned.
    setPlotMargins(kLeft, kTop, kRight, kBottom);
    // Without tracking, Qt sends move events only while a button is held, and the hover highlight
    // would not work.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
}

void DeEsserSpectrumView::setParams(float freq, float thresholdDb, float rangeDb, bool splitMode, bool listenOn)
{
    if (freq == frequency && thresholdDb == threshold && rangeDb == range && splitMode == split && listenOn == listen)
        return;
    frequency = freq;
    threshold = thresholdDb;
    range = rangeDb;
    split = splitMode;
    listen = listenOn;
    update();
}

void DeEsserSpectrumView::setLive(float reductionDb, float bandDb, float inputPeak)
{
    // Stored even when no repaint follows, so a paint asked for elsewhere still shows the latest
    // readings.
    liveReduction = reductionDb;
    liveBandDb = bandDb;
    liveInputPeak = inputPeak;
    const bool silent = inputPeak < kSilentPeak;
    // The first silent reading still repaints, because idle is false then, and that takes the
    // spectrum off the plot. Since lastReduction changes only along with a repaint request, slow
    // drift adds up: from 0, silent readings of 0.02, 0.04 and 0.06 dB repaint at the third.
    if (silent && idle && std::fabs(reductionDb - lastReduction) < kReductionStep)
        return;
    lastReduction = reductionDb;
    idle = silent;
    update();
}

double DeEsserSpectrumView::plotWidth() const
{
    // A widget 317 px wide gives 300. The lower limit of 1 also keeps freqForX from dividing by
    // zero.
    return std::max(1.0, width() - kLeft - kRight - 1);
}

double DeEsserSpectrumView::plotHeight() const
{
    return std::max(1.0, height() - kTop - kBottom - 1);
}

double DeEsserSpectrumView::xForFreq(double f) const
{
    // Equal frequency ratios take equal widths, and frequencies off the axis stick to its ends.
    // With a plot 300 px wide, 200 Hz is log(10) / log(1000) = 1/3 of the way, so x = 8 + 100 =
    // 108.
    const double u = f < kLowHz ? 0.0 : (f > kHighHz ? 1.0 : std::log(f / kLowHz) / std::log(kHighHz / kLowHz));
    return kLeft + plotWidth() * u;
}

double DeEsserSpectrumView::freqForX(double x) const
{
    const double u = (x - kLeft) / plotWidth();
    return u < 0.0 ? kLowHz : kLowHz * std::pow(kHighHz / kLowHz, std::min(1.0, u));
}

double DeEsserSpectrumView::yForDb(double d) const
{
    // 0 dB is the top and -72 dB the bottom, and levels outside are held at those edges. With a
    // plot 144 px high, -36 dB gives v = 0.5 and y = 5 + 72 = 77.
    const double v = d < kFloorDb ? 1.0 : (d > 0.0 ? 0.0 : d / kFloorDb);
    return kTop + plotHeight() * v;
}

double DeEsserSpectrumView::dbForY(double y) const
{
    const double v = (y - kTop) / plotHeight();
    return v < 0.0 ? 0.0 : (v > 1.0 ? kFloorDb : kFloorDb * v);
}

QPointF DeEsserSpectrumView::nodePos() const
{
    return {xForFreq(frequency), yForDb(threshold)};
}

bool DeEsserSpectrumView::nearNode(const QPointF& p) const
{
    // Compares squared distances, which needs no square root: an offset of (10, 9) gives 181 and
    // is within 196, while (10, 10) gives 200 and is not.
    const QPointF d = p - nodePos();
    return d.x() * d.x() + d.y() * d.y() <= kNodeReachSquared;
}

void DeEsserSpectrumView::paintGrid(QPainter& painter, const QRectF& /*plot*/, const zdpui::Material& material)
{
    const double PW = plotWidth(), PH = plotHeight();
    const double bottom = kTop + PH;
    const QColor g = material.mid;

    // A line without a label is drawn fainter and gets no caption.
    struct Line {
        double hz;
        const char* label;
    };
    constexpr Line kLines[] = {{30, nullptr},   {50, nullptr}, {100, "100"},   {200, nullptr},
                               {300, nullptr},  {500, "500"},  {1000, "1k"},   {2000, "2k"},
                               {3000, nullptr}, {5000, "5k"},  {10000, "10k"}, {15000, nullptr}};
    for (const Line& line : kLines)
        painter.fillRect(QRectF(nearest(xForFreq(line.hz)), kTop, 1, PH), withAlpha(g, line.label ? 130 : 70));
    // Sixths of the 72 dB span, so one line every 12 dB; the captions below go on the odd ones:
    // -12, -36 and -60.
    for (int k = 1; k <= 5; ++k)
        painter.fillRect(QRectF(kLeft, kTop + PH * k / 6, PW, 1), withAlpha(g, 70));
    painter.fillRect(QRectF(kLeft, bottom, PW, 1), withAlpha(g, 70));

    painter.setFont(gridFont(*this));
    painter.setPen(plotText(material, withAlpha(material.mutedText, 170)));
    for (const Line& line : kLines)
        if (line.label)
            painter.drawText(QRectF(nearest(xForFreq(line.hz)) - 18, bottom + 1, 36, 12),
                             Qt::AlignHCenter | Qt::AlignTop, QString::fromLatin1(line.label));
    for (int k : {1, 3, 5})
        painter.drawText(QRectF(kLeft + 3, kTop + PH * k / 6 - 7, 40, 14), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1").arg(-12 * k));
}

void DeEsserSpectrumView::paintData(QPainter& painter, const QRectF& /*plot*/, const zdpui::Material& material)
{
    const double PW = plotWidth(), PH = plotHeight();
    // Too small to show anything useful; the grid is painted separately and is not affected.
    if (PW < 8 || PH < 8)
        return;
    const double right = kLeft + PW, bottom = kTop + PH;
    float lo, hi;
    detectorBand(frequency, lo, hi);
    const double xLo = xForFreq(lo), xHi = xForFreq(hi);
    // Keeps the band visible at 2 px when both of its edges fall on nearly the same pixel.
    const double bw = std::max(2.0, xHi - xLo);

    if (split) {
        const double c = crossoverHz(frequency);
        const double x = nearest(xForFreq(c));
        painter.fillRect(QRectF(x, kTop, 1, PH), withAlpha(accent, 90));
        painter.setFont(gridFont(*this));
        painter.setPen(plotText(material, withAlpha(accent, 165)));
        painter.drawText(QRectF(x + 4, bottom - 26, 60, 12), Qt::AlignLeft | Qt::AlignVCenter, crossoverLabel(c));
    }

    // The curve and the spectrum need a sample rate; 48 kHz serves until an analyser is set.
    const double fs = analyser ? analyser->rate() : 48000.0;
    if (liveReduction > 0.01f)
        paintReductionCurve(painter, fs);

    if (range > 0.05f) {
        QPen dashed(withAlpha(accent, 110), 1);
        dashed.setDashPattern({3, 4});
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        // Range is a positive amount of reduction, so it is negated to sit on the dB axis: 6 dB
        // draws at -6. The minimum keeps it on the plot.
        const double y = nearest(yForDb(-std::min(double(range), -kFloorDb)));
        painter.drawLine(QPointF(kLeft, y), QPointF(right, y));
    }

    painter.fillRect(QRectF(xLo, kTop, bw, PH), withAlpha(accent, 30));
    painter.fillRect(QRectF(nearest(xLo), kTop, 1, PH), withAlpha(accent, 120));
    painter.fillRect(QRectF(nearest(xHi), kTop, 1, PH), withAlpha(accent, 120));

    const double yThr = nearest(yForDb(threshold));
    const double yLive = nearest(yForDb(liveBandDb));
    painter.fillRect(QRectF(kLeft, yThr, PW, 1), withAlpha(accent, 70));
    const bool signal = liveBandDb > kFloorDb && liveInputPeak >= kSilentPeak;
    // Y grows downwards, so a smaller yLive means a level above the threshold. With the threshold
    // at -30 and the band at -18 dB, the fill covers the 12 dB between them.
    if (signal && yThr > yLive)
        painter.fillRect(QRectF(xLo, yLive, bw, yThr - yLive), withAlpha(accent, 85));

    if (analyser && liveInputPeak >= kSilentPeak)
        paintSpectrum(painter, material, fs);

    // Shades what lies outside the band. It has to come after the curve and the spectrum to dim
    // them, and before the threshold mark and the node, which stay at full strength.
    if (listen) {
        const QColor shade = withAlpha(material.base, 170);
        painter.fillRect(QRectF(kLeft, kTop, std::max(0.0, xLo - kLeft), PH), shade);
        painter.fillRect(QRectF(xHi, kTop, std::max(0.0, right - xHi), PH), shade);
    }

    painter.fillRect(QRectF(xLo, yThr, bw, 1), withAlpha(accent, 235));
    if (signal)
        painter.fillRect(QRectF(xLo, yLive, bw, 2), zdpui::legibleOn(accent, material.shade, 0.55));

    const double radius = hovering || dragging ? 6.5 : 5.0;
    painter.setPen(QPen(withAlpha(material.shade, 220), 2, Qt::SolidLine));
    painter.setBrush(accent);
    painter.drawEllipse(nodePos(), radius, radius);
}

void DeEsserSpectrumView::paintReductionCurve(QPainter& painter, double sampleRate)
{
    const double PW = plotWidth();
    curvePath.clear();
    // The path starts and ends on the 0 dB line, so the filled polygon spans from there to the
    // curve.
    curvePath << QPointF(kLeft, kTop);
    for (int x = int(kLeft); x <= int(kLeft + PW); ++x) {
        const auto f = float(freqForX(x));
        curvePath << QPointF(x, yForDb(reductionDbAt(f, frequency, liveReduction, split, sampleRate)));
    }
    curvePath << QPointF(kLeft + PW, kTop);

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(accent, 62));
    painter.drawPolygon(curvePath);
    // The fill is drawn without smoothing and the outline with it; antialiasing stays on for
    // whatever paintData draws next.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(accent, 1.4, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    // The curve without the two corners that closed the fill.
    painter.drawPolyline(curvePath.constData() + 1, int(curvePath.size()) - 2);
}

void DeEsserSpectrumView::paintSpectrum(QPainter& painter, const zdpui::Material& material, double sampleRate)
{
    using zdpdsp::SpectrumAnalyser;
    // Each paint advances the analyser's smoothing by one step, so the repaint rate sets how fast
    // the drawn spectrum follows the input.
    analyser->analyse(kSpectrumSmoothing);
    const auto& magnitude = analyser->spectrum();
    spectrumPath.clear();
    const double PW = plotWidth();
    for (int x = int(kLeft); x <= int(kLeft + PW); ++x) {
        const double f = freqForX(x);
        // freqForX already clamps, so this can only drop a column that rounding puts just outside
        // the axis.
        if (f < kLowHz || f > kHighHz)
            continue;
        // The fractional bin position: bins lie sampleRate / kSize hertz apart. The value is
        // interpolated between two neighbours, so k must stay below the last bin for bin + 1 to
        // exist.
        const double k = f * SpectrumAnalyser::kSize / sampleRate;
        double level = kSpectrumFloorDb;
        if (k >= 0 && k < SpectrumAnalyser::kBins - 1) {
            const auto bin = size_t(k);
            const double frac = k - double(bin);
            const double m = magnitude[bin] + (magnitude[bin + 1] - magnitude[bin]) * frac;
            if (m > 1e-8)
                level = 20.0 * std::log10(m);
        }
        spectrumPath << QPointF(x, yForDb(level));
    }
    if (spectrumPath.size() < 2)
        return;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(material.text, 165), 1, Qt::SolidLine));
    painter.drawPolyline(spectrumPath);
}

void DeEsserSpectrumView::mousePressEvent(QMouseEvent* event)
{
    // A press starts a drag without moving the node; a press elsewhere goes to the base class.
    if (event->button() == Qt::LeftButton && nearNode(event->position())) {
        dragging = true;
        update();
        event->accept();
        return;
    }
    GraphCanvas::mousePressEvent(event);
}

void DeEsserSpectrumView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging) {
        // The axis runs wider than the parameter, so the pointer can go past the allowed centres
        // while the reported frequency stops at the limit.
        const float freq = std::clamp(float(freqForX(event->position().x())), kLowestCentre, kHighestCentre);
        const float db = std::clamp(float(dbForY(event->position().y())), kDragLowestDb, 0.0f);
        if (onDrag)
            onDrag(freq, db);
        event->accept();
        return;
    }
    const bool near = nearNode(event->position());
    // Acts only when the pointer crosses the node's reach, so ordinary movement causes no
    // repaints. A drag returns before this point and leaves hovering as it was.
    if (near != hovering) {
        hovering = near;
        setCursor(near ? Qt::SizeAllCursor : Qt::ArrowCursor);
        update();
    }
    GraphCanvas::mouseMoveEvent(event);
}

void DeEsserSpectrumView::mouseReleaseEvent(QMouseEvent* event)
{
    // Release of any button ends the drag, not just the left one.
    if (dragging) {
        dragging = false;
        update();
        event->accept();
        return;
    }
    GraphCanvas::mouseReleaseEvent(event);
}

void DeEsserSpectrumView::leaveEvent(QEvent* event)
{
    // Clears only the hover highlight; a running drag lasts until the release.
    if (hovering) {
        hovering = false;
        setCursor(Qt::ArrowCursor);
        update();
    }
    GraphCanvas::leaveEvent(event);
}

} // namespace zdde
