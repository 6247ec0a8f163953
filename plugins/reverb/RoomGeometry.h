// The reverb's room geometry for the displays: the first-order wall bounces
// the room view draws and the early echoes the tail plot draws. The same
// shoebox image-source model, clamping, reflection factor and gain law as
// the engine's early reflections, so what is drawn is what is heard; pure
// functions of a plain record.
#pragma once

#include <cstdint>
#include <vector>

namespace zdr::geom {

// Metres for the dimensions, -1..1 across the room for the positions
// (as the parameters of the same names), 0..1 for the damping.
struct Room {
    float width = 9.0f;
    float depth = 12.0f;
    float height = 5.0f;
    float sourceX = 0.0f;
    float sourceZ = -0.35f;
    float listenerX = 0.0f;
    float listenerZ = 0.45f;
    float damping = 0.45f;
};

// Walls: 0 at x = -width/2, 1 at +width/2, 2 at z = -depth/2, 3 at
// +depth/2, 4 the floor, 5 the ceiling.
struct Bounce {
    float x;
    float y;
    float z;
    int32_t wall;
    float pathLength;
};

struct Tap {
    float timeMs;
    float gain;
    int32_t order;
};

constexpr float kSpeedOfSound = 343.0f;

// A position parameter as metres from the centre: never on the wall.
float placeOnAxis(float position, float extent);
// 0.86 - 0.42 x damping, within [0.2, 0.95].
float reflectionFactor(float damping);

// Sorted by path length, shortest first; at most six.
std::vector<Bounce> firstOrder(const Room& room);
// Sorted by time, earliest first; at most 18, whatever their time.
std::vector<Tap> earlyTaps(const Room& room);

// The 18 image sources of a source at (sx, 0, sz) in a W x D x H room, six
// of order 1, then twelve combining walls of two different axes; the
// engine's taps and the display's echoes walk the same list.
struct Image {
    float x;
    float y;
    float z;
    int32_t order;
};
constexpr int kImageCount = 18;
void imageSources(float w, float d, float h, float sx, float sz, Image (&out)[kImageCount]);

} // namespace zdr::geom
