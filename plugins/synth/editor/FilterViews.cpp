/*
 * Draws two small displays, the filter's response curve and the noise and sub traces, each into a
 * cached layer that is redrawn after a change of values or size. The setters ignore repeated
 * values, drop the layer on a real change and ask for a repaint. The curve comes from filter
 * objects set up by the voice's own helper functions and measured point by point. Dragging in the
 * filter display only reports a frequency and a height through onDrag; the picture follows when
 * setFilter is called with new values.
 */
#include "FilterViews.h"

#include "SeaLook.h"
#include "SynthVoice.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ysynth::seaui {

namespace {

constexpr double kPi = 3.14159265358979;

// The rate the curve and the drag use: a rate not above 0 draws as 48 kHz.
double usableRate(double rate)
{
    return rate > 0.0 ? rate : 48000.0;
}

QRectF frameRect(const QWidget& w)
{
    // The half-pixel inset puts one-pixel outlines on pixel centres.
    return QRectF(0.5, 0.5, w.width() - 1, w.height() - 1);
}

} // namespace

FilterView::FilterView(QWidget* parent) : QWidget(parent), colour(sea::kFilterHue)
{
    setMinimumSize(140, 60);
    setCursor(Qt::SizeAllCursor);
}

void FilterView::setFilter(int newMode, float cutoffHz, float reso, double rate, int newSlope)
{
    if (newMode == mode && cutoffHz == cutoff && reso == resonance && rate == sampleRate && newSlope == slope)
        return;
    mode = newMode;
    slope = newSlope;
    cutoff = cutoffHz;
    resonance = reso;
    sampleRate = rate;
    // The key in paintEvent leaves out the sample rate, so a change of rate alone reaches the
    // screen through this drop.
    layer.drop();
    update();
}

QRectF FilterView::curveRect() const
{
    const QRectF r = frameRect(*this);
    // Together with the frame's 0.5 the curve starts at 8.5 and 6.5, the same numbers dragTo
    // subtracts; change them together.
    return QRectF(r.left() + 8, r.top() + 6, r.width() - 16, r.height() - 12);
}

double FilterView::responseDb(double t) const
{
    // t runs logarithmically from 20 Hz to 22 kHz, or to 0.49 of a low rate, which stays under
    // half the rate. At 48 kHz the middle, t = 0.5, is about 663 Hz.
    const double f = 20.0 * std::pow(std::min(0.49 * usableRate(sampleRate), 22000.0) / 20.0, t);
    // Mode and slope decide which of the two filter types is measured. A magnitude of 0 gives
    // minus infinity, which the clamp in paintEvent puts on the bottom edge.
    if (voiceRunsLadder(mode, slope)) {
        zdpdsp::Ladder ladder;
        ladder.prepare(sampleRate);
        ladder.setCompensation(kVoiceLadderCompensation);
        setVoiceLadder(ladder, slope, cutoff, resonance);
        return 20.0 * std::log10(ladderMagnitude(ladder, f));
    }
    zdpdsp::SvfTpt svf;
    svf.prepare(sampleRate);
    setVoiceSvf(svf, mode, cutoff, resonance);
    return 20.0 * std::log10(svfMagnitude(svf, f));
}

void FilterView::dragTo(const QPointF& at)
{
    const QRectF c = curveRect();
    // An empty area would mean a division by zero below.
    if (c.width() <= 0 || c.height() <= 0 || !onDrag)
        return;
    // Clamped, so a drag that leaves the widget holds at the edge. The height is 1 at the top and
    // 0 at the bottom.
    const double x = std::clamp((at.x() - 8.5) / c.width(), 0.0, 1.0);
    const double y = std::clamp(1.0 - (at.y() - 6.5) / c.height(), 0.0, 1.0);
    // At 48 kHz the left edge gives 20 Hz, the middle about 632 Hz and the right edge 20 kHz.
    onDrag(float(20.0 * std::pow(std::min(0.45 * usableRate(sampleRate), 20000.0) / 20.0, x)), float(y));
}

void FilterView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        dragTo(e->position());
}

void FilterView::mouseMoveEvent(QMouseEvent* e)
{
    // A move event carries no button of its own, so the held buttons are tested instead.
    if (e->buttons() & Qt::LeftButton)
        dragTo(e->position());
}

void FilterView::resizeEvent(QResizeEvent* e)
{
    layer.drop();
    QWidget::resizeEvent(e);
}

