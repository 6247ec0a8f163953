/*
 * Draws one cycle of the wave with a moving position line, and edits it by mouse. The arrow zones
 * at the two ends change the wave; between them a drag bends Shape and Skew, or paints step levels
 * when the wave is Steps. Each edit goes through the editor's pushParam(), and the current wave,
 * Shape and Skew are read back from the editor, so the strip stores only the state of the gesture:
 * the zone, the press point and the values at the press.
 */
#include "AutoPanEditor.h"
#include "AutoPanLook.h"
#include "AutoPanViews.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zdap {

namespace {

constexpr double kArrow = 24.0;
constexpr double kPlotX = 26.0;
constexpr double kPlotY = 4.0;

} // namespace

// A number outside the table reads as "Sine". The limit 8 is the last index, so it has to grow
// with kWaveCount.
QString waveName(int wave)
{
    static const char* const kNames[kWaveCount] = {"Sine",        "Triangle", "Saw up", "Saw down", "Square",
                                                   "Shark tooth", "Random",   "Wander", "Steps"};
    return QString::fromLatin1(wave >= 1 && wave <= 8 ? kNames[wave] : kNames[0]);
}

WaveStrip::WaveStrip(AutoPanEditor* editor) : ApCtl(editor, kShape)
{
    setGeometry(kStripFrame);
    setMouseTracking(true);
}

int WaveStrip::wave() const
{
    return int(editor_->value(kWave));
}

// Returns -1 over the left arrow, 1 over the right one and 0 over the plot. With the strip 252
// wide, the plot zone runs from 24 to 228.
int WaveStrip::zoneAt(double x) const
{
    if (x < kArrow)
        return -1;
    if (x > width() - kArrow)
        return 1;
    return 0;
}

// Maps x to one of 16 columns and height to a level, snapped to quarters: 0.6 of the height
// becomes 2.4, rounds to 2 and is sent as 50. The clamps let a drag beyond the plot keep setting
// the outermost column or level.
void WaveStrip::drawStep(const QPointF& pt)
{
    const double w = plotWidth();
    const double h = plotHeight();
    const int column = std::clamp(int((pt.x() - kPlotX) / w * 16.0), 0, kStepCount - 1);
    const double level = std::clamp((kPlotY + h - pt.y()) / h, 0.0, 1.0);
    editor_->pushParam(uint32_t(kStep1 + column), float(25.0 * std::round(4.0 * level)));
    lastStep_ = column;
}

void WaveStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF pt = event->position();
    const int zone = zoneAt(pt.x());
    if (zone != 0) {
        const int current = wave();
        // Steps one wave back or forward round the ring of 9. Adding 8 instead of subtracting 1
        // keeps the remainder from going negative: wave 0 goes back to 8, and 8 goes forward to (8
        // + 10) % 9 = 0.
        editor_->pushParam(kWave, float(zone < 0 ? (current + 8) % kWaveCount : (current + 10) % kWaveCount));
        arrowClicked_ = true;
        update();
        return;
    }
    dragging_ = true;
    press_ = pt;
    // The drag is measured from these values, not from the last move, so rounding cannot add up
    // and returning to the press point restores both.
    shapeAtPress_ = editor_->value(kShape);
    skewAtPress_ = editor_->value(kSkew);
    if (wave() == kSteps)
        drawStep(pt);
    update();
}

void WaveStrip::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pt = event->position();
    if (dragging_) {
        if (wave() == kSteps) {
            drawStep(pt);
        } else {
            // Up raises Shape by 2 per pixel and right raises Skew by 0.8: 30 pixels up adds 60,
            // 100 to the right adds 80, each held within its range of -100 to 100.
            editor_->pushParam(kShape, float(std::clamp(shapeAtPress_ - 2.0 * (pt.y() - press_.y()), -100.0, 100.0)));
            editor_->pushParam(kSkew, float(std::clamp(skewAtPress_ + 0.8 * (pt.x() - press_.x()), -100.0, 100.0)));
        }
        update();
        return;
    }
    const int zone = zoneAt(pt.x());
    if (zone != zone_) {
        zone_ = zone;
        setCursor(zone != 0 ? Qt::PointingHandCursor : Qt::SizeAllCursor);
        update();
    }
}

