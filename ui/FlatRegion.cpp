/*
 * Fills the widget with a palette colour chosen by tone, looked up again at each paint.
 */
#include "FlatRegion.h"

#include "Material.h"

#include <QPainter>

namespace zdpui {

void FlatRegion::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), QColor());
    const QColor fill = tone == 0 ? m.base : tone == 1 ? m.window : m.raised;
    QPainter(this).fillRect(rect(), fill);
}

} // namespace zdpui
