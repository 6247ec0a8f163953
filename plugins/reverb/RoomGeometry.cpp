#include "RoomGeometry.h"

#include <algorithm>
#include <cmath>

namespace zdr::geom {

float placeOnAxis(float position, float extent)
{
    return std::clamp(position, -0.98f, 0.98f) * extent * 0.5f;
}

float reflectionFactor(float damping)
{
    return std::clamp(0.86f - 0.42f * damping, 0.2f, 0.95f);
}

void imageSources(float w, float d, float h, float sx, float sz, Image (&out)[kImageCount])
{
    const float px = w - sx, nx = -w - sx, pz = d - sz, nz = -d - sz;
    out[0] = {px, 0, sz, 1};
    out[1] = {nx, 0, sz, 1};
    out[2] = {sx, 0, pz, 1};
    out[3] = {sx, 0, nz, 1};
    out[4] = {sx, h, sz, 1};
    out[5] = {sx, -h, sz, 1};
    out[6] = {px, 0, pz, 2};
    out[7] = {px, 0, nz, 2};
    out[8] = {nx, 0, pz, 2};
    out[9] = {nx, 0, nz, 2};
    out[10] = {px, h, sz, 2};
    out[11] = {px, -h, sz, 2};
    out[12] = {nx, h, sz, 2};
    out[13] = {nx, -h, sz, 2};
    out[14] = {sx, h, pz, 2};
    out[15] = {sx, h, nz, 2};
    out[16] = {sx, -h, pz, 2};
    out[17] = {sx, -h, nz, 2};
}

std::vector<Bounce> firstOrder(const Room& room)
{
    const float sx = placeOnAxis(room.sourceX, room.width), sz = placeOnAxis(room.sourceZ, room.depth);
    const float lx = placeOnAxis(room.listenerX, room.width), lz = placeOnAxis(room.listenerZ, room.depth);
    const float w = room.width, d = room.depth, h = room.height;
    struct Mirror {
        float image[3];
        int axis;
        float plane;
        int wall;
    };
    const Mirror mirrors[6] = {
        {{w - sx, 0, sz}, 0, w * 0.5f, 1},   {{-w - sx, 0, sz}, 0, -w * 0.5f, 0}, {{sx, 0, d - sz}, 2, d * 0.5f, 3},
        {{sx, 0, -d - sz}, 2, -d * 0.5f, 2}, {{sx, h, sz}, 1, h * 0.5f, 5},       {{sx, -h, sz}, 1, -h * 0.5f, 4},
    };
    const float listener[3] = {lx, 0.0f, lz};
    std::vector<Bounce> out;
    out.reserve(6);
    for (const Mirror& m : mirrors) {
        const float delta = listener[m.axis] - m.image[m.axis];
        if (!std::isfinite(delta) || std::fabs(delta) < 1e-4f)
            continue;
        const float t = (m.plane - m.image[m.axis]) / delta;
        if (!(t > 0.0f && t < 1.0f))
            continue;
        float p[3];
        for (int a = 0; a < 3; ++a)
            p[a] = m.image[a] + t * (listener[a] - m.image[a]);
        const float length = std::hypot(listener[0] - m.image[0], listener[1] - m.image[1], listener[2] - m.image[2]);
        out.push_back({p[0], p[1], p[2], m.wall, length});
    }
    std::sort(out.begin(), out.end(), [](const Bounce& a, const Bounce& b) { return a.pathLength < b.pathLength; });
    return out;
}

std::vector<Tap> earlyTaps(const Room& room)
{
    const float sx = placeOnAxis(room.sourceX, room.width), sz = placeOnAxis(room.sourceZ, room.depth);
    const float lx = placeOnAxis(room.listenerX, room.width), lz = placeOnAxis(room.listenerZ, room.depth);
    const float rho = reflectionFactor(room.damping);
    Image images[kImageCount];
    imageSources(room.width, room.depth, room.height, sx, sz, images);
    std::vector<Tap> out;
    out.reserve(kImageCount);
    for (const Image& im : images) {
        const float d = std::hypot(im.x - lx, im.y, im.z - lz);
        if (!std::isfinite(d) || d < 0.05f)
            continue;
        const float gain = 0.6f * std::pow(rho, float(im.order)) / std::max(d, 1.0f);
        out.push_back({d / kSpeedOfSound * 1000.0f, gain, im.order});
    }
    std::sort(out.begin(), out.end(), [](const Tap& a, const Tap& b) { return a.timeMs < b.timeMs; });
    return out;
}

} // namespace zdr::geom
