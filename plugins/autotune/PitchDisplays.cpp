#include "PitchDisplays.h"

#include "LegibleText.h"
#include "RackWidgets.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zdat {
namespace {

const QColor kPaleInk{169, 179, 255};
const QColor kBandBlue{92, 107, 255};
const QColor kSungInk{201, 206, 255};
const QColor kCore{226, 230, 255};

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Pale ink for labels, as light as it needs to be to read on the glass and
// on its lit bands.
QColor onGlass(int alpha)
{
    return zdpui::legibleTint(withAlpha(kPaleInk, alpha), {rack::kGlass, QColor(0x38, 0x3B, 0x42)});
}

bool isBlackKey(int pitchClass)
{
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

QString noteName(int note)
{
    return QString::fromUtf8(noteNames()[wrap12(note)]);
}

// The dark glass both displays sit on, clipped to its rounded outline.
void paintGlass(QPainter& p, const QSizeF& size, double centreY, double reach)
{
    QPainterPath outline;
    outline.addRoundedRect(QRectF(QPointF(0, 0), size), 4, 4);
    QRadialGradient glass(QPointF(0.5 * size.width(), centreY * size.height()),
                          reach * std::max(size.width(), size.height()));
    glass.setColorAt(0, QColor(17, 19, 36));
    glass.setColorAt(1, rack::kGlass);
    p.fillPath(outline, glass);
    p.setClipPath(outline, Qt::IntersectClip);
}

void scanLines(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (double y = r.top(); y < r.bottom(); y += 3)
        p.fillRect(QRectF(r.left(), y, r.width(), 1), QColor(0, 0, 0, 40));
    p.restore();
}

double easing(int ms, double kept, double fallback)
{
    return ms <= 0 ? fallback : 1.0 - std::pow(kept, ms / 33.333333333333336);
}

} // namespace

const char* const* noteNames()
{
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return kNames;
}

// ---------------------------------------------------------------------------

AutotuneRibbon::AutotuneRibbon(const QColor& accent, QWidget* parent)
    : zdpui::GraphCanvas(parent), accent(accent), history(kHistory, PitchPoint{0, 0, 0})
{
    setPlotMargins(34, 7, 22, 7);
    setFlat(true, Qt::transparent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

void AutotuneRibbon::setScale(int newRoot, uint32_t newScale, uint32_t newBypass)
{
    if (newRoot == root && newScale == scaleMask && newBypass == bypassMask)
        return;
    root = newRoot;
    scaleMask = newScale;
    bypassMask = newBypass;
    layer.drop();
    update();
}

void AutotuneRibbon::pushPoint(float sung, float out, bool isVoiced)
{
    history[written & (kHistory - 1)] = {sung, out, isVoiced ? 1.0f : 0.0f};
    ++written;
    dirty = true;
    if (isVoiced)
        target = sung;
}

bool AutotuneRibbon::setLive(bool isVoiced, int note, float deviation, bool hasSignal)
{
    const bool changed = dirty || isVoiced != voiced || hasSignal != signal || note != targetNote ||
                         std::fabs(deviation - paintedCents) > 0.5f;
    voiced = isVoiced;
    signal = hasSignal;
    targetNote = note;
    cents = std::clamp(deviation, -99.0f, 99.0f);
    if (changed) {
        paintedCents = cents;
        dirty = false;
        retargetWindow();
        update();
    }
    return changed;
}

void AutotuneRibbon::retargetWindow()
{
    centre += (target - centre) * follow;
    const int next = int(std::floor(centre)) - 12;
    if (next != lowest) {
        lowest = next;
        layer.drop();
    }
}

void AutotuneRibbon::setNoSignalHint(bool on)
{
    if (on == noSignalHint)
        return;
    noSignalHint = on;
    update();
}

void AutotuneRibbon::setHintNamesMic(bool on)
{
    if (on == hintNamesMic)
        return;
    hintNamesMic = on;
    update();
}

void AutotuneRibbon::setFrameMs(int ms)
{
    follow = easing(ms, 0.96, 0.04);
}

double AutotuneRibbon::yForMidi(double note, const QRectF& r) const
{
    return r.top() + r.height() - (note - (centre - 12.0)) / 24.0 * r.height();
}

int AutotuneRibbon::midiAtY(double y, const QRectF& r) const
{
    const double h = std::max(1.0, r.height());
    return int(std::lround((centre - 12.0) + (r.top() + h - y) / h * 24.0));
}

double AutotuneRibbon::xForAge(int age, const QRectF& r)
{
    return r.left() + r.width() - double(age) / kShown * r.width();
}

uint64_t AutotuneRibbon::gridKey() const
{
    return uint64_t(root & 15) | uint64_t(bypassMask) << 4 | uint64_t(scaleMask) << 16 | uint64_t(lowest + 512) << 40;
}

void AutotuneRibbon::paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material&)
{
    paintGlass(p, size(), 0.42, 0.62);
    const double laneH = plot.height() / 24.0;
    const bool allNotes = scaleMask == 4095;
    p.setFont(rack::displayFont(10, 900));
    for (int k = 0; k <= 24; ++k) {
        const int note = lowest + k;
        const int pc = wrap12(note);
        const int degree = wrap12(note - root);
        const bool inScale = (scaleMask >> degree) & 1u;
        const double mid = yForMidi(note, plot);
        const QRectF lane(plot.left(), mid - laneH / 2, plot.width(), laneH);
        const bool rootLane = !allNotes && degree == 0;
        p.setRenderHint(QPainter::Antialiasing, false);
        if (rootLane)
            p.fillRect(lane, withAlpha(rack::kPhosCore, 30));
        else if (inScale && isBlackKey(pc))
            p.fillRect(lane, withAlpha(kPaleInk, 12));
        else if (!inScale)
            p.fillRect(lane, QColor(0, 0, 0, 150));
        if ((bypassMask >> degree) & 1u)
            p.fillRect(QRectF(plot.right(), lane.top(), kStrip, laneH), QColor(58, 66, 142, 150));
        p.fillRect(QRectF(plot.left(), lane.top(), plot.width(), 1), withAlpha(kPaleInk, pc == 0 ? 52 : 14));
        if (laneH < 9)
            continue;
        const bool named = pc == 0 || rootLane || (inScale && !isBlackKey(pc)) || laneH >= 15;
        if (!named)
            continue;
        const int alpha = (pc == 0 || rootLane) ? 235 : inScale ? 120 : 60;
        const QString text = pc == 0 ? QStringLiteral("C%1").arg(note / 12 - 1) : noteName(note);
        p.setPen(onGlass(alpha));
        p.drawText(QRectF(plot.left() - 30, lane.top(), 26, laneH), Qt::AlignRight | Qt::AlignVCenter, text);
    }
    scanLines(p, plot);
}

void AutotuneRibbon::flushSegment(QPainter& p)
{
    if (sungLine_.size() >= 2) {
        band_.clear();
        band_.append(sungLine_);
        for (qsizetype i = outLine_.size() - 1; i >= 0; --i)
            band_.append(outLine_[i]);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(kBandBlue, 46));
        p.drawPolygon(band_.constData(), int(band_.size()));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::NoBrush);
        QPen sung(withAlpha(kSungInk, 125), 1);
        sung.setCosmetic(true);
        p.setPen(sung);
        p.drawPolyline(sungLine_.constData(), int(sungLine_.size()));
        const auto outAt = [&](double dy, const QColor& colour, double width) {
            p.save();
            p.translate(0, dy);
            p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(outLine_.constData(), int(outLine_.size()));
            p.restore();
        };
        outAt(-1.5, withAlpha(kBandBlue, 95), 2.0);
        outAt(1.5, withAlpha(kBandBlue, 95), 2.0);
        outAt(0.0, rack::kPhos, 1.4);
        outAt(0.6, rack::kPhos, 1.4);
    }
    sungLine_.clear();
    outLine_.clear();
}

