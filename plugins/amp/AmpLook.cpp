/*
 * Supplies the editor's fonts and turns parameter values into the text shown on its face. The
 * label functions clamp their index into the name tables, and valueText picks the wording by
 * parameter id.
 */
#include "AmpLook.h"

#include "AmpParams.h"
#include "FontResource.h"
#include "ValueFormat.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zdga::look {

namespace {

// The expanded display face comes as two static weights of one family.
QString uiFamily()
{
    // Runs once, on the first call. Both weights are registered so that uiFont can choose between
    // them; an empty result leaves the widget's own family in place.
    static const QString family = [] {
        const QString medium = zdpui::registerFontFamily(QStringLiteral(":/amp/fonts/ArchivoExpanded-Medium.ttf"));
        const QString semiBold = zdpui::registerFontFamily(QStringLiteral(":/amp/fonts/ArchivoExpanded-SemiBold.ttf"));
        return medium.isEmpty() ? semiBold : medium;
    }();
    return family;
}

} // namespace

QFont uiFont(const QWidget* w, int pixels, int weight)
{
    QFont f = w != nullptr ? w->font() : QFont();
    const QString family = uiFamily();
    if (!family.isEmpty())
        f.setFamily(family);
    f.setWeight(QFont::Weight(weight));
    f.setPixelSize(pixels);
    f.setLetterSpacing(QFont::PercentageSpacing, 100);
    return f;
}

QString modelLabel(int voicing)
{
    return QString::fromLatin1(kVoicingNames[std::clamp(voicing, 0, kVoicingCount - 1)]);
}

QString cabLabel(int cabinet)
{
    return QString::fromLatin1(kCabinetNames[std::clamp(cabinet, 0, kUserCabinet - 1)]);
}

// Values between the special cases print as plain numbers with one decimal.
QString valueText(uint32_t id, float value)
{
    switch (id) {
    case kAmp: {
        const long v = std::lround(value);
        // An out-of-range value shows voicing 0, where modelLabel's clamp alone would turn 3 into
        // the last one.
        return v >= 0 && v <= 2 ? modelLabel(int(v)) : modelLabel(0);
    }
    case kGate:
        // The cut sits at -89.5, so whatever would round to -90 dB reads "Off".
        return value <= -89.5f ? QStringLiteral("Off")
                               : QStringLiteral("%1 dB").arg(zdpui::fixedText(double(value), 0));
    case kMic:
        // Both limits are strict: exactly 6 still reads "6% to edge".
        if (value < 6.0f)
            return QStringLiteral("Centre");
        if (value > 94.0f)
            return QStringLiteral("Edge");
        return QStringLiteral("%1% to edge").arg(zdpui::fixedText(double(value), 0));
    case kOutput:
        return zdpui::signedFixedText(value, 1) + QStringLiteral(" dB");
    default:
        return zdpui::fixedText(double(value), 1);
    }
}

} // namespace zdga::look
