#include "A2ieSettingsPanel.h"

#include "A2ieEditor.h"
#include "A2ieHostTag.h"
#include "A2ieLook.h"
#include "A2ieParams.h"
#include "A2iePlugin.h"
#include "ValueFormat.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace a2iei {
namespace {

struct Section {
    int32_t column;
    const char* heading;
    uint32_t lowest, bound;
};

constexpr Section kSections[] = {
    {0, "Frame", 0, 32}, {0, "Output", 192, 194}, {0, "Noise", 64, 96}, {1, "Tone", 32, 64}, {2, "Synth", 96, 128}};

constexpr double kHeadingHeight = 28.0;
constexpr double kRowHeight = 22.0;
constexpr double kLabelWidth = 112.0;

double trackWidth(double cw)
{
    return std::max(cw - 186.0, 30.0);
}

} // namespace

QString nativeText(const a2ie::KnobSpec& spec, float value)
{
    const float u = std::clamp(value, 0.0f, 1.0f);
    const double n = a2ie::toNative(spec, u);
    const QString unit = QString::fromUtf8(spec.unit);
    if (spec.curve == a2ie::Curve::Decibel && value <= 0.0f)
        return QStringLiteral("Off");
    if (std::isinf(n))
        return QStringLiteral("Hold");
    if (unit.isEmpty())
        return QStringLiteral("%1%").arg(std::lround(n * 100.0));
    if (unit == QLatin1String("B"))
        return zdpui::fixedText(n, 5);
    if (unit == QLatin1String("Hz") && n >= 1000.0)
        return QStringLiteral("%1 kHz").arg(zdpui::fixedText(n / 1000.0, n >= 10000.0 ? 1 : 2));
    if (unit == QLatin1String("ms") && n >= 1000.0)
        return QStringLiteral("%1 s").arg(zdpui::fixedText(n / 1000.0, 2));
    if (unit == QLatin1String("st") || unit == QLatin1String("oct") || unit == QLatin1String("cents") ||
        (unit == QLatin1String("dB") && spec.curve == a2ie::Curve::Linear))
        return QStringLiteral("%1 %2").arg(zdpui::signedFixedText(n, std::fabs(n) >= 10.0 ? 0 : 1), unit);
    const double a = std::fabs(n);
    return QStringLiteral("%1 %2").arg(zdpui::fixedText(n, a >= 100.0 ? 0 : a >= 10.0 ? 1 : 2), unit);
}

SettingsPanel::SettingsPanel(A2IEEditor* owner) : QWidget(owner), editor(owner)
{
    setMouseTracking(true);
    for (const Section& section : kSections) {
        Row heading;
        heading.column = section.column;
        heading.header = true;
        heading.label = QString::fromLatin1(section.heading);
        rows.push_back(heading);
        for (int slot = 0; slot < kParamCount; ++slot) {
            ondrel::zdp::ZdpParamInfo info;
            if (!paramInfoAt(slot, info) || info.id < section.lowest || info.id >= section.bound)
                continue;
            Row row;
            row.column = section.column;
            row.label = QString::fromUtf8(info.name, qsizetype(strnlen(info.name, sizeof info.name)));
            row.id = info.id;
            row.min = info.minValue;
            row.max = info.maxValue;
            row.defaultValue = info.defaultValue;
            row.spec = slot < a2ie::kKnobCount ? &a2ie::knobTable()[size_t(slot)] : nullptr;
            rows.push_back(row);
        }
    }
}

double SettingsPanel::rowY(int i) const
{
    double y = 48.0;
    for (int k = 0; k < i; ++k)
        if (rows[size_t(k)].column == rows[size_t(i)].column)
            y += rows[size_t(k)].header ? kHeadingHeight : kRowHeight;
    return y;
}

int SettingsPanel::rowAt(QPointF point) const
{
    const double cw = columnWidth();
    for (int i = 0; i < int(rows.size()); ++i) {
        const Row& row = rows[size_t(i)];
        if (row.header)
            continue;
        const QRectF hit(columnX(row.column), rowY(i), cw, kRowHeight);
        if (hit.contains(point))
            return i;
    }
    return -1;
}

