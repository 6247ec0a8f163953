/*
 * Draws an impulse response as a coloured time-frequency image with its level curve, scales and
 * captions, and turns horizontal drags into pre-delay requests. The setters store what changed and
 * go through redraw, which discards the cached layer; gridKey condenses that state into a number
 * and paintGrid draws from it. totalSeconds sets the time scale for both painting and dragging, so
 * the two agree on the milliseconds per pixel. A drag reports its value through the callback and
 * leaves the shown pre-delay to setPreDelayMs.
 */
#include "IrCanvas.h"

#include "Material.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace zdcv {

namespace {

constexpr float kMaxPreDelayMs = 250.0f;
constexpr double kLowestHz = 50.0;
// 18 kHz over 50 Hz: the frequency axis spans ln(360).
constexpr double kDecadeSpan = 360.0;
const QColor kWarning{0xE8, 0x45, 0x3C};

// A cell's colour: from the well towards the accent up to 0.6, then towards
// the accent's legible highlight.
QRgb cellColour(double v, const QColor& base, const QColor& accent, const QColor& peak)
{
    // A value of 0.3 lies halfway from base to accent, and 0.8 halfway from accent to peak; both
    // ranges meet at the accent, so the ramp has no jump at 0.6.
    const QColor from = v < 0.6 ? base : accent;
    const QColor to = v < 0.6 ? accent : peak;
    const double t = v < 0.6 ? std::min(1.0, v / 0.6) : std::clamp((v - 0.6) / 0.4, 0.0, 1.0);
    const auto channel = [t](int a, int b) { return static_cast<int>(a + (b - a) * t); };
    return qRgb(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

QString timeLabel(double t, double step)
{
    if (step >= 1.0)
        return QString::number(static_cast<int>(std::lround(t)));
    // The exact comparisons hold because timeStep returns these same literals; 0.05 and 0.25 need
    // a second decimal, 0.1 and 0.5 do not.
    const int decimals = step == 0.05 || step == 0.25 ? 2 : 1;
    return zdpui::fixedText(t, decimals);
}

} // namespace

IrCanvas::IrCanvas(const QColor& accent, QWidget* parent) : GraphCanvas(parent), accent_(accent)
{
    setPlotMargins(34, 8, 10, 20);
    setFlat(true, QColor());
    setCursor(Qt::SizeHorCursor);
}

void IrCanvas::redraw()
{
    layer.drop();
    update();
}

void IrCanvas::setPicture(const IrPicture& picture, const QString& name)
{
    shown_ = picture;
    title_ = name;
    ++pictureSerial_;
    redraw();
}

void IrCanvas::setPreDelayMs(float ms)
{
    // The comparison is with the last accepted value, so slow moves add up: from 0, 0.03 is
    // dropped and 0.06 is taken.
    if (std::abs(ms - preDelayMs_) < 0.05f)
        return;
    preDelayMs_ = ms;
    redraw();
}

void IrCanvas::setMissingNote(const QString& note)
{
    if (note == note_)
        return;
    note_ = note;
    redraw();
}

double IrCanvas::totalSeconds() const
{
    // The floor keeps the divisor in paintGrid above zero for an empty picture; 45 ms and 2 s give
    // 2.045 * 1.04, about 2.13 s.
    return std::max(0.2, static_cast<double>(preDelayMs_) * 0.001 + static_cast<double>(shown_.seconds)) * 1.04;
}

double IrCanvas::timeStep(double seconds)
{
    // Takes the finest step that gives nine divisions or fewer: 2.08 s is 20.8 steps of 0.1 but
    // 8.32 of 0.25, so 0.25 wins. Spans above 9 s get 2 s steps whatever their count.
    if (seconds / 0.05 <= 9.0)
        return 0.05;
    if (seconds / 0.1 <= 9.0)
        return 0.1;
    if (4.0 * seconds <= 9.0)
        return 0.25;
    if (2.0 * seconds <= 9.0)
        return 0.5;
    return seconds <= 9.0 ? 1.0 : 2.0;
}

uint64_t IrCanvas::gridKey() const
{
    const auto noteHash = static_cast<uint64_t>(qHash(note_, 0));
    // The pre-delay in tenths of a millisecond fills the low bits (250 ms is 2500, below 2^20),
    // the serial starts at bit 20 and the note's hash at bit 40.
    return (noteHash << 40) ^ (pictureSerial_ << 20) ^ static_cast<uint64_t>(std::lround(preDelayMs_ * 10.0f));
}

void IrCanvas::paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    const double total = totalSeconds();
    const auto xAt = [&](double t) { return plot.left() + plot.width() * t / total; };
    const double preDelay = preDelayMs_ * 0.001;
    p.setFont(zdpui::Type::at(font(), -2.0, 500, 100.0));

    if (!shown_.cells.empty()) {
        const QColor peak = zdpui::legibleOn(accent_, m.base, 0.55);
        QImage image(IrPicture::kColumns, IrPicture::kBands, QImage::Format_RGB32);
        for (int c = 0; c < IrPicture::kColumns; ++c)
            for (int b = 0; b < IrPicture::kBands; ++b) {
                // Cells are stored column by column with the lowest band first, whereas image row
                // 0 is the top, hence the flipped row.
                const double v = shown_.cells[static_cast<std::size_t>(c * IrPicture::kBands + b)] / 255.0;
                image.setPixel(c, IrPicture::kBands - 1 - b, cellColour(v, m.base, accent_, peak));
            }
        const double left = xAt(preDelay);
        const double width = xAt(preDelay + shown_.seconds) - left;
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF(left, plot.top(), width, plot.height()), image);
        p.restore();

        QPolygonF envelope;
        for (int c = 0; c < IrPicture::kColumns && c < static_cast<int>(shown_.envelopeDb.size()); ++c) {
            // Depth is 0 at 0 dB, the top edge, and 1 at kFloorDb, the bottom; levels outside are
            // held at the edges.
            const double depth =
                std::clamp(shown_.envelopeDb[static_cast<std::size_t>(c)] / IrPicture::kFloorDb, 0.0f, 1.0f);
            envelope << QPointF(left + width * c / (IrPicture::kColumns - 1), plot.top() + plot.height() * depth);
        }
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(zdpui::withAlpha(m.brightText, 200));
        pen.setCosmetic(true);
        pen.setWidth(1);
        p.setPen(pen);
        p.drawPolyline(envelope);
        p.restore();
    }

