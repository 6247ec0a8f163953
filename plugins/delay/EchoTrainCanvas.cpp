/*
 * Draws the picture last handed to setView and turns drags on its repeats into parameter edits.
 * Painting is split: paintGrid draws what depends on the time scale alone, paintData the bars,
 * clock marker and caption. A press picks a repeat through tapAt and freezes the starting point
 * and delay; dragTo then measures from there and reports through onEdit. The drag never alters the
 * stored picture, so a bar moves only when a later setView brings the new settings back. Both
 * directions share xForMs and lane, which keeps bars and pointer on one scale.
 */
#include "EchoTrainCanvas.h"

#include "DelayParams.h"
#include "Material.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zddl {

namespace {

// Full bar height stands for the first repeat's level, the centre line for 60 dB below it.
constexpr double kRangeDb = 60.0;
constexpr double kPickPx = 9.0;
// Travel in pixels before a drag commits to an axis, so that a shaky click edits nothing.
constexpr double kDecidePx = 3.0;

void labelAt(QPainter& p, const QRectF& plot, double x, const QString& text)
{
    // Labels keep clear of the edges, where the channel letters and the
    // footer sit.
    if (x - plot.left() < 34.0 || plot.right() - x < 30.0)
        return;
    p.drawText(QPointF(x + 3.0, plot.top() + 12.0), text);
}

} // namespace

EchoTrainCanvas::EchoTrainCanvas(const QColor& accent, QWidget* parent) : GraphCanvas(parent), accent_(accent)
{
    setPlotMargins(10, 5, 10, 10);
    // Without tracking, Qt sends move events only while a button is held, and hovering would never
    // light a repeat.
    setMouseTracking(true);
}

void EchoTrainCanvas::setView(const TrainView& view)
{
    if (view.sameAs(view_))
        return;
    // Only span, tempo and sync shape the grid. Levels and the echo clock change far more often
    // and must not cost a grid redraw.
    const bool gridMoved = view.synced != view_.synced || std::fabs(view.horizonMs - view_.horizonMs) > 0.01f ||
                           std::fabs(view.tempo - view_.tempo) > 0.001;
    view_ = view;
    if (gridMoved)
        layer.drop();
    update();
}

QRectF EchoTrainCanvas::lane() const
{
    const QRectF plot = plotRect();
    // Bars are 5 px wide and centred on their time, so the inset keeps the outermost ones inside
    // the plot. A plot of 18 px or less is used whole.
    return plot.width() > 18.0 ? plot.adjusted(4.5, 0.0, -4.5, 0.0) : plot;
}

double EchoTrainCanvas::xForMs(double ms) const
{
    const QRectF l = lane();
    // Times beyond the span land on the right edge and negative ones on the left; the inner max
    // guards the division against a zero span.
    return l.left() + std::clamp(ms / std::max(1.0, double(view_.horizonMs)), 0.0, 1.0) * l.width();
}

double EchoTrainCanvas::halfHeight() const
{
    // A 200 px high widget gives bars of up to 80 px on either side; very low ones still get 6 px.
    return std::max(6.0, height() / 2.0 - 20.0);
}