void FilterView::paintEvent(QPaintEvent*)
{
    // Combines the drawn values into one key, with resonance scaled to thousandths and mode and
    // slope shifted to higher bits.
    const uint64_t content = sea::keyOf(cutoff) ^ (sea::keyOf(resonance * 1000.0) << 20) ^
                             (uint64_t(uint32_t(mode)) << 36) ^ (uint64_t(uint32_t(slope)) << 40);
    QPainter p(this);
    layer.paint(p, this, colour.rgba(), content, [&](QPainter& lp) {
        lp.setRenderHint(QPainter::Antialiasing);
        const QRectF r = frameRect(*this);
        lp.setPen(Qt::NoPen);
        lp.setBrush(sea::kWell);
        lp.drawRoundedRect(r, 7, 7);
        const QRectF plot(r.left() + 2, r.top() + 2, r.width() - 4, r.height() - 4);
        paintGridV(lp, plot, 10, 5);
        QColor faint = sea::kGridMinor;
        faint.setAlphaF(0.55f);
        for (int k = 1; k <= 3; ++k)
            lp.fillRect(QRectF(plot.left(), int(plot.top() + k * plot.height() / 4), plot.width(), 1), faint);

        const QRectF c = curveRect();
        // About one segment per pixel, and at least 16 when the widget is very narrow.
        const int n = std::max(16, int(c.width()));
        // The polygon is a member reused between paints, so old points must go first.
        curve.clear();
        for (int i = 0; i <= n; ++i) {
            const double t = double(i) / n;
            // The plot spans +24 dB at the top to -24 dB at the bottom: 0 dB lies at 0.5, -12 dB
            // at 0.75.
            const double y = std::clamp((24.0 - responseDb(t)) / 48.0, 0.0, 1.0);
            curve << QPointF(c.left() + t * c.width(), c.top() + y * c.height());
        }
        QPainterPath path;
        path.addPolygon(curve);
        strokeGlowing(lp, path, colour, 2.0f);
    });
}

NoiseView::NoiseView(QWidget* parent) : QWidget(parent), colour(sea::kAccent) {}

void NoiseView::setLevels(float noise, float sub)
{
    if (noise == noiseLevel && sub == subLevel)
        return;
    noiseLevel = noise;
    subLevel = sub;
    layer.drop();
    update();
}

void NoiseView::resizeEvent(QResizeEvent* e)
{
    layer.drop();
    QWidget::resizeEvent(e);
}

void NoiseView::paintEvent(QPaintEvent*)
{
    const uint64_t content = (sea::keyOf(noiseLevel * 4095.0) << 20) ^ sea::keyOf(subLevel * 4095.0);
    QPainter p(this);
    layer.paint(p, this, colour.rgba(), content, [&](QPainter& lp) {
        lp.setRenderHint(QPainter::Antialiasing);
        const QRectF r = frameRect(*this);
        lp.setPen(Qt::NoPen);
        lp.setBrush(sea::kWell);
        lp.drawRoundedRect(r, 7, 7);
        const double traceWidth = r.width() - 12;
        // Leaves 19 pixels above for the title and as much below, which keeps the traces centred:
        // a frame 100 high gives half = 31 and y0 = 50.5.
        const double half = (r.height() - 38) / 2;
        const double y0 = 19.5 + half;
        const double amp = half - 1;
        int n = int(traceWidth);
        // At least two points, so that n - 1 in the sine below is never 0.
        if (n < 3)
            n = 2;
        lp.setBrush(Qt::NoBrush);
        if (noiseLevel > 0.0005f) {
            // A fixed seed repeats the same trace at each repaint, so only its height follows the
            // level. It must not be 0, a value these shifts and XORs never leave.
            uint32_t state = 0x9E3779B9u;
            QPolygonF noise;
            for (int i = 0; i < n; ++i) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                // The top 24 bits map to -1 up to just under 1; 8388608 gives 0.
                const double u = double(state >> 8) * (1.0 / 8388608.0) - 1.0;
                noise << QPointF(i + 6.5, y0 - u * amp * noiseLevel);
            }
            QColor c = colour;
            c.setAlphaF(0.85f);
            lp.setPen(QPen(c, 1, Qt::SolidLine, Qt::SquareCap));
            lp.drawPolyline(noise);
        }
        if (subLevel > 0.0005f) {
            QPolygonF sine;
            // Two full periods across the width. The minus sign makes the wave start upwards, as y
            // grows downwards on screen.
            for (int i = 0; i < n; ++i)
                sine << QPointF(i + 6.5, y0 + subLevel * std::sin(-4.0 * kPi * i / (n - 1)) * amp * 0.9);
            lp.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::SquareCap));
            lp.drawPolyline(sine);
        }
        // With both levels at or below the threshold a flat centre line is drawn, so the display
        // is not blank.
        if (noiseLevel <= 0.0005f && subLevel <= 0.0005f) {
            lp.setPen(sea::kInkFaint);
            lp.drawLine(QPointF(6.5, y0), QPointF(traceWidth + 6.5, y0));
        }
        lp.setFont(sea::font(10, QFont::Medium, 0));
        lp.setPen(sea::kInkDim);
        lp.drawText(QRectF(0.5, 0.5, r.width(), 19), Qt::AlignCenter, QStringLiteral("NOISE + SUB"));
    });
}

} // namespace ysynth::seaui
