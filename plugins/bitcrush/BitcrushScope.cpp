#include "BitcrushScope.h"

#include "Material.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zdbc {

namespace {

// Above this many levels the lines would merge into a fill.
constexpr float kMostDrawnLevels = 33.0f;

} // namespace

BitcrushScope::BitcrushScope(const QColor& colour, QWidget* parent) : GraphCanvas(parent), colour_(colour)
{
    setFlat(true, QColor());
    setPlotMargins(1, 1, 1, 1);
}

void BitcrushScope::setSineMode(bool on)
{
    if (on == sineMode_)
        return;
    sineMode_ = on;
    update();
}

void BitcrushScope::setSamples(const float* samples, int count)
{
    if (!samples || count <= 0) {
        if (!samples_.empty()) {
            samples_.clear();
            update();
        }
        return;
    }
    if (size_t(count) == samples_.size() && std::equal(samples, samples + count, samples_.begin()))
        return;
    samples_.assign(samples, samples + count);
    update();
}

void BitcrushScope::setQuantLevels(float levels)
{
    if (std::fabs(levels - levels_) <= 0.001f)
        return;
    levels_ = levels;
    layer.drop();
    update();
}

uint64_t BitcrushScope::gridKey() const
{
    return uint64_t(std::lround(std::min(levels_, kMostDrawnLevels) * 16.0f));
}

void BitcrushScope::paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    const double centre = plot.top() + plot.height() / 2.0;
    const auto line = [&](double y, const QColor& c) { p.fillRect(QRectF(plot.left(), y, plot.width(), 1.0), c); };
    line(std::floor(centre), zdpui::withAlpha(m.text, 54));
    line(std::floor(centre - plot.height() / 4.0), zdpui::withAlpha(m.text, 26));
    line(std::floor(centre + plot.height() / 4.0), zdpui::withAlpha(m.text, 26));
    if (levels_ > kMostDrawnLevels)
        return;
    // The values the quantiser can give: -1, -1 + 2/r, ..., 1.
    const long r = std::lround(levels_);
    for (long k = 0; k <= 2 * r; k += 2) {
        const double y = std::floor(centre - (double(k) / double(r) - 1.0) * plot.height() / 2.0);
        if (y > plot.top() && y < plot.bottom())
            line(y, zdpui::withAlpha(colour_, 30));
    }
}

void BitcrushScope::paintData(QPainter& p, const QRectF& plot, const zdpui::Material& /*material*/)
{
    const size_t n = samples_.size();
    if (n < 2)
        return;
    const double centre = plot.top() + plot.height() / 2.0;
    curve_.resize(qsizetype(n));
    for (size_t i = 0; i < n; ++i) {
        const double x = plot.left() + double(i) * plot.width() / double(n - 1);
        curve_[qsizetype(i)] = {x, centre - std::clamp(double(samples_[i]), -1.0, 1.0) * plot.height() / 2.0};
    }
    area_ = curve_;
    area_ << QPointF(plot.right(), centre) << QPointF(plot.left(), centre);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(zdpui::withAlpha(colour_, 28));
    p.drawPolygon(area_);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(colour_, 1.6);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(curve_);
}

} // namespace zdbc
