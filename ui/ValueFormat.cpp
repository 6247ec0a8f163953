/*
 * Turns numbers into short display text. Every function here ends in fixedText, so none shows a
 * negative zero; formatValue chooses scale, decimals and unit first.
 */
#include "ValueFormat.h"

#include "ParamBinding.h"

#include <cmath>

namespace zdpui {
QString fixedText(double v, int decimals)
{
    const QString text = QString::number(v, 'f', decimals);
    // Adding zero turns a rounded -0 into +0 (a no-op for every other value).
    return text.startsWith(QLatin1Char('-')) ? QString::number(text.toDouble() + 0.0, 'f', decimals) : text;
}

QString signedFixedText(double v, int decimals)
{
    const QString text = fixedText(v, decimals);
    // Judged on the rounded text, not on v: 0.004 at two decimals reads "0.00", all zeros and a
    // point, and so gets no plus.
    const bool zero = text.count(QLatin1Char('0')) + text.count(QLatin1Char('.')) == text.size();
    return text.startsWith(QLatin1Char('-')) || zero ? text : QLatin1Char('+') + text;
}

QString plusOrMinusText(double v, int decimals)
{
    const QString text = fixedText(v, decimals);
    return text.startsWith(QLatin1Char('-')) ? text : QLatin1Char('+') + text;
}

QString formatValue(const ondrel::zdp::ZdpParamInfo& info, float value)
{
    const QString unit = paramUnit(info);
    const double v = value;
    const double magnitude = std::abs(v);
    if (unit.isEmpty())
        return fixedText(v, magnitude >= 100 ? 0 : 2);
    if (unit == QLatin1String("%")) {
        // The parameter's range decides, not the value: 0.75 in 0..1 shows 75%, while 0.75 in
        // 0..100 shows 1%.
        const bool fraction = info.minValue >= -1 && info.maxValue <= 1;
        return fixedText(fraction ? v * 100 : v, 0) + QLatin1Char('%');
    }
    if (unit == QLatin1String("Hz") && magnitude >= 1000)
        return fixedText(v / 1000, v >= 10000 ? 1 : 2) + QLatin1String(" kHz");
    // Chosen before rounding, so 9.999 keeps two decimals and shows as 10.00.
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
    return fixedText(v, decimals) + QLatin1Char(' ') + unit;
}

} // namespace zdpui
