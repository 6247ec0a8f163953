#include "MetalWidgets.h"

#include "BassPresets.h"
#include "BassSkin.h"
#include "KnobScale.h"
#include "ValueFormat.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ondbass {

namespace {

constexpr uint64_t kKnobLayerTag = 0x7B4A55C6;
constexpr double kSweepDeg = 280.0;
constexpr double kStartDeg = 230.0;
constexpr double kDragPixels = 150.0;
constexpr double kFineDragPixels = 600.0;
// A notch turns a continuous knob 2 % of its travel, 0.2 % with Shift.
constexpr double kWheelStep = 0.02;
constexpr double kFineWheelStep = 0.002;

// A relative comparison of the values plus 1, so tiny steps near 0 count.
bool differs(float a, float b)
{
    return std::abs(a - b) * 100000.0f > std::min(std::abs(a + 1.0f), std::abs(b + 1.0f));
}

QString nameOf(const ondrel::zdp::ZdpParamInfo& info)
{
    return QString::fromUtf8(info.name, int(strnlen(info.name, sizeof info.name)));
}

int ceilHeight(const QFont& f)
{
    return int(std::ceil(QFontMetricsF(f).height()));
}

const QColor kListBackground{0x08, 0x08, 0x0B};
const QColor kRule{232, 232, 234};

} // namespace

MetalKnob::MetalKnob(const ondrel::zdp::ZdpParamInfo& info, QWidget* parent)
    : QWidget(parent), info_(info), caption_(nameOf(info)), value_(info.defaultValue)
{
    setCursor(Qt::SizeVerCursor);
    setToolTip(nameOf(info));
}

QFont MetalKnob::captionFont() const
{
    return skin::font(font(), -2.5, 600);
}

QFont MetalKnob::valueFont() const
{
    return skin::font(font(), -3.0, 500);
}

void MetalKnob::setCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    layer_.drop();
    updateGeometry();
    update();
}

void MetalKnob::store(float v)
{
    if (!differs(v, value_))
        return;
    value_ = v;
    update();
}

void MetalKnob::setValue(float v)
{
    // The host's value waits until the user lets go of the knob.
    if (dragging_ || std::isnan(v))
        return;
    store(std::clamp(v, info_.minValue, info_.maxValue));
}

void MetalKnob::commit(float v)
{
    if (!differs(v, value_))
        return;
    store(v);
    if (onChange)
        onChange(info_.id, value_);
}

double MetalKnob::norm() const
{
    const double lo = info_.minValue;
    const double hi = info_.maxValue;
    if (lo >= hi)
        return 0.0;
    if (logarithmic_ && lo > 0.0)
        return std::log(value_ / lo) / std::log(hi / lo);
    return (value_ - lo) / (hi - lo);
}

void MetalKnob::setNorm(double n, bool notify)
{
    n = std::clamp(n, 0.0, 1.0);
    const double lo = info_.minValue;
    const double hi = info_.maxValue;
    double v = logarithmic_ && lo > 0.0 ? lo * std::pow(hi / lo, n) : lo + (hi - lo) * n;
    if (info_.flags & ondrel::zdp::kParamStepped)
        v = std::round(v);
    if (notify)
        commit(float(v));
    else
        store(float(v));
}

double MetalKnob::pointerDeg() const
{
    if (info_.minValue >= info_.maxValue)
        return kStartDeg;
    return kStartDeg - kSweepDeg * norm();
}

QString MetalKnob::valueText() const
{
    if (!labels_.isEmpty()) {
        const int i = int(value_ - info_.minValue + 0.5f);
        if (i >= 0 && i < labels_.size())
            return labels_[i];
    }
    if (formatter_)
        return formatter_(value_);
    return zdpui::fixedText(value_, 2);
}

void MetalKnob::setDiameter(int px)
{
    diameter_ = px;
    layer_.drop();
    updateGeometry();
    update();
}

void MetalKnob::setTicks(int count)
{
    ticks_ = count;
    update();
}

void MetalKnob::setLabels(const QStringList& labels)
{
    labels_ = labels;
    update();
}

void MetalKnob::setFormatter(QString (*formatter)(float))
{
    formatter_ = formatter;
    update();
}

