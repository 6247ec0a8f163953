/*
 * Draws the band levels and turns pointer moves into level edits. Settings and live levels come in
 * through setSettings and setLive, which ask for a repaint when they see a change; paintData
 * records the bar heights it drew in painted_ so that setLive can compare against them. Painting
 * and hit testing both take their layout from geo(), so a pointer position maps back to the column
 * drawn there. The mouse handlers go through setHovered and writeBand, which stores each edit
 * before reporting it.
 */
#include "BandCanvas.h"

#include "VocoderDsp.h"

#include "Material.h"
#include "Type.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zdvc {
namespace {

constexpr double kGap = 14.0;
constexpr double kFloorDb = -60.0;
// The out area spans -60 dB at its top to +12 dB at its bottom.
constexpr double kOutSpanDb = 72.0;
constexpr float kLeastDrawnDb = -24.0f;
constexpr float kMostDrawnDb = 12.0f;
constexpr float kSameLevel = 0.001f;

int roundHalfAway(double x)
{
    return int(std::lround(x));
}

} // namespace

BandCanvas::BandCanvas(const QColor& accent, QWidget* parent) : GraphCanvas(parent), accent_(accent)
{
    setFlat(true, QColor());
    setPlotMargins(46, 8, 10, 20);
    // Without tracking, Qt sends moves only while a button is held, and hovering would not
    // highlight a band.
    setMouseTracking(true);
}

bool BandCanvas::setSettings(const Settings& s)
{
    bool same = s.bands == settings_.bands && std::fabs(s.lowHz - settings_.lowHz) < 0.01f &&
                std::fabs(s.highHz - settings_.highHz) < 0.01f && std::fabs(s.formant - settings_.formant) < 0.001f;
    for (int i = 0; i < kLevelSlots && same; ++i)
        same = std::fabs(s.levels[size_t(i)] - settings_.levels[size_t(i)]) < kSameLevel;
    if (same)
        return false;
    settings_ = s;
    // The count divides the plot into columns and bounds the loops over live_ and painted_, so it
    // is held to its range before anything is drawn.
    settings_.bands = std::clamp(settings_.bands, kMinBands, kMaxBands);
    update();
    return true;
}

// setLive and paintData both round through here, so their pixel heights compare exactly. A level
// of 0.1 is -20 dB, two thirds of the scale: 67 px when upper is 100.
int BandCanvas::voiceHeight(int band, double upper) const
{
    return roundHalfAway(levelFrac(live_[size_t(band)]) * upper);
}

void BandCanvas::setLive(const float* levels, int count)
{
    const double upper = geo().upper;
    bool moved = false;
    for (int i = 0; i < kLevelSlots; ++i) {
        live_[size_t(i)] = levels && i < count ? levels[i] : 0.0f;
        // Compared with what was last painted, not with the previous levels, so a slow drift still
        // repaints once it adds up to a pixel.
        moved = moved || (i < settings_.bands && voiceHeight(i, upper) != painted_[size_t(i)]);
    }
    if (moved)
        update();
}

void BandCanvas::writeBand(int band, float dB)
{
    for (int slot = 0; slot < kLevelSlots; ++slot) {
        float& level = settings_.levels[size_t(slot)];
        // With 16 bands, slots 2 and 3 both round to band 1, so an edit of that band writes and
        // reports both.
        if (bandForSlot(slot, settings_.bands) != band || std::fabs(level - dB) < kSameLevel)
            continue;
        level = dB;
        if (onBandEdit)
            onBandEdit(slot, dB);
    }
    update();
}

BandCanvas::Geometry BandCanvas::geo() const
{
    Geometry g;
    const QRectF plot = plotRect();
    g.left = plot.left();
    g.top = plot.top();
    g.width = plot.width();
    g.height = plot.height();
    // A plot 214 high gives 94 whole pixels to the voice area, then the gap of 14, then 106 to the
    // out area.
    g.upper = std::floor((g.height - kGap) * 0.47);
    g.lowerTop = g.top + g.upper + kGap;
    g.lowerHeight = g.top + g.height - g.lowerTop;
    const int n = settings_.bands;
    g.column = g.width / std::max(n, 1);
    g.barWidth = std::max(g.column - 6.0, 1.0);
    const double octaves = std::log2(std::max(double(settings_.highHz) / settings_.lowHz, 1.01));
    // Semitones become octaves, then columns: 20 bands from 80 Hz to 10 kHz make about 2.73
    // columns per octave, so a formant of 12 moves the out area that far right.
    g.shift = settings_.formant / 12.0 * (std::max(n - 1, 1) / octaves) * g.column;
    return g;
}

