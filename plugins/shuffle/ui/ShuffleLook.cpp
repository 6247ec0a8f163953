/*
 * Supplies the palette, fonts, label texts and painters the editor's widgets draw with, and the
 * timer-driven Fade that animates them. The palette and font families sit in function-local
 * statics, built on first use and shared from then on. keyFace mixes the two ends of a key's
 * gradient and drawKey paints them, so a caller choosing ink for a key can ask keyFace for the
 * same colours. The painters leave the pen and brush changed, so callers set their own afterwards.
 * A Fade is aimed at a target, steps on its timer and asks its widget to repaint until it arrives.
 */
#include "ShuffleLook.h"

#include "FontResource.h"
#include "ValueFormat.h"

#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zdshuffle::ui {

const Look& look()
{
    static const Look record;
    return record;
}

QColor laneColor(Lane lane)
{
    return lane == Lane::Time ? look().accentTime : look().accentVolume;
}

QColor laneBright(Lane lane)
{
    return lane == Lane::Time ? look().accentTimeBright : look().accentVolumeBright;
}

QColor timeColor()
{
    return look().accentTime;
}

QColor volColor()
{
    return look().accentVolume;
}

QColor beatColor(double beat)
{
    // Two's complement keeps the bar's order for negative beats: -0.5 is the
    // fourth beat of the bar before.
    const double k = std::floor(beat);
    // Converting a double outside the integer's range is undefined, hence the clamp before the
    // cast. Infinity and NaN count as beat 0.
    const long long whole = std::isfinite(k) ? static_cast<long long>(std::clamp(k, -1e15, 1e15)) : 0;
    // The low two bits give the beat within a four-beat bar: 5.7 floors to 5, and 5 & 3 is 1, so
    // it takes beat1.
    switch (whole & 3) {
    case 1:
        return look().beat1;
    case 2:
        return look().beat2;
    case 3:
        return look().beat3;
    default:
        return look().accentTime;
    }
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(std::clamp(alpha, 0, 255));
    return c;
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // Alpha is blended along with the three colour channels, so mixing towards a translucent
    // colour also changes the opacity.
    const auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    QColor out;
    out.setRgbF(float(lerp(a.redF(), b.redF())), float(lerp(a.greenF(), b.greenF())), float(lerp(a.blueF(), b.blueF())),
                float(lerp(a.alphaF(), b.alphaF())));
    return out;
}

namespace {

QFont lookFont(const QWidget* w, const QString& family, double px, int weight)
{
    // Starting from the widget's font is what keeps its family when ours is empty. The setters
    // below then overwrite size, weight, spacing and capitals, so those never come from the
    // widget.
    QFont f = w ? w->font() : QFont();
    if (!family.isEmpty())
        f.setFamilies({family});
    f.setHintingPreference(QFont::PreferVerticalHinting);
    // Qt rejects pixel sizes of zero or less, hence the floor of 1. Halves round up, so 12.5
    // becomes 13.
    f.setPixelSize(std::max(1, int(std::lround(px))));
    f.setWeight(QFont::Weight(weight));
    f.setLetterSpacing(QFont::PercentageSpacing, 100.0);
    f.setCapitalization(QFont::MixedCase);
    return f;
}

} // namespace

const Fonts& fonts()
{
    static const Fonts registered = [] {
        Fonts f;
        f.uiFamily = zdpui::registerFontFamily(QStringLiteral(":/shuffle/fonts/Oxanium-Variable.ttf"));
        f.monoFamily = zdpui::registerFontFamily(QStringLiteral(":/shuffle/fonts/ShareTechMono-Regular.ttf"));
        return f;
    }();
    return registered;
}

QFont uiFont(const QWidget* w, double px, int weight)
{
    return lookFont(w, fonts().uiFamily, px, weight);
}

QFont monoFont(const QWidget* w, double px)
{
    return lookFont(w, fonts().monoFamily, px, 400);
}

QString keyName(int note)
{
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    note = std::clamp(note, 0, 127);
    // Note 60 gives names[0] and 60 / 12 - 1 = 4, so "C4"; the ends of the range are "C-1" and
    // "G9".
    return QString::fromLatin1(names[note % 12]) + QString::number(note / 12 - 1);
}

