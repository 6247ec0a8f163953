/*
 * Draws an equaliser's response curves, band nodes and live spectrum over a logarithmic frequency
 * grid, and turns mouse gestures on the nodes into edits. The handlers never write a parameter
 * themselves: they emit bandEdited, and painting reads the current values back from the dsp.
 * Curves are cached as paths in pixel coordinates; refreshCurve and a resize mark them stale, and
 * the next paintData rebuilds them. Drawing and hit testing share the same coordinate mappings, so
 * a node is grabbed where it is drawn.
 */
#include "EqCurveView.h"

#include "AnalyserInterval.h"
#include "EqDsp.h"
#include "LegibleText.h"
#include "Material.h"
#include "Type.h"
#include "spectrum_analyser.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zdq {

namespace {

constexpr double kMinHz = 20.0;
constexpr double kMaxHz = 20000.0;
constexpr double kRangeDb = 14.0;
// A band whose curve stays within this of flat draws no fill.
constexpr double kAudibleDb = 0.15;
constexpr double kWheelQFactor = 1.18;
// The spectrum's vertical scale: 0 dB at the top, -150 dB at the bottom.
constexpr double kSpectrumFloorDb = 150.0;
// Stands for no signal. A spectrum whose loudest point is no higher than kQuietestDrawnDb is left
// out altogether.
constexpr double kSilentDb = -160.0;
constexpr double kQuietestDrawnDb = -90.0;

const double kLogMin = std::log(kMinHz);
const double kLogSpan = std::log(kMaxHz / kMinHz);

double nodeRadius()
{
    return 7.5 * zdpui::uiScaleRef();
}

double haloRadius()
{
    return 10.5 * zdpui::uiScaleRef();
}

// Lines, labels, the whole curve and the halos are white over the dark
// wells of the host's usual palettes; on a light base white would vanish, so
// they turn black there.
QColor ink(const zdpui::Material& material, int alpha)
{
    QColor c = zdpui::luma(material.base) > 127 ? QColor(Qt::black) : QColor(Qt::white);
    c.setAlpha(alpha);
    return c;
}

} // namespace

QColor bandColour(int band)
{
    return QColor::fromRgba(bandSpecs()[size_t(band)].colour);
}

EqCurveView::EqCurveView(EqDsp* dsp, QWidget* parent) : zdpui::GraphCanvas(parent), dsp_(dsp)
{
    setFlat(true, QColor());
    // xForFreq and yForDb span the whole widget, so margins would shift the curves against the
    // plot rectangle.
    setPlotMargins(0, 0, 0, 0);
    // Hover highlighting needs move events while no button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setMinimumHeight(180);
}

// Drops the borrowed pointers, to be called before their objects go away. Ending the drag as well
// keeps a later mouse move from emitting edits, and paintData draws nothing without a dsp.
void EqCurveView::detach()
{
    dsp_ = nullptr;
    analyser = nullptr;
    dragging_ = false;
    dragged_ = -1;
    hovered_ = -1;
    update();
}

float EqCurveView::value(int band, uint32_t offset) const
{
    return dsp_ ? dsp_->getParameter(bandParam(band, ParamOffset(offset))) : 0.0f;
}

// Emits nothing, so a selection set from outside does not come back as bandSelected;
// mousePressEvent sends that signal itself.
void EqCurveView::setSelectedBand(int band)
{
    if (band == selected_)
        return;
    selected_ = band;
    update();
}

// Needed after a parameter change: the nodes read live values, but the curves would keep their old
// shape until the paths are rebuilt.
void EqCurveView::refreshCurve()
{
    pathsValid_ = false;
    update();
}

// Each decade takes a third of the width: in a view 1001 pixels wide, 20 Hz lies at 0, 200 Hz at
// 333 and 20 kHz at 1000. Frequencies outside the range stick to the edges.
double EqCurveView::xForFreq(double hz) const
{
    const double w = std::max(1, width() - 1);
    const double t = hz < kMinHz ? 0.0 : (hz > kMaxHz ? 1.0 : (std::log(hz) - kLogMin) / kLogSpan);
    return w * t;
}

// The inverse of xForFreq, held to the same range, so a drag past the edge yields 20 Hz or 20 kHz.
// The minimum width of 1 avoids a division by zero.
double EqCurveView::freqForX(double x) const
{
    const double w = std::max(1, width() - 1);
    return x < 0 ? kMinHz : std::exp(std::min(x / w, 1.0) * kLogSpan + kLogMin);
}

