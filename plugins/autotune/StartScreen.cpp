#include "AutotuneDsp.h"
#include "AutotunePresets.h"
#include "ParamBinding.h"
#include "RackWidgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace zdat {
namespace {

constexpr double kPreviewRate = 48000.0;
constexpr int kPreviewBlock = 256;
constexpr int kPreviewSamples = 62464; // 244 blocks, about 1.3 s

// A D sung 0.3 semitone flat, scooped up from 0.85 semitone further below,
// with vibrato growing after 0.28 s: a 12-harmonic sawtooth faded in.
std::vector<float> sungNote()
{
    std::vector<float> x(kPreviewSamples);
    double phase = 0.0;
    for (int n = 0; n < kPreviewSamples; ++n) {
        const double t = n / kPreviewRate;
        const double depth = 0.3 * std::clamp((t - 0.28) * 4.0, 0.0, 1.0);
        const double pitch = 61.7 - 0.85 * std::exp(-t / 0.06) + depth * std::sin(35.18583772020565 * t);
        phase += 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0) / kPreviewRate;
        phase -= std::floor(phase);
        const double phi = 6.28318530717958 * phase;
        double saw = 0.0;
        for (int k = 1; k <= 12; ++k)
            saw += std::sin(k * phi) / k;
        x[size_t(n)] = float(0.25 * std::min(t / 0.02, 1.0) * saw);
    }
    return x;
}

std::vector<PitchPoint> runPreview(const AutotunePreset& preset)
{
    AutotuneDsp dsp;
    dsp.setParameter(kKey, 0);
    for (uint32_t id :
         {kScale, kInputType, kTracking, kRetuneSpeed, kFlexTune, kHumanize, kNaturalVibrato, kFormant, kScaleMask})
        dsp.setParameter(id, preset.values[id]);
    dsp.setParameter(kTranspose, 0);
    dsp.setParameter(kDetune, 440);
    dsp.setParameter(kMix, 100);
    dsp.setParameter(kOutput, 0);
    dsp.setParameter(kBypassMask, 0);
    dsp.setParameter(kAutoKey, kAutoKeyFind);
    dsp.prepare(kPreviewRate, kPreviewBlock);
    dsp.setTransportPlaying(true);
    static const std::vector<float> note = sungNote();
    std::vector<float> out(kPreviewBlock);
    for (int at = 0; at < kPreviewSamples; at += kPreviewBlock)
        dsp.process(note.data() + at, nullptr, out.data(), nullptr, kPreviewBlock);
    const uint32_t written = dsp.historyCount();
    const uint32_t from = written > uint32_t(AutotuneDsp::kHistorySize) ? written - AutotuneDsp::kHistorySize : 0;
    std::vector<PitchPoint> points;
    points.reserve(written - from);
    for (uint32_t i = from; i < written; ++i) {
        const AutotuneDsp::HistoryEntry e = dsp.historyAt(i);
        points.push_back({e.input, e.output, e.voiced});
    }
    return points;
}

} // namespace

const std::vector<PitchPoint>& presetPreview(int index)
{
    static std::array<std::vector<PitchPoint>, 9> lists;
    static std::array<bool, 9> built{};
    static const std::vector<PitchPoint> none;
    const auto presets = presetTable();
    if (index < 0 || index >= int(presets.size()) || index >= int(lists.size()))
        return none;
    if (!built[size_t(index)]) {
        lists[size_t(index)] = runPreview(presets[size_t(index)]);
        built[size_t(index)] = true;
    }
    return lists[size_t(index)];
}

// ---------------------------------------------------------------------------