QString rateLabel(double rate)
{
    // Written as a negated comparison so that NaN also lands here.
    if (!(std::fabs(rate) >= 0.05))
        return QStringLiteral("stopped");
    if (rate < 0.0) {
        const double r = -rate;
        // A speed within 0.05 of a whole number drops its decimal: -1.04 reads "reverse 1×", -1.5
        // reads "reverse 1.5×". Since r is at least 0.05 here, it can't read "reverse 0×".
        const QString number =
            std::fabs(r - std::round(r)) < 0.05 ? QString::number(std::llround(r)) : zdpui::fixedText(r, 1);
        return QStringLiteral("reverse %1×").arg(number);
    }
    if (std::fabs(rate - 1.0) < 0.03)
        return QStringLiteral("1×");
    if (std::fabs(rate - 0.5) < 0.03)
        return QStringLiteral("½×");
    return zdpui::fixedText(rate, 2) + QStringLiteral("×");
}

QString behindLabel(double beats)
{
    // The negated test sends NaN to "live" along with negative and tiny delays.
    if (!(beats >= 1.0 / 64.0))
        return QStringLiteral("live");
    if (beats >= 0.95) {
        // Rounding to tenths comes before the singular test, so 0.96 and 1.04 both become exactly
        // 1 and read "1 beat behind", while 2.46 reads "2.5 beats behind".
        const double x = std::round(10.0 * beats) / 10.0;
        const bool whole = std::fabs(x - std::round(x)) < 1e-9;
        const QString number = whole ? QString::number(std::llround(x)) : zdpui::fixedText(x, 1);
        return number + (x == 1.0 ? QStringLiteral(" beat behind") : QStringLiteral(" beats behind"));
    }
    // Below a beat the amount reads in 64ths, reduced by powers of two.
    const long n = std::max(1L, std::lround(16.0 * beats));
    long num = n;
    long den = 64;
    // The fraction is of a four-beat bar, 16 sixty-fourths to the beat. Half a beat gives 8/64,
    // then 4/32, 2/16 and 1/8. A delay too small to round to one sixty-fourth was raised to 1
    // above, so the numerator is never zero and the halving ends at an odd number.
    while (num % 2 == 0 && den > 4) {
        num /= 2;
        den /= 2;
    }
    return QStringLiteral("%1/%2 behind").arg(num).arg(den);
}

QString lengthLabel(double beats)
{
    if (beats == 2.0)
        return QStringLiteral("½ bar");
    if (beats == 4.0)
        return QStringLiteral("1 bar");
    // Shortest formatting leaves off trailing zeros: 8 beats read "2 bars", 6 read "1.5 bars".
    return QStringLiteral("%1 bars").arg(QString::number(beats / 4.0, 'g', QLocale::FloatingPointShortest));
}

double timeRange(const Pattern& pattern)
{
    double m = 0.0;
    for (const Point& pt : pattern.points)
        if (std::isfinite(pt.y))
            m = std::max(m, double(pt.y));
    // The small nudge gives a peak on a whole beat one more beat of room: 1.5 spans 2, but 2.0
    // spans 3. An empty pattern gets 2, and a peak of 8 or more stays at 8.
    return std::clamp(std::ceil(m + 0.001), 2.0, 8.0);
}

KeyFace keyFace(const QColor& color, const QColor& bright, double lit, double hover)
{
    // Hover is mixed in first and lit last, so a fully lit key looks the same whether or not the
    // pointer is over it.
    return {mix(mix(QColor(0x20, 0x21, 0x27), QColor(0x2E, 0x30, 0x38), hover), bright, lit),
            mix(mix(QColor(0x15, 0x16, 0x1A), QColor(0x1F, 0x21, 0x27), hover), color, lit)};
}

