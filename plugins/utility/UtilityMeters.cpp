/*
 * Turns linear block peaks into falling bars, held maxima and clip lamps, and draws a correlation
 * value as a bar. setPeaks does the ballistics for one bank per call and asks for a repaint;
 * paintEvent draws from that stored state without changing it. Falls and holds are counted in
 * calls, not in time, so their speed rests on how often setPeaks is called. CorrelationMeter keeps
 * no history: it draws its public value as it stands, clamped to the scale.
 */
#include "UtilityMeters.h"

#include "Material.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zdu {
namespace {

// The lamp test is strict, so a peak of exactly 1 (0 dB) does not light it.
constexpr float kClipLevel = 1.0f;
// Below this a peak reads as the floor.
constexpr float kSilentPeak = 1e-6f;
// A hold at or below this shows no line and reads "-inf".
constexpr float kShownHoldDb = -53.5f;
constexpr double kBarTopDb = 0.0;
const QColor kNegative{231, 77, 61};

double s(double n)
{
    return n * zdpui::uiScaleRef();
}

zdpui::Material materialOf(const QWidget* w)
{
    return zdpui::materialFrom(w->palette(), QColor());
}

} // namespace

InOutMeter::InOutMeter(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void InOutMeter::setPeaks(int bank, float left, float right)
{
    // In C++ -1 % 2 is -1; adding 2 and reducing again gives 1, so a negative bank picks the same
    // entry as bank & 1 does in the getters.
    BankState& b = banks_[((bank % 2) + 2) % 2];
    const float peaks[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        const float p = peaks[c];
        const float db = p > kSilentPeak ? 20.0f * std::log10(p) : kFloorDb;
        // Rises at once and falls by at most fallPerTick: at 0.4, a level of -6 followed by peaks
        // at -20 reads -6.4, then -6.8.
        b.level[c] = db > b.level[c] ? db : std::max(b.level[c] - fallPerTick, db);
        // A level at the floor is no new hold: the shared counter would
        // restart every tick and freeze the other channel's falling hold.
        if (b.level[c] >= b.hold[c]) {
            b.hold[c] = b.level[c];
            if (b.level[c] > kFloorDb)
                b.holdTicks = 0;
        }
        if (p > kClipLevel)
            b.clip[c] = true;
    }
    // The two channels share the count. The call that sets a hold compares 0 and the 39 after it
    // compare 1 to 39, so the fall starts on the fortieth.
    if (b.holdTicks++ > kHoldTicks)
        for (float& h : b.hold)
            h = std::max(h - fallPerTick, kFloorDb);
    update();
}

QString InOutMeter::readout(int bank) const
{
    const BankState& b = banks_[bank & 1];
    const float h = std::max(b.hold[0], b.hold[1]);
    // The opposite of the test that draws a hold line in paintEvent, so a number shows when at
    // least one channel's line does.
    return h <= kShownHoldDb ? QStringLiteral("-inf") : zdpui::fixedText(double(h), 1);
}

QSize InOutMeter::sizeHint() const
{
    return {zdpui::scaledPx(80), zdpui::scaledPx(371)};
}

QSize InOutMeter::minimumSizeHint() const
{
    return {zdpui::scaledPx(80), zdpui::scaledPx(200)};
}

void InOutMeter::mousePressEvent(QMouseEvent* event)
{
    // A click anywhere on the meter clears the lamps of both banks; accepting the event keeps it
    // from going on to the parent.
    for (BankState& b : banks_)
        b.clip[0] = b.clip[1] = false;
    update();
    event->accept();
}

void InOutMeter::paintEvent(QPaintEvent*)
{
    const zdpui::Material m = materialOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double top = s(25);
    const double height = std::max(20.0, double(this->height()) - s(56));
    const double clipZone = s(12);
    // 0 dB sits under the clip zone, the floor at the bottom, linear in dB.
    const auto yOf = [&](double db) {
        // With height 300 and a clip zone of 12, 0 dB lands 12 below top, -27 dB at 156 and the
        // floor at 300, the bar's lower edge.
        return top + clipZone + (kBarTopDb - db) / (kBarTopDb - kFloorDb) * (height - clipZone);
    };
    const double bankX[2] = {s(23), s(57)};
    const double bankW = s(17);
    const double barW = s(8);

    const QFont scaleFont = zdpui::Type::px(font(), 11, 500, 0);
    p.setFont(scaleFont);
    for (int db = 0; db >= int(kFloorDb); db -= 6) {
        const double y = yOf(db);
        p.setPen(m.mutedText);
        p.drawText(QRectF(0, y - s(8), s(13), s(16)), Qt::AlignRight | Qt::AlignVCenter, QString::number(-db));
        p.setPen(QPen(m.mid, 1));
        p.drawLine(QPointF(s(15), std::round(y)), QPointF(s(74), std::round(y)));
    }

    const QFont labelFont = zdpui::Type::px(font(), 14, 400, 1);
    const char* names[2] = {"In", "Out"};
    for (int bank = 0; bank < 2; ++bank) {
        const BankState& b = banks_[bank];
        const double x = bankX[bank];
        p.setFont(labelFont);
        p.setPen(m.mutedText);
        p.drawText(QRectF(x - s(8), 0, s(32), s(17)), Qt::AlignCenter, QString::fromLatin1(names[bank]));
        p.setPen(Qt::NoPen);
        p.setBrush(m.shade);
        p.drawRoundedRect(QRectF(x, top, bankW, height), s(2), s(2));
        const double bottom = top + height;
        for (int c = 0; c < 2; ++c) {
            const double bx = x + c * (barW + s(1));
            const double y = yOf(b.level[c]);
            // Leaves out slivers of up to half a pixel and levels at or below the floor.
            if (bottom - y > 0.5) {
                // The gradient spans the whole scale rather than the bar, so a colour stands for a
                // fixed level: 0.7778 is 42 / 54, or -12 dB, and 0.9444 is 51 / 54, or -3 dB.
                QLinearGradient g(0, bottom, 0, yOf(0));
                g.setColorAt(0, zdpui::kMeterLow);
                g.setColorAt(0.7778, zdpui::kMeterMid);
                g.setColorAt(0.9444, zdpui::kMeterHigh);
                g.setColorAt(1, zdpui::kMeterHigh);
                p.fillRect(QRectF(bx, y, barW, bottom - y), g);
            }
            if (b.hold[c] > kShownHoldDb) {
                p.setPen(QPen(m.brightText, 1));
                const double hy = std::round(yOf(b.hold[c]));
                p.drawLine(QPointF(bx, hy), QPointF(bx + barW, hy));
                p.setPen(Qt::NoPen);
            }
            if (b.clip[c])
                p.fillRect(QRectF(bx, top, barW, clipZone), zdpui::kMeterHigh);
        }
        p.setPen(m.mutedText);
        p.drawText(QRectF(x - s(12), this->height() - s(23), s(40), s(23)), Qt::AlignCenter, readout(bank));
    }
}

CorrelationMeter::CorrelationMeter(QWidget* parent) : zdpui::GraphCanvas(parent)
{
    plotMargins = {s(6), s(4), s(6), s(12)};
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CorrelationMeter::sizeHint() const
{
    return {zdpui::scaledPx(80), zdpui::scaledPx(34)};
}

QSize CorrelationMeter::minimumSizeHint() const
{
    return {zdpui::scaledPx(60), zdpui::scaledPx(28)};
}

void CorrelationMeter::paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    // Marks at -1, -0.5, 0, 0.5 and 1; the middle one is longer and has its own colour.
    for (int i = 0; i <= 4; ++i) {
        const double x = std::round(plot.x() + plot.width() * i / 4.0);
        const bool centre = i == 2;
        p.setPen(QPen(centre ? m.mid : m.shade, 1));
        p.drawLine(QPointF(x, plot.y()), QPointF(x, plot.y() + plot.height() * (centre ? 0.55 : 0.3)));
    }
    const QFont f = zdpui::Type::px(font(), 11, 500, 0);
    p.setFont(f);
    p.setPen(m.mutedText);
    const double line = QFontMetricsF(f).height();
    const double y = plot.y() + plot.height() - 0.35 * line;
    p.drawText(QRectF(plot.x() - s(4), y, s(20), line), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("-1"));
    p.drawText(QRectF(plot.right() + s(4) - s(20), y, s(20), line), Qt::AlignRight | Qt::AlignTop,
               QStringLiteral("+1"));
}

void CorrelationMeter::paintData(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    const double v = std::clamp(double(value), -1.0, 1.0);
    const QColor colour = v < 0 ? kNegative : m.accent;
    const double centre = plot.x() + plot.width() / 2;
    // Maps -1 .. 1 onto the plot's width. In a plot 100 wide, -0.5 lands at 25, so the bar runs
    // from 25 to the centre at 50.
    const double at = plot.x() + (0.5 * v + 0.5) * plot.width();
    const double left = std::min(centre, at);
    // At least one pixel wide, so a value of 0 still shows a bar.
    const double width = std::max(1.0, std::fabs(at - centre));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(left, plot.y(), width, plot.height() / 2), s(1), s(1));
    const double marker = std::round(at);
    p.fillRect(QRectF(marker - s(1), plot.y() - s(2), s(2), plot.height() / 2 + s(4)), colour);
}

} // namespace zdu
