// Where a band's width and the rotation put a test signal on the stereo
// scope, and back: the scope draws its arcs through limitPoint and turns an
// arc drag into a width through widthAtPoint. Pure functions.
//
// Scope coordinates: x = (right - left) / sqrt 2, y = (left + right) / sqrt 2,
// so mono lies on +y, left alone on the upper-left diagonal, right alone on
// the upper-right one and opposite polarity on the x axis.
#pragma once

namespace zdim {

// The point of a signal of mid 0.5 and side +-0.5 x width / 100 (the sign by
// `negative`) after rotating the image by `rotationDeg`. Width is held to
// 0..200 and rotation to -45..45.
void limitPoint(float width, float rotationDeg, bool negative, float& x, float& y);

// The width, 0 to 200 percent, whose limit point at `rotationDeg` lies in the
// direction of (x, y); 200 on or below the rotated horizontal axis.
float widthAtPoint(float x, float y, float rotationDeg);

// The rotation in radians the engine uses for `rotationDeg`, held to +-pi/4.
float rotationRadians(float rotationDeg);

} // namespace zdim
