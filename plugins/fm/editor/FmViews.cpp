#include "FmViews.h"

#include "FmFields.h"
#include "FmTopology.h"
#include "FmVoice.h"
#include "LegibleText.h"
#include "Material.h"
#include "Surface.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ondrelfm {

namespace {

QPen linePen(const QColor& c, double width)
{
    QPen pen(c, width);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

// One unit of 2^24 in an envelope level is one doubling of gain.
double levelDb(int32_t level)
{
    return level / double(1 << 24) * 6.020599913279624;
}

void startEnv(Env& env, const FmTables& tables, const uint8_t* block)
{
    const int rates[4] = {block[0], block[1], block[2], block[3]};
    const int levels[4] = {block[4], block[5], block[6], block[7]};
    const int out = std::max(std::min(scaleOutLevel(block[kOutput]), 127) * 32, 0);
    env.init(tables, rates, levels, out, block[kRateScaling]);
}

} // namespace

// ---- envelope view ----

FmEnvelopeView::FmEnvelopeView(const QColor& accent, QWidget* parent) : GraphCanvas(parent), accent_(accent)
{
    setPlotMargins(10, 10, 12, 14);
    tables_.build(sampleRate_);
}

void FmEnvelopeView::setPatch(const uint8_t* patch)
{
    if (!patch || std::memcmp(patch, patch_, kPatchSize) == 0)
        return;
    std::memcpy(patch_, patch, kPatchSize);
    recompute();
    update();
}

void FmEnvelopeView::setSelectedOp(int op)
{
    if (op < 1 || op > 6)
        op = 0;
    if (op == selected_)
        return;
    selected_ = op;
    update();
}

void FmEnvelopeView::setSampleRate(double sampleRate)
{
    if (!(sampleRate > 0.0) || std::fabs(sampleRate - sampleRate_) < 1.0 || sampleRate < FmEngine::kMinRate ||
        sampleRate > FmEngine::kMaxRate)
        return;
    sampleRate_ = sampleRate;
    tables_.build(sampleRate);
    recompute();
    update();
}

void FmEnvelopeView::recompute()
{
    for (QPolygonF& p : points_)
        p.clear();
    valid_ = false;
    const double tick = kBlock / sampleRate_;
    const int n = int(6.0 / tick);
    const int k = int(3.3 / tick);

    // Probe: every step's level, the key released after 3.3 s.
    std::vector<double> probe[6];
    double peak = -1e300;
    for (int b = 0; b < 6; ++b) {
        Env env;
        startEnv(env, tables_, patch_ + 21 * b);
        probe[b].resize(size_t(n + 2));
        for (int i = 0; i < n + 2; ++i) {
            if (i == k)
                env.keydown(false);
            probe[b][size_t(i)] = levelDb(env.getsample());
            peak = std::max(peak, probe[b][size_t(i)]);
        }
    }
    // The release goes just after every audible envelope has settled.
    int settled = 0;
    int count = 6;
    if (k >= 1) {
        for (int b = 0; b < 6; ++b) {
            const double hold = probe[b][size_t(k - 1)];
            for (int i = 0; i < k; ++i) {
                const double db = probe[b][size_t(i)];
                if (db > peak - 40.0 && std::fabs(db - hold) > 0.5)
                    settled = std::max(settled, i);
            }
        }
        count = settled + 6;
    }
    keyOff_ = 0.55;
    span_ = std::clamp(count * tick / keyOff_, 0.6, 6.0);

    const double floor = peak - 72.0;
    const int k2 = int(keyOff_ * span_ / tick);
    const int m = std::min(int(span_ / tick) + 1, n + 2);
    for (int b = 0; b < 6; ++b) {
        Env env;
        startEnv(env, tables_, patch_ + 21 * b);
        points_[b].reserve(m);
        for (int i = 0; i < m; ++i) {
            if (i == k2)
                env.keydown(false);
            const double y = std::clamp((levelDb(env.getsample()) - floor) / 72.0, 0.0, 1.0);
            points_[b].append(QPointF(i * tick / span_, y));
        }
    }
    valid_ = true;
}

void FmEnvelopeView::paintData(QPainter& p, const QRectF& data, const zdpui::Material& m)
{
    if (!valid_)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(zdpui::Type::at(font(), -2, 500, 100));
    const double fontH = QFontMetricsF(p.font()).height();
    if (keyOff_ > 0.0 && keyOff_ < 1.0) {
        const double x = std::round(data.x() + keyOff_ * data.width());
        p.fillRect(QRectF(x, data.y(), 1, data.height()), zdpui::withAlpha(m.mutedText, 70));
        p.setPen(zdpui::withAlpha(m.mutedText, 150));
        p.drawText(QRectF(x + 3, data.y() + 1, 60, fontH), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Key off"));
    }
    const Topology t = topologyOf(std::min<int>(patch_[kAlgorithmByte], 31));
    for (const bool selectedPass : {false, true}) {
        for (int b = 0; b < 6; ++b) {
            const bool selected = 6 - b == selected_;
            if (selected != selectedPass || points_[b].size() < 2)
                continue;
            QPolygonF mapped;
            mapped.reserve(points_[b].size());
            for (const QPointF& q : points_[b])
                mapped.append(
                    QPointF(data.x() + q.x() * data.width(), data.y() + data.height() - q.y() * data.height()));
            if (selected) {
                p.setRenderHint(QPainter::Antialiasing, false);
                QPolygonF fill = mapped;
                fill.append(QPointF(mapped.last().x(), data.bottom()));
                fill.append(QPointF(mapped.first().x(), data.bottom()));
                p.setPen(Qt::NoPen);
                p.setBrush(zdpui::withAlpha(accent_, 46));
                p.drawPolygon(fill);
                p.setRenderHint(QPainter::Antialiasing, true);
            }
            p.setBrush(Qt::NoBrush);
            p.setPen(selected ? linePen(accent_, 1.9)
                              : linePen(zdpui::withAlpha(m.mutedText, t.carrier[b] ? 150 : 95), 1.1));
            p.drawPolyline(mapped);
            const int last = int(mapped.size()) - 1;
            const int j = std::clamp((b + 1) * last / 7, 0, last);
            const QPointF at = mapped[j];
            p.setPen(selected ? accent_ : zdpui::withAlpha(m.mutedText, t.carrier[b] ? 165 : 110));
            p.drawText(QRectF(at.x() - 9, at.y() - 2 - fontH, 18, fontH), Qt::AlignCenter, QString::number(6 - b));
        }
    }
    p.setPen(zdpui::withAlpha(m.mutedText, 150));
    const QString label = span_ >= 1.0 ? QStringLiteral("%1 s").arg(zdpui::fixedText(span_, 1))
                                       : QStringLiteral("%1 ms").arg(zdpui::fixedText(span_ * 1000.0, 0));
    p.drawText(QRectF(data.right() - 62, data.bottom() - 1 - fontH, 60, fontH), Qt::AlignRight | Qt::AlignBottom,
               label);
}

// ---- algorithm view ----

FmAlgorithmView::FmAlgorithmView(const QColor& accent, QWidget* parent) : GraphCanvas(parent), accent_(accent)
{
    setPlotMargins(14, 14, 14, 20);
}

void FmAlgorithmView::setPatch(const uint8_t* patch)
{
    if (!patch)
        return;
    std::memcpy(patch_, patch, kPatchSize);
    update();
}

void FmAlgorithmView::setSelectedOp(int op)
{
    if (op < 1 || op > 6)
        op = 0;
    if (op == selected_)
        return;
    selected_ = op;
    update();
}

QRectF FmAlgorithmView::nodeRect(const Placement& p, const Topology& t, int block, const QRectF& data) const
{
    const double cw = (data.width() - 24) / std::max(p.columns, 2);
    const double ch = (data.height() - 46) / (std::max(t.maxDepth, 1) + 1);
    const double bw = std::min(118.0, 0.74 * cw);
    const double bh = std::min(76.0, 0.62 * ch);
    const double x = data.x() + data.width() / 2 + (p.column[block] - (p.columns - 1) / 2.0) * cw;
    const double y = data.y() + data.height() / 2 - 10 + (t.maxDepth / 2.0 - p.row[block]) * ch;
    return QRectF(x - bw / 2, y - bh / 2, bw, bh);
}

void FmAlgorithmView::paintData(QPainter& p, const QRectF& data, const zdpui::Material& m)
{
    const Topology t = topologyOf(std::min<int>(patch_[kAlgorithmByte], 31));
    const Placement place = placementOf(t);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box[6];
    for (int b = 0; b < 6; ++b)
        box[b] = nodeRect(place, t, b, data);

    p.setBrush(Qt::NoBrush);
    p.setPen(linePen(zdpui::withAlpha(m.mutedText, 130), 1.4));
    for (int mod = 0; mod < 6; ++mod)
        for (int k = 0; k < 6; ++k) {
            if (!(t.inputs[k] >> mod & 1))
                continue;
            const double mx = box[mod].center().x(), kx = box[k].center().x();
            const double mid = (box[mod].bottom() + box[k].top()) / 2;
            QPainterPath path(QPointF(mx, box[mod].bottom()));
            path.cubicTo(QPointF(mx, mid), QPointF(kx, mid), QPointF(kx, box[k].top()));
            p.drawPath(path);
        }

    double busY = data.bottom() - 16;
    double left = 1e300, right = -1e300;
    bool anyCarrier = false;
    for (int b = 0; b < 6; ++b)
        if (t.carrier[b]) {
            busY = std::max(busY, box[b].bottom() + 18);
            left = std::min(left, box[b].center().x());
            right = std::max(right, box[b].center().x());
            anyCarrier = true;
        }
    busY = std::min(data.bottom() - 4, busY);
    p.setPen(linePen(zdpui::withAlpha(accent_, 95), 1.4));
    for (int b = 0; b < 6; ++b)
        if (t.carrier[b])
            p.drawLine(QPointF(box[b].center().x(), box[b].bottom()), QPointF(box[b].center().x(), busY));
    if (anyCarrier) {
        p.setPen(linePen(zdpui::withAlpha(accent_, 125), 1.6));
        p.drawLine(QPointF(left, busY), QPointF(right, busY));
    }

    const QFont numberFont = zdpui::Type::at(font(), 2, 600, 100);
    const QFont smallFont = zdpui::Type::at(font(), -2, 600, 100);
    for (int b = 0; b < 6; ++b) {
        const QRectF& r = box[b];
        const int n = 6 - b;
        const bool carrier = t.carrier[b] != 0;
        const uint8_t* op = patch_ + 21 * b;
        const QColor face = carrier ? zdpui::lighten(m.raised, 0.06) : m.shade;
        if (carrier)
            zdpui::paintRaised(&p, r, face, 5, true, true);
        else
            zdpui::paintRecessed(&p, r, face, 5, true);
        // The box's texts read on its face, along its shading, and under a
        // full level fill.
        const zdpui::GradientEnds ends = zdpui::ditheredEnds(face);
        const QColor fill = zdpui::withAlpha(accent_, carrier ? 58 : 38);
        auto onBox = [&](const QColor& ink) {
            return zdpui::legibleTint(
                ink, {ends.dark, ends.light, zdpui::over(fill, ends.dark), zdpui::over(fill, ends.light)});
        };
        const int level = op[kOutput];
        if (level > 0) {
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(r.adjusted(1, 1, -1, -1), 4, 4);
            p.setClipPath(clip, Qt::IntersectClip);
            p.setPen(Qt::NoPen);
            const double h = level / 99.0 * r.height();
            p.fillRect(QRectF(r.x(), r.y() + r.height() - h, r.width(), h),
                       zdpui::withAlpha(accent_, carrier ? 58 : 38));
            p.restore();
        }
        if (n == selected_) {
            p.setBrush(Qt::NoBrush);
            p.setPen(linePen(accent_, 1.8));
            p.drawRoundedRect(QRectF(r.x() - 1.5, r.y() - 1.5, r.width() + 3, r.height() + 3), 6, 6);
        }
        p.setFont(numberFont);
        p.setPen(onBox(carrier ? m.brightText : m.text));
        p.drawText(QRectF(r.x() + 8, r.y() + 1, r.width() - 16, r.height() - 14), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(n));
        p.setFont(smallFont);
        p.setPen(onBox(carrier ? m.text : m.mutedText));
        QString freq = QStringLiteral("FIX");
        if (op[kMode] == 0) {
            const double q = op[kCoarse] == 0 ? 0.5 : op[kCoarse];
            freq = zdpui::fixedText(q * (1.0 + op[kFine] / 100.0), 2);
        }
        p.drawText(QRectF(r.x() + 6, r.y(), r.width() - 12, r.height() - 3), Qt::AlignRight | Qt::AlignBottom, freq);
        p.drawText(QRectF(r.x() + 7, r.y(), r.width() - 13, r.height() - 3), Qt::AlignLeft | Qt::AlignBottom,
                   QString::number(level));
        if (t.selfFeedback[b]) {
            const double k = std::min(0.38 * r.height(), 20.0);
            const double cy = r.y() + r.height() / 2;
            QPainterPath loop(QPointF(r.right(), cy - 0.35 * k));
            loop.cubicTo(QPointF(r.right() + k, cy - k), QPointF(r.right() + k, cy + k),
                         QPointF(r.right(), cy + 0.35 * k));
            p.setBrush(Qt::NoBrush);
            p.setPen(linePen(zdpui::withAlpha(accent_, 175), 1.5));
            p.drawPath(loop);
        }
    }
    p.setFont(smallFont);
    p.setPen(plotText(m, zdpui::withAlpha(m.mutedText, 180)));
    p.drawText(QRectF(data.x(), busY + 2, data.width(), 14), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Out"));
}

void FmAlgorithmView::mousePressEvent(QMouseEvent* event)
{
    const Topology t = topologyOf(std::min<int>(patch_[kAlgorithmByte], 31));
    const Placement place = placementOf(t);
    const QRectF data = plotRect();
    for (int b = 0; b < 6; ++b) {
        if (!nodeRect(place, t, b, data).contains(event->position()))
            continue;
        const int n = 6 - b;
        if (n != selected_) {
            selected_ = n;
            update();
        }
        if (onSelect)
            onSelect(n);
        event->accept();
        return;
    }
    GraphCanvas::mousePressEvent(event);
}

// ---- keyboard ----

FmKeybedView::FmKeybedView(const QColor& accent, QWidget* parent) : KeybedView(accent, parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FmKeybedView::setPatch(const uint8_t* patch)
{
    if (!patch)
        return;
    std::memcpy(patch_, patch, kPatchSize);
    update();
}

void FmKeybedView::setScalingOp(int op)
{
    if (op < 1 || op > 6)
        op = 0;
    if (op == scalingOp_)
        return;
    scalingOp_ = op;
    update();
}

double FmKeybedView::keyShade(int note) const
{
    if (scalingOp_ == 0)
        return 0.0;
    const uint8_t* op = patch_ + 21 * (6 - scalingOp_);
    // The break point as a note, as the break-point display names it.
    const int bp = std::min<int>(op[kBreakPoint], 99) + 17;
    const int d = note - bp;
    const int depth = d < 0 ? op[kLeftDepth] : op[kRightDepth];
    const int curve = d < 0 ? op[kLeftCurve] : op[kRightCurve];
    // Full depth four octaves from the break point.
    double a = std::min(std::abs(d) / 12.0 * 0.25, 1.0);
    if (curve == 1 || curve == 2)
        a = (std::exp(3.0 * a) - 1.0) / (std::exp(3.0) - 1.0);
    const double shade = depth / 99.0 * a;
    return curve == 0 || curve == 1 ? -shade : shade;
}

} // namespace ondrelfm