void AutotuneRibbon::paintData(QPainter& p, const QRectF& plot, const zdpui::Material&)
{
    const int count = int(std::min<uint32_t>(written, kShown));
    p.setRenderHint(QPainter::Antialiasing, false);
    // Marks every second, tied to the write count so they scroll along.
    for (int age = int(written % 200u); age <= kShown; age += 200)
        p.fillRect(QRectF(xForAge(age, plot), plot.top(), 1, plot.height()), withAlpha(kPaleInk, 16));

    sungLine_.clear();
    outLine_.clear();
    const PitchPoint* previous = nullptr;
    for (int age = count - 1; age >= 0; --age) {
        const PitchPoint& point = history[(written - 1 - uint32_t(age)) & (kHistory - 1)];
        if (point.voiced < 0.5f) {
            flushSegment(p);
            previous = nullptr;
            continue;
        }
        if (previous &&
            (std::fabs(point.sung - previous->sung) > 2.5f || std::fabs(point.output - previous->output) > 2.5f))
            flushSegment(p);
        const double x = xForAge(age, plot);
        sungLine_.append({x, yForMidi(point.sung, plot)});
        outLine_.append({x, yForMidi(point.output, plot)});
        previous = &point;
    }
    flushSegment(p);

    const double fadeW = std::min(0.15 * width(), 110.0);
    QLinearGradient fade(plot.left(), 0, plot.left() + fadeW, 0);
    fade.setColorAt(0, QColor(6, 7, 13, 235));
    fade.setColorAt(1, QColor(6, 7, 13, 0));
    p.fillRect(QRectF(plot.left(), plot.top(), fadeW, plot.height()), fade);

    p.setRenderHint(QPainter::Antialiasing, true);
    if (written > 0) {
        const PitchPoint& newest = history[(written - 1) & (kHistory - 1)];
        if (newest.voiced >= 0.5f && voiced) {
            const QPointF at(plot.right(), yForMidi(newest.output, plot));
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(kBandBlue, 110));
            p.drawEllipse(at, 7, 7);
            p.setBrush(kCore);
            p.drawEllipse(at, 3.4, 3.4);
            p.setBrush(rack::kPhosDim);
            p.drawEllipse(at, 2, 2);
        }
    }
    if (signal) {
        rack::paintLed(p, QPointF(width() - 58, plot.top() + 10), 3.3, true, rack::kLedRed);
        p.setFont(rack::displayFont(10, 900));
        rack::glowText(p, QRectF(width() - 50, plot.top() + 3, 40, 14), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("LIVE"), rack::kLedRed, 80, 1);
    }
    if (noSignalHint) {
        p.fillRect(plot, QColor(6, 7, 13, 225));
        p.setFont(rack::displayFont(15, 900));
        const QRectF title(plot.left() + 12, plot.center().y() - 30, plot.width() - 24, 24);
        rack::glowText(p, title, Qt::AlignCenter, QStringLiteral("No audio is reaching this plug-in").toUpper(),
                       rack::kPhos, 80, 1);
        p.setFont(rack::displayFont(10.5, 800));
        p.setPen(onGlass(170));
        const QString how =
            hintNamesMic ? QStringLiteral("Press Monitor Mic above to hear your microphone through it, or put it "
                                          "on a track that is playing a vocal")
                         : QStringLiteral("Arm the track (R), then right-click its header > Input Monitoring > "
                                          "Through Inserts");
        p.drawText(QRectF(plot.left() + 24, plot.center().y() + 2, plot.width() - 48, 40),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, how);
    }
    if (hoverLane != -1000) {
        const double laneH = plot.height() / 24.0;
        const double mid = yForMidi(hoverLane, plot);
        const QRectF tint = hoverStrip ? QRectF(plot.right(), mid - laneH / 2, kStrip, laneH)
                                       : QRectF(plot.left(), mid - laneH / 2, plot.width(), laneH);
        p.fillRect(tint, withAlpha(kPaleInk, 26));
    }
}