// 0 dB lies in the middle and +7 dB a quarter of the way down; anything beyond 14 dB either way
// stays on the edge.
double EqCurveView::yForDb(double db) const
{
    const double h = std::max(1, height() - 1);
    const double t = db < -kRangeDb ? 1.0 : (kRangeDb - std::min(db, kRangeDb)) / (2 * kRangeDb);
    return h * t;
}

double EqCurveView::dbForY(double y) const
{
    const double h = std::max(1, height() - 1);
    return y < 0 ? kRangeDb : kRangeDb - 2 * kRangeDb * std::min(y / h, 1.0);
}

// Takes one point per pixel column, and at least two, so the paths fit only the size they were
// built for.
void EqCurveView::rebuildPaths()
{
    const int n = std::max(2, width());
    const double mid = std::max(1, height() - 1) / 2.0;
    const auto pathOf = [&](const QVector<float>& db) {
        QPainterPath path;
        path.moveTo(0, yForDb(db[0]));
        for (int i = 1; i < n; ++i)
            path.lineTo(i, yForDb(db[i]));
        return path;
    };

    whole_.resize(n);
    if (dsp_)
        dsp_->magnitudeResponseDb(whole_.data(), n, kMinHz, kMaxHz);
    wholePath_ = pathOf(whole_);

    for (int b = 0; b < kBands; ++b) {
        QVector<float>& db = bandDb_[b];
        db.resize(n);
        if (dsp_)
            dsp_->bandMagnitudeResponseDb(b, db.data(), n, kMinHz, kMaxHz);
        bandPaths_[b] = pathOf(db);
        fillPaths_[b] = bandPaths_[b];
        // Returning along the 0 dB line encloses just the area between it and the curve, so boosts
        // fill upwards from the middle and cuts downwards.
        fillPaths_[b].lineTo(n - 1, mid);
        fillPaths_[b].lineTo(0, mid);
        fillPaths_[b].closeSubpath();
        float loudest = 0.0f;
        for (float v : db)
            loudest = std::max(loudest, std::abs(v));
        audible_[b] = loudest > kAudibleDb;
    }
    pathsValid_ = true;
}

QPointF EqCurveView::nodePos(int band) const
{
    const float freq = value(band, kFreq);
    const double x = xForFreq(freq);
    // A band without a gain handle sits on the summed curve at its own frequency, so its node also
    // moves when other bands change.
    const double y = bandSpecs()[size_t(band)].nodeFollowsGain ? yForDb(value(band, kGain))
                                                               : yForDb(dsp_ ? dsp_->magnitudeDbAt(freq) : 0.0);
    // Never cut at the edge.
    const double inset = haloRadius();
    // The inner max keeps the upper bound from falling below the lower one in a very small view,
    // which std::clamp does not allow.
    return {std::clamp(x, inset, std::max(inset, width() - inset)),
            std::clamp(y, inset, std::max(inset, height() - inset))};
}

// Finds the nearest switched-on band within 15 scaled pixels, or -1. Comparing squared distances
// saves the root, and the strict comparison lets the lower band win a tie.
int EqCurveView::bandAtPos(const QPointF& p) const
{
    const double reach = 15.0 * zdpui::uiScaleRef();
    int best = -1;
    double bestDistance = reach * reach;
    for (int b = 0; b < kBands; ++b) {
        if (!ondrel::zdp::isOn(value(b, kOn)))
            continue;
        const QPointF d = nodePos(b) - p;
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (distance < bestDistance) {
            best = b;
            bestDistance = distance;
        }
    }
    return best;
}

void EqCurveView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        GraphCanvas::mousePressEvent(event);
        return;
    }
    const int band = bandAtPos(event->position());
    if (band >= 0) {
        dragged_ = band;
        dragging_ = true;
        setSelectedBand(band);
        emit bandSelected(band);
    }
    event->accept();
}

void EqCurveView::mouseMoveEvent(QMouseEvent* event)
{
    // The band is fixed at the press, so dragging across another node does not switch to it.
    // Values come from the pointer's absolute position, not from its movement since the last
    // event.
    if (dragging_ && dragged_ >= 0) {
        const int b = dragged_;
        emit bandEdited(b, bandParam(b, kFreq), float(freqForX(event->position().x())));
        if (bandSpecs()[size_t(b)].nodeFollowsGain)
            emit bandEdited(b, bandParam(b, kGain), float(dbForY(event->position().y())));
        event->accept();
        return;
    }
    const int band = bandAtPos(event->position());
    if (band != hovered_) {
        hovered_ = band;
        setCursor(band >= 0 ? Qt::SizeAllCursor : Qt::ArrowCursor);
        update();
    }
    GraphCanvas::mouseMoveEvent(event);
}