PresetChooser::PresetChooser(const QColor& accent, QWidget* parent) : QWidget(parent), accent(accent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    zdpui::isolateFromHostStyle(this);
    const auto presets = presetTable();
    for (int i = 0; i < int(presets.size()); ++i) {
        auto* tile = new PresetTile(QString::fromUtf8(presets[size_t(i)].name),
                                    QString::fromUtf8(presets[size_t(i)].description), accent, this);
        tile->preview = presetPreview(i);
        // The start preset is remembered whether or not skipping is ticked.
        tile->onClick = [this, i] {
            if (skip)
                remember(skip->checked, i);
            if (onChosen)
                onChosen(i);
        };
        tiles.append(tile);
    }
    skip = new rack::RackButton(QStringLiteral("Skip this next time"), rack::kPhos, rack::kPhos, this);
    skip->setCheckable(true);
    keep = new rack::RackButton(QStringLiteral("Keep current settings"), rack::kPhos, rack::kPhos, this);
    keep->onClick = [this] {
        if (skip->checked)
            remember(true, -1);
        if (onChosen)
            onChosen(-1);
    };
    layoutChildren();
}

QRect PresetChooser::cardRect() const
{
    const int cw = std::min(width(), 884), ch = std::min(height(), 466);
    const int x0 = (width() - cw + 32) / 2, y0 = (height() - ch + 32) / 2;
    return {x0, y0, cw - 32, ch - 32};
}

void PresetChooser::layoutChildren()
{
    const int cw = std::min(width(), 884), ch = std::min(height(), 466);
    const int x0 = (width() - cw + 32) / 2, y0 = (height() - ch + 32) / 2;
    const int d = (cw - 80) / 3, e = std::max(46, (ch - 155) / 3);
    for (int i = 0; i < tiles.size(); ++i) {
        const int row = i / 3, column = i % 3;
        tiles[i]->setGeometry(x0 + 16 + column * (d + 8), y0 + 54 + row * (e + 8), d, e);
    }
    const int top = y0 + ch - 73;
    skip->setGeometry(x0 + 16, top, skip->sizeHint().width(), 24);
    const int keepW = keep->sizeHint().width();
    keep->setGeometry(x0 + cw - 50 - keepW, top, keepW, 24);
}

void PresetChooser::mousePressEvent(QMouseEvent* event)
{
    // Nothing behind the start screen can be clicked.
    event->accept();
}

void PresetChooser::resizeEvent(QResizeEvent* event)
{
    layoutChildren();
    QWidget::resizeEvent(event);
}

void PresetChooser::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor veil = rack::kFaceLo;
    veil.setAlpha(238);
    p.fillRect(rect(), veil);
    const QRect card = cardRect();
    const QRectF r(card.x() + 0.5, card.y() + 0.5, card.width() - 1, card.height() - 1);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(r.translated(0, 3), 7, 7);
    QLinearGradient face(r.topLeft(), r.bottomLeft());
    face.setColorAt(0, rack::kFaceHi);
    face.setColorAt(0.5, rack::kFaceMid);
    face.setColorAt(1, rack::kFaceLo);
    p.setBrush(face);
    p.drawRoundedRect(r, 7, 7);
    p.setPen(QPen(QColor(255, 255, 255, 22), 1));
    p.drawLine(QPointF(r.x() + 7, r.y() + 0.5), QPointF(r.right() - 7, r.y() + 0.5));
    rack::paintScrew(p, r.topLeft() + QPointF(9, 9), 4.5, -30);
    rack::paintScrew(p, r.topRight() + QPointF(-9, 9), 4.5, 20);
    rack::paintScrew(p, r.bottomLeft() + QPointF(9, -9), 4.5, 65);
    rack::paintScrew(p, r.bottomRight() + QPointF(-9, -9), 4.5, -10);
    const QRectF titleRow(r.x() + 24, r.y() + 16, r.width() - 48, 26);
    p.setFont(rack::labelFont(13, 104));
    p.setPen(rack::kSilk);
    p.drawText(titleRow, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("HOW SHOULD IT SOUND?"));
    p.setFont(rack::labelFont(7, 106));
    p.setPen(rack::kSilkDim);
    p.drawText(titleRow, Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("PALE LINE = SUNG     BLUE LINE = WHAT COMES OUT"));
}

