/*
 * Loads a font's bytes through QFile into Qt's font database and returns its first family name, or
 * an empty string when a step fails.
 */
#include "FontResource.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace zdpui {

QString registerFontFamily(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    if (id < 0)
        return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

} // namespace zdpui