void EqCurveView::mouseReleaseEvent(QMouseEvent* event)
{
    dragging_ = false;
    dragged_ = -1;
    update();
    event->accept();
}

void EqCurveView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int band = bandAtPos(event->position());
    if (band >= 0)
        emit bandEdited(band, bandParam(band, kOn), ondrel::zdp::isOn(value(band, kOn)) ? 0.0f : 1.0f);
    event->accept();
}

void EqCurveView::wheelEvent(QWheelEvent* event)
{
    // A drag keeps the wheel on its own band, even when the pointer is no longer near the node.
    const int band = dragged_ >= 0 ? dragged_ : bandAtPos(event->position());
    const int delta = event->angleDelta().y();
    // Fine-grained trackpad deltas below one notch are left to the host.
    if (band < 0 || !bandSpecs()[size_t(band)].wheelEditsQ || std::abs(delta) < 120) {
        event->ignore();
        return;
    }
    // A notch is 120 units, and the integer division drops any remainder: 240 gives two steps,
    // taking a Q of 1.0 to about 1.39. Negative deltas divide by the same factor.
    const double q = std::clamp(value(band, kQ) * std::pow(kWheelQFactor, delta / 120), 0.1, 10.0);
    emit bandEdited(band, bandParam(band, kQ), float(q));
    event->accept();
}

void EqCurveView::leaveEvent(QEvent* event)
{
    if (hovered_ >= 0) {
        hovered_ = -1;
        update();
    }
    GraphCanvas::leaveEvent(event);
}

void EqCurveView::resizeEvent(QResizeEvent* event)
{
    pathsValid_ = false;
    GraphCanvas::resizeEvent(event);
}

