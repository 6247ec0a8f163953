/*
 * Turns parameter values into display text and control positions, and paints the small text
 * elements around them. valueText, toNorm and fromNorm first ask rowOf for the parameter's row, so
 * an id without one gets plain text or 0 and never reaches the table. Both mapping directions pick
 * their formula through curveOf, which keeps them inverse to each other within the range, apart
 * from rounding. The painters leave their pen, brush and font set on the caller's painter.
 */
#include "TrioLook.h"
#include "FontResource.h"

#include "TrioParams.h"
#include "ValueFormat.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace trio {

QString family()
{
    // The static is initialised on the first call only, so a failed load stays an empty name and
    // is not tried again.
    static const QString loaded = zdpui::registerFontFamily(QStringLiteral(":/trio/fonts/Montserrat.ttf"));
    return loaded;
}

QFont face(const QWidget* w, int pixelSize, int weight)
{
    QFont f = w ? w->font() : QFont();
    // Without the embedded family the widget's own family stays, so text still draws at the
    // requested size and weight.
    const QString name = family();
    if (!name.isEmpty())
        f.setFamily(name);
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    f.setLetterSpacing(QFont::PercentageSpacing, 100.0);
    return f;
}

void drawBubble(QPainter& p, const QWidget* w, const QRectF& rect, const QString& text)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRoundedRect(rect, 4, 4);
    p.setPen(Qt::white);
    p.setFont(face(w, 11, 500));
    p.drawText(rect, Qt::AlignCenter, text);
}

void drawReadout(QPainter& p, const QWidget* w, const QRectF& rect, const QString& text)
{
    p.setPen(kReadoutText);
    p.setFont(face(w, 11, 500));
    // The text ends 40 pixels short of the right edge: a rect 200 wide starting at 0 puts its end
    // at 160.
    p.drawText(QRectF(rect.x(), rect.y() + 6, rect.width() - 40, rect.height() - 6), Qt::AlignRight | Qt::AlignTop,
               text);
}

long long nearest(double x)
{
    return std::llround(x);
}

QString signedInt(float value, const QString& unit)
{
    // The sign is taken from the rounded integer, so 0.4 and -0.4 both read as 0 with no sign.
    const long long n = nearest(value);
    return (n > 0 ? QStringLiteral("+") : QString()) + QString::number(n) + QLatin1Char(' ') + unit;
}

QString timeText(float ms)
{
    if (ms < 10.0f)
        return zdpui::fixedText(ms, 1) + QStringLiteral(" ms");
    if (ms < 1000.0f)
        return QString::number(nearest(ms)) + QStringLiteral(" ms");
    return zdpui::fixedText(ms / 1000.0f, 2) + QStringLiteral(" s");
}

QString valueText(uint32_t id, float v)
{
    const QString plain = zdpui::fixedText(v, 0);
    if (rowOf(id) < 0)
        return plain;
    // The low three bits select the oscillator field: id 18 is 2 * 8 + 2, a fine tune in cents.
    // rowOf has already rejected offsets 6 and 7, so the default case is spread alone.
    if (id <= 23) {
        switch (id & 7) {
        case 0: {
            const char* name = waveLabel(int(v + 0.5f));
            return QString::fromLatin1(name ? name : "Sine");
        }
        case 1:
            return signedInt(v, QStringLiteral("st"));
        case 2:
            return signedInt(v, QStringLiteral("ct"));
        case 3:
            return QString::number(nearest(v * 100.0));
        case 4: {
            // Rounding comes before the side is chosen: -0.004 becomes 0 and reads Centre, -0.25
            // reads 25 L.
            const long long n = nearest(std::abs(v) * 100.0);
            if (n == 0)
                return QStringLiteral("Centre");
            return QString::number(n) + (v < 0.0f ? QStringLiteral(" L") : QStringLiteral(" R"));
        }
        default: {
            const long long n = nearest(v);
            return n == 0 ? QStringLiteral("Off") : QString::number(n) + QStringLiteral(" ct");
        }
        }
    }
    switch (id) {
    case kCutoff:
        if (v < 1000.0f)
            return QString::number(nearest(v)) + QStringLiteral(" Hz");
        return zdpui::fixedText(v / 1000.0f, 1) + QStringLiteral(" kHz");
    case kResonance:
    case kSustain:
        return QString::number(nearest(v * 100.0));
    case kEnvToFilter: {
        const long long n = nearest(v * 100.0);
        if (n == 0)
            return QStringLiteral("Off");
        return (n >= 1 ? QStringLiteral("+") : QString()) + QString::number(n);
    }
    case kAttack:
    case kDecay:
    case kRelease:
        return timeText(v);
    case kLfoRate:
        return zdpui::fixedText(v, v < 1.0f ? 2 : 1) + QStringLiteral(" Hz");
    case kLfoAmount:
        return v <= 0.004f ? QStringLiteral("Off") : QString::number(nearest(v * 100.0));
    case kGlide:
        return v < 0.5f ? QStringLiteral("Off") : timeText(v);
    case kVolume:
        return zdpui::fixedText(v, 1) + QStringLiteral(" dB");
    default:
        return plain;
    }
}

namespace {

enum class Curve { Log, Cubic, Linear };

// A log curve needs a minimum above zero, since both directions divide by it. Glide starts at 0
// and therefore takes the cubic curve, which in turn assumes a zero minimum.
Curve curveOf(uint32_t id)
{
    switch (id) {
    case kCutoff:
    case kAttack:
    case kDecay:
    case kRelease:
    case kLfoRate:
        return Curve::Log;
    case kGlide:
        return Curve::Cubic;
    default:
        return Curve::Linear;
    }
}

} // namespace

float toNorm(uint32_t id, float value)
{
    const int row = rowOf(id);
    if (row < 0)
        return 0.0f;
    const auto& info = paramTable()[row];
    const double lo = info.minValue, hi = info.maxValue;
    // Clamping first keeps zero and negative values away from the logarithm.
    const double v = std::clamp(double(value), lo, hi);
    switch (curveOf(id)) {
    case Curve::Log:
        return float(std::log(v / lo) / std::log(hi / lo));
    case Curve::Cubic:
        return float(std::cbrt(v / hi));
    default:
        return float((v - lo) / (hi - lo));
    }
}

float fromNorm(uint32_t id, float position)
{
    const int row = rowOf(id);
    if (row < 0)
        return 0.0f;
    const auto& info = paramTable()[row];
    const double lo = info.minValue, hi = info.maxValue;
    const double p = std::clamp(double(position), 0.0, 1.0);
    double v;
    switch (curveOf(id)) {
    case Curve::Log:
        v = lo * std::pow(hi / lo, p);
        break;
    case Curve::Cubic:
        // Half travel gives an eighth of the maximum: 1000 ms * 0.125 = 125 ms.
        v = hi * p * p * p;
        break;
    default:
        v = lo + p * (hi - lo);
        // Bit 0 is the table's stepped flag; a Filter Type position of 0.6 gives 1.2, stored as 1.
        // The stepped rows are all linear, so the other curves need no rounding.
        if (info.flags & 1u)
            v = double(nearest(v));
        break;
    }
    return float(std::clamp(v, lo, hi));
}

} // namespace trio
