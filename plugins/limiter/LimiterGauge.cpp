/*
 * Turns linear gains into decibel readings and draws them. push() folds scope frames into a ring
 * of columns, moves the needle and the hold mark, finds the range of the recent columns and copies
 * the results to the shown values once they differ enough to see. The paint methods draw from
 * those shown values and the ring, not from the running needle and hold. Grid and data both place
 * things through geometry() and angleFor(), so the marks and the needle agree.
 */
#include "LimiterGauge.h"

#include "Material.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdl {
namespace {

constexpr float kMajorMarks[] = {0, -1, -2, -3, -4, -6, -8, -10, -15, -20};
constexpr float kMinorMarks[] = {-0.5f, -1.5f, -2.5f, -3.5f, -4.5f, -5.5f};
// Needle and columns are clamped here, where angleFor() also reaches the end of its arc.
constexpr float kFloorDb = -20.0f;
constexpr int kFramesPerColumn = 7;
// About 3.2 s of columns for the range arc.
constexpr int kRangeColumns = 300;
constexpr double kNeedleReleaseSeconds = 0.12;
constexpr double kHoldSeconds = 2.0;
constexpr double kHoldRiseDbPerSecond = 12.0;
// Reductions shallower than this read as none.
constexpr float kShownEpsilon = 0.05f;

// Gains of 0.000001 or less, and NaN, give -120, so log10 never gets zero or a negative.
float db(float x)
{
    return x > 0.000001f ? 20.0f * std::log10(x) : -120.0f;
}

// Screen y grows downwards, so the sine is subtracted to make angles run counter-clockwise.
QPointF polar(double cx, double cy, double radius, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    return {cx + radius * std::cos(a), cy - radius * std::sin(a)};
}

void radial(QPainter& p, const LimiterGauge::Geometry& g, double from, double to, double degrees)
{
    p.drawLine(polar(g.cx, g.cy, from, degrees), polar(g.cx, g.cy, to, degrees));
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

} // namespace

LimiterGauge::LimiterGauge(const QColor& accentColour, QWidget* parent)
    : zdpui::GraphCanvas(parent), accent(accentColour)
{
    setPlotMargins(8, 8, 8, 6);
    setFocusPolicy(Qt::NoFocus);
}

double LimiterGauge::angleFor(double dB)
{
    // A positive level would hand pow() a negative base and give a NaN angle.
    if (dB > 0.0)
        return 150.0;
    // -5 dB gives 0.25 to the power 0.55, about 0.47, so the angle is near 94: a quarter of the
    // range takes almost half the arc.
    return 150.0 - 120.0 * std::pow(std::min(20.0, -dB) / 20.0, 0.55);
}

LimiterGauge::Geometry LimiterGauge::geometry(const QRectF& plot)
{
    Geometry g;
    g.cx = plot.x() + plot.width() / 2;
    // The 42 below sy hold the strip's 26, a gap of 2 and the 14 of paintGrid()'s captions.
    const double sy = plot.y() + plot.height() - 42;
    g.cy = sy - 30;
    // A plot of 400x230 at the origin gives sy 188, cy 158 and r = min(124, 160) = 124. The lower
    // bound of 40 keeps the needle's inner end, r - 40, from going negative.
    g.r = std::max(40.0, std::min(g.cy - plot.y() - 34, 0.4 * plot.width()));
    g.strip = QRectF(plot.x() + 0.12 * plot.width(), sy, 0.76 * plot.width(), 26);
    return g;
}

QString LimiterGauge::readoutText(float shownDb)
{
    // Keeps tiny reductions from reading as a zero with a minus sign.
    if (shownDb > -kShownEpsilon)
        return QStringLiteral("0.0");
    return QStringLiteral("\u2212%1").arg(zdpui::fixedText(double(-shownDb), 1));
}

float LimiterGauge::column(int i) const
{
    // historyHead is the next slot to write, so the newest column lies one before it. Adding twice
    // the size keeps the dividend positive: head 0 and i 0 give 799 % 400 = 399.
    return history[(historyHead - 1 - i + 2 * kHistory) % kHistory];
}

void LimiterGauge::push(const LimiterDsp::ScopeFrame* frames, int count, float blockMinGain, double dt)
{
    // Starting from the block's minimum lets the needle react even when no scope frame came or
    // frames is null.
    float e = db(blockMinGain);
    for (int i = 0; frames && i < count; ++i) {
        columnGain = std::min(columnGain, frames[i].gain);
        e = std::min(e, db(frames[i].gain));
        // Six frames only count up and the seventh closes the column. columnGain and columnFrames
        // outlive the call, so one column can span several pushes.
        if (columnFrames < kFramesPerColumn - 1) {
            ++columnFrames;
            continue;
        }
        const float v = std::max(db(columnGain), kFloorDb);
        // The slot's old value is tested before it is overwritten: in a full ring it is the oldest
        // column, and losing a visible one changes the strip.
        if (v < -kShownEpsilon || history[historyHead] < -kShownEpsilon)
            historyDirty = true;
        history[historyHead] = v;
        historyHead = (historyHead + 1) % kHistory;
        historyCount = std::min(historyCount + 1, kHistory);
        columnGain = 1.0f;
        columnFrames = 0;
    }

    // Instant attack, 120 ms release.
    const float f = std::max(e, kFloorDb);
    if (f < needleDb) {
        needleDb = f;
    } else {
        // The exponential makes the release follow elapsed time, not the number of ticks: from -6
        // towards 0, a dt of 0.12 covers 63 % and leaves about -2.2. A negative dt counts as zero.
        needleDb += (f - needleDb) * float(1.0 - std::exp(-std::max(dt, 0.0) / kNeedleReleaseSeconds));
        // The exponential only approaches zero, so the last hundredth is snapped.
        if (std::fabs(needleDb) < 0.01f)
            needleDb = 0.0f;
    }

    // A needle at or below the mark takes it along and restarts the wait.
    if (holdDb >= needleDb) {
        holdDb = needleDb;
        holdSeconds = 0.0;
    } else {
        holdSeconds += dt;
        // After the wait the mark climbs, 0.6 dB for a dt of 0.05, and min() stops it at the
        // needle.
        if (holdSeconds > kHoldSeconds)
            holdDb = std::min(needleDb, holdDb + float(kHoldRiseDbPerSecond * dt));
    }

    float low = 0.0f;
    float high = 0.0f;
    const int n = std::min(historyCount, kRangeColumns);
    // The start values sit at opposite ends so that the first column sets both. With no columns
    // both stay 0 and no arc is drawn.
    if (n > 0) {
        low = 0.0f;
        high = kFloorDb;
        for (int i = 0; i < n; ++i) {
            low = std::min(low, column(i));
            high = std::max(high, column(i));
        }
    }

    // Compares with what was last shown, not with the previous push, so a slow drift adds up until
    // it crosses a threshold.
    if (std::fabs(needleDb - shownNeedle) > 0.05f || std::fabs(holdDb - shownHold) > 0.05f ||
        std::fabs(low - shownLow) > 0.1f || std::fabs(high - shownHigh) > 0.1f || historyDirty) {
        shownNeedle = needleDb;
        shownHold = holdDb;
        shownLow = low;
        shownHigh = high;
        historyDirty = false;
        update();
    }
}

void LimiterGauge::paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    const Geometry g = geometry(plot);
    const QRectF dial(g.cx - g.r, g.cy - g.r, 2 * g.r, 2 * g.r);