void MetalKnob::setBipolar(bool on)
{
    bipolar_ = on;
    update();
}

void MetalKnob::setLogarithmic(bool on)
{
    logarithmic_ = on;
    update();
}

QSize MetalKnob::sizeHint() const
{
    const QFontMetricsF captionMetrics(captionFont());
    const QFontMetricsF valueMetrics(valueFont());
    const double text =
        std::max(captionMetrics.horizontalAdvance(caption_), valueMetrics.horizontalAdvance(valueText()));
    const int w = std::max(int(std::ceil(text)) + 6, diameter_ + 20);
    const int h = diameter_ + ceilHeight(valueFont()) + ceilHeight(captionFont()) + 23;
    return {w, h};
}

void MetalKnob::paintEvent(QPaintEvent*)
{
    const QFont cf = captionFont();
    const int captionHeight = ceilHeight(cf);
    const QPointF centre(width() / 2.0, (diameter_ + 20) / 2.0 + captionHeight + 2);
    const double radius = diameter_ / 2.0;
    const uint64_t key =
        uint64_t(qHash(caption_)) ^ (uint64_t(diameter_) << 40) ^ (uint64_t(ticks_) << 48) ^ (uint64_t(bipolar_) << 33);
    QPainter p(this);
    layer_.paint(p, this, kKnobLayerTag, key, [&](QPainter& lp) {
        lp.setFont(cf);
        lp.setPen(skin::kSilkscreen);
        lp.drawText(QRectF(0, 0, width(), captionHeight), Qt::AlignHCenter | Qt::AlignVCenter, caption_);
        skin::paintStarburst(lp, centre, radius + 3.5, radius + 9.0, ticks_, kSweepDeg, bipolar_);
        skin::paintKnobCap(lp, centre, radius);
    });
    skin::paintKnobPointer(p, centre, radius, pointerDeg(), skin::kSilkscreen);
    const QFont vf = valueFont();
    const int valueHeight = ceilHeight(vf);
    p.setFont(vf);
    p.setPen(skin::kSilkMuted);
    p.drawText(QRectF(0, height() - valueHeight, width(), valueHeight), Qt::AlignCenter, valueText());
}

void MetalKnob::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    dragging_ = true;
    pressPos_ = e->position();
    pressNorm_ = norm();
    e->accept();
}

void MetalKnob::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_) {
        e->ignore();
        return;
    }
    const double span = (e->modifiers() & Qt::ShiftModifier) ? kFineDragPixels : kDragPixels;
    setNorm(pressNorm_ + (pressPos_.y() - e->position().y()) / span, true);
    e->accept();
}

void MetalKnob::mouseReleaseEvent(QMouseEvent* e)
{
    dragging_ = false;
    e->accept();
}

void MetalKnob::mouseDoubleClickEvent(QMouseEvent* e)
{
    commit(info_.defaultValue);
    e->accept();
}

void MetalKnob::wheelEvent(QWheelEvent* e)
{
    const int delta = e->angleDelta().y();
    if (delta == 0) {
        e->ignore();
        return;
    }
    e->accept();
    if (info_.flags & ondrel::zdp::kParamStepped) {
        commit(zdpui::knobscale::steppedBy(info_, value_, zdpui::knobscale::wheelNotches(wheelPending_, delta)));
        return;
    }
    const double step = (e->modifiers() & Qt::ShiftModifier) ? kFineWheelStep : kWheelStep;
    setNorm(norm() + delta / 120.0 * step, true);
}

MetalSection::MetalSection(const QString& t, QWidget* parent) : QWidget(parent), title(t)
{
    inner = new QVBoxLayout(this);
    inner->setContentsMargins(10, 34, 10, 10);
    inner->setSpacing(6);
}

void MetalSection::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (leftSeam) {
        p.fillRect(QRectF(-0.5, 4, 1, height() - 8), skin::kSeamDark);
        p.fillRect(QRectF(0.5, 4, 1, height() - 8), skin::kSeamLight);
    }
    p.setFont(skin::font(font(), -1.0, 700));
    p.setPen(skin::kSilkscreen);
    p.drawText(QRectF(0, 7, width(), 15), Qt::AlignHCenter | Qt::AlignTop, title);
    QColor rule = kRule;
    rule.setAlpha(30);
    p.fillRect(QRectF(12, 25.5, std::max(0, width() - 24), 1), rule);
}