void SettingsPanel::tagRow(int i)
{
    tagHostParam(this, i >= 0 ? rows[size_t(i)].id : kNoHostParam);
}

float SettingsPanel::storedValue(uint32_t id) const
{
    return editor ? editor->paramValue(id) : 0.0f;
}

void SettingsPanel::setFromPointer(const Row& row, double x)
{
    Plugin* plugin = editor ? editor->plugin : nullptr;
    if (!plugin)
        return;
    const double t = std::clamp((x - (columnX(row.column) + kLabelWidth)) / trackWidth(columnWidth()), 0.0, 1.0);
    plugin->setParameterFromEditor(row.id, float(row.min + t * (row.max - row.min)));
}

void SettingsPanel::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    if (doneRect().contains(p)) {
        tagHostParam(this, kNoHostParam);
        hide();
        return;
    }
    pressedRow = rowAt(p);
    tagRow(pressedRow);
    if (pressedRow < 0)
        return;
    setFromPointer(rows[size_t(pressedRow)], p.x());
    update();
}

void SettingsPanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    if (pressedRow >= 0) {
        setFromPointer(rows[size_t(pressedRow)], p.x());
        update();
        return;
    }
    const int row = rowAt(p);
    const bool done = doneRect().contains(p);
    if (row != hoveredRow || done != doneHover) {
        hoveredRow = row;
        tagRow(row);
        doneHover = done;
        update();
    }
    setCursor(row >= 0 ? Qt::SizeHorCursor : done ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SettingsPanel::mouseReleaseEvent(QMouseEvent*)
{
    pressedRow = -1;
    update();
}

void SettingsPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int i = rowAt(event->position());
    if (i >= 0 && editor && editor->plugin)
        editor->plugin->setParameterFromEditor(rows[size_t(i)].id, rows[size_t(i)].defaultValue);
    update();
}

void SettingsPanel::paintEvent(QPaintEvent*)
{
    const Look& l = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), l.panelBg);

    p.setFont(mont(this, 15, 500));
    p.setPen(l.textStandard);
    p.drawText(QRectF(16, 6, 400, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("All settings"));

    const QRectF done = doneRect();
    p.setPen(Qt::NoPen);
    p.setBrush(doneHover ? l.buttonHover : l.buttonBg);
    p.drawRoundedRect(done, 6, 6);
    p.setFont(mont(this, 11.5, 500));
    p.setPen(l.textStandard);
    p.drawText(done, Qt::AlignCenter, QStringLiteral("Done"));

    const double cw = columnWidth();
    const double tw = trackWidth(cw);
    const QFont headingFont = mont(this, 11, 500);
    const QFont labelFont = mont(this, 11, 400);
    for (int i = 0; i < int(rows.size()); ++i) {
        const Row& row = rows[size_t(i)];
        const double x = columnX(row.column);
        const double y = rowY(i);
        if (row.header) {
            p.setFont(headingFont);
            p.setPen(l.textMuted);
            p.drawText(QRectF(x, y, cw, 26), Qt::AlignLeft | Qt::AlignBottom, row.label);
            continue;
        }
        const float v = storedValue(row.id);
        p.setFont(labelFont);
        p.setPen(l.textStandard);
        p.drawText(QRectF(x, y, 108, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, row.label);

        p.setPen(Qt::NoPen);
        p.setBrush(l.sliderGroove);
        p.drawRoundedRect(QRectF(x + kLabelWidth, y + 8, tw, 6), 3, 3);
        const double f = std::clamp((double(v) - row.min) / std::max(double(row.max) - row.min, 1e-9), 0.0, 1.0);
        QColor fill = l.accent;
        if (i != pressedRow && i != hoveredRow)
            fill.setAlphaF(0.7f);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(x + kLabelWidth, y + 8, tw * f, 6), 3, 3);

        const double textX = x + kLabelWidth + tw + 6;
        const QString text = row.spec ? nativeText(*row.spec, v) : QStringLiteral("%1 dB").arg(zdpui::fixedText(v, 1));
        // A narrow column leaves no room for the text rather than drawing it
        // over the track.
        if (x + cw - textX > 0.0) {
            p.setPen(l.textMuted);
            p.drawText(QRectF(textX, y, x + cw - textX, kRowHeight), Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }
}

} // namespace a2iei