void AutotuneRibbon::mousePressEvent(QMouseEvent* event)
{
    const QRectF plot = plotRect();
    const QPointF pos = event->position();
    if (pos.y() < plot.top() || pos.y() > plot.bottom() || pos.x() < plot.left())
        return;
    if (onLane)
        onLane(wrap12(midiAtY(pos.y(), plot)), pos.x() > plot.right());
    event->accept();
}

void AutotuneRibbon::mouseMoveEvent(QMouseEvent* event)
{
    const QRectF plot = plotRect();
    const QPointF pos = event->position();
    const bool inside = pos.y() >= plot.top() && pos.y() <= plot.bottom() && pos.x() >= plot.left();
    const int lane = inside ? midiAtY(pos.y(), plot) : -1000;
    const bool strip = inside && pos.x() > plot.right();
    if (lane == hoverLane && strip == hoverStrip)
        return;
    hoverLane = lane;
    hoverStrip = strip;
    setCursor(lane != -1000 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void AutotuneRibbon::leaveEvent(QEvent*)
{
    if (hoverLane == -1000)
        return;
    hoverLane = -1000;
    hoverStrip = false;
    update();
}

// ---------------------------------------------------------------------------

PitchLens::PitchLens(const QColor& accent, QWidget* parent) : zdpui::GraphCanvas(parent), accent(accent)
{
    setPlotMargins(5, 5, 5, 5);
    setFlat(true, Qt::transparent);
    setToolTip(QStringLiteral("The note being tuned to, magnified.\nGrey bar: the pitch you sang.  Blue bar: the pitch "
                              "coming out.\nThe shaded gap between them is how much correction is being applied."));
}

bool PitchLens::setLive(bool isVoiced, int note, float sungCents, float outCents)
{
    const bool changed = isVoiced != voiced || note != target;
    voiced = isVoiced;
    target = note;
    liveSung = isVoiced ? std::clamp(sungCents, -100.0f, 100.0f) : 0.0f;
    liveOut = isVoiced ? std::clamp(outCents, -100.0f, 100.0f) : 0.0f;
    if (!changed && std::fabs(liveSung - shownSung) <= 0.15f && std::fabs(liveOut - shownOut) <= 0.15f)
        return false;
    shownSung += float((liveSung - shownSung) * ease);
    shownOut += float((liveOut - shownOut) * ease);
    update();
    return true;
}

void PitchLens::setFrameMs(int ms)
{
    ease = easing(ms, 0.83, 0.17);
}

PitchLens::Geometry PitchLens::geom(const QRectF& r)
{
    const double h = std::clamp(0.3 * r.height(), 42.0, 66.0);
    return {QRectF(r.left() + 6, r.top(), r.width() - 12, h),
            QRectF(r.left(), r.top() + h + 4, r.width(), std::max(20.0, r.height() - h - 4)), r.left() + 38,
            r.left() + 48, r.right() - 10};
}

double PitchLens::yForCents(double cents, const QRectF& body)
{
    return body.top() + body.height() / 2 - std::clamp(cents / 100.0, -1.12, 1.12) * (body.height() / 2 - 10);
}

void PitchLens::paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material&)
{
    paintGlass(p, size(), 0.35, 0.7);
    const Geometry g = geom(plot);
    const double left = g.barsLeft, right = g.barsRight;
    const auto y = [&](double c) { return yForCents(c, g.body); };
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(QPointF(left, y(100)), QPointF(right, y(-100))), withAlpha(kBandBlue, 16));
    p.fillRect(QRectF(QPointF(left, y(10)), QPointF(right, y(-10))), withAlpha(kBandBlue, 40));
    const auto line = [&](double c, int alpha) {
        p.fillRect(QRectF(left, std::round(y(c)), right - left, 1), withAlpha(kPaleInk, alpha));
    };
    line(100, 40);
    line(-100, 40);
    line(50, 18);
    line(-50, 18);
    line(0, 170);
    for (int c = -100; c <= 100; c += 10) {
        const bool major = c % 50 == 0;
        const double length = major ? 7 : 4;
        p.fillRect(QRectF(left - length - 2, std::round(y(c)), length, 1), withAlpha(kPaleInk, major ? 130 : 55));
    }
    p.setFont(rack::displayFont(10, 800));
    p.setPen(onGlass(110));
    p.drawText(QRectF(plot.left(), y(50) - 8, g.labelsRight - plot.left(), 16), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("+50"));
    p.drawText(QRectF(plot.left(), y(-50) - 8, g.labelsRight - plot.left(), 16), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("-50"));
    p.fillRect(QRectF(g.header.left(), g.header.bottom() + 1, g.header.width(), 1), withAlpha(kPaleInk, 26));
    scanLines(p, plot);
}

