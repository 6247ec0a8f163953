// Product lockups drawn from SVG, tinted to the palette.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace zdpui {

// Renders the SVG at `path` (usually a ":/" resource) `height` logical pixels
// high at its own aspect, into a pixmap of pixel ratio max(dpr, 1). A valid
// tint replaces the colours and keeps the logo's coverage. Null pixmap when the
// SVG does not load or height is not above 0.
QPixmap lockupPixmap(const QString& path, double height, const QColor& tint, double devicePixelRatio);

} // namespace zdpui