void drawKey(QPainter& p, const QRectF& r, double radius, const QColor& color, const QColor& bright, double lit,
             double hover)
{
    const KeyFace face = keyFace(color, bright, lit, hover);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0.0, face.top);
    fill.setColorAt(1.0, face.bottom);
    p.setBrush(fill);
    // Hover alone takes the border 55% of the way from black to the lane colour; lighting the key
    // takes it the whole way.
    p.setPen(QPen(mix(Qt::black, color, std::max(0.55 * hover, lit)), 1.0));
    p.drawRoundedRect(r, radius, radius);
    p.setPen(QPen(withAlpha(Qt::white, int(90.0 * lit + 16.0)), 1.0));
    p.drawLine(QPointF(r.x() + radius, r.y() + 1.0), QPointF(r.x() + r.width() - radius, r.y() + 1.0));
}

void drawWell(QPainter& p, const QRectF& r, double radius)
{
    p.setPen(QPen(look().rim, 1.0));
    p.setBrush(look().well);
    p.drawRoundedRect(r, radius, radius);
    p.setPen(QPen(Qt::black, 1.0));
    p.drawLine(QPointF(r.x() + radius, r.y() + 1.0), QPointF(r.x() + r.width() - radius, r.y() + 1.0));
}

void drawThumb(QPainter& p, const QRectF& r, Lane lane, const CompiledPattern& compiled, const Pattern& pattern,
               const QColor& color)
{
    // About one sample per pixel, and at least two because n - 1 is a divisor below.
    const int n = std::max(2, int(r.width()));
    const double range = lane == Lane::Time ? timeRange(pattern) : 1.0;
    const double length = compiled.length;
    QPolygonF curve;
    curve.reserve(n + 2);
    int cursor = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / double(n - 1);
        // The factor keeps the last sample just short of the pattern's length instead of exactly
        // on it. The same cursor is passed along while t rises.
        const double v = evaluate(compiled, t * length * 0.999999, cursor);
        // The time lane grows downwards: with a range of 2, a value of 1 sits half way down.
        // Volume grows upwards, with 1 at the top edge.
        const double y = lane == Lane::Time ? r.top() + std::min(v / range, 1.0) * r.height()
                                            : r.top() + r.height() - v * r.height();
        curve << QPointF(r.left() + i * r.width() / (n - 1), y);
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    if (lane == Lane::Volume) {
        QPolygonF area = curve;
        // The curve runs left to right, so the corners must follow as right then left, or the
        // outline would cross itself.
        area << r.bottomRight() << r.bottomLeft();
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(color, 50));
        p.drawPolygon(area, Qt::OddEvenFill);
    }
    QPen pen(color, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(curve);
}

Fade::Fade(QWidget* widget_, int riseMs_, int fallMs_) : widget(widget_), riseMs(riseMs_), fallMs(fallMs_)
{
    timer_.setInterval(16);
    // The lambda holds this Fade's address, which is one reason a Fade can't be copied. Using the
    // timer as context ends the connection with it.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { step(); });
}

void Fade::aim(double newTarget)
{
    target = newTarget;
    // A fade already moving just gets the new target and keeps its clock. An idle one restarts the
    // clock, so the time spent idle doesn't count as progress in the first step.
    if (value != target && !timer_.isActive()) {
        clock_.restart();
        timer_.start();
    }
}

void Fade::strike(double from, double to)
{
    value = from;
    aim(to);
}

void Fade::step()
{
    // Steps are sized by the time really elapsed, so late ticks don't stretch the fade. A direct
    // call before the clock has started moves nothing, unless the duration is below 1 ms.
    const double dt = clock_.isValid() ? double(clock_.restart()) : 0.0;
    if (!clock_.isValid())
        clock_.start();
    const int duration = value < target ? riseMs : fallMs;
    // Duration is the time for a full sweep from 0 to 1: with a 110 ms rise, a 16 ms tick adds
    // about 0.145. Durations below 1 ms jump straight to the target.
    const double size = duration < 1 ? 1.0 : dt / double(duration);
    if (value < target)
        value = std::min(value + size, target);
    else
        value = std::max(value - size, target);
    // The min and max above land exactly on the target, so comparing doubles for equality is
    // enough to stop the timer.
    if (value == target)
        timer_.stop();
    if (widget)
        widget->update();
}

} // namespace zdshuffle::ui