int EchoTrainCanvas::tapAt(const QPointF& point) const
{
    if (!plotRect().contains(point) || view_.repeats <= 0)
        return -1;
    int best = -1;
    // Starting at the pick radius means a repeat farther away can never become the best one.
    double bestDistance = kPickPx;
    for (int k = 0; k < view_.repeats; ++k) {
        const double distance = std::fabs(xForMs(view_.taps[k].ms) - point.x());
        if (distance <= bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }
    return best;
}

uint64_t EchoTrainCanvas::gridKey() const
{
    const auto horizon = uint64_t(std::lroundf(view_.horizonMs * 10.0f));
    const auto tempo = uint64_t(std::lround(view_.tempo * 100.0));
    // Span in tenths of a millisecond above bit 24, tempo in hundredths of a BPM from bit 1, sync
    // in bit 0. Doubling the tempo frees the lowest bit: 120 BPM synced gives 24001 in the low
    // part.
    return ((horizon << 24) ^ (tempo * 2)) | uint64_t(view_.synced);
}

void EchoTrainCanvas::paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    p.setFont(zdpui::Type::at(font(), -2, 500, 100));
    const QRectF l = lane();
    const double horizon = std::max(1.0, double(view_.horizonMs));
    const auto line = [&](double x, int alpha) {
        p.fillRect(QRectF(std::floor(x), plot.top(), 1.0, plot.height()), zdpui::withAlpha(m.text, alpha));
    };
    p.setPen(plotText(m, zdpui::withAlpha(m.mutedText, 200)));
    QString footer;
    // A synced view with a tempo of 1 BPM or less has no usable beat length and falls through to
    // the millisecond grid.
    if (view_.synced && view_.tempo > 1.0) {
        const double beat = 60000.0 / view_.tempo;
        // Beats closer than 6.5 px would blur together: at 300 BPM a beat is 200 ms, which on a
        // 500 px lane spanning 16000 ms is 6.25 px, so only every fourth line is drawn.
        const bool barsOnly = beat / horizon * l.width() < 6.5;
        for (int k = 0; k * beat <= horizon; ++k) {
            const bool bar = k % 4 == 0;
            if (!bar && barsOnly)
                continue;
            const double x = xForMs(k * beat);
            line(x, bar ? 62 : 30);
            if (bar && k > 0)
                labelAt(p, plot, x, QString::number(k / 4 + 1));
        }
        footer =
            QStringLiteral("Bars at %1 BPM  /  %2 dB range").arg(zdpui::fixedText(view_.tempo, 1)).arg(int(kRangeDb));
    } else {
        // Aims at about eight lines and rounds the step to 1, 2, 5 or 10 times a power of ten: a
        // 2000 ms span has target 250, b 100 and ratio 2.5, hence a line every 200 ms.
        const double target = horizon / 8.0;
        const double b = std::pow(10.0, std::floor(std::log10(std::max(1.0, target))));
        const double ratio = target / b;
        const double step = b * (ratio <= 1.5 ? 1.0 : ratio <= 3.5 ? 2.0 : ratio <= 7.5 ? 5.0 : 10.0);
        for (double ms = step; ms <= horizon; ms += step) {
            const double x = xForMs(ms);
            line(x, 34);
            labelAt(p, plot, x, QString::number(std::lround(ms)));
        }
        footer = QStringLiteral("MILLISECONDS  /  %1 dB RANGE").arg(int(kRangeDb));
    }

    const double centre = plot.center().y();
    const double half = halfHeight();
    p.fillRect(QRectF(plot.left(), std::floor(centre), plot.width(), 1.0), zdpui::withAlpha(m.text, 64));
    // On the 60 dB scale, two thirds and one third of the height mark 20 and 40 dB below the first
    // repeat.
    for (double f : {2.0 / 3.0, 1.0 / 3.0})
        for (double sign : {-1.0, 1.0})
            p.fillRect(QRectF(plot.left(), std::floor(centre + sign * std::floor(f * half)), plot.width(), 1.0),
                       zdpui::withAlpha(m.text, 22));
    p.drawText(QRectF(plot.right() - 20.0, plot.top() + 2.0, 16.0, 14.0), Qt::AlignRight, QStringLiteral("L"));
    p.drawText(QRectF(plot.right() - 20.0, plot.bottom() - 16.0, 16.0, 14.0), Qt::AlignRight, QStringLiteral("R"));
    p.drawText(QPointF(plot.left() + 4.0, plot.bottom() - 4.0), footer);
}

void EchoTrainCanvas::paintData(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    const QRectF l = lane();
    const double centre = plot.center().y();
    const double half = halfHeight();
    p.setFont(zdpui::Type::at(font(), -2, 500, 100));

    p.fillRect(QRectF(l.left(), centre - half, 3.0, 2.0 * half), zdpui::withAlpha(m.text, 96));
    p.setPen(plotText(m, zdpui::withAlpha(m.mutedText, 220)));
    p.drawText(QPointF(l.left() + 6.0, centre - half + 10.0), QStringLiteral("Dry"));

    if (view_.repeats > 0) {
        // The louder side of the first repeat is the reference for both sides, so their balance
        // stays visible. The floor prevents a division by zero.
        const double ref = std::max({1e-6, double(view_.taps[0].left), double(view_.taps[0].right)});
        const auto barHeight = [&](double level) {
            // Half the reference level is 6 dB down and reaches 0.9 of the height. The 2 px
            // minimum below keeps very quiet repeats visible.
            const double f = std::clamp(1.0 + 20.0 * std::log10(std::max(1e-7, level / ref)) / kRangeDb, 0.0, 1.0);
            return std::max(2.0, f * half);
        };
        for (int k = 0; k < view_.repeats; ++k) {
            const EchoTap& tap = view_.taps[k];
            const double x = xForMs(tap.ms);
            if (x > l.right() + 5.0)
                break;
            QColor colour = zdpui::mix(accent_, m.text, (1.0 - std::clamp(double(tap.tone), 0.0, 1.0)) * 0.72);
            if (k == hovered_ || k == pressed_)
                colour = zdpui::mix(colour, Qt::white, 0.28);
            // A silent side is skipped here, as barHeight would still give it a 2 px stub.
            if (tap.left >= 1e-5f) {
                const double h = barHeight(tap.left);
                p.fillRect(QRectF(x - 2.5, centre - h, 5.0, h), colour);
            }
            if (tap.right >= 1e-5f)
                p.fillRect(QRectF(x - 2.5, centre, 5.0, barHeight(tap.right)), colour);
        }

        // The echo clock: where the repeat now sounding has got to.
        const double first = xForMs(view_.taps[0].ms);
        if (view_.level > 0.01f && first - l.left() > 2.0) {
            // The count wraps at the number of repeats shown: with a 400 ms delay, 7 repeats,
            // count 9 and phase 0.5 the marker stands at 2.5 x 400 = 1000 ms.
            const double at = view_.delayMs * double((view_.echoCount % view_.repeats) + view_.echoPhase);
            const int alpha = int(view_.level * 150.0f);
            if (alpha > 3) {
                const double x = xForMs(at);
                const double reach = std::min(11.0, half);
                p.fillRect(QRectF(std::floor(x), centre - reach, 1.0, 2.0 * reach + 1.0),
                           zdpui::withAlpha(accent_, alpha));
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(Qt::NoPen);
                p.setBrush(zdpui::withAlpha(accent_, std::min(255, int(1.5 * alpha))));
                p.drawEllipse(QPointF(x, centre), 2.2, 2.2);
                p.setRenderHint(QPainter::Antialiasing, false);
            }
        }
    }

    const int shown = pressed_ >= 0 ? pressed_ : hovered_;
    // The index may come from an earlier, longer train, since setView does not reset it; the bound
    // keeps it within the repeats now shown.
    if (shown >= 0 && shown < view_.repeats) {
        // Set anew because the clock marker leaves the painter without a pen.
        p.setPen(m.text);
        const QString text =
            QStringLiteral("REPEAT %1  /  %2 ms").arg(shown + 1).arg(std::lround(view_.taps[shown].ms));
        p.drawText(QRectF(plot.left(), plot.bottom() - 18.0, plot.width(), 16.0), Qt::AlignHCenter | Qt::AlignBottom,
                   text);
    }
}