// ---------------------------------------------------------------------------

PresetTile::PresetTile(const QString& name, const QString& description, const QColor& accent, QWidget* parent)
    : QWidget(parent), name(name), description(description), accent(accent)
{
    setCursor(Qt::PointingHandCursor);
}

void PresetTile::mousePressEvent(QMouseEvent*)
{
    pressed = true;
    update();
}

void PresetTile::mouseReleaseEvent(QMouseEvent* event)
{
    pressed = false;
    update();
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

void PresetTile::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void PresetTile::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void PresetTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF b = rack::paintRaisedKey(p, size(), pressed, 4, hovered ? QColor(66, 69, 77) : QColor(58, 61, 68),
                                          QColor(37, 39, 44), 26);
    if (hovered && !pressed) {
        QColor ring = rack::kPhos;
        ring.setAlpha(150);
        p.setPen(QPen(ring, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(b.adjusted(0.6, 0.6, -0.6, -0.6), 4, 4);
    }

    const QRectF d(b.x() + 8, b.y() + 8, b.width() - 16, 32);
    rack::paintLcd(p, d, 3);
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(d, 3, 3);
    p.setClipPath(clip);
    double lo = 1e9, hi = -1e9;
    for (const PitchPoint& point : preview)
        if (point.voiced >= 0.5f) {
            lo = std::min({lo, double(point.sung), double(point.output)});
            hi = std::max({hi, double(point.sung), double(point.output)});
        }
    if (hi > lo) {
        const double low = lo - 0.6, high = hi + 0.6;
        const auto y = [&](double v) { return d.y() + d.height() - 3 - (v - low) / (high - low) * (d.height() - 6); };
        p.setRenderHint(QPainter::Antialiasing, false);
        QColor grid = rack::kPhos;
        grid.setAlpha(34);
        for (int i = int(std::ceil(low)); i <= int(std::floor(high)); ++i)
            p.fillRect(QRectF(d.x(), std::round(y(i)), d.width(), 1), grid);
        p.setRenderHint(QPainter::Antialiasing, true);
        const size_t n = preview.size();
        const auto flush = [&] {
            if (sung_.size() > 1) {
                QColor pale = rack::kPhosPale;
                pale.setAlpha(110);
                p.setPen(QPen(pale, 1.1, Qt::SolidLine, Qt::SquareCap));
                p.drawPolyline(sung_.constData(), int(sung_.size()));
                QColor core = rack::kPhosCore;
                core.setAlpha(hovered ? 170 : 110);
                p.setPen(QPen(core, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPolyline(out_.constData(), int(out_.size()));
                p.setPen(QPen(rack::kPhos, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPolyline(out_.constData(), int(out_.size()));
            }
            sung_.clear();
            out_.clear();
        };
        sung_.clear();
        out_.clear();
        for (size_t j = 0; j < n; ++j) {
            const PitchPoint& point = preview[j];
            if (point.voiced < 0.5f) {
                flush();
                continue;
            }
            const double x = d.x() + 4 + (d.width() - 8) * double(j) / double(std::max<size_t>(1, n - 1));
            sung_.append({x, y(point.sung)});
            out_.append({x, y(point.output)});
        }
        flush();
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    for (double yy = d.y(); yy < d.bottom(); yy += 3)
        p.fillRect(QRectF(d.x(), yy, d.width(), 1), QColor(0, 0, 0, 40));
    p.restore();

    p.setFont(rack::labelFont(9, 104));
    p.setPen(rack::kSilk);
    p.drawText(QRectF(b.x() + 9, d.bottom() + 7, b.width() - 16, 16), Qt::AlignLeft | Qt::AlignVCenter, name.toUpper());
    p.setFont(rack::labelFont(7, 100));
    p.setPen(rack::kSilkDim);
    p.drawText(QRectF(b.x() + 9, d.bottom() + 19, b.width() - 16, b.bottom() - (d.bottom() + 19) - 3),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, description);
}

} // namespace zdat
