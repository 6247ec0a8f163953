/*
 * Draws the bands as columns on a plot of log frequency against dB and turns mouse drags into
 * crossover and make-up requests. Painting, hit tests and drags share the same pixel mappings, so
 * a handle is grabbed where it is drawn. A press picks a target and stores the pointer's offset
 * from it, moves report values through the callbacks, and a release clears the drag. New data from
 * the setters triggers a repaint only if it differs from what is held. The dB scale follows the
 * largest make-up, except while a make-up drag holds it still.
 */
#include "MultibandBandView.h"

#include "AxisLabels.h"
#include "Material.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zdmb {
namespace {

// Bottom of the dB axis. It lies a whole number of 6 dB steps below each top topDb() computes (12,
// 18 or 24), so the grid's last line falls on the plot's bottom edge.
constexpr double kFloorDb = -24;
constexpr double kGrabPx = 7;
// Limits for a make-up drag. The pointer can leave the plot, so the value under it is not bounded
// by the axis.
constexpr float kMakeupMin = -12;
constexpr float kMakeupMax = 24;

struct FreqRule {
    double hz;
    const char* label; // null: a line without text
};

// Rules with a label are also drawn in the stronger grid colour; the null ones are faint guides
// between them.
constexpr FreqRule kFreqRules[] = {
    {30, nullptr}, {50, "50"},   {100, "100"},    {200, "200"}, {300, nullptr}, {500, "500"},
    {1000, "1k"},  {2000, "2k"}, {3000, nullptr}, {5000, "5k"}, {10000, "10k"}, {15000, nullptr},
};

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QString hzText(double hz)
{
    return hz >= 1000 ? QStringLiteral("%1k").arg(zdpui::fixedText(hz / 1000, 2)) : zdpui::fixedText(hz, 0);
}

} // namespace

MultibandBandView::MultibandBandView(const QColor& accentColour, QWidget* parent)
    : GraphCanvas(parent), accent(accentColour)
{
    for (int b = 0; b < kBandCount; ++b) {
        bandColors[b] = accent;
        // Until setBands() is called each band spans the whole axis at 0 dB, neither bypassed nor
        // silenced by a solo, so both crossovers sit at the right edge.
        bands[b] = {float(kLowestHz), float(kHighestHz), 0.0f, 0.0f, false, true};
    }
    // The margins hold the axis text: paintGrid() writes dB values left of the plot and
    // frequencies below it.
    setPlotMargins(34, 10, 10, 18);
    // Without tracking, Qt sends moves only while a button is down, and the hover highlight and
    // cursor shapes would not work.
    setMouseTracking(true);
}

// Reads kBandCount colours from the pointer, so the caller's array must be at least that long.
void MultibandBandView::setBandColors(const QColor* colors)
{
    bool changed = false;
    for (int b = 0; b < kBandCount; ++b)
        if (bandColors[b] != colors[b]) {
            bandColors[b] = colors[b];
            changed = true;
        }
    if (changed)
        update();
}

void MultibandBandView::setBands(const BandView* incoming)
{
    bool changed = false;
    for (int b = 0; b < kBandCount; ++b) {
        BandView& mine = bands[b];
        const BandView& in = incoming[b];
        if (mine.lowHz != in.lowHz || mine.highHz != in.highHz || mine.makeupDb != in.makeupDb ||
            mine.bypassed != in.bypassed || mine.active != in.active) {
            // The incoming reductionDb is ignored, both in the comparison and in the copy.
            // Reductions arrive on their own path through setReductions(), and taking them here
            // would make the meters jump at each parameter change.
            const float kept = mine.reductionDb;
            mine = in;
            mine.reductionDb = kept;
            changed = true;
        }
    }
    if (changed)
        update();
}

void MultibandBandView::setReductions(const float* reductions)
{
    bool changed = false;
    for (int b = 0; b < kBandCount; ++b) {
        // A NaN reading counts as no reduction rather than repainting forever.
        const float r = reductions[b] > 0.0f ? reductions[b] : 0.0f;
        // Rounding to 0.05 dB hides changes too small to see: 3.27 becomes 65 / 20 = 3.25, and a
        // following 3.26 gives the same value and no repaint.
        const float stored = std::round(r * 20.0f) / 20.0f;
        if (stored != bands[b].reductionDb) {
            bands[b].reductionDb = stored;
            changed = true;
        }
    }
    if (changed)
        update();
}

