/*
 * Converts between a band's width and a point on the scope. Both directions take their angle from
 * rotationRadians, so widthAtPoint undoes limitPoint's rotation exactly, clamps included.
 */
#include "ImagerGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdim {

namespace {
constexpr float kDegToRad = float(std::numbers::pi / 180.0);
constexpr float kQuarterPi = float(std::numbers::pi / 4.0);
constexpr float kInvSqrt2 = 0.70710677f;
constexpr float kSqrt2 = 1.4142135f;
} // namespace

float rotationRadians(float rotationDeg)
{
    return rotationDeg < -45.0f ? -kQuarterPi : std::min(rotationDeg, 45.0f) * kDegToRad;
}

// At width 100 without rotation, the positive side gives left 1 and right 0, so the point is
// (-0.707, 0.707).
void limitPoint(float width, float rotationDeg, bool negative, float& x, float& y)
{
    const float s = std::clamp(width, 0.0f, 200.0f) * 0.01f * (negative ? -0.5f : 0.5f);
    const float theta = rotationRadians(rotationDeg);
    const float sine = std::sin(theta);
    const float cosine = std::cos(theta);
    const float mid = 0.5f * cosine + s * sine;
    const float side = s * cosine - 0.5f * sine;
    const float left = mid + side;
    const float right = mid - side;
    x = (right - left) * kInvSqrt2;
    y = (right + left) * kInvSqrt2;
}

// Only the direction counts: side over mid cancels the point's distance, and fabs makes both arcs
// give the same width.
float widthAtPoint(float x, float y, float rotationDeg)
{
    const float b = y / kSqrt2;
    const float a = x / -kSqrt2;
    // The rotation undone.
    const float phi = -rotationRadians(rotationDeg);
    const float sine = std::sin(phi);
    const float cosine = std::cos(phi);
    const float mid = b * cosine + a * sine;
    // Keeps the division below from a zero or negative mid.
    if (mid <= 0.0001f)
        return 200.0f;
    return std::clamp(std::fabs(a * cosine - b * sine) / mid * 100.0f, 0.0f, 200.0f);
}

} // namespace zdim
