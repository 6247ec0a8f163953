// The reverb's display geometry against the image-source model computed
// independently in numpy (ref/reverb_ref.py), and the published echo times of
// the default room.
#include "ReverbRef.h"
#include "RoomGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zdr::geomtest {
namespace {

using geom::Room;
using test::reverbRef;
using test::roomArgs;

// Rooms the tests walk through. Between them they cover positions on both sides of the middle,
// both ends of the damping range (0 and 1) and a small cube whose positions lie at the very
// limits.
const Room kRooms[] = {
    {9, 12, 5, 0, -0.35f, 0, 0.45f, 0.45f}, // the default room
    {6.5f, 7.5f, 3.2f, 0.15f, -0.3f, 0, 0.35f, 0.38f},
    {30, 40, 15, -0.5f, -0.85f, 0.1f, 0.75f, 0.3f},
    {2, 2, 2, 1, 1, -1, -1, 0}, // positions pushed past the clamp
    {24, 32, 13, 0.7f, 0.2f, -0.4f, 0.2f, 1},
};

// Writes the room for the reference script and doubles as the label on failures. Damping is left
// out because only the images query takes it, so that test appends it.
std::string argsOf(const Room& r)
{
    return roomArgs(r.width, r.depth, r.height, r.sourceX, r.sourceZ, r.listenerX, r.listenerZ);
}

TEST(ReverbGeometry, EarlyTapsAreTheImageSourcesOfNumpySortedByTime)
{
    for (const Room& room : kRooms) {
        // The reference comes back flat, four numbers to an image: time in ms, gain and order
        // first, the fourth not compared here. Image i starts at ref[i * 4].
        const std::vector<double> ref = reverbRef("images " + argsOf(room) + " " + std::to_string(room.damping));
        ASSERT_EQ(ref.size(), 18u * 4u) << argsOf(room);
        const std::vector<geom::Tap> taps = geom::earlyTaps(room);
        ASSERT_EQ(taps.size(), 18u) << argsOf(room);
        for (size_t i = 0; i < taps.size(); ++i) {
            // The tolerance is relative, about 0.002 ms on a 20 ms echo. Comparing times by index
            // works even with ties, because swapping equal times changes nothing.
            EXPECT_NEAR(taps[i].timeMs, ref[i * 4], 1e-4 * ref[i * 4]) << argsOf(room) << " tap " << i;
            if (i > 0) {
                EXPECT_LE(taps[i - 1].timeMs, taps[i].timeMs);
            }
        }
        // Taps of equal time may come in either order: compare their gains
        // and orders as a set.
        std::vector<bool> used(taps.size(), false);
        // Each reference image claims one unused tap that agrees in time, order and gain. Since a
        // claimed tap can't serve twice, 18 finds among 18 taps make a one-to-one match.
        for (size_t r = 0; r < taps.size(); ++r) {
            bool found = false;
            for (size_t i = 0; i < taps.size() && !found; ++i)
                if (!used[i] && std::fabs(taps[i].timeMs - ref[r * 4]) < 1e-3 * ref[r * 4] &&
                    taps[i].order == int(ref[r * 4 + 2]) && std::fabs(taps[i].gain - ref[r * 4 + 1]) < 1e-5)
                    used[i] = found = true;
            EXPECT_TRUE(found) << argsOf(room) << " reference image " << r;
        }
    }
}

TEST(ReverbGeometry, TheDefaultRoomsEarliestEchoesArriveAt20Then30ThenFourSecondOrderAt33Ms)
{
    const std::vector<geom::Tap> taps = geom::earlyTaps(Room{});
    ASSERT_EQ(taps.size(), 18u);
    // Floor and ceiling: source and listener are 4.8 m apart along the depth, so a mirror image 5
    // m up or down is sqrt(4.8² + 5²) = 6.93 m away, 20.21 ms at 343 m/s.
    for (int i : {0, 1}) {
        EXPECT_NEAR(taps[size_t(i)].timeMs, 20.21, 0.005);
        EXPECT_NEAR(taps[size_t(i)].gain, 0.0581, 0.00005);
    }
    // The two side walls, with the 9 m width in place of the height: sqrt(4.8² + 9²) = 10.2 m.
    for (int i : {2, 3})
        EXPECT_NEAR(taps[size_t(i)].timeMs, 29.74, 0.005);
    // One side wall and then floor or ceiling, four combinations of the same length: sqrt(4.8² +
    // 9² + 5²) = 11.36 m.
    for (int i : {4, 5, 6, 7}) {
        EXPECT_NEAR(taps[size_t(i)].timeMs, 33.12, 0.005);
        EXPECT_EQ(taps[size_t(i)].order, 2);
    }
}

TEST(ReverbGeometry, FirstOrderBouncesMeetTheWallsWhereNumpySays)
{
    for (const Room& room : kRooms) {
        const std::vector<double> ref = reverbRef("bounces " + argsOf(room));
        ASSERT_EQ(ref.size(), 6u * 5u) << argsOf(room);
        // A reference row holds x, y, z, the wall number and the path length, in that order.
        const std::vector<geom::Bounce> bounces = geom::firstOrder(room);
        ASSERT_EQ(bounces.size(), 6u) << argsOf(room);
        for (size_t i = 0; i < bounces.size(); ++i) {
            EXPECT_NEAR(bounces[i].pathLength, ref[i * 5 + 4], 1e-4 * ref[i * 5 + 4]) << argsOf(room);
            // Equal lengths (floor and ceiling, mirrored walls) may swap.
            size_t r = i;
            // The search starts at the bounce's own row, where it normally matches at once. If a
            // tie put the wall further up in the reference, the restart from row 0 finds it.
            while (r < bounces.size() && bounces[i].wall != int(ref[r * 5 + 3]))
                ++r;
            if (r == bounces.size()) {
                for (r = 0; bounces[i].wall != int(ref[r * 5 + 3]);)
                    ++r;
            }
            EXPECT_NEAR(bounces[i].x, ref[r * 5], 1e-4) << argsOf(room) << " wall " << bounces[i].wall;
            EXPECT_NEAR(bounces[i].y, ref[r * 5 + 1], 1e-4) << argsOf(room) << " wall " << bounces[i].wall;
            EXPECT_NEAR(bounces[i].z, ref[r * 5 + 2], 1e-4) << argsOf(room) << " wall " << bounces[i].wall;
        }
    }
}

TEST(ReverbGeometry, FloorAndCeilingBounceHalfwayAtEqualLengths)
{
    for (const Room& room : kRooms) {
        const float lx = geom::placeOnAxis(room.listenerX, room.width),
                    sx = geom::placeOnAxis(room.sourceX, room.width);
        const float lz = geom::placeOnAxis(room.listenerZ, room.depth),
                    sz = geom::placeOnAxis(room.sourceZ, room.depth);
        // Different negative starting values make the final comparison fail if the floor, the
        // ceiling or both are missing from the list.
        float lengths[2] = {-1, -2};
        for (const geom::Bounce& b : geom::firstOrder(room)) {
            // Walls 0 to 3 are the upright ones, 4 is the floor and 5 the ceiling. Heights count
            // from the middle of the room, hence plus or minus half the height.
            if (b.wall < 4)
                continue;
            EXPECT_NEAR(b.x, (lx + sx) / 2, 1e-4);
            EXPECT_NEAR(b.z, (lz + sz) / 2, 1e-4);
            EXPECT_FLOAT_EQ(b.y, b.wall == 4 ? -room.height / 2 : room.height / 2);
            lengths[b.wall - 4] = b.pathLength;
        }
        EXPECT_FLOAT_EQ(lengths[0], lengths[1]);
    }
}

TEST(ReverbGeometry, ReflectionFactorFallsWithDampingAndStaysBetweenAFifthAnd95Percent)
{
    const struct {
        float damping, rho;
    } cases[] = {{0, 0.86f}, {1, 0.44f}, {0.5f, 0.65f}, {-1, 0.95f}, {2, 0.2f}};
    for (const auto& c : cases)
        EXPECT_NEAR(geom::reflectionFactor(c.damping), c.rho, 1e-6) << c.damping;
}

} // namespace
} // namespace zdr::geomtest