double MultibandBandView::freqToNorm(double hz)
{
    // Written as a negated test so that NaN lands at the left edge too, as do zero and negative
    // values, whose logarithm would be unusable. Inside the range the result is the share of the
    // axis in octaves: 200 Hz gives log(10) / log(1000), a third.
    if (!(hz >= kLowestHz))
        return 0;
    return std::log(std::min(hz, kHighestHz) / kLowestHz) / std::log(kHighestHz / kLowestHz);
}

double MultibandBandView::normToFreq(double n)
{
    // Mirrors freqToNorm(): NaN and positions left of the axis give 20 Hz, those right of it 20
    // kHz. The middle, 0.5, is 20 * sqrt(1000), about 632 Hz.
    if (!(n >= 0))
        return kLowestHz;
    return kLowestHz * std::pow(kHighestHz / kLowestHz, std::min(n, 1.0));
}

double MultibandBandView::freqToX(double hz, const QRectF& r)
{
    return r.left() + freqToNorm(hz) * r.width();
}

double MultibandBandView::xToFreq(double x, const QRectF& r)
{
    if (r.width() <= 0)
        return kLowestHz;
    return normToFreq((x - r.left()) / r.width());
}

// 12 dB until a make-up passes 10.5 dB, then 18 or 24, so the tallest column
// keeps 1.5 dB of air above it.
double MultibandBandView::topDb() const
{
    // A make-up drag sets this, so the scale cannot change under the pointer.
    if (topOverride > 0)
        return topOverride;
    double m = 10.5;
    for (const BandView& b : bands)
        m = std::max(m, double(b.makeupDb));
    // Rounds up to a multiple of 6. A make-up of 11 dB gives ceil(12.5 / 6) * 6 = 18; 24 dB would
    // give 30 and is held to 24, so there the column reaches the top edge.
    return std::clamp(std::ceil((m + 1.5) / 6) * 6, 12.0, 24.0);
}

double MultibandBandView::dbToY(double db, const QRectF& r) const
{
    const double t = topDb();
    // Values beyond the axis are pinned to its edges, so a deep reduction ends at the bottom
    // instead of painting outside the plot. With a top of 12 the axis spans 36 dB and 0 dB lies a
    // third of the way down.
    return r.top() + (t - std::clamp(db, kFloorDb, t)) / (t - kFloorDb) * r.height();
}

double MultibandBandView::yToDb(double y, const QRectF& r) const
{
    if (r.height() <= 0)
        return 0;
    const double t = topDb();
    // Inverse of dbToY(), but without its clamp: a pointer above or below the plot gives values
    // past the axis, and the drag limits them itself. With a top of 12 and 360 px of height, 50 px
    // below the top edge is 7 dB.
    return t - (y - r.top()) / r.height() * (t - kFloorDb);
}

QRectF MultibandBandView::bandRect(int band, const QRectF& r) const
{
    const double x = freqToX(bands[band].lowHz, r);
    // A band squeezed to nothing keeps one pixel of width, so it stays visible.
    return {x, r.top(), std::max(freqToX(bands[band].highHz, r) - x, 1.0), r.height()};
}

int MultibandBandView::boundaryAt(QPointF p, const QRectF& r) const
{
    const double d0 = std::abs(p.x() - freqToX(bands[0].highHz, r));
    const double d1 = std::abs(p.x() - freqToX(bands[1].highHz, r));
    // Only horizontal distance counts. Comparing with the smaller of d0 and the grab range makes
    // the upper crossover win a tie, so when both lines coincide the upper one is picked and can
    // be pulled away to the right.
    if (d1 <= std::min(d0, kGrabPx))
        return 1;
    if (d0 <= kGrabPx)
        return 0;
    return -1;
}

int MultibandBandView::bandAt(QPointF p, const QRectF& r) const
{
    if (!r.contains(p))
        return -1;
    for (int b = 0; b < kBandCount; ++b) {
        const QRectF band = bandRect(b, r);
        // Columns are half-open, so a shared edge belongs to the band on its right. The last band
        // has no neighbour and takes its right edge as well.
        const bool last = b == kBandCount - 1;
        if (p.x() >= band.left() && (p.x() < band.right() || (last && p.x() <= band.right())))
            return b;
    }
    return -1;
}

uint64_t MultibandBandView::gridKey() const
{
    // The axis top in tenths of a dB, 120 for 12 dB. It is the part of the view's own band state
    // that paintGrid() depends on, so anything new it reads from the bands must enter this key.
    return uint64_t(std::llround(topDb() * 10));
}

QFont MultibandBandView::gridFont() const
{
    return zdpui::Type::at(font(), -2, 500, 100);
}

