// The value arithmetic both rotary knobs share: the normalised scale of a
// parameter row (linear, or logarithmic when the minimum is above 0), the
// relative vertical drag and the wheel step. Widgets keep the gesture state
// and the repaint; these functions keep the numbers in one place.
#pragma once

#include "OndrelAbi.h"

#include <algorithm>
#include <cmath>

namespace zdpui::knobscale {

constexpr double kDragRange = 170.0; // pixels for the whole range
constexpr double kFineDragRange = 680.0;
constexpr double kWheelStep = 0.025; // of the range per notch
constexpr double kFineWheelStep = 0.005;

// Normalised position of v (0 when the range is empty).
inline double position(const ondrel::zdp::ZdpParamInfo& info, bool logarithmic, float v)
{
    const double lo = info.minValue;
    const double hi = info.maxValue;
    if (lo >= hi)
        return 0;
    if (logarithmic && lo > 0)
        return std::log(v / lo) / std::log(hi / lo);
    return std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
}

inline double valueAt(const ondrel::zdp::ZdpParamInfo& info, bool logarithmic, double p)
{
    const double lo = info.minValue;
    const double hi = info.maxValue;
    if (logarithmic && lo > 0 && hi > lo)
        return lo * std::pow(hi / lo, p);
    return lo + (hi - lo) * p;
}

// An empty or inverted range pins the value to the minimum.
inline float clampToRange(const ondrel::zdp::ZdpParamInfo& info, float v)
{
    return std::max(info.minValue, std::min(v, info.maxValue));
}

// The unrounded drag position after the pointer moved from anchorY to y;
// Shift pressed mid-drag changes only the rate from here on.
inline double dragged(double dragPos, double anchorY, double y, bool fine)
{
    return std::clamp(dragPos + (anchorY - y) / (fine ? kFineDragRange : kDragRange), 0.0, 1.0);
}

// The value a drag position stands for, whole on a stepped row.
inline float dragValue(const ondrel::zdp::ZdpParamInfo& info, bool logarithmic, double dragPos)
{
    double v = valueAt(info, logarithmic, dragPos);
    if (info.flags & ondrel::zdp::kParamStepped)
        v = std::round(v);
    return clampToRange(info, float(v));
}

// Whole notches of a wheel turn of angleDeltaY eighths of a degree; a
// fine-grained wheel's part notches add up in `pending` until one is whole.
inline int wheelNotches(int& pending, int angleDeltaY)
{
    pending += angleDeltaY;
    const int notches = pending / 120;
    pending -= notches * 120;
    return notches;
}

// The entry of a list of `count` that a wheel turn moves to from `current`:
// a notch up picks the entry above, as the list shows them, stopping at the
// ends.
inline int wheelChoice(int& pending, int angleDeltaY, int current, int count)
{
    const int notches = wheelNotches(pending, angleDeltaY);
    return notches != 0 ? std::clamp(current - notches, 0, count - 1) : current;
}

// A stepped row's value `notches` whole steps from value, within the range:
// one notch is one step however many steps the row has.
inline float steppedBy(const ondrel::zdp::ZdpParamInfo& info, float value, int notches)
{
    return clampToRange(info, float(std::round(value) + notches));
}

// The value after a wheel turn of angleDeltaY eighths of a degree from value
// on a continuous row.
inline float wheelValue(const ondrel::zdp::ZdpParamInfo& info, bool logarithmic, float value, int angleDeltaY,
                        bool fine)
{
    const double d = angleDeltaY / 120.0 * (fine ? kFineWheelStep : kWheelStep);
    return clampToRange(
        info, float(valueAt(info, logarithmic, std::clamp(position(info, logarithmic, value) + d, 0.0, 1.0))));
}

} // namespace zdpui::knobscale
