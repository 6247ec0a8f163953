/*
 * Supplies the colours, fonts, section layouts and value texts the sampler's widgets are painted
 * and built with. look() fills one shared Look from the application's theme property on first use
 * and hands out the same object until invalidateLook() clears the flag. Building sections also
 * sets the property that the column and strip painters read to place their separators. The cache
 * has no locking, so calls belong on the UI thread.
 */
#include "SamplerLook.h"

#include "LegibleText.h"
#include "SamplerWidgets.h"
#include "ValueFormat.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace ysampler::ui {

// The cached colour set; its contents count only while g_lookValid is true, so read it through
// look().
Look g_look;
bool g_lookValid = false;

namespace {

// Ties a Look member to its theme key and to the colour used when the theme has no usable entry.
struct LookField {
    QColor Look::*field;
    const char* key;
    const char* fallback;
};

// A member added to Look needs a row here, since look() assigns only the listed fields and any
// other would stay an invalid colour.
constexpr LookField kLookFields[] = {
    {&Look::workspaceBg, "workspaceBg", "#0D141A"},
    {&Look::panelBg, "panelBg", "#11161A"},
    {&Look::panelBgAlt, "panelBgAlt", "#12181B"},
    {&Look::surfaceRaised, "surfaceRaised", "#1B2024"},
    {&Look::border, "border", "#1F2528"},
    {&Look::borderSubtle, "borderSubtle", "#191F23"},
    {&Look::accent, "accent", "#40B2E9"},
    {&Look::accentDim, "accentDim", "#2C7AA6"},
    {&Look::accentBright, "accentBright", "#6FC8F2"},
    {&Look::textStandard, "textStandard", "#C2CDD6"},
    {&Look::textSecondary, "textSecondary", "#94A2AD"},
    {&Look::textMuted, "textMuted", "#6A767F"},
    {&Look::textActive, "textActive", "#EAF4FB"},
    {&Look::textBright, "textBright", "#F5F6F8"},
    {&Look::textOnAccent, "textOnAccent", "#06121A"},
    {&Look::gridBar, "gridBar", "#2A3544"},
    {&Look::gridBeat, "gridBeat", "#1E2730"},
    {&Look::rulerTick, "rulerTick", "#3A4A55"},
    {&Look::playhead, "playhead", "#4FC3F0"},
    {&Look::buttonBg, "buttonBg", "#171D20"},
    {&Look::buttonActiveBg, "buttonActiveBg", "#15323F"},
    {&Look::buttonBorder, "buttonBorder", "#1F2528"},
    {&Look::waveTop, "waveTop", "#9B86F0"},
    {&Look::waveBottom, "waveBottom", "#6F5CC8"},
    {&Look::meterHigh, "meterHigh", "#E5484D"},
};

// A sign only for positive values: "+7", "0", "-12".
QString signedText(double v, int decimals)
{
    return zdpui::signedFixedText(v, decimals);
}

} // namespace

const Look& look()
{
    if (!g_lookValid) {
        QVariantMap theme;
        // Without an application object the theme stays empty and every colour takes its fallback.
        if (const QCoreApplication* app = QCoreApplication::instance())
            theme = app->property("zdpHostTheme").toMap();
        for (const LookField& f : kLookFields) {
            // A missing key yields an empty text and so an invalid colour, the same as a misspelt
            // one; both are replaced by the fallback, one field at a time.
            QColor c = QColor::fromString(theme.value(QString::fromLatin1(f.key)).toString());
            if (!c.isValid())
                c = QColor::fromString(QLatin1String(f.fallback));
            g_look.*f.field = c;
        }
        // A theme's muted text must still read on its panels.
        g_look.textMuted = zdpui::legibleTint(
            g_look.textMuted, {g_look.workspaceBg, g_look.panelBg, g_look.panelBgAlt, g_look.surfaceRaised});
        // Set last, once all fields and the adjusted muted text are in place.
        g_lookValid = true;
    }
    return g_look;
}

// Rebuilds and repaints nothing by itself: references from look() keep the old colours until the
// next call, and the widgets still need an update().
void invalidateLook()
{
    g_lookValid = false;
}

QFont uiFont(const QWidget* w, int pixelSize, int weight)
{
    // Starting from the widget's own font keeps its family; without a widget the application
    // default is used.
    QFont f = w ? w->font() : QFont();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

QString keyName(int note)
{
    static const char* const kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const int n = std::clamp(note, 0, 127);
    // Note 60 has remainder 0 and 60 / 12 - 1 = 4, giving C4. The ends of the range are C-1 for 0
    // and G9 for 127.
    return QString::fromLatin1(kNames[n % 12]) + QString::number(n / 12 - 1);
}

// Expects a note of 0 or more: there is no clamp as in keyName(), and the remainder of a negative
// number is negative.
bool isBlack(int note)
{
    switch (note % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

// Builds a title row with an optional widget at its right edge. body comes back as the section's
// own vertical layout, so whatever the caller adds lands under the title. The section belongs to
// parent, and trailing becomes its child through the layout.
QWidget* section(QWidget* parent, const QString& title, QWidget* trailing, QVBoxLayout*& body, bool last,
                 Caption** titleOut)
{
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(12, 10, 12, 11);
    layout->setSpacing(7);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto* caption = new Caption(title, Caption::Title, w);
    header->addWidget(caption);
    header->addStretch(1);
    if (trailing)
        header->addWidget(trailing);
    if (titleOut)
        *titleOut = caption;
    layout->addLayout(header);
    body = layout;
    // Column and QuickStrip look this property up by name when they paint separators, so the text
    // must be the same in all three places.
    w->setProperty("samplerLast", last);
    return w;
}

// The new layout is owned by body; the caller only fills it.
QHBoxLayout* row(QVBoxLayout* body)
{
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(6);
    body->addLayout(r);
    return r;
}

// Precision drops as values grow: 5 ms gets one decimal and 250 ms none, while 1500 becomes
// seconds with two decimals and 12000 seconds with one.
QString fmtMs(double v)
{
    if (v >= 1000.0)
        return zdpui::fixedText(v / 1000.0, v < 10000.0 ? 2 : 1) + QStringLiteral(" s");
    return zdpui::fixedText(v, v < 10.0 ? 1 : 0) + QStringLiteral(" ms");
}

QString fmtPct(double v)
{
    return zdpui::fixedText(v, 0) + QStringLiteral(" %");
}

QString fmtDb(double v)
{
    return zdpui::fixedText(v, 1) + QStringLiteral(" dB");
}

QString fmtSt(double v)
{
    return signedText(v, 0) + QStringLiteral(" st");
}

QString fmtCt(double v)
{
    return signedText(v, 0) + QStringLiteral(" ct");
}

QString fmtOct(double v)
{
    return signedText(v, 1) + QStringLiteral(" oct");
}

QString fmtHz(double v)
{
    if (v >= 1000.0)
        return zdpui::fixedText(v / 1000.0, 1) + QStringLiteral(" kHz");
    return zdpui::fixedText(v, 0) + QStringLiteral(" Hz");
}

QString fmtPan(double v)
{
    const double a = std::fabs(v);
    // Anything that would round to 0 percent reads as centre, which avoids an L0 or R0. A pan of
    // -0.3 gives L30.
    if (a < 0.005)
        return QStringLiteral("C");
    return QString(v < 0.0 ? QLatin1Char('L') : QLatin1Char('R')) + QString::number(std::llround(a * 100.0));
}

} // namespace ysampler::ui