void MultibandBandView::paintGrid(QPainter& p, const QRectF& r, const zdpui::Material& m)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(gridFont());
    const QColor weak = zdpui::lighten(m.shade, 0.10);
    const QColor strong = zdpui::lighten(m.shade, 0.22);

    const QFontMetricsF metrics(p.font());
    const double line = std::max(14.0, metrics.height());
    QList<zdpui::AxisLabel> freqs;
    for (const FreqRule& rule : kFreqRules) {
        const double x = std::round(freqToX(rule.hz, r));
        p.fillRect(QRectF(x, r.top(), 1, r.height()), rule.label ? strong : weak);
        if (rule.label)
            freqs.append({x, QString::fromLatin1(rule.label)});
    }
    p.setPen(m.mutedText);
    for (const zdpui::AxisLabel& l : zdpui::readableLabels(freqs, metrics, Qt::Horizontal))
        p.drawText(QRectF(l.at - 20, r.bottom() + 2, 40, line), Qt::AlignHCenter | Qt::AlignTop, l.text);

    QList<zdpui::AxisLabel> levels;
    // Steps from the top down in 6 dB; the small tolerance keeps the floor line if the subtraction
    // ever ends a hair below it. The 0 dB line gets the stronger colour.
    for (double level = topDb(); level >= kFloorDb - 0.01; level -= 6) {
        const double y = std::round(dbToY(level, r));
        p.fillRect(QRectF(r.left(), y, r.width(), 1), std::abs(level) < 0.01 ? strong : weak);
        levels.append({y, QString::number(std::lround(level))});
    }
    p.setPen(m.mutedText);
    for (const zdpui::AxisLabel& l : zdpui::readableLabels(levels, metrics, Qt::Vertical))
        p.drawText(QRectF(0, l.at - line / 2, r.left() - 5, line), Qt::AlignRight | Qt::AlignVCenter, l.text);
}

void MultibandBandView::paintData(QPainter& p, const QRectF& r, const zdpui::Material& m)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    const QFont nameFont = gridFont();
    const QFont reductionFont = zdpui::Type::at(font(), -0.5, 500, 100);

    for (int b = 0; b < kBandCount; ++b) {
        const BandView& band = bands[b];
        const QRectF column = bandRect(b, r);
        const double x = column.left();
        const double width = column.width();
        const bool dim = band.bypassed || !band.active;
        const QColor colour = bandColors[b];

        // A band with 6 dB of make-up and 4 dB of reduction has a solid body up to 2 dB and a pale
        // strip from there to 6 dB, which shows how much is being taken away.
        const double yNet = dbToY(double(band.makeupDb) - band.reductionDb, r);
        const double yMk = dbToY(band.makeupDb, r);
        if (r.bottom() - yNet > 0.5) {
            QLinearGradient body(0, yNet, 0, r.bottom());
            body.setColorAt(0, withAlpha(colour, dim ? 0.2 : 0.72));
            body.setColorAt(1, withAlpha(colour, dim ? 0.03 : 0.10));
            p.fillRect(QRectF(x, yNet, width, r.bottom() - yNet), body);
        }
        const double gap = yNet - yMk;
        if (gap > 0.5)
            p.fillRect(QRectF(x, yMk, width, gap), withAlpha(colour, dim ? 0.05 : 0.13));
        const QColor line = withAlpha(colour, dim ? 0.45 : 1.0);
        p.fillRect(QRectF(x, std::round(yMk), width, 2), line);
        // The net level gets its own line once it is clear of the make-up line, which is itself 2
        // px thick.
        if (gap > 1.5)
            p.fillRect(QRectF(x, std::round(yNet), width, 1), zdpui::lighten(line, 0.35));

        const QRectF nameRect(x + 6, r.top() + 4, width - 12, 14);
        p.setFont(nameFont);
        p.setPen(dim ? m.mutedText : m.brightText);
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(bandSpecs()[b].title));
        // A bypassed band shows the word in place of the reduction figure, even if a reduction is
        // still stored.
        if (band.bypassed) {
            p.setPen(m.mutedText);
            p.drawText(nameRect, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Bypassed"));
        } else if (band.reductionDb >= 0.05f) {
            p.setFont(reductionFont);
            p.setPen(m.brightText);
            p.drawText(QRectF(x + 6, r.top() + 18, width - 12, 16), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("-%1").arg(zdpui::fixedText(double(band.reductionDb), 1)));
        }
    }

    // Drawn after all the columns so that no fill covers a handle. Each line takes its place from
    // the upper edge of the band on its left, the same value boundaryAt() measures against.
    for (int k = 0; k < kBandCount - 1; ++k) {
        const double x = std::round(freqToX(bands[k].highHz, r));
        // The drag test keeps a line lit when it lags behind the pointer, since hoverBoundary is
        // not updated during a drag.
        const bool lit = hoverBoundary == k || (dragMode == 1 && dragIndex == k);
        const QColor colour = lit ? m.brightText : zdpui::darken(m.brightText, 0.65);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRectF(x, r.top(), 1, r.height()), colour);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(x - 3, r.bottom() - 20, 6, 16), 3, 3);
        if (lit) {
            p.setFont(nameFont);
            p.setPen(m.brightText);
            p.drawText(QRectF(x - 34, r.bottom() - 38, 68, 14), Qt::AlignCenter, hzText(bands[k].highHz));
        }
    }
}

