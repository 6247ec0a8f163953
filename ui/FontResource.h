#pragma once

#include <QString>

namespace zdpui {

// Adds the font file at `path` (a resource or a file) to the application's
// font database from its bytes and answers its first family; empty when the
// file cannot be read or added. Editors call it once per face and keep the
// answer, so a face is registered once per process.
QString registerFontFamily(const QString& path);

} // namespace zdpui