double BandCanvas::levelFrac(double x)
{
    return std::clamp((20.0 * std::log10(std::max(x, 1e-6)) - kFloorDb) / -kFloorDb, 0.0, 1.0);
}

int BandCanvas::bandAtLowerX(double x) const
{
    const Geometry g = geo();
    // The shift comes off first, because the out columns are drawn moved by it. The clamp runs on
    // the double, so a pointer far outside gives an end band and the cast cannot overflow.
    const double column = std::floor((x - g.left - g.shift) / std::max(g.column, 1e-9));
    return int(std::clamp(column, 0.0, double(settings_.bands - 1)));
}

float BandCanvas::levelForLowerY(double y) const
{
    const Geometry g = geo();
    const double t = (y - g.lowerTop) / std::max(g.lowerHeight, 1.0);
    // More is drawn than can be written: halfway down is -24 dB, and anything above that, the gap
    // included, gives -24 dB too. Five sixths down is 0 dB.
    const double dB = t < 0.0 ? kFloorDb : std::min(t, 1.0) * kOutSpanDb + kFloorDb;
    return std::clamp(float(dB), kLeastDrawnDb, kMostDrawnDb);
}

uint64_t BandCanvas::gridKey() const
{
    // Holds what paintGrid takes from the settings. Formant and levels stay out because they move
    // no grid line or label.
    return (uint64_t(settings_.bands) << 48) ^ uint64_t(std::llround(settings_.highHz)) ^
           (uint64_t(std::llround(settings_.lowHz * 10.0)) << 24);
}

