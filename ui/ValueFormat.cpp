#include "ValueFormat.h"

#include "ParamBinding.h"

#include <cmath>

namespace zdpui {
namespace {

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

} // namespace

QString formatValue(const ondrel::zdp::ZdpParamInfo& info, float value)
{
    const QString unit = paramUnit(info);
    const double v = value;
    const double magnitude = std::abs(v);
    if (unit.isEmpty())
        return fixed(v, magnitude >= 100 ? 0 : 2);
    if (unit == QLatin1String("%")) {
        const bool fraction = info.minValue >= -1 && info.maxValue <= 1;
        return fixed(fraction ? v * 100 : v, 0) + QLatin1Char('%');
    }
    if (unit == QLatin1String("Hz") && magnitude >= 1000)
        return fixed(v / 1000, v >= 10000 ? 1 : 2) + QLatin1String(" kHz");
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
    return fixed(v, decimals) + QLatin1Char(' ') + unit;
}

} // namespace zdpui