void PitchLens::paintData(QPainter& p, const QRectF& plot, const zdpui::Material&)
{
    const Geometry g = geom(plot);
    const auto y = [&](double c) { return yForCents(c, g.body); };
    p.setFont(rack::displayFont(10, 800));
    p.setPen(onGlass(110));
    const auto neighbour = [&](int note) { return noteName(note) + QString::number(note / 12 - 1); };
    p.drawText(QRectF(plot.left(), y(100) - 8, g.labelsRight - plot.left(), 16), Qt::AlignRight | Qt::AlignVCenter,
               voiced ? neighbour(target + 1) : QStringLiteral("+1ST"));
    p.drawText(QRectF(plot.left(), y(-100) - 8, g.labelsRight - plot.left(), 16), Qt::AlignRight | Qt::AlignVCenter,
               voiced ? neighbour(target - 1) : QStringLiteral("-1ST"));

    if (!voiced) {
        p.setFont(rack::displayFont(13, 900));
        p.setPen(onGlass(120));
        p.drawText(g.header, Qt::AlignCenter, QStringLiteral("SING A NOTE"));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    const double ys = y(shownSung), yo = y(shownOut);
    if (std::fabs(ys - yo) > 1.5) {
        const double x = (g.barsLeft + g.barsRight) / 2;
        p.fillRect(QRectF(QPointF(x - 1, std::min(ys, yo)), QPointF(x + 1, std::max(ys, yo))),
                   withAlpha(kBandBlue, 200));
    }
    p.fillRect(QRectF(g.barsLeft, yo - 4, g.barsRight - g.barsLeft, 8), withAlpha(kBandBlue, 90));
    p.fillRect(QRectF(g.barsLeft, yo - 1.5, g.barsRight - g.barsLeft, 3), rack::kPhos);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(kBandBlue, 120));
    p.drawEllipse(QPointF(g.barsRight, yo), 6.5, 6.5);
    p.setBrush(kCore);
    p.drawEllipse(QPointF(g.barsRight, yo), 3.4, 3.4);
    p.fillRect(QRectF(g.barsLeft, ys - 0.5, g.barsRight - g.barsLeft, 1), kSungInk);
    QPainterPath pointer(QPointF(g.barsLeft - 6, ys - 4));
    pointer.lineTo(g.barsLeft, ys);
    pointer.lineTo(g.barsLeft - 6, ys + 4);
    pointer.closeSubpath();
    p.fillPath(pointer, kSungInk);

    const double headerPx = std::clamp(0.86 * g.header.height(), 30.0, 58.0);
    const QFont nameFont = rack::displayFont(headerPx, 900);
    p.setFont(nameFont);
    const QString name = noteName(target);
    rack::glowText(p, g.header, Qt::AlignLeft | Qt::AlignVCenter, name, rack::kPhosPale, 80, 1);
    const double nameW = QFontMetricsF(nameFont).horizontalAdvance(name);
    p.setFont(rack::displayFont(15, 800));
    p.setPen(onGlass(170));
    p.drawText(QRectF(g.header.left() + nameW + 6, g.header.top(), 40, g.header.height() - 8),
               Qt::AlignLeft | Qt::AlignBottom, QString::number(target / 12 - 1));
    // A deviation that rounds to zero is "0", with no sign to read as flat or sharp.
    const int magnitude = int(std::lround(std::fabs(shownSung)));
    const QString deviation =
        magnitude == 0 ? QStringLiteral("0") : QStringLiteral("%1%2").arg(shownSung > 0 ? "+" : "-").arg(magnitude);
    p.setFont(rack::displayFont(22, 900));
    const QRectF right(g.header.left(), g.header.top(), g.header.width(), g.header.height() - 14);
    rack::glowText(p, right, Qt::AlignRight | Qt::AlignVCenter, deviation,
                   magnitude < 10 ? rack::kPhosPale : rack::kPhos, 80, 1);
    p.setFont(rack::displayFont(10, 800));
    p.setPen(onGlass(120));
    p.drawText(QRectF(g.header.left(), g.header.bottom() - 14, g.header.width(), 14), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("CENTS"));
}

} // namespace zdat