void BandCanvas::paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    const Geometry g = geo();
    const double upperBottom = g.top + g.upper;
    const auto line = [&](double y, int alpha) {
        p.fillRect(QRectF(plot.left(), std::floor(y), plot.width(), 1.0), zdpui::withAlpha(m.text, alpha));
    };
    // Both areas get a line every 12 dB, from -48 to -12 dB.
    for (double f : {0.2, 0.4, 0.6, 0.8})
        line(upperBottom - f * g.upper, 20);
    for (double f : {1.0 / 6.0, 1.0 / 3.0, 0.5, 2.0 / 3.0})
        line(g.lowerTop + f * g.lowerHeight, 20);
    line(upperBottom, 70);
    line(g.lowerTop, 70);

    // The labels sit in the margins, outside the plot's clip.
    p.save();
    p.setClipping(false);
    p.setPen(m.text);
    p.setFont(zdpui::Type::at(font(), -1.5, QFont::Normal, 100));
    p.drawText(QRectF(0, plot.top(), 40, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Voice"));
    p.drawText(QRectF(0, plot.bottom() - 16, 40, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Out"));
    p.setFont(zdpui::Type::at(font(), -2.0, QFont::Medium, 100));
    const double low = settings_.lowHz;
    const double high = settings_.highHz;
    const double span = std::log(std::max(high / low, 1.01));
    for (double f : {100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0}) {
        if (f < low * 0.99 || f > high * 1.01)
            continue;
        // A fractional band index, plus half a column to reach the bar's centre. With 20 bands
        // from 80 Hz to 10 kHz, 1 kHz falls at index 9.94, so 10.44 columns in.
        const double x = ((settings_.bands - 1) * std::log(f / low) / span + 0.5) * g.column + g.left;
        const QString text = f < 1000.0 ? QString::number(int(f)) : QStringLiteral("%1k").arg(f / 1000.0);
        p.drawText(QRectF(x - 24, plot.bottom() + 1, 48, 14), Qt::AlignCenter, text);
    }
    p.restore();
}

void BandCanvas::paintData(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    if (plot.width() < 8 || plot.height() < 40)
        return;
    const Geometry g = geo();
    const double upperBottom = g.top + g.upper;
    const QColor colour = zdpui::luma(m.base) > 140 ? zdpui::legibleOn(accent_, m.base, 0.25) : accent_;
    for (int i = 0; i < settings_.bands; ++i) {
        const double x = std::floor(i * g.column + g.left + 3);
        const int v = voiceHeight(i, g.upper);
        painted_[size_t(i)] = v;
        if (v > 0)
            p.fillRect(QRectF(x, upperBottom - v, g.barWidth, v), zdpui::withAlpha(m.text, 205));

        const QColor link = zdpui::withAlpha(colour, v > 0 ? 102 : 62);
        // A slanted link needs antialiasing; for a shift of half a pixel or less an upright
        // rectangle will do.
        if (std::fabs(g.shift) > 0.5) {
            quad_ = {QPointF(x, upperBottom + 1), QPointF(x + g.barWidth, upperBottom + 1),
                     QPointF(x + g.barWidth + g.shift, g.lowerTop), QPointF(x + g.shift, g.lowerTop)};
            p.save();
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            p.setBrush(link);
            p.drawPolygon(quad_.data(), int(quad_.size()));
            p.restore();
        } else {
            p.fillRect(QRectF(x, upperBottom + 1, g.barWidth, kGap - 1), link);
        }

        const double ox = x + g.shift;
        const float level = bandLevelDb(settings_.levels.data(), i, settings_.bands);
        const double track = std::round((level - kFloorDb) / kOutSpanDb * g.lowerHeight);
        p.fillRect(QRectF(ox, g.lowerTop, g.barWidth, track), zdpui::withAlpha(colour, i == hovered_ ? 48 : 26));
        const double voiceDb = 20.0 * std::log10(std::max(double(live_[size_t(i)]), 1e-6));
        // A voice band at -20 dB drawn at +6 dB comes out at -14 dB, which is 46/72 of the way
        // down.
        const double out = std::round(std::clamp((voiceDb + level - kFloorDb) / kOutSpanDb, 0.0, 1.0) * g.lowerHeight);
        if (out > 0)
            p.fillRect(QRectF(ox, g.lowerTop, g.barWidth, out), colour);
        p.fillRect(QRectF(ox - 1, g.lowerTop + track - 1, g.barWidth + 2, 2),
                   i == hovered_ ? zdpui::withAlpha(m.text, 230) : zdpui::withAlpha(colour, 150));
    }
}

bool BandCanvas::inEditArea(const QPointF& point) const
{
    const Geometry g = geo();
    // There is no side or bottom limit, so a press in the margins beside or below the out area
    // edits the nearest band.
    return point.y() >= g.top + g.upper;
}

void BandCanvas::setHovered(int band)
{
    if (band == hovered_)
        return;
    hovered_ = band;
    setCursor(band < 0 ? Qt::ArrowCursor : Qt::SizeVerCursor);
    update();
}

void BandCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !inEditArea(event->position())) {
        GraphCanvas::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    const int band = bandAtLowerX(event->position().x());
    setHovered(band);
    writeBand(band, levelForLowerY(event->position().y()));
    event->accept();
}

void BandCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    const bool over = plotRect().contains(at) && inEditArea(at);
    // A drag goes on after the pointer leaves the plot. setHovered runs first, so writeBand gets
    // the band now under the pointer.
    setHovered(over || dragging_ ? bandAtLowerX(at.x()) : -1);
    if (dragging_)
        writeBand(hovered_, levelForLowerY(at.y()));
}

void BandCanvas::mouseReleaseEvent(QMouseEvent* /*event*/)
{
    dragging_ = false;
}

void BandCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!inEditArea(event->position())) {
        GraphCanvas::mouseDoubleClickEvent(event);
        return;
    }
    // Qt sends an ordinary press before the double-click, so a level has already been written when
    // this sets 0 dB.
    writeBand(bandAtLowerX(event->position().x()), 0.0f);
}

void BandCanvas::leaveEvent(QEvent* /*event*/)
{
    if (!dragging_)
        setHovered(-1);
}

} // namespace zdvc