void MultibandBandView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        GraphCanvas::mousePressEvent(event);
        return;
    }
    const QRectF r = plotRect();
    const QPointF at = event->position();
    // Crossovers are tested before bands because their grab zone overlaps the columns on both
    // sides.
    const int c = boundaryAt(at, r);
    if (c >= 0) {
        dragMode = 1;
        dragIndex = c;
        // Remembering where on the handle the press landed stops the line from jumping: grabbed 3
        // px to its right, it stays 3 px left of the pointer.
        dragOffsetX = at.x() - freqToX(bands[c].highHz, r);
        setCursor(Qt::SizeHorCursor);
        update();
        return;
    }
    const int b = bandAt(at, r);
    if (b < 0)
        return;
    dragMode = 2;
    dragIndex = b;
    // Freezes the scale for the drag. Otherwise a make-up rising past 10.5 dB would rescale the
    // axis, change the dB value under a still pointer and feed back into the drag.
    topOverride = topDb();
    dragOffsetDb = yToDb(at.y(), r) - bands[b].makeupDb;
    setCursor(Qt::SizeVerCursor);
}

void MultibandBandView::mouseMoveEvent(QMouseEvent* event)
{
    const QRectF r = plotRect();
    const QPointF at = event->position();
    if (dragMode == 2) {
        const double db = yToDb(at.y(), r);
        // A band at 2 dB grabbed at the 5 dB height has an offset of 3, so moving the pointer to 9
        // dB reports 6 dB.
        if (onMakeupChanged)
            onMakeupChanged(dragIndex, std::clamp(float(db - dragOffsetDb), kMakeupMin, kMakeupMax));
        return;
    }
    if (dragMode == 1) {
        // normToFreq() holds the result within 20 Hz to 20 kHz, however far the pointer goes. A
        // plot without width reports the lowest frequency instead of dividing by zero.
        const double hz = r.width() > 0 ? normToFreq((at.x() - dragOffsetX - r.left()) / r.width()) : kLowestHz;
        if (onCrossoverChanged)
            onCrossoverChanged(dragIndex, float(hz));
        return;
    }
    const int boundary = boundaryAt(at, r);
    if (boundary != hoverBoundary) {
        hoverBoundary = boundary;
        update();
    }
    if (boundary >= 0)
        setCursor(Qt::SizeHorCursor);
    else if (bandAt(at, r) >= 0)
        setCursor(Qt::SizeVerCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void MultibandBandView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool makeupDrag = dragMode == 2;
    const bool crossoverDrag = dragMode == 1;
    dragMode = 0;
    dragIndex = -1;
    // Lets the axis top follow the make-ups again. It may change at this moment, which is one
    // reason for the repaint below.
    if (makeupDrag)
        topOverride = 0;
    if (makeupDrag || crossoverDrag)
        update();
    setCursor(Qt::ArrowCursor);
    GraphCanvas::mouseReleaseEvent(event);
}

void MultibandBandView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QRectF r = plotRect();
    const QPointF at = event->position();
    const int c = boundaryAt(at, r);
    if (c >= 0) {
        // Resets the crossover to its default. The sum relies on the two crossover ids being
        // adjacent, the lower one first.
        if (onCrossoverChanged)
            onCrossoverChanged(c, paramTable()[kCrossLow + uint32_t(c)].defaultValue);
        return;
    }
    const int b = bandAt(at, r);
    if (b >= 0 && onMakeupChanged)
        onMakeupChanged(b, paramTable()[bandParam(b, kMakeup)].defaultValue);
}

void MultibandBandView::leaveEvent(QEvent* event)
{
    // No further move arrives once the pointer is outside, so a lit line would otherwise stay lit.
    if (hoverBoundary >= 0) {
        hoverBoundary = -1;
        update();
    }
    GraphCanvas::leaveEvent(event);
}

} // namespace zdmb
