/*
 * Turns one captured hit into an input and an output level curve, plus the figures the editor
 * prints. setCapture() and setShape() store their input, run the simulation in rebuild() and
 * invalidate geometrySize; the next paint then has buildGeometry() turn the levels into polygons,
 * which paintData() draws. A resize rebuilds only the polygons, not the simulation. paintGrid()
 * works without data, but repeats the curves' time and level mapping in its own numbers, so the
 * two must change together.
 */
#include "TransientHitDisplay.h"

#include "Material.h"
#include "Type.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zdtr {

namespace {

constexpr float kFloorDb = -120.0f;
constexpr double kSpanMs = 160.0;
constexpr double kTopDb = 12.0;
constexpr double kBottomDb = -48.0;
// Time rules of the grid, ms.
constexpr int kMsRules[] = {1, 5, 10, 20, 40, 80};
// The engine's shaping gain glides with this time constant.
constexpr double kGainGlideMs = 1.0;

// The threshold of 1e-6 is exactly -120 dB, so the curve meets the floor without a jump, and a
// silent frame gives -120 instead of minus infinity.
float toDb(float v)
{
    return v > 1e-6f ? 20.0f * std::log10(v) : kFloorDb;
}

QFont smallFont(const QFont& base)
{
    return zdpui::Type::at(base, -2, 500, 100);
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Square-root time: with 0.625 ms frames, frame 16 (10 ms) lies at a quarter of the width and
// frame 64 (40 ms) at half. Times beyond the span are held at the right edge.
double xAt(const QRectF& plot, int frame, float stepMs)
{
    return plot.x() + plot.width() * std::sqrt(std::min(frame * double(stepMs) / kSpanMs, 1.0));
}

// Linear over 60 dB: 0 dB gives 12 / 60, a fifth of the way down, and -18 dB gives half. Levels
// outside the range are held at the top or bottom edge.
double yAt(const QRectF& plot, float db)
{
    if (db < kBottomDb)
        return plot.bottom();
    return plot.y() + plot.height() * (kTopDb - std::min(double(db), kTopDb)) / (kTopDb - kBottomDb);
}

QPolygonF closedFill(const QPolygonF& line, const QRectF& plot)
{
    QPolygonF fill = line;
    if (!line.isEmpty()) {
        // Goes down at the last point and back along the bottom to the first; the opposite order
        // would make the outline cross itself.
        fill << QPointF(line.last().x(), plot.bottom()) << QPointF(line.first().x(), plot.bottom());
    }
    return fill;
}

} // namespace

TransientHitDisplay::TransientHitDisplay(const QColor& accent, QWidget* parent)
    : zdpui::GraphCanvas(parent), accent(accent)
{
    setFlat(true, QColor());
    setPlotMargins(10, 5, 10, 12);
}

void TransientHitDisplay::setCapture(const HitFrame* captured, int n, float step)
{
    if (n < 1 || !captured)
        return;
    count = std::min(n, kCaptureFrames);
    std::copy(captured, captured + count, frames);
    stepMs = step > 0.0f ? step : 0.625f;
    rebuild();
    // The plot size has usually not changed, so without this buildGeometry() would return early
    // and the old hit would stay on screen.
    geometrySize = QSizeF(-1, -1);
    update();
}

void TransientHitDisplay::setShape(float attack, float sustain)
{
    if (attack == attackAmount && sustain == sustainAmount)
        return;
    attackAmount = attack;
    sustainAmount = sustain;
    // The amounts are already stored, so a capture that arrives later is simulated with them.
    if (count < 1)
        return;
    rebuild();
    geometrySize = QSizeF(-1, -1);
    update();
}

// Works out a target gain for each frame from the captured ratios, glides towards it, and adds the
// result in dB to the captured peak. It starts from unity gain every time, so the same frames and
// amounts give the same curve.
void TransientHitDisplay::rebuild()
{
    attackEnd = -1;
    attackDb = sustainDb = 0.0f;
    peakDb = kFloorDb;
    const float a = attackAmount;
    const float s = sustainAmount;
    // The share of the distance to the target that is left after one frame: about 0.535 for 0.625
    // ms.
    const float glide = float(std::exp(-double(stepMs) / kGainGlideMs));
    float d = 1.0f;
    bool afterAttack = false;
    for (int i = 0; i < count; ++i) {
        const HitFrame& f = frames[i];
        float g = 1.0f;
        if (a != 0.0f) {
            const float p = std::max(f.ratio, 0.0f);
            // Saturates towards 0.9 / 0.25 = 3.6. A ratio of 4 gives 1.8: full positive Attack
            // makes the gain 2.8, full negative 1 / 2.8, so both move the level by about 8.9 dB.
            const float shaped = 0.9f * p / (1.0f + 0.25f * p);
            g = a > 0.0f ? 1.0f + shaped * a : 1.0f / (1.0f + shaped * -a);
        }
        if (s != 0.0f) {
            // Only a falling smoothed ratio counts. At -0.5, q is 3, and full Sustain multiplies
            // the gain by 4 or divides it by 4, on top of what Attack did.
            const float q = f.ratioSmoothed < 0.0f ? -6.0f * f.ratioSmoothed : 0.0f;
            g = s > 0.0f ? g * (1.0f + q * s) : g / (1.0f + q * -s);
        }
        // From 1 towards a target of 2.8, the first frame reaches about 1.84.
        d = (d - g) * glide + g;
        const float gainDb = toDb(d);
        inDb[i] = toDb(f.peak);
        outDb[i] = inDb[i] + gainDb;
        peakDb = std::max(peakDb, outDb[i]);
        // The sign of the ratio sorts each frame, so a later rise within the capture also counts
        // towards attackDb.
        if (f.ratio > 0.0f) {
            if (std::fabs(gainDb) > std::fabs(attackDb))
                attackDb = gainDb;
            afterAttack = true;
        } else {
            if (std::fabs(gainDb) > std::fabs(sustainDb))
                sustainDb = gainDb;
            // Needs a rise just before and is set once: ratios 0.5, 0.2, -0.1, 0.3, -0.2 give 2,
            // and the second fall is ignored.
            if (afterAttack && attackEnd < 0)
                attackEnd = i;
            afterAttack = false;
        }
    }
}

void TransientHitDisplay::buildGeometry(const QRectF& plot)
{
    // qFuzzyCompare is unreliable near zero, hence the + 1 on both sides; the width test rejects
    // the -1 marker.
    if (geometrySize.width() >= 0 && qFuzzyCompare(geometrySize.width() + 1, plot.width() + 1) &&
        qFuzzyCompare(geometrySize.height() + 1, plot.height() + 1))
        return;
    geometrySize = plot.size();
    inLine.clear();
    outLine.clear();
    clipFill.clear();
    const double y0 = yAt(plot, 0.0f);
    bool clipping = false;
    double lastX = plot.x();
    for (int i = 0; i < count; ++i) {
        const double x = xAt(plot, i, stepMs);
        inLine << QPointF(x, yAt(plot, inDb[i]));
        outLine << QPointF(x, yAt(plot, outDb[i]));
        // Each run above 0 dBFS starts and ends on the 0 dB line. Several runs can therefore share
        // one polygon, as the links between them lie on that line and enclose no area.
        if (outDb[i] > 0.0f) {
            if (!clipping)
                clipFill << QPointF(x, y0);
            clipping = true;
            clipFill << outLine.last();
            lastX = x;
        } else if (clipping) {
            clipFill << QPointF(lastX, y0);
            clipping = false;
        }
    }
    // A run that lasts to the final frame has had no lower frame to close it.
    if (clipping)
        clipFill << QPointF(lastX, y0);
    inFill = closedFill(inLine, plot);
    outFill = closedFill(outLine, plot);
}

void TransientHitDisplay::paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    p.setFont(smallFont(font()));
    const auto levelLine = [&](double k, int alpha, const QString& label, const QColor& labelColour) {
        const double y = std::floor(plot.y() + k * plot.height());
        p.fillRect(QRectF(plot.x(), y, plot.width(), 1), withAlpha(m.text, alpha));
        p.setPen(labelColour);
        p.drawText(QRectF(plot.right() - 65, y - 13, 62, 12), Qt::AlignRight | Qt::AlignVCenter, label);
    };
    levelLine(0.2, 64, QStringLiteral("0 dBFS"), m.text);
    const int levels[] = {-12, -24, -36};
    // -12, -24 and -36 dB lie 24, 36 and 48 dB below the top of the 60 dB range, hence 0.4, 0.6
    // and 0.8.
    for (int i = 0; i < 3; ++i)
        levelLine(0.4 + 0.2 * i, 22, QStringLiteral("%1").arg(levels[i]), m.mutedText);
    for (int ms : kMsRules) {
        const double x = std::floor(std::sqrt(ms / kSpanMs) * plot.width() + plot.x());
        p.fillRect(QRectF(x, plot.y(), 1, plot.height()), withAlpha(m.text, 22));
        p.setPen(m.mutedText);
        p.drawText(QRectF(x + 3, plot.bottom() - 12, 44, 11), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1 ms").arg(ms));
    }
}

void TransientHitDisplay::paintData(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    p.setFont(smallFont(font()));
    if (count < 1) {
        p.setPen(m.mutedText);
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("Play a transient"));
        return;
    }
    buildGeometry(plot);

