/*
 * Decides whether a cached pixmap still fits by folding size, pixel ratio and both keys into one
 * 64-bit value.
 */
#include "StaticLayer.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zdpui {

bool StaticLayer::ensure(const QWidget* w, uint64_t keyA, uint64_t keyB)
{
    return ensure(w->size(), w->devicePixelRatio(), keyA, keyB);
}

bool StaticLayer::ensure(QSize logicalSize, double devicePixelRatio, uint64_t keyA, uint64_t keyB)
{
    const uint64_t width = uint64_t(std::max(0, logicalSize.width()));
    const uint64_t height = uint64_t(std::max(0, logicalSize.height()));
    const uint64_t ratio = uint64_t(std::llround(devicePixelRatio * 100));
    // A ratio of 1.25 enters as 125. The ratio has 10 bits below the height and the height 18
    // below the width, so usual sizes do not overlap one another.
    const uint64_t k = keyA ^ keyB ^ (width << 40) ^ (height << 22) ^ (ratio << 12);
    if (!pixmap.isNull() && k == key)
        return false;
    key = k;
    // At least one pixel, because a null pixmap could not be painted on and would count as stale
    // every time.
    const int dw = std::max(1, int(std::lround(double(width) * devicePixelRatio)));
    const int dh = std::max(1, int(std::lround(double(height) * devicePixelRatio)));
    pixmap = QPixmap(dw, dh);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    return true;
}

} // namespace zdpui
