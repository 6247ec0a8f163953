/*
 * Turns editable patterns into bounded, sorted point tables, reads values from those tables, and
 * builds the factory patterns. compile() does the checking once, so evaluate() can rely on finite
 * points in rising x order. The two lanes share this code and differ only in their top and neutral
 * values. Throughout, a jump is a pair of points at the same x, which is why point order has to
 * survive every step.
 */
#include "ShufflePattern.h"

#include <algorithm>
#include <cmath>

namespace zdshuffle {

float neutralValue(Lane lane)
{
    return lane == Lane::Time ? 0.0f : 1.0f;
}

// Leaves at least one point in out, whatever the input. It allocates a temporary list, so it does
// not belong on the audio thread.
void compile(const Pattern& pattern, Lane lane, CompiledPattern& out)
{
    // A length that is no number (a damaged blob) would carry NaN into the
    // beat arithmetic: it counts as the default bar.
    const float length = std::isfinite(pattern.length) ? std::clamp(pattern.length, 0.25f, 16.0f) : 4.0f;
    out.length = length;
    const float top = lane == Lane::Time ? kMaxBehind : 1.0f;

    std::vector<Point> kept;
    kept.reserve(std::min(pattern.points.size(), size_t(kMaxPoints)));
    for (const Point& p : pattern.points) {
        // The cap counts kept points in stored order, before sorting, so a surplus is cut by place
        // in the list and not by x. Points with a NaN or infinite coordinate take up no place.
        if (kept.size() == size_t(kMaxPoints))
            break;
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        const float curve = std::isfinite(p.curve) ? std::clamp(p.curve, -1.0f, 1.0f) : 0.0f;
        // A point past the end is moved onto it, not dropped: with length 4, x = 5 becomes 4.
        kept.push_back({std::clamp(p.x, 0.0f, length), std::clamp(p.y, 0.0f, top), curve});
    }
    // Of two points at one x the first ends the segment from the left and the
    // second starts the next: the order they were stored in is the jump.
    std::stable_sort(kept.begin(), kept.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    if (kept.empty())
        kept.push_back({0.0f, neutralValue(lane), 0.0f});

    out.count = int32_t(kept.size());
    out.neutral = true;
    for (size_t i = 0; i < kept.size(); ++i) {
        out.points[i] = kept[i];
        // The curve becomes an exponent: 0 gives 1, a straight line, 0.5 gives 2, -0.5 gives 0.5,
        // and the extremes 1 and -1 give 4 and 0.25.
        out.power[i] = float(std::exp2(2.0 * double(kept[i].curve)));
        // Exact comparison: a single point off the neutral value, however slightly, clears the
        // flag.
        out.neutral = out.neutral && kept[i].y == neutralValue(lane);
    }
}

void compile(const Bank& bank, CompiledBank& out)
{
    for (int i = 0; i < kSlots; ++i) {
        // Time patterns fill the first kSlots entries and volume patterns the next kSlots, so a
        // reader must add kSlots to a volume slot.
        compile(bank.time[size_t(i)], Lane::Time, out.patterns[size_t(i)]);
        compile(bank.volume[size_t(i)], Lane::Volume, out.patterns[size_t(kSlots + i)]);
    }
}

// The value at x, held flat before the first point and after the last. The cursor remembers the
// segment between calls, so a reader moving forward only steps on from it. It is merely a hint: a
// stale or out-of-range one gives the same result after more searching.
double evaluate(const CompiledPattern& pattern, double x, int& cursor)
{
    const int count = pattern.count;
    if (count <= 0)
        return 0.0;
    const Point* p = pattern.points.data();
    if (count == 1)
        return p[0].y;
    if (x < double(p[0].x)) {
        cursor = 0;
        return p[0].y;
    }
    int i = cursor >= 0 && cursor < count ? cursor : 0;
    if (double(p[i].x) > x) {
        // The position moved back (a loop wrap or a switch): search anew.
        int lo = 0;
        int hi = count - 1;
        while (lo < hi) {
            // Rounding the probe up lets lo advance when only two candidates remain; rounding down
            // would loop for ever. Point 0 is known to be at or before x, so lo is a valid answer
            // throughout.
            const int probe = (lo + hi + 1) / 2;
            if (double(p[probe].x) <= x)
                lo = probe;
            else
                hi = probe - 1;
        }
        i = lo;
    }
    // Stepping on at equality picks the second of two points at one x, so a jump has its new value
    // at its own position. It also leaves the next point beyond x, so the division below never
    // meets a zero width.
    while (i + 1 < count && x >= double(p[i + 1].x))
        ++i;
    cursor = i;
    if (i + 1 >= count)
        return p[i].y;

    double t = (x - double(p[i].x)) / (double(p[i + 1].x) - double(p[i].x));
    const float power = pattern.power[size_t(i)];
    // With power 2, t = 0.5 becomes 0.25, and a segment from 0 to 2 reads 0.5 at its middle.
    if (power != 1.0f)
        t = t <= 0.0 ? 0.0 : (t >= 1.0 ? 1.0 : std::pow(t, double(power)));
    return double(p[i].y) + double(p[i + 1].y - p[i].y) * t;
}

namespace factory {

namespace {

// Halves away from zero, as std::lround does.
int roundedCount(double v)
{
    return int(std::lround(v));
}

} // namespace

// Holds y level through each slice and raises it by one slice at the next, so x - y returns to the
// start of the beat. With slice 0.25, x from 1.5 to 1.75 has y = 0.5 and covers 1.0 to 1.25 again.
Pattern repeatEachBeat(const char* name, float slice)
{
    Pattern p;
    p.name = name;
    const int n = roundedCount(1.0 / double(slice));
    for (int b = 0; b < 4 && n >= 1; ++b)
        for (int j = 0; j < n; ++j) {
            const float y = float(j) * slice;
            p.points.push_back({float(b) + float(j) * slice, y, 0.0f});
            p.points.push_back({float(b) + float(j + 1) * slice, y, 0.0f});
        }
    return p;
}

// Each step holds its level for the duty share and the floor for the rest, with the levels
// repeating in turn. An empty list yields no points and is tested before the modulo, which would
// otherwise divide by zero.
Pattern gate(const char* name, float step, float duty, std::vector<float> levels, float floor)
{
    Pattern p;
    p.name = name;
    // Rounding matters for the triplet step: 4 / 0.33333334 falls just short of 12 and would
    // truncate to 11.
    const int n = roundedCount(4.0 / double(step));
    for (int i = 0; i < n && !levels.empty(); ++i) {
        const float s = float(i) * step;
        const float level = levels[size_t(i) % levels.size()];
        p.points.push_back({s, level, 0.0f});
        p.points.push_back({s + duty * step, level, 0.0f});
        p.points.push_back({s + duty * step, floor, 0.0f});
        p.points.push_back({s + step, floor, 0.0f});
    }
    return p;
}

namespace {

Pattern named(const char* name, std::vector<Point> points)
{
    Pattern p;
    p.name = name;
    p.points = std::move(points);
    return p;
}

// 65 points a sixteenth of a beat apart over the bar.
template <typename Shape> Pattern sampled(const char* name, Shape&& shape)
{
    Pattern p;
    p.name = name;
    // Includes 64 so that the last point falls on beat 4. With one point per x, a jump in the
    // shape becomes a ramp a sixteenth of a beat wide.
    for (int k = 0; k <= 64; ++k) {
        const double x = double(k) / 16.0;
        p.points.push_back({float(x), float(shape(x)), 0.0f});
    }
    return p;
}

} // namespace

// Read x - y as the beat being heard: where y is level playback is normal, a slope of 1 stands
// still and a slope of 2 runs backwards. Slot 0 and unknown slots give the neutral pattern.
Pattern timePattern(int slot)
{
    switch (slot) {
    case 1: {
        Pattern p = named("1/8 Repeat", {});
        for (int b = 0; b < 4; ++b) {
            const float x = float(b);
            p.points.insert(p.points.end(), {{x, 0, 0}, {x + 0.5f, 0, 0}, {x + 0.5f, 0.5f, 0}, {x + 1, 0.5f, 0}});
        }
        return p;
    }
    case 2:
        return repeatEachBeat("1/16 Roll", 0.25f);
    case 3:
        return named("Half Time", {{0, 0, 0}, {4, 2, 0}});
    case 4:
        // Curve 0.5 squares t, so y = x * x / 8 and its slope x / 4 reaches 1 at beat 4, where
        // playback comes to rest.
        return named("Tape Stop", {{0, 0, 0.5f}, {4, 2, 0}});
    case 5: {
        // Over beat b, x - y falls from b to b - 1, the preceding beat backwards at normal speed.
        Pattern p = named("Reverse", {});
        for (int b = 0; b < 4; ++b)
            p.points.insert(p.points.end(), {{float(b), 0, 0}, {float(b + 1), 2, 0}});
        return p;
    }
    case 6:
        // Swings from 0 to 0.7 and back once per beat, touching 0 on each whole beat.
        return sampled("Scratch", [](double x) { return 0.35 * (1.0 - std::cos(x * 6.28318530717958)); });
    case 7:
        return named("Backspin", {{0, 0, 0}, {3, 0, 0}, {4, 3, 0}});
    case 8: {
        Pattern p = named("Build", {{0, 0, 0}, {1, 0, 0}});
        // After a plain first beat, the next three are cut into 2, 4 and 8 repeats.
        const float slices[3] = {0.5f, 0.25f, 0.125f};
        for (int b = 1; b <= 3; ++b) {
            const float s = slices[b - 1];
            const int n = roundedCount(1.0 / double(s));
            for (int j = 0; j < n; ++j) {
                p.points.push_back({float(b) + float(j) * s, float(j) * s, 0});
                p.points.push_back({float(b) + float(j + 1) * s, float(j) * s, 0});
            }
        }
        return p;
    }
    case 9:
        // y falls by 1.9375 over two beats, so x - y advances at nearly twice normal speed, then
        // jumps back to do it again.
        return named("Double", {{0, 2, 0}, {2, 0.0625f, 0}, {2, 2, 0}, {4, 0.0625f, 0}});
    case 10:
        return repeatEachBeat("Stutter", 0.125f);
    case 11:
        return named("1/4 Repeat",
                     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {4, 1, 0}});
    default:
        return named("Normal", {{0, 0, 0}});
    }
}

Pattern volumePattern(int slot)
{
    switch (slot) {
    case 1:
        return gate("1/8 Gate", 0.5f, 0.6f, {1}, 0);
    case 2:
        return gate("1/16 Gate", 0.25f, 0.6f, {1}, 0);
    case 3:
        return gate("Trance", 0.25f, 0.8f, {1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0}, 0);
    case 4:
        return named("Swell", {{0, 0, 0.3f}, {4, 1, 0}});
    case 5: {
        // Curve -0.5 takes the square root of t, so the gain recovers quickly: a quarter of the
        // way up the 0.7 beat ramp it is already 0.5.
        Pattern p = named("Pump", {});
        for (int a = 0; a < 4; ++a) {
            const float x = float(a);
            p.points.insert(p.points.end(), {{x, 0, -0.5f}, {x + 0.7f, 1, 0}, {x + 1, 1, 0}});
        }
        return p;
    }
    case 6: {
        Pattern p = named("Chop", {});
        const float levels[8] = {1, 0.2f, 1, 1, 0.2f, 1, 0.5f, 1};
        for (int i = 0; i < 8; ++i) {
            const float x = float(i) / 2.0f;
            p.points.insert(p.points.end(), {{x, levels[i], 0}, {x + 0.5f, levels[i], 0}});
        }
        return p;
    }
    case 7:
        return named("Fade Out", {{0, 1, 0}, {4, 0, 0}});
    case 8:
        return gate("Offbeat", 1, 0.5f, {0.12f}, 1);
    // Here the floor is the louder value: each beat starts at 0.12 and opens to full gain halfway
    // through.
    case 9:
        return gate("Triplet", 0.33333334f, 0.6f, {1}, 0);
    case 10:
        return sampled("Stab", [](double x) { return std::exp(-5.0 * (x - std::floor(x))); });
    case 11:
        return named("Mute", {{0, 0, 0}});
    default:
        return named("Open", {{0, 1, 0}});
    }
}

Bank defaultBank()
{
    Bank bank;
    for (int i = 0; i < kSlots; ++i) {
        bank.time[size_t(i)] = timePattern(i);
        bank.volume[size_t(i)] = volumePattern(i);
    }
    return bank;
}

} // namespace factory

} // namespace zdshuffle