    if (attackEnd > 0 && attackEnd < outLine.size()) {
        const double xa = outLine[attackEnd].x();
        p.fillRect(QRectF(plot.x(), plot.y(), xa - plot.x(), plot.height()), withAlpha(accent, 16));
        p.fillRect(QRectF(std::floor(xa), plot.y(), 1, plot.height()), withAlpha(accent, 90));
        p.setPen(m.mutedText);
        // Each zone's name is drawn only where its side of the boundary is wide enough, so a very
        // short attack goes unlabelled.
        if (xa - plot.x() > 52)
            p.drawText(QRectF(plot.x() + 5, plot.y() + 2, 60, 13), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Attack"));
        if (plot.right() - xa > 62)
            p.drawText(QRectF(xa + 5, plot.y() + 2, 66, 13), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Sustain"));
    }

    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(m.text, 38));
    p.drawPolygon(inFill);
    p.setBrush(withAlpha(accent, 46));
    p.drawPolygon(outFill);
    // A single clipped frame already yields three points, so this skips only a hit without
    // clipping.
    if (clipFill.size() > 2) {
        p.setBrush(withAlpha(accent, 120));
        p.drawPolygon(clipFill);
    }

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(m.text, 150), 1.0));
    p.drawPolyline(inLine);
    p.setPen(QPen(accent, 1.7));
    p.drawPolyline(outLine);
}

} // namespace zdtr
