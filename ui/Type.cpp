/*
 * Derives fonts from a base font in two steps: withFace picks the family and weight, then px or at
 * sets the size and letter spacing. The family lookup goes through isRegistered, which asks Qt's
 * font database once per name and therefore needs a running GUI application.
 */
#include "Type.h"

#include "Material.h"

#include <QFontDatabase>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace zdpui {
namespace {

// Built on the heap, never as literals: Qt's process-wide font cache keeps the
// family names it is given, and a literal's characters would vanish with the
// bundle when the host unloads it.
QStringList facesFor(int weight)
{
    const auto faces = [](std::initializer_list<const char*> names) {
        QStringList list;
        for (const char* name : names)
            list.append(QString::fromLatin1(name));
        return list;
    };
    if (weight >= 900)
        return faces({"Inter Black"});
    if (weight >= 800)
        return faces({"Inter ExtraBold", "Inter Extra Bold"});
    if (weight >= 600)
        return faces({"Inter SemiBold", "Inter Semi Bold"});
    if (weight >= 500)
        return faces({"Inter Medium"});
    if (weight <= 300)
        return faces({"Inter Light"});
    // With no face to try, withFace keeps the base families and sets just the weight.
    return {};
}

QFont withFace(const QFont& base, int weight)
{
    QFont f = base;
    for (const QString& face : facesFor(weight)) {
        if (!Type::isRegistered(face))
            continue;
        // The face goes in front and the base families stay behind it as fallbacks: "Noto Sans" at
        // 600 becomes "Inter SemiBold", "Noto Sans". Removing the face first avoids a duplicate
        // when the base already lists it.
        QStringList families = base.families();
        if (families.isEmpty())
            families = {base.family()};
        families.removeAll(face);
        families.prepend(face);
        f.setFamilies(families);
        break;
    }
    f.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    return f;
}

} // namespace

bool Type::isRegistered(const QString& family)
{
    // Misses are kept too, so a family registered after its first lookup stays unknown here.
    static QHash<QString, bool> cache;
    const auto it = cache.constFind(family);
    if (it != cache.constEnd())
        return *it;
    const bool found = QFontDatabase::families().contains(family, Qt::CaseSensitive);
    cache.insert(family, found);
    return found;
}

QFont Type::px(const QFont& base, int pixels, int weight, double tracking)
{
    QFont f = withFace(base, weight);
    long size = std::lround(pixels * uiScaleRef());
    if (size < 7)
        size = 6;
    f.setPixelSize(int(size));
    // Taken from the final size, so it follows the UI scale: tracking 1 at 14 px adds 0.14 px.
    if (tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking * double(size) / 100.0);
    return f;
}

QFont Type::at(const QFont& base, double pointDelta, int weight, double spacing)
{
    QFont f = withFace(base, weight);
    // Qt reports a point size of -1 for a font sized in pixels, so this test tells the two kinds
    // apart.
    if (base.pointSizeF() > 0) {
        f.setPointSizeF(std::max(base.pointSizeF() + pointDelta, 6.5));
    } else if (base.pixelSize() > 0) {
        // A point is 4/3 pixel at 96 dpi: 13 px with a delta of 1.5 gives 15 px.
        long size = std::lround(pointDelta * 4.0 / 3.0 + base.pixelSize());
        if (size < 10)
            size = 9;
        f.setPixelSize(int(size));
    } else {
        f.setPointSizeF(std::max(pointDelta + 9.0, 6.5));
    }
    if (spacing != 100)
        f.setLetterSpacing(QFont::PercentageSpacing, spacing);
    return f;
}

} // namespace zdpui
