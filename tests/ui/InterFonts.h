// Debian's fonts-inter faces, registered the way a host would register them.
#pragma once

#include <QFile>
#include <QFontDatabase>
#include <QString>

inline QString interFace(const char* file)
{
    for (const char* dir : {"/usr/share/fonts/opentype/inter/", "/usr/share/fonts/truetype/inter/"}) {
        const QString path = QString::fromLatin1(dir) + QString::fromLatin1(file);
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

// True when the face file exists and Qt accepted it.
inline bool registerInterFace(const char* file)
{
    const QString path = interFace(file);
    return !path.isEmpty() && QFontDatabase::addApplicationFont(path) >= 0;
}
