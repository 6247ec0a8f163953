#include "A2ieLook.h"

#include "FontResource.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <QWidget>

#include <cmath>

namespace a2iei {
namespace {

Look& lookRecord()
{
    static Look record;
    return record;
}

struct Role {
    const char* key;
    QColor Look::*colour;
    const char* fallback;
};

constexpr Role kRoles[] = {
    {"workspaceBg", &Look::workspaceBg, "#11161A"},
    {"panelBg", &Look::panelBg, "#20262A"},
    {"surfaceRaised", &Look::surfaceRaised, "#31373C"},
    {"border", &Look::border, "#373D42"},
    {"accent", &Look::accent, "#40B2E9"},
    {"textStandard", &Look::textStandard, "#DCE4EA"},
    {"textMuted", &Look::textMuted, "#8C939A"},
    {"sliderGroove", &Look::sliderGroove, "#070C0F"},
    {"buttonBg", &Look::buttonBg, "#3B4146"},
    {"buttonHover", &Look::buttonHover, "#444A50"},
    {"textOnAccent", &Look::textOnAccent, "#0B1418"},
};

} // namespace

const Look& look()
{
    Look& l = lookRecord();
    if (l.valid)
        return l;
    QVariantMap theme;
    if (QCoreApplication* app = QCoreApplication::instance())
        theme = app->property("zdpHostTheme").toMap();
    for (const Role& role : kRoles) {
        QColor c = QColor::fromString(theme.value(QString::fromLatin1(role.key)).toString());
        l.*role.colour = c.isValid() ? c : QColor::fromString(QLatin1String(role.fallback));
    }
    l.tone = l.accent;
    l.noise = QColor(0xC9, 0xA8, 0x6A);
    l.synth = QColor(0x9B, 0x82, 0xE8);
    l.valid = true;
    return l;
}

void invalidateLook()
{
    lookRecord().valid = false;
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t), 1.0f);
}

QString montFamily()
{
    static const QString family = zdpui::registerFontFamily(QStringLiteral(":/a2ie/fonts/Montserrat.ttf"));
    return family;
}

QFont mont(const QWidget* widget, double px, int weight)
{
    QFont f = widget ? widget->font() : QFont();
    const QString family = montFamily();
    if (!family.isEmpty())
        f.setFamilies({family});
    f.setPixelSize(std::max(6, int(std::lround(px))));
    f.setWeight(QFont::Weight(weight));
    f.setHintingPreference(QFont::PreferVerticalHinting);
    return f;
}

} // namespace a2iei