PresetList::PresetList(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    rows_.append({false, -1, QStringLiteral("Init")});
    const Preset* bank = presetBank();
    for (int i = 0; i < kPresetCount; ++i) {
        if (i == 0 || std::strcmp(bank[i].category, bank[i - 1].category) != 0)
            rows_.append({true, -1, QString::fromUtf8(bank[i].category)});
        rows_.append({false, i, QString::fromUtf8(bank[i].name)});
    }
}

QFont PresetList::rowFont() const
{
    return skin::font(font(), -3.0, 500);
}

int PresetList::rowHeight() const
{
    const int h = ceilHeight(rowFont());
    return h <= 10 ? 13 : h + 3;
}

int PresetList::visibleRows() const
{
    return std::max(1, (height() - 10) / rowHeight());
}

void PresetList::clampFirst()
{
    first_ = std::clamp(first_, 0, std::max(0, int(rows_.size()) - visibleRows()));
}

void PresetList::setSelected(int i)
{
    if (i < -1 || i >= kPresetCount)
        return;
    selected_ = i;
    revealSelected();
    update();
}

void PresetList::revealSelected()
{
    int n = -1;
    for (int r = 0; r < rows_.size(); ++r)
        if (!rows_[r].header && rows_[r].preset == selected_) {
            n = r;
            break;
        }
    if (n < 0)
        return;
    const int wanted = n > 0 && rows_[n - 1].header ? n - 1 : n;
    if (wanted < first_)
        first_ = wanted;
    else if (n >= first_ + visibleRows())
        first_ = n - visibleRows() + 1;
    clampFirst();
}

void PresetList::resizeEvent(QResizeEvent*)
{
    revealSelected();
}

void PresetList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kListBackground);
    const int rh = rowHeight();
    const int visible = visibleRows();
    const QFont regular = rowFont();
    const QFont bold = skin::font(font(), -4.0, 700);
    QColor line = kRule;
    line.setAlpha(22);
    QColor selection = skin::kPhosphor;
    selection.setAlpha(60);
    for (int k = 0; k < visible && first_ + k < rows_.size(); ++k) {
        const Row& row = rows_[first_ + k];
        const int y = 5 + k * rh;
        const QRect box(5, y, width() - 10, rh);
        if (row.header) {
            p.setFont(bold);
            p.setPen(skin::kSilkMuted);
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, row.text);
            p.fillRect(QRect(box.left(), box.bottom() - 1, box.width(), 1), line);
            continue;
        }
        const bool chosen = row.preset == selected_;
        if (chosen) {
            p.fillRect(QRect(3, y, width() - 6, rh), selection);
            p.fillRect(QRect(3, y, 2, rh), skin::kPhosphor);
        }
        p.setFont(regular);
        p.setPen(chosen ? QColor(0xF2, 0xEE, 0xFF) : QColor(0xB4, 0xB4, 0xBC));
        p.drawText(box.adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, row.text);
    }
    const int count = int(rows_.size());
    if (visible < count) {
        QColor bar = kRule;
        bar.setAlpha(70);
        const double track = height() - 10;
        p.fillRect(
            QRectF(width() - 3, 5 + double(first_) / count * track, 2, std::max(12.0, double(visible) / count * track)),
            bar);
    }
}

void PresetList::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        const int r = int((e->position().y() - 5.0) / rowHeight() + first_);
        if (e->position().y() >= 5.0 && r >= 0 && r < rows_.size() && !rows_[r].header) {
            selected_ = rows_[r].preset;
            update();
            if (onSelect)
                onSelect(selected_);
        }
    }
    e->accept();
}

void PresetList::wheelEvent(QWheelEvent* e)
{
    const int delta = e->angleDelta().y();
    if (delta > -120 && delta < 120) {
        e->ignore();
        return;
    }
    first_ -= (delta / 120) * 3;
    clampFirst();
    update();
    e->accept();
}

} // namespace ondbass