    if (preDelayMs_ > 0.5f) {
        const double edge = xAt(preDelay);
        p.fillRect(QRectF(plot.left(), plot.top(), edge - plot.left(), plot.height()), zdpui::withAlpha(m.shade, 170));
        p.fillRect(QRectF(std::floor(edge), plot.top(), 1.0, plot.height()), zdpui::withAlpha(accent_, 200));
    }

    const double step = timeStep(total);
    const QColor gridLine = zdpui::withAlpha(m.text, 26);
    for (int i = 0;; ++i) {
        // Multiplying instead of adding up keeps rounding errors from growing along the axis.
        const double t = i * step;
        if (t >= total)
            break;
        const double x = std::floor(xAt(t));
        if (i > 0)
            p.fillRect(QRectF(x, plot.top(), 1.0, plot.height()), gridLine);
        QString label = timeLabel(t, step);
        if (t + step >= total)
            label += QStringLiteral(" s");
        p.setPen(m.mutedText);
        p.drawText(QRectF(x - 24, plot.bottom() + 1, 48, 14), Qt::AlignHCenter | Qt::AlignTop, label);
    }

    const struct {
        double hz;
        const char* text;
    } kMarks[] = {{100.0, "100"}, {1000.0, "1k"}, {10000.0, "10k"}};
    for (const auto& mark : kMarks) {
        // The axis is logarithmic: 1 kHz sits ln(20) / ln(360), about 0.51, of the height above
        // the bottom.
        const double y =
            std::floor(plot.bottom() - plot.height() * std::log(mark.hz / kLowestHz) / std::log(kDecadeSpan));
        p.fillRect(QRectF(plot.left(), y, plot.width(), 1.0), gridLine);
        p.setPen(m.mutedText);
        p.drawText(QRectF(plot.left() - 34, y - 7, 29, 14), Qt::AlignRight | Qt::AlignVCenter,
                   QString::fromLatin1(mark.text));
    }

    QString heading = title_;
    if (!shown_.cells.empty()) {
        heading += QStringLiteral("   %1 s").arg(zdpui::fixedText(shown_.seconds, shown_.seconds < 1.0f ? 2 : 1));
        if (shown_.rt60 > 0.0f)
            heading += QStringLiteral("   RT60 %1 s").arg(zdpui::fixedText(shown_.rt60, 2));
    }
    const QRectF titleBox(plot.left() + 8, plot.top() + 6, plot.width() - 16, plot.height() - 6);
    p.setFont(zdpui::Type::at(font(), -0.5, 500, 100.0));
    p.setPen(m.brightText);
    p.drawText(titleBox, Qt::AlignRight | Qt::AlignTop, heading);
    if (!note_.isEmpty()) {
        p.setPen(zdpui::legibleOn(kWarning, m.base, 0.2));
        p.drawText(titleBox.adjusted(0, 18, 0, 0), Qt::AlignRight | Qt::AlignTop, note_);
    }
}

void IrCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !plotRect().contains(event->position())) {
        GraphCanvas::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    // Start position and value are kept so the drag is relative: a press alone moves nothing.
    dragStartX_ = event->position().x();
    dragStartMs_ = preDelayMs_;
    event->accept();
}

void IrCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_) {
        GraphCanvas::mouseMoveEvent(event);
        return;
    }
    // Milliseconds per pixel at the current scale: a 2.08 s span over 520 pixels gives 4, so 10
    // pixels ask for 40 ms more. The lower bound of 1 avoids dividing by a collapsed plot's width.
    const double perPixel = 1000.0 * totalSeconds() / std::max(1.0, plotRect().width());
    const double ms = dragStartMs_ + (event->position().x() - dragStartX_) * perPixel;
    if (onPreDelayChanged)
        onPreDelayChanged(static_cast<float>(std::clamp(ms, 0.0, static_cast<double>(kMaxPreDelayMs))));
}

void IrCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    GraphCanvas::mouseReleaseEvent(event);
}

} // namespace zdcv