    QPen arc(zdpui::darken(m.shade, 0.75), 9);
    arc.setCapStyle(Qt::RoundCap);
    p.setBrush(Qt::NoBrush);
    p.setPen(arc);
    // Qt counts arc angles in sixteenths of a degree; 30 to 150 is the span of angleFor().
    p.drawArc(dial, 30 * 16, 120 * 16);

    p.setPen(QPen(withAlpha(m.text, 70), 1));
    for (float v : kMinorMarks)
        radial(p, g, g.r + 8, g.r + 12, angleFor(v));

    const QFont labelFont = zdpui::Type::at(font(), -2, 500, 100);
    for (float v : kMajorMarks) {
        const double a = angleFor(v);
        p.setPen(QPen(withAlpha(m.text, 150), 1.2));
        radial(p, g, g.r + 8, g.r + 16, a);
        const QPointF at = polar(g.cx, g.cy, g.r + 28, a);
        p.setPen(m.mutedText);
        p.setFont(labelFont);
        p.drawText(QRectF(at.x() - 18, at.y() - 8, 36, 16), Qt::AlignCenter,
                   v == 0.0f ? QStringLiteral("0") : QString::number(int(v)));
    }

    const QRectF& s = g.strip;
    p.fillRect(QRectF(s.x(), std::floor(s.y()), s.width(), 1), withAlpha(m.text, 30));
    p.setPen(m.mutedText);
    const QRectF labels(s.x(), s.y() + 28, s.width(), 14);
    p.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("4 s"));
    p.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("now"));
}

