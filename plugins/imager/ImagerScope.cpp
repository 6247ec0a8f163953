#include "ImagerScope.h"

#include "ImagerGeometry.h"
#include "Material.h"
#include "Type.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdim {

namespace {

constexpr float kInvSqrt2 = 0.70710677f;
constexpr double kDiagonal = 0.70710678;
// A signal below this is silence.
constexpr float kSilentLevel = 1e-5f;
// The auto-scale brings the recent peak to this fraction of the radius.
constexpr double kPeakReach = 0.92;
constexpr double kSmallestPeak = 0.03;
constexpr double kBandReach = 0.075;
// Frame constants are given per 33.3 ms frame.
constexpr double kReferenceMs = 100.0 / 3.0;
constexpr double kFadePerFrame = 0.87;
constexpr float kDecayPerFrame = 0.94f;
constexpr int kHoldMs = 1332;

} // namespace

ImagerScope::ImagerScope(const QColor& accentColour, QWidget* parent) : zdpui::GraphCanvas(parent), accent(accentColour)
{
    flat = true;
    plotMargins = {10, 10, 10, 10};
    setMouseTracking(true);
}

void ImagerScope::setRotation(float degrees)
{
    if (std::fabs(degrees - rotation) < 1e-4f)
        return;
    rotation = degrees;
    update();
}

void ImagerScope::setWidths(const float* values)
{
    if (!values)
        return;
    bool changed = false;
    for (size_t i = 0; i < widths.size(); ++i)
        if (std::fabs(values[i] - widths[i]) >= 1e-4f) {
            widths[i] = values[i];
            changed = true;
        }
    if (changed)
        update();
}

void ImagerScope::setBandFrequencies(float low, float high)
{
    if (std::fabs(low - lowX) < 0.5f && std::fabs(high - highX) < 0.5f)
        return;
    lowX = low;
    highX = high;
    update();
}

void ImagerScope::setMonoSource(bool mono)
{
    if (mono == monoSource)
        return;
    monoSource = mono;
    update();
}

void ImagerScope::setFrameMs(int ms)
{
    if (ms <= 0) {
        fade = kFadePerFrame;
        peakDecay = kDecayPerFrame;
        holdFrames = kHoldMs + 1;
        return;
    }
    const double p = ms / kReferenceMs;
    fade = std::pow(kFadePerFrame, p);
    peakDecay = float(std::pow(double(kDecayPerFrame), p));
    holdFrames = std::max(1, (ms + kHoldMs) / ms);
}

bool ImagerScope::setSamples(const float* left, const float* right, int count, uint32_t writeCount)
{
    if (writeCount == lastWriteCount)
        return false;
    lastWriteCount = writeCount;
    const int n = std::clamp(count, 0, kMaxPoints);
    if (!left || !right || count <= 0)
        return false;
    float radius = 0.0f;
    float magnitude = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float x = (right[i] - left[i]) * kInvSqrt2;
        const float y = (left[i] + right[i]) * kInvSqrt2;
        radius = std::max(radius, std::sqrt(x * x + y * y));
        magnitude = std::max({magnitude, std::fabs(left[i]), std::fabs(right[i])});
    }
    const bool nowSilent = magnitude < kSilentLevel;
    if (nowSilent && silent) {
        if (holdCounter <= 0)
            return false;
        --holdCounter;
        burnTrail(nullptr, nullptr, 0);
        update();
        return true;
    }
    silent = nowSilent;
    sampleCount = n;
    peakRadius = std::max(peakRadius * peakDecay, radius);
    burnTrail(left, right, n);
    holdCounter = holdFrames;
    update();
    return true;
}