void EqCurveView::paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material)
{
    const double s = zdpui::uiScaleRef();
    if (showGrid) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(ink(material, 0x33), 0.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        // 20, 30 .. 90, 100 .. 900, 1000 .. 9000, then 10 k and 20 k.
        const auto vertical = [&](double hz) {
            const double x = xForFreq(hz);
            painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        };
        // The lowest decade starts at k = 2, because 10 Hz lies left of the view and would be
        // drawn on its edge.
        for (int decade = 10; decade <= 1000; decade *= 10)
            for (int k = decade == 10 ? 2 : 1; k <= 9; ++k)
                vertical(k * decade);
        vertical(10000);
        vertical(kMaxHz);
        for (double db : {-12.0, -6.0, 6.0, 12.0}) {
            const double y = yForDb(db);
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        painter.restore();
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(zdpui::Type::px(font(), 12, 500, 1));
    const QColor label = plotText(material, ink(material, 0x66));
    const QFontMetricsF metrics(painter.font());

    const struct {
        double hz;
        const char* text;
    } freqLabels[] = {{50, "50"},     {100, "100"},   {200, "200"},   {300, "300"},     {500, "500"},    {1000, "1.0k"},
                      {2000, "2.0k"}, {3000, "3.0k"}, {5000, "5.0k"}, {10000, "10.0k"}, {20000, "20.0k"}};
    for (const auto& f : freqLabels) {
        const QString text = QString::fromLatin1(f.text);
        const double w = metrics.horizontalAdvance(text);
        const double left = std::clamp(xForFreq(f.hz) - w / 2, plot.left() + 2 * s,
                                       std::max(plot.left() + 2 * s, plot.right() - w - 2 * s));
        const QRectF box(left, plot.bottom() - 15 * s, w, 14 * s);
        // Grid lines stop short of the text.
        painter.fillRect(box.adjusted(-3 * s, 0, 3 * s, 0), material.base);
        painter.setPen(label);
        painter.drawText(box, Qt::AlignCenter, text);
    }

    for (int db : {12, 6, 0, -6, -12}) {
        const QString text = QStringLiteral("%1%2").arg(db >= 0 ? QStringLiteral("+") : QString()).arg(db);
        painter.drawText(QRectF(plot.left() + 5 * s, yForDb(db) - 7 * s, 40 * s, 14 * s),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    for (int j = 0; j <= 5; ++j) {
        // Labels of the spectrum's scale, 30 dB apart. Those that would run into the row of
        // frequencies are skipped, which always drops -150 at the bottom.
        const double top = std::max(plot.top() + 1, plot.top() + j / 5.0 * plot.height() - 7 * s);
        if (top + 14 * s > plot.bottom() - 16 * s)
            continue;
        painter.drawText(QRectF(plot.left(), top, plot.width() - 5 * s, 14 * s), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(j * -30));
    }
}

void EqCurveView::paintSpectrum(QPainter& painter, const QRectF& plot)
{
    // The factor is worked out from the frame time, giving a time constant of 125 ms at any screen
    // rate: 16 ms yields about 0.88. While frozen, the last spectrum is drawn again.
    if (!freezeSpectrum)
        analyser->analyse(float(std::exp(-8.0 * analyserIntervalMs() / 1000.0)));
    const auto& magnitude = analyser->spectrum();
    // Converts Hz to a fractional bin: a size of 4096 at 48 kHz would put 1 kHz at bin 85.3.
    const double binsPerHz = zdpdsp::SpectrumAnalyser::kSize / analyser->rate();
    QPolygonF line;
    double loudest = kSilentDb;
    for (int x = int(plot.left()); x <= int(plot.left() + plot.width()); ++x) {
        const double f = freqForX(x);
        if (f < kMinHz || f > kMaxHz)
            continue;
        const double pos = f * binsPerHz;
        double db = kSilentDb;
        // Interpolation reads bin i + 1, so the position must stay below the last bin; columns
        // past it count as silent.
        if (pos >= 0 && pos < zdpdsp::SpectrumAnalyser::kBins - 1) {
            const int i = int(pos);
            const double frac = pos - i;
            const double m = magnitude[size_t(i)] * (1 - frac) + magnitude[size_t(i) + 1] * frac;
            // 1e-8 is exactly -160 dB, so the cut-off joins the scale without a step and log10
            // never receives 0.
            db = m <= 1e-8 ? kSilentDb : 20.0 * std::log10(m);
        }
        loudest = std::max(loudest, db);
        line << QPointF(x, plot.top() + std::clamp(-db / kSpectrumFloorDb, 0.0, 1.0) * plot.height());
    }
    if (line.isEmpty() || loudest <= kQuietestDrawnDb)
        return;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xE6, 0x7F, 0x22), 1));
    painter.drawPolyline(line);
}

void EqCurveView::paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material)
{
    if (!dsp_)
        return;
    // Rebuilding here rather than in refreshCurve means several changes between two paints cost
    // one rebuild.
    if (!pathsValid_)
        rebuildPaths();
    painter.save();
    painter.setClipRect(plot);

    if (analyser && showSpectrum)
        paintSpectrum(painter, plot);

    if (showBandFills) {
        for (int b = 0; b < kBands; ++b) {
            if (!audible_[b] || !ondrel::zdp::isOn(value(b, kOn)))
                continue;
            QColor fill = bandColour(b);
            fill.setAlpha(emphasised(b) ? 204 : 76);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawPath(fillPaths_[b]);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(bandColour(b), 1));
            painter.drawPath(bandPaths_[b]);
        }
    }

    const double mid = std::max(1, height() - 1) / 2.0;
    QLinearGradient zero(plot.left(), 0, plot.right(), 0);
    for (int b = 0; b < kBands; ++b)
        zero.setColorAt(b / 6.0, bandColour(b));
    painter.setPen(QPen(QBrush(zero), 1));
    painter.drawLine(QPointF(plot.left(), mid), QPointF(plot.right(), mid));

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ink(material, 255), 1));
    painter.drawPath(wholePath_);
    painter.restore();

    // Comes after the restore, so the nodes lie on top of the curves and are not cut by the plot's
    // clip.
    paintNodes(painter, material);
}

void EqCurveView::paintNodes(QPainter& painter, const zdpui::Material& material)
{
    const double s = zdpui::uiScaleRef();
    painter.setFont(zdpui::Type::px(font(), 11, 600, 0));
    for (int b = 0; b < kBands; ++b) {
        const QPointF centre = nodePos(b);
        // Bands that are off keep a faint node, while paintData leaves out their fill and curve.
        const bool on = ondrel::zdp::isOn(value(b, kOn));
        QColor colour = bandColour(b);
        if (!on)
            colour.setAlpha(60);
        painter.setPen(Qt::NoPen);
        if (emphasised(b)) {
            // The halo goes first and the node covers its centre, leaving a ring 3 scaled pixels
            // wide (10.5 - 7.5).
            painter.setBrush(ink(material, on ? 255 : 90));
            painter.drawEllipse(centre, haloRadius(), haloRadius());
        }
        painter.setBrush(colour);
        painter.drawEllipse(centre, nodeRadius(), nodeRadius());

        const QColor number = emphasised(b) ? QColor(Qt::white) : QColor(0, 0, 0, on ? 255 : 120);
        // The number reads on its node's colour.
        painter.setPen(zdpui::legibleTint(number, {zdpui::over(colour, material.base)}));
        const double side = 15 * s;
        painter.drawText(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), Qt::AlignCenter,
                         QString::number(b + 1));
    }
}

} // namespace zdq