void LimiterGauge::paintData(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    const Geometry g = geometry(plot);
    const QRectF dial(g.cx - g.r, g.cy - g.r, 2 * g.r, 2 * g.r);
    p.setBrush(Qt::NoBrush);

    if (shownLow < -kShownEpsilon) {
        QPen range(withAlpha(accent, 80), 9);
        range.setCapStyle(Qt::FlatCap);
        p.setPen(range);
        // The deeper reduction has the smaller angle, so the sweep to shownHigh is positive: -20
        // to -5 dB runs from 30 to about 94.
        const double from = angleFor(shownLow);
        const double to = angleFor(shownHigh);
        p.drawArc(dial, int(from * 16), int((to - from) * 16));
    }

    if (shownHold < -kShownEpsilon) {
        const QColor c = zdpui::lighten(accent, 0.35);
        p.setPen(QPen(zdpui::legibleOn(c, m.shade, 0.6), 2));
        radial(p, g, g.r - 8, g.r + 8, angleFor(shownHold));
    }

    QPen needle(accent, 3);
    needle.setCapStyle(Qt::RoundCap);
    p.setPen(needle);
    const double a = angleFor(shownNeedle);
    radial(p, g, g.r - 40, g.r + 5, a);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(polar(g.cx, g.cy, g.r - 40, a), 3, 3);
    p.setBrush(Qt::NoBrush);

    const QFont titleFont = zdpui::Type::at(font(), -2, 500, 100);
    p.setFont(titleFont);
    p.setPen(m.mutedText);
    p.drawText(QRectF(g.cx - 100, g.cy - 0.58 * g.r - 16, 200, 16), Qt::AlignCenter, QStringLiteral("Gain reduction"));

    const QFont numberFont = zdpui::Type::at(font(), 15, 300, 100);
    const QFont unitFont = zdpui::Type::at(font(), -1.5, 400, 100);
    const QString number = readoutText(shownNeedle);
    const QString unit = QStringLiteral(" dB");
    // Number and unit use different fonts, so each is measured in its own and the pair is centred
    // as one.
    const double numberWidth = QFontMetricsF(numberFont).horizontalAdvance(number);
    const double unitWidth = QFontMetricsF(unitFont).horizontalAdvance(unit);
    const double left = g.cx - (numberWidth + unitWidth) / 2;
    const double baseline = g.cy - 0.22 * g.r;
    p.setFont(numberFont);
    p.setPen(m.brightText);
    p.drawText(QPointF(left, baseline), number);
    p.setFont(unitFont);
    p.setPen(m.mutedText);
    p.drawText(QPointF(left + numberWidth, baseline), unit);

    if (historyCount > 0) {
        const QRectF& s = g.strip;
        // 400 columns have 399 gaps, which puts the newest on the right edge and, in a full ring,
        // the oldest on the left.
        const double step = s.width() / (kHistory - 1);
        QPolygonF strip;
        // The outline starts and ends on the strip's top edge and hangs down from it: -6 dB
        // reaches 13 of the 26, and -12 dB or deeper fills the height.
        strip << QPointF(s.right(), s.y());
        for (int i = 0; i < historyCount; ++i)
            strip << QPointF(s.right() - i * step, s.y() + std::min(column(i) / -12.0, 1.0) * 26);
        strip << QPointF(s.right() - (historyCount - 1) * step, s.y());
        // Confines the switched-off antialiasing and the fill brush to the strip.
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(accent, 150));
        p.drawPolygon(strip, Qt::OddEvenFill);
        p.restore();
    }
}

} // namespace zdl