void ImagerScope::burnTrail(const float* left, const float* right, int count)
{
    const int side = int(std::lround(squareRect(plotRect()).width()));
    if (side < 4)
        return;
    const double ratio = devicePixelRatioF();
    if (trail.isNull() || trailSide != side || std::fabs(ratio - trailRatio) > 1e-6) {
        const int pixels = int(std::lround(side * ratio));
        trail = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        trail.setDevicePixelRatio(ratio);
        trail.fill(Qt::transparent);
        trailSide = side;
        trailRatio = ratio;
    }
    QPainter p(&trail);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.fillRect(QRectF(0, 0, side, side), QColor(0, 0, 0, int(std::lround(fade * 255.0))));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!left || !right || count <= 0)
        return;
    const double scale = kPeakReach / std::max(kSmallestPeak, double(peakRadius));
    const QRectF square(0, 0, side, side);
    const int n = std::min(count, kMaxPoints);
    QPolygonF points;
    points.reserve(n);
    for (int i = 0; i < n; ++i)
        points << toPixel(square, (right[i] - left[i]) * kInvSqrt2, (left[i] + right[i]) * kInvSqrt2, scale);
    p.setRenderHint(QPainter::Antialiasing, true);
    const zdpui::Material material = zdpui::materialFrom(palette(), accent);
    QPen pen(zdpui::withAlpha(readable(accent, material), 190), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawPoints(points);
}

QColor ImagerScope::readable(const QColor& colour, const zdpui::Material& material) const
{
    return zdpui::luma(material.base) > 140.0 ? zdpui::darken(colour, 0.55) : colour;
}

QRectF ImagerScope::squareRect(const QRectF& inner) const
{
    const double s = std::min(inner.width(), inner.height());
    return {inner.center().x() - s / 2.0, inner.center().y() - s / 2.0, s, s};
}

QPointF ImagerScope::toPixel(const QRectF& square, float x, float y, double scale) const
{
    const double r = square.width() / 2.0;
    return square.center() + QPointF(r * scale * x, -r * scale * y);
}

int ImagerScope::bandAtRadius(double normalisedRadius) const
{
    for (int band = 0; band < 3; ++band)
        if (std::fabs(normalisedRadius - kArcRadius[size_t(band)]) <= kBandReach)
            return band;
    return -1;
}

int ImagerScope::bandAt(QPointF pos) const
{
    const QRectF square = squareRect(plotRect());
    const double r = square.width() / 2.0;
    if (r <= 1.0)
        return -1;
    const QPointF d = pos - square.center();
    return bandAtRadius(std::hypot(d.x(), d.y()) / r);
}

QFont ImagerScope::labelFont() const
{
    return zdpui::Type::at(font(), -2, QFont::Medium, 100);
}

void ImagerScope::paintGrid(QPainter& p, const QRectF& inner, const zdpui::Material& material)
{
    const QRectF square = squareRect(inner);
    const QPointF c = square.center();
    const double r = square.width() / 2.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(zdpui::withAlpha(material.text, 30), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(std::floor(c.x()), square.top(), 1, square.height()), zdpui::withAlpha(material.text, 58));
    p.fillRect(QRectF(square.left(), std::floor(c.y()), square.width(), 1), zdpui::withAlpha(material.text, 26));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(zdpui::withAlpha(material.text, 34), 1.0));
    const double d = kDiagonal * r;
    p.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
    p.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
    p.restore();
}

