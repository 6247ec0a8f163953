/*
 * Picks an installed font family per weight and supplies the drawing helpers the synth widgets
 * share. Text goes from font() through familyForWeight() to a family list that is built on first
 * use and then kept for the process. Because each weight can be its own family, the family name is
 * chosen first and the weight is set on the font as well. The painters leave their last pen and
 * brush on the QPainter, so callers set their own afterwards.
 */
#include "SeaLook.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>

namespace ysynth::sea {

namespace {

QStringList registerMontserrat()
{
    QFile file(QStringLiteral(":/resources/Montserrat.ttf"));
    // An unopened file gives empty data, which Qt refuses with id -1, so a missing resource ends
    // as an empty list.
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const int id = QFontDatabase::addApplicationFontFromData(data);
    return id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
}

QString styleWord(int weight)
{
    if (weight >= 900)
        return QStringLiteral("Black");
    if (weight >= 800)
        return QStringLiteral("ExtraBold");
    if (weight >= 700)
        return QStringLiteral("Bold");
    if (weight >= 600)
        return QStringLiteral("SemiBold");
    if (weight >= 500)
        return QStringLiteral("Medium");
    if (weight <= 300)
        return QStringLiteral("Light");
    return QStringLiteral("Regular");
}

} // namespace

const QStringList& registeredFamilies()
{
    static const QStringList families = registerMontserrat();
    return families;
}

QString familyForWeight(const QStringList& families, QFont::Weight weight)
{
    if (families.isEmpty())
        return {};
    // The leading space keeps "Bold" from matching "Montserrat SemiBold" or "Montserrat
    // ExtraBold".
    const QString suffix = QLatin1Char(' ') + styleWord(int(weight));
    for (const QString& family : families)
        if (family.endsWith(suffix, Qt::CaseInsensitive))
            return family;
    for (const QString& family : families)
        if (!family.contains(QLatin1Char(' ')))
            return family;
    return families.front();
}

QString familyForWeight(QFont::Weight weight)
{
    return familyForWeight(registeredFamilies(), weight);
}

QFont font(int pixelSize, QFont::Weight weight, double tracking)
{
    QFont f;
    const QString family = familyForWeight(weight);
    if (!family.isEmpty())
        f.setFamily(family);
    f.setWeight(weight);
    f.setPixelSize(std::max(pixelSize, 6));
    // Uses the size after the minimum of 6 is applied: 12 pixels with tracking 5 gives 0.6 pixels.
    if (tracking != 0.0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking * f.pixelSize() / 100.0);
    return f;
}

} // namespace ysynth::sea

namespace ysynth::seaui {

void paintPanel(QPainter& p, const QRectF& r, const QColor& fill, int radius, const QColor& border)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    if (!border.isValid())
        return;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(border, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The half-pixel inset centres the one-pixel pen on pixel centres when r has whole
    // coordinates.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void paintGridV(QPainter& p, const QRectF& r, int columns, int majorStep)
{
    p.setPen(Qt::NoPen);
    QColor faint = sea::kGridMinor;
    faint.setAlphaF(0.55f);
    for (int i = 1; i < columns; ++i) {
        const int x = int(r.left() + r.width() * i / columns);
        const bool major = majorStep > 0 && i % majorStep == 0;
        p.fillRect(QRectF(x, r.top(), 1, r.height()), major ? sea::kGridMinor : faint);
    }
}

void strokeGlowing(QPainter& p, const QPainterPath& path, const QColor& colour, float width)
{
    p.setBrush(Qt::NoBrush);
    struct Pass {
        float alpha; // -1: the colour as given
        float extra;
    };
    // Widest pass first, so the narrower ones land on top; the pass alphas replace the colour's
    // own alpha.
    for (const Pass pass : {Pass{0.30f, 6.0f}, Pass{0.15f, 4.0f}, Pass{0.075f, 2.0f}, Pass{-1.0f, 0.0f}}) {
        QColor c = colour;
        if (pass.alpha >= 0.0f)
            c.setAlphaF(pass.alpha);
        p.setPen(QPen(c, width + pass.extra, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    }
}

} // namespace ysynth::seaui
