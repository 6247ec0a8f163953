#include "SaturationHarmonics.h"

#include "AxisLabels.h"
#include "Material.h"
#include "Type.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zdsa {

namespace {

constexpr double kSameDb = 0.05;
constexpr int kFirstHarmonic = 2;
constexpr int kLastHarmonic = 12;
constexpr int kBarCount = kLastHarmonic - kFirstHarmonic + 1;

} // namespace

SaturationHarmonics::SaturationHarmonics(const QColor& accent, QWidget* parent) : GraphCanvas(parent), accent_(accent)
{
    setFlat(true, QColor());
    setPlotMargins(10, 5, 10, 10);
}

void SaturationHarmonics::setProbeHz(double hz)
{
    if (std::fabs(hz - probeHz_) < 0.01)
        return;
    probeHz_ = hz;
    layer.drop();
    update();
}

void SaturationHarmonics::setProfile(const HarmonicProfile& p)
{
    if (hasProfile_) {
        bool same = std::fabs(p.residueDb - profile_.residueDb) <= kSameDb;
        for (int k = kFirstHarmonic; k <= kLastHarmonic && same; ++k)
            same = std::fabs(p.harmonicDb[k] - profile_.harmonicDb[k]) <= kSameDb;
        if (same)
            return;
    }
    profile_ = p;
    hasProfile_ = true;
    update();
}

QRectF SaturationHarmonics::barArea(const QRectF& plot) const
{
    const QRectF inner = plot.adjusted(32, 14, -2, -15);
    return inner.width() < 40 || inner.height() < 30 ? plot : inner;
}

double SaturationHarmonics::levelY(const QRectF& area, double db)
{
    const double held = std::clamp(db, kFloorDb, 0.0);
    return area.top() + area.height() * held / kFloorDb;
}

uint64_t SaturationHarmonics::gridKey() const
{
    return uint64_t(std::llround(std::max(0.0, probeHz_)));
}

void SaturationHarmonics::paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    const QRectF area = barArea(plot);
    p.setFont(zdpui::Type::at(font(), -2.0, QFont::Medium, 100.0));
    const QFontMetricsF metrics(p.font());
    const double line = std::max(12.0, metrics.height());
    QList<zdpui::AxisLabel> levels;
    for (int n = 0; n >= int(kFloorDb); n -= 12) {
        const double y = std::floor(area.top() + area.height() * n / kFloorDb);
        p.fillRect(QRectF(area.left(), y, area.width(), 1.0), zdpui::withAlpha(m.text, n % 24 == 0 ? 40 : 22));
        levels.append({y, QString::number(n)});
    }
    p.setPen(m.mutedText);
    for (const zdpui::AxisLabel& l : zdpui::readableLabels(levels, metrics, Qt::Vertical))
        p.drawText(QRectF(plot.left(), l.at - line / 2, 27.0, line), Qt::AlignRight | Qt::AlignVCenter, l.text);
    p.setPen(m.mutedText);
    const QString title =
        QStringLiteral("Harmonics of %1 Hz   \u00b7   dB relative to the fundamental").arg(std::llround(probeHz_));
    p.drawText(QRectF(area.left(), plot.top(), area.width(), 14.0), Qt::AlignRight | Qt::AlignVCenter, title);
}

void SaturationHarmonics::paintData(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    if (!hasProfile_)
        return;
    const QRectF area = barArea(plot);
    p.setFont(zdpui::Type::at(font(), -2.0, QFont::Medium, 100.0));
    const double residueY = levelY(area, profile_.residueDb);
    if (residueY < area.bottom() - 1.0) {
        p.fillRect(QRectF(area.left(), residueY, area.width(), area.bottom() - residueY), zdpui::withAlpha(m.text, 34));
        const double line = std::floor(residueY);
        p.fillRect(QRectF(area.left(), line, area.width(), 1.0), zdpui::withAlpha(m.text, 90));
        const QString label = QStringLiteral("ALIAS  %1 dB").arg(std::lround(profile_.residueDb));
        p.setPen(m.mutedText);
        if (line - area.top() < 16.0)
            p.drawText(QRectF(area.left() + 4.0, line + 2.0, 190.0, 13.0), Qt::AlignLeft | Qt::AlignTop, label);
        else
            p.drawText(QRectF(area.left() + 4.0, line - 14.0, 190.0, 13.0), Qt::AlignLeft | Qt::AlignBottom, label);
    }
    const double slot = area.width() / kBarCount;
    const double bar = std::clamp(slot - 8.0, 3.0, 34.0);
    const QColor cap = zdpui::mix(accent_, Qt::white, 0.35);
    for (int i = 0; i < kBarCount; ++i) {
        const int k = kFirstHarmonic + i;
        const bool even = k % 2 == 0;
        const double centre = area.left() + (i + 0.5) * slot;
        const double top = levelY(area, profile_.harmonicDb[k]);
        if (area.bottom() - top > 0.5) {
            const QRectF body(centre - bar / 2.0, top, bar, area.bottom() - top);
            p.fillRect(body, even ? accent_ : zdpui::withAlpha(m.text, 150));
            p.fillRect(QRectF(body.left(), std::floor(top), bar, 1.0), even ? cap : m.brightText);
        }
        p.setPen(even ? plotText(m, zdpui::withAlpha(accent_, 210)) : m.mutedText);
        p.drawText(QRectF(centre - slot / 2.0, area.bottom(), slot, 14.0), Qt::AlignCenter, QString::number(k));
    }
}

} // namespace zdsa
