// The seven segments of one display digit, in the editor's logical pixels:
// the art program draws them unlit, the editor lights them, so both take
// them from here. Order: top, top right, bottom right, bottom, bottom left,
// top left, middle (bit i of a digit's mask lights segment i).
#pragma once

#include "RzLayout.h"

#include <QRectF>

#include <array>

namespace rzcomp::layout {

inline std::array<QRectF, 7> digitSegments(const DigitPlace& d)
{
    const double t = d.thickness;
    const double s = d.h / 2 - 1.5 * t;
    return {{
        {d.x + t, d.y, d.w - 2 * t, t},
        {d.x + d.w - t, d.y + t, t, s},
        {d.x + d.w - t, d.y + d.h / 2 + t / 2, t, s},
        {d.x + t, d.y + d.h - t, d.w - 2 * t, t},
        {d.x, d.y + d.h / 2 + t / 2, t, s},
        {d.x, d.y + t, t, s},
        {d.x + t, d.y + d.h / 2 - t / 2, d.w - 2 * t, t},
    }};
}

} // namespace rzcomp::layout