void ImagerScope::paintData(QPainter& p, const QRectF& inner, const zdpui::Material& material)
{
    const QRectF square = squareRect(inner);
    const QPointF c = square.center();
    const double r = square.width() / 2.0;
    if (!trail.isNull())
        p.drawImage(square.topLeft(), trail);

    const QColor colour = readable(accent, material);
    static const char* const kBandNames[3] = {"Low", "Mid", "High"};
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int band = 0; band < 3; ++band) {
        const bool lit = band == dragBand || band == hoverBand;
        const double ri = r * kArcRadius[size_t(band)];
        float xp, yp, xn, yn;
        limitPoint(widths[size_t(band)], rotation, false, xp, yp);
        limitPoint(widths[size_t(band)], rotation, true, xn, yn);
        const double toDeg = 180.0 / std::numbers::pi;
        const double plus = std::atan2(yp, xp) * toDeg;
        const double minus = std::atan2(yn, xn) * toDeg;
        double span = plus - minus;
        while (span < 0.0)
            span += 360.0;
        while (span > 360.0)
            span -= 360.0;
        QPen pen(zdpui::withAlpha(colour, lit ? 120 : 58), 2.0);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF circle(c.x() - ri, c.y() - ri, 2 * ri, 2 * ri);
        const int spanSixteenths = int(std::lround(span * 16.0));
        p.drawArc(circle, int(std::lround(minus * 16.0)), spanSixteenths);
        p.drawArc(circle, int(std::lround((minus + 180.0) * 16.0)), spanSixteenths);
        p.setPen(Qt::NoPen);
        p.setBrush(zdpui::withAlpha(colour, lit ? 235 : 150));
        for (const auto& [x, y] : {std::pair{xp, yp}, std::pair{xn, yn}}) {
            const double len = std::max(1e-6, std::hypot(double(x), double(y)));
            p.drawEllipse(c + QPointF(ri * x / len, -ri * y / len), 3.2, 3.2);
        }
        if (lit) {
            p.setFont(labelFont());
            p.setPen(zdpui::legibleOn(colour, material.base, 0.35));
            p.drawText(
                QRectF(c.x() - 60, c.y() - ri - 16, 120, 14), Qt::AlignCenter,
                QStringLiteral("%1  %2%").arg(QLatin1String(kBandNames[band])).arg(std::lround(widths[size_t(band)])));
        }
    }
    p.restore();

    paintAxisLabels(p, square, material);

    p.setFont(labelFont());
    p.setPen(material.mutedText);
    if (sampleCount < 1)
        p.drawText(QRectF(square.left(), c.y() + 0.34 * r, square.width(), 14), Qt::AlignCenter,
                   QStringLiteral("No signal"));
    else if (monoSource)
        p.drawText(QRectF(square.left(), square.top() + square.width() - 18, square.width(), 14), Qt::AlignCenter,
                   QStringLiteral("Mono source: no side to widen"));
}

void ImagerScope::paintAxisLabels(QPainter& p, const QRectF& square, const zdpui::Material& material)
{
    const QPointF c = square.center();
    const double r = square.width() / 2.0;
    p.setFont(labelFont());
    p.setPen(material.mutedText);
    p.drawText(QRectF(c.x() - 30, c.y() - r - 1, 60, 13), Qt::AlignCenter, QStringLiteral("Mono"));
    const double d = kDiagonal * kArcRadius[2] * r;
    p.drawText(QRectF(c.x() - d - 20, c.y() - d - 7, 18, 13), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("L"));
    p.drawText(QRectF(c.x() + d + 2, c.y() - d - 7, 18, 13), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("R"));
    p.drawText(QRectF(c.x() - kArcRadius[2] * r - 4, c.y() + 2, kArcRadius[2] * r - 8, 13),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Out of phase"));
}

void ImagerScope::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        zdpui::GraphCanvas::mousePressEvent(event);
        return;
    }
    const QRectF square = squareRect(plotRect());
    if (square.width() / 2.0 <= 1.0)
        return;
    dragBand = bandAt(event->position());
    if (dragBand < 0)
        return;
    event->accept();
    mouseMoveEvent(event);
}

void ImagerScope::mouseMoveEvent(QMouseEvent* event)
{
    const QRectF square = squareRect(plotRect());
    const double r = square.width() / 2.0;
    if (r <= 1.0)
        return;
    if (dragBand >= 0) {
        const QPointF d = event->position() - square.center();
        const float width = widthAtPoint(float(d.x() / r), float(-d.y() / r), rotation);
        if (onWidthEdit)
            onWidthEdit(dragBand, width);
        event->accept();
        return;
    }
    const int band = bandAt(event->position());
    setCursor(band >= 0 ? Qt::SizeHorCursor : Qt::ArrowCursor);
    if (band != hoverBand) {
        hoverBand = band;
        update();
    }
    zdpui::GraphCanvas::mouseMoveEvent(event);
}

void ImagerScope::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragBand < 0) {
        zdpui::GraphCanvas::mouseReleaseEvent(event);
        return;
    }
    dragBand = -1;
    update();
    event->accept();
}

void ImagerScope::leaveEvent(QEvent* event)
{
    if (hoverBand != -1) {
        hoverBand = -1;
        update();
    }
    zdpui::GraphCanvas::leaveEvent(event);
}

void ImagerScope::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
        layer.drop();
        [[fallthrough]];
    case QEvent::StyleChange:
        trail = QImage();
        trailSide = -1;
        trailRatio = 0.0;
        break;
    default:
        break;
    }
    zdpui::GraphCanvas::changeEvent(event);
}

} // namespace zdim