void EchoTrainCanvas::setHovered(int index)
{
    if (index == hovered_)
        return;
    hovered_ = index;
    setCursor(index >= 0 ? Qt::SizeAllCursor : Qt::ArrowCursor);
    update();
}

void EchoTrainCanvas::mousePressEvent(QMouseEvent* event)
{
    const int index = event->button() == Qt::LeftButton ? tapAt(event->position()) : -1;
    if (index < 0) {
        GraphCanvas::mousePressEvent(event);
        return;
    }
    pressed_ = index;
    pressPoint_ = event->position();
    // Kept for the whole drag: view_.delayMs changes as the edits come back, and adding the full
    // pointer travel to it would count that travel twice.
    pressMs_ = view_.delayMs;
    axis_ = -1;
    update();
}

void EchoTrainCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (pressed_ < 0)
        setHovered(tapAt(event->position()));
    else
        dragTo(event->position());
}

void EchoTrainCanvas::dragTo(const QPointF& point)
{
    const double dx = point.x() - pressPoint_.x(), dy = point.y() - pressPoint_.y();
    if (axis_ < 0) {
        if (std::hypot(dx, dy) < kDecidePx)
            return;
        // The axis holds until release, so a sideways drag cannot slip into changing Feedback. An
        // exact diagonal counts as sideways.
        axis_ = std::fabs(dy) <= std::fabs(dx) ? 0 : 1;
    }
    if (!onEdit)
        return;
    if (axis_ == 0) {
        const double w = lane().width();
        if (w < 4.0)
            return;
        // The dragged repeat follows the pointer: its time is k delays.
        const double ms = pressMs_ + dx * view_.horizonMs / w / (pressed_ + 1);
        if (view_.synced) {
            if (view_.tempo <= 1.0)
                return;
            const int row = nearestDivision(float(ms), view_.tempo);
            // Rows are discrete, so an edit goes out only when the nearest row is not the one
            // shown.
            if (row != view_.division)
                onEdit(kDivision, float(row));
        } else {
            onEdit(kTime, float(std::clamp(ms, 1.0, 2000.0)));
        }
        return;
    }
    // The first repeat is the level reference and says nothing about Feedback; letting it through
    // would also divide by zero below.
    if (pressed_ < 1)
        return;
    // Pulled to c of the bar height, the repeat sits (c - 1) x 60 dB under
    // the first, which `pressed_` trips round the loop make.
    const double c = std::min(1.0, std::fabs(point.y() - plotRect().center().y()) / halfHeight());
    // The third repeat pulled to c = 0.8 is 12 dB down after two trips, 6 dB each: gain 0.501, and
    // with 0.98 as the gain of 100 % that is 51.1 % Feedback.
    const double gain = std::pow(10.0, (c - 1.0) * kRangeDb / pressed_ / 20.0);
    onEdit(kFeedback, float(std::clamp(gain / 0.98 * 100.0, 0.0, 100.0)));
}

void EchoTrainCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    pressed_ = -1;
    axis_ = -1;
    // The bars may have moved during the drag, so the hover is looked up afresh where the pointer
    // now is.
    hovered_ = tapAt(event->position());
    setCursor(hovered_ >= 0 ? Qt::SizeAllCursor : Qt::ArrowCursor);
    update();
}

void EchoTrainCanvas::leaveEvent(QEvent* event)
{
    setHovered(-1);
    GraphCanvas::leaveEvent(event);
}

} // namespace zddl
