#include "OutMeter.h"

#include "Material.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zdpui {
namespace {

// Meter well in logical pixels: x, y, width and height, the top 12 s of it
// holding the clip latches.
QRectF meterArea(double widgetHeight)
{
    const double s = uiScaleRef();
    return {23 * s, 25 * s, 17 * s, std::max(24.0, widgetHeight - 56 * s)};
}

// One channel's step: instant rise, linear fall, clip latch. Non-finite peaks
// (a broken stream) only latch the clip when infinite; they must not poison
// the level, which would then never fall again.
void follow(float x, float fall, float& level, float& hold, bool& clip, bool& raised)
{
    float d = OutMeter::kFloorDb;
    if (std::isfinite(x) && x > 1e-6f)
        d = std::max(OutMeter::kFloorDb, 20 * std::log10(x));
    level = d > level ? d : std::max(level - fall, d);
    if (level >= hold) {
        hold = level;
        raised = true;
    }
    if (x > 1)
        clip = true;
}

// A line of text centred over the bars, moved in where the widget's edge
// would cut it.
void drawOverBars(QPainter& p, const QRectF& area, double widgetWidth, double top, double height, const QString& text)
{
    const double w = QFontMetricsF(p.font()).horizontalAdvance(text);
    const double left = std::clamp(area.center().x() - w / 2, 0.0, std::max(0.0, widgetWidth - w - 1));
    p.drawText(QRectF(left, top, w, height), Qt::AlignCenter, text);
}

} // namespace

void OutMeter::setPeaks(float left, float right)
{
    const bool waited = holdTicks >= kHoldCalls;
    bool raised = false;
    follow(left, fall, levelL, holdL, clipL, raised);
    follow(right, fall, levelR, holdR, clipR, raised);
    // A hold raised by this call starts its wait now for both channels;
    // letting it fall in the same call would show the peak a step too low.
    if (raised) {
        holdTicks = 0;
    } else if (waited) {
        holdL = std::max(holdL - fall, kFloorDb);
        holdR = std::max(holdR - fall, kFloorDb);
    }
    ++holdTicks;
    update();
}

QString OutMeter::readoutText() const
{
    const float top = std::max(holdL, holdR);
    if (top <= -53.5f)
        return QStringLiteral("-inf");
    return zdpui::fixedText(top, 1);
}

double OutMeter::yOf(float db) const
{
    const QRectF area = meterArea(height());
    const double top = area.y() + 12 * uiScaleRef();
    const double bottom = area.y() + area.height();
    return top + (bottom - top) * std::clamp((0.0 - db) / 54.0, 0.0, 1.0);
}

QSize OutMeter::sizeHint() const
{
    return {scaledPx(44), scaledPx(396)};
}

QSize OutMeter::minimumSizeHint() const
{
    return {scaledPx(44), scaledPx(180)};
}

void OutMeter::mousePressEvent(QMouseEvent*)
{
    clipL = false;
    clipR = false;
    update();
}

void OutMeter::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), QColor());
    const double s = uiScaleRef();
    const double h = height();
    const QRectF area = meterArea(h);
    const double bottom = area.y() + area.height();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(Type::px(font(), 14, 400, 1));
    p.setPen(m.mutedText);
    drawOverBars(p, area, width(), 0, 17 * s, caption);

    const QFont scaleFont = Type::px(font(), 11, 500, 0);
    const double fh = QFontMetricsF(scaleFont).height();
    p.setFont(scaleFont);
    for (int n = 0; n <= 54; n += 6) {
        const double y = yOf(float(-n));
        p.setPen(m.mutedText);
        p.drawText(QRectF(0, y - fh / 2, 13 * s, fh), Qt::AlignRight | Qt::AlignVCenter, QString::number(n));
        p.fillRect(QRectF(15 * s, std::round(y), 8 * s, 1), m.mid);
    }

    p.setPen(Qt::NoPen);
    p.setBrush(m.shade);
    p.drawRoundedRect(area, 2 * s, 2 * s);

    QLinearGradient ramp(0, bottom, 0, yOf(0));
    ramp.setColorAt(0, kMeterLow);
    ramp.setColorAt(42.0 / 54, kMeterMid);
    ramp.setColorAt(51.0 / 54, kMeterHigh);
    ramp.setColorAt(1, kMeterHigh);
    struct Bar {
        double x;
        float level;
        float hold;
        bool clip;
    };
    const Bar bars[] = {{area.x(), levelL, holdL, clipL}, {area.x() + 9 * s, levelR, holdR, clipR}};
    for (const Bar& bar : bars) {
        const double y = yOf(bar.level);
        if (bottom - y > 0.5)
            p.fillRect(QRectF(bar.x, y, 8 * s, bottom - y), ramp);
        if (bar.hold > -53.5f)
            p.fillRect(QRectF(bar.x, std::round(yOf(bar.hold)), 8 * s, 1), m.brightText);
        if (bar.clip)
            p.fillRect(QRectF(bar.x, area.y(), 8 * s, 12 * s), kMeterHigh);
    }

    p.setFont(Type::px(font(), 14, 400, 1));
    p.setPen(m.mutedText);
    drawOverBars(p, area, width(), h - 23 * s, 23 * s, readoutText());
}

} // namespace zdpui