void WaveStrip::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
    update();
}

// Returns Shape and Skew to 0, their table defaults; the arrows and the Steps wave are left out.
void WaveStrip::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (zoneAt(event->position().x()) != 0 || wave() == kSteps)
        return;
    editor_->pushParam(kShape, 0.0f);
    editor_->pushParam(kSkew, 0.0f);
}

void WaveStrip::enterEvent(QEnterEvent*)
{
    hover_ = true;
    update();
}

void WaveStrip::leaveEvent(QEvent*)
{
    hover_ = false;
    arrowClicked_ = false;
    zone_ = 0;
    update();
}

// The wave's name takes precedence over the drag readout. After a click on an arrow it stays until
// the pointer leaves the strip, which is when leaveEvent() clears the flag.
QString WaveStrip::caption() const
{
    const bool naming = zone_ != 0 || arrowClicked_;
    if (naming)
        return waveName(wave());
    if (!dragging_)
        return {};
    if (wave() == kSteps)
        return QStringLiteral("Step ") + QString::number(lastStep_ + 1);
    return QStringLiteral("Shape %1  Skew %2")
        .arg(std::lround(editor_->value(kShape)))
        .arg(std::lround(editor_->value(kSkew)));
}

void WaveStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double w = plotWidth();
    const double h = plotHeight();

    p.setPen(QPen(hover_ ? QColor(0x55, 0x58, 0x60) : QColor(0x3A, 0x3C, 0x42), 1.0));
    p.setBrush(QColor(0x0C, 0x0B, 0x0F));
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 8, 8);

    const double m = height() / 2.0;
    const double right = width() - 1;
    p.setBrush(Qt::NoBrush);
    const auto chevron = [&](bool over, QPointF a, QPointF b, QPointF c) {
        p.setPen(QPen(over ? QColor(0xD7, 0xD9, 0xDE) : QColor(0x8B, 0x8F, 0x97), 1.6, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        const QPointF points[3] = {a, b, c};
        p.drawPolyline(points, 3);
    };
    chevron(zone_ < 0, {16, m - 6}, {10, m}, {16, m + 6});
    chevron(zone_ > 0, {right - 15, m - 6}, {right - 9, m}, {right - 15, m + 6});

    const Settings s = editor_->engineSettings();
    if (wave() == kSteps) {
        const double cell = w / kStepCount;
        p.setPen(Qt::NoPen);
        QColor bar = kAccent;
        bar.setAlphaF(0.85f);
        for (int i = 0; i < kStepCount; ++i) {
            const double x = 27 + i * cell;
            p.setBrush(QColor(0x1A, 0x18, 0x20));
            p.drawRect(QRectF(x, kPlotY, cell - 2, h));
            // The bars take step levels as fractions from 0 to 1, unlike the parameters, which
            // hold 0 to 100.
            const double level = std::clamp(double(s.steps[i]), 0.0, 1.0);
            p.setBrush(bar);
            p.drawRect(QRectF(x, kPlotY + h - level * h, cell - 2, level * h));
        }
    } else {
        QPolygonF line;
        for (int i = 0; i <= 120; ++i) {
            const double t = i / 120.0;
            // The factor 0.9999 keeps the last of the 121 points inside the cycle instead of on
            // the start of the next. A wave value of 1 or -1 lies 0.42 of the height from the
            // middle, which leaves a margin at both edges.
            line << QPointF(kPlotX + t * w, h / 2 + 4 - double(waveAt(s, 0.9999 * t)) * 0.42 * h);
        }
        p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(line);
    }

    p.setPen(QPen(QColor(255, 255, 255, 90), 1));
    // Phase 0 is the plot's left edge and 1 its right, the same scale as the curve, so the line
    // crosses the curve at the current point.
    const double x = kPlotX + phase * w;
    p.drawLine(QPointF(x, kPlotY), QPointF(x, h + 4));

    const QString text = caption();
    if (!text.isEmpty()) {
        p.setPen(kAccentPale);
        p.setFont(uiFont(this, 11.5));
        p.drawText(QRectF(30, 4, w - 8, h), Qt::AlignRight | Qt::AlignTop, text);
    }
}

} // namespace zdap
