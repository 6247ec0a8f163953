// The envelope canvas with a real widget offscreen: on a 454 x 216 canvas the
// plot is 400 x 200 px from (44, 8), so a 4-beat pattern puts beat b at
// x = 44 + 100 b, a time value v (2-beat axis) at y = 8 + 100 v and a volume
// gain g at y = 208 - 200 g.
#include "EnvCanvas.h"
#include "Gestures.h"
#include "ShuffleLook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zdshuffle::test::canvas {
namespace {

using ui::EnvCanvas;

struct Report {
    Pattern pattern;
    bool commit;
};

struct Rig {
    explicit Rig(Lane lane, std::vector<Point> points, float length = 4.0f) : canvas(lane)
    {
        canvas.resize(454, 216);
        Pattern p;
        p.name = "Test";
        p.length = length;
        p.points = std::move(points);
        canvas.setPattern(p);
        canvas.onEdit = [this](const Pattern& p, bool commit) { reports.push_back({p, commit}); };
    }

    QPointF at(double beat, double value) const
    {
        const double y = canvas.lane == Lane::Time ? 8.0 + 100.0 * value : 208.0 - 200.0 * value;
        return {44.0 + 100.0 * beat, y};
    }

    EnvCanvas canvas;
    std::vector<Report> reports;
};

TEST(ShuffleCanvas, ClickAddsASnappedPointAndDragsItUntilRelease)
{
    const struct {
        Lane lane;
        Qt::KeyboardModifiers modifiers;
        double clickBeat, clickValue;
        float beat, value;
    } cases[] = {
        {Lane::Time, Qt::NoModifier, 1.13, 0.6, 1.25f, 0.5f},
        {Lane::Time, Qt::AltModifier, 1.13, 0.6, 1.13f, 0.6f},
        // Volume values are never snapped.
        {Lane::Volume, Qt::NoModifier, 1.13, 0.6, 1.25f, 0.6f},
    };
    for (const auto& c : cases) {
        Rig rig(c.lane, {{0.0f, 0.0f, 0.0f}});
        mouse(rig.canvas, QEvent::MouseButtonPress, rig.at(c.clickBeat, c.clickValue), Qt::LeftButton, c.modifiers);
        ASSERT_EQ(rig.reports.size(), 1u);
        EXPECT_FALSE(rig.reports[0].commit);
        const auto& pts = rig.reports[0].pattern.points;
        ASSERT_EQ(pts.size(), 2u);
        EXPECT_NEAR(pts[1].x, c.beat, 1e-4);
        EXPECT_NEAR(pts[1].y, c.value, 1e-4);
        EXPECT_EQ(rig.canvas.dragMode, 1);
        EXPECT_EQ(rig.canvas.dragIndex, 1);
        mouse(rig.canvas, QEvent::MouseButtonRelease, rig.at(c.clickBeat, c.clickValue));
        ASSERT_EQ(rig.reports.size(), 2u);
        EXPECT_TRUE(rig.reports[1].commit);
    }
}

TEST(ShuffleCanvas, DraggedPointStopsAtItsNeighboursAndCommitsOnlyOnRelease)
{
    Rig rig(Lane::Time, {{0, 0, 0}, {1, 0.5f, 0}, {2, 1, 0}, {3, 0.5f, 0}, {4, 0, 0}});
    mouse(rig.canvas, QEvent::MouseButtonPress, rig.at(2, 1));
    EXPECT_TRUE(rig.reports.empty());
    for (double beat : {1.5, 0.5, 0.0})
        mouse(rig.canvas, QEvent::MouseMove, rig.at(beat, 1), Qt::LeftButton);
    ASSERT_EQ(rig.reports.size(), 3u);
    for (const Report& r : rig.reports)
        EXPECT_FALSE(r.commit);
    EXPECT_FLOAT_EQ(rig.reports.back().pattern.points[2].x, 1.0f);
    mouse(rig.canvas, QEvent::MouseButtonRelease, rig.at(0, 1));
    ASSERT_EQ(rig.reports.size(), 4u);
    EXPECT_TRUE(rig.reports.back().commit);
    const auto& pts = rig.reports.back().pattern.points;
    for (size_t i = 1; i < pts.size(); ++i)
        EXPECT_LE(pts[i - 1].x, pts[i].x);
}

TEST(ShuffleCanvas, RightClickDeletesButKeepsTheLastPoint)
{
    Rig rig(Lane::Volume, {{0, 1, 0}, {2, 0.5f, 0}});
    mouse(rig.canvas, QEvent::MouseButtonPress, rig.at(2, 0.5), Qt::RightButton);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_TRUE(rig.reports[0].commit);
    EXPECT_EQ(rig.canvas.pattern.points.size(), 1u);
    mouse(rig.canvas, QEvent::MouseButtonPress, rig.at(0, 1), Qt::RightButton);
    EXPECT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.canvas.pattern.points.size(), 1u);
}

TEST(ShuffleCanvas, BendingMovesTheCurveHalfPer40PixelsSignedByLane)
{
    const struct {
        Lane lane;
        double handleValue;
        float curve;
    } cases[] = {{Lane::Time, 0.5, 0.5f}, {Lane::Volume, 0.5, -0.5f}};
    for (const auto& c : cases) {
        Rig rig(c.lane, {{0, 0, 0}, {4, 1, 0}});
        QPointF handle;
        ASSERT_TRUE(rig.canvas.handleOf(0, handle));
        EXPECT_NEAR(handle.x(), 244.0, 1e-9);
        EXPECT_NEAR(handle.y(), rig.at(2, c.handleValue).y(), 1e-9);
        dragBy(rig.canvas, handle, {20, 20});
        EXPECT_EQ(rig.canvas.dragMode, 2);
        mouse(rig.canvas, QEvent::MouseButtonRelease, handle + QPointF(0, 40));
        ASSERT_FALSE(rig.reports.empty());
        EXPECT_TRUE(rig.reports.back().commit);
        EXPECT_NEAR(rig.canvas.pattern.points[0].curve, c.curve, 1e-6);
        // Double-clicking the handle straightens the segment again.
        QPointF bent;
        ASSERT_TRUE(rig.canvas.handleOf(0, bent));
        doubleClick(rig.canvas, bent);
        EXPECT_EQ(rig.canvas.pattern.points[0].curve, 0.0f);
        EXPECT_EQ(rig.canvas.pattern.points.size(), 2u);
    }
}

TEST(ShuffleCanvas, SegmentsWithoutHandles)
{
    const struct {
        std::vector<Point> points;
    } cases[] = {
        {{{0, 0.5f, 0}, {4, 0.5f, 0}}}, // flat
        {{{1, 0, 0}, {1, 1, 0}}},       // vertical jump
        {{{1, 0, 0}, {1.2f, 1, 0}}},    // 20 px apart
    };
    for (const auto& c : cases) {
        Rig rig(Lane::Time, c.points);
        QPointF h;
        EXPECT_FALSE(rig.canvas.handleOf(0, h));
    }
}

TEST(ShuffleCanvas, NoPointBeyond512)
{
    Rig rig(Lane::Time, std::vector<Point>(kMaxPoints, Point{0, 0, 0}));
    mouse(rig.canvas, QEvent::MouseButtonPress, rig.at(3, 1));
    mouse(rig.canvas, QEvent::MouseButtonRelease, rig.at(3, 1));
    EXPECT_TRUE(rig.reports.empty());
    EXPECT_EQ(rig.canvas.pattern.points.size(), size_t(kMaxPoints));
}

TEST(ShuffleCanvas, TimeAxisStaysDuringTheGestureAndGrowsAfter)
{
    Rig rig(Lane::Time, {{0, 0, 0}, {4, 1, 0}});
    EXPECT_EQ(rig.canvas.range(), 2.0);
    // 1.25 plot heights down on the 2-beat axis reads 2.5 beats behind.
    dragBy(rig.canvas, rig.at(4, 1), {150});
    EXPECT_FLOAT_EQ(rig.canvas.pattern.points[1].y, 2.5f);
    EXPECT_EQ(rig.canvas.range(), 2.0);
    mouse(rig.canvas, QEvent::MouseButtonRelease, rig.at(4, 2.5));
    EXPECT_EQ(rig.canvas.range(), 3.0);
}

TEST(ShuffleCanvas, SetPatternIsIgnoredWhileDragging)
{
    Rig rig(Lane::Volume, {{0, 1, 0}, {2, 0.5f, 0}});
    dragBy(rig.canvas, rig.at(2, 0.5), {10});
    Pattern other;
    other.points = {{0, 0, 0}};
    rig.canvas.setPattern(other);
    EXPECT_EQ(rig.canvas.pattern.points.size(), 2u);
}

TEST(ShuffleCanvas, LockedCanvasTakesNoEdits)
{
    Rig rig(Lane::Time, {{0, 0, 0}, {4, 1, 0}});
    rig.canvas.locked = true;
    mouse(rig.canvas, QEvent::MouseButtonPress, rig.at(2, 1));
    mouse(rig.canvas, QEvent::MouseButtonRelease, rig.at(2, 1));
    mouse(rig.canvas, QEvent::MouseButtonPress, rig.at(4, 1), Qt::RightButton);
    EXPECT_TRUE(rig.reports.empty());
    EXPECT_EQ(rig.canvas.pattern.points.size(), 2u);
}

// Patterns keep any order (a loaded blob keeps its own), so the canvas sorts
// its copy stably: moves stay between real neighbours and a click lands in
// the right segment.
TEST(ShuffleCanvas, PointsAreSortedStablyWhenThePatternArrives)
{
    Rig rig(Lane::Time, {{3, 0.5f, 0}, {1, 0.25f, 0}, {3, 1, 0}, {2, 0, 0}});
    const auto& pts = rig.canvas.pattern.points;
    ASSERT_EQ(pts.size(), 4u);
    const float xs[] = {1, 2, 3, 3};
    const float ys[] = {0.25f, 0, 0.5f, 1};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pts[i].x, xs[i]) << i;
        EXPECT_EQ(pts[i].y, ys[i]) << i;
    }
    // The point at beat 1 cannot pass the one at beat 2.
    dragBy(rig.canvas, rig.at(1, 0.25), {});
    mouse(rig.canvas, QEvent::MouseMove, rig.at(3.5, 0.25), Qt::LeftButton);
    mouse(rig.canvas, QEvent::MouseButtonRelease, rig.at(3.5, 0.25));
    EXPECT_EQ(rig.canvas.pattern.points[0].x, 2.0f);
    // A click at beat 2.5 lands between beats 2 and 3.
    mouse(rig.canvas, QEvent::MouseButtonPress, rig.at(2.5, 1.5));
    mouse(rig.canvas, QEvent::MouseButtonRelease, rig.at(2.5, 1.5));
    ASSERT_EQ(rig.canvas.pattern.points.size(), 5u);
    EXPECT_EQ(rig.canvas.pattern.points[2].x, 2.5f);
}

TEST(ShuffleCanvas, NonFiniteLengthSpansFourBeats)
{
    for (float length : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Rig rig(Lane::Time, {{0, 0, 0}}, length);
        EXPECT_EQ(rig.canvas.span(), 4.0);
        mouse(rig.canvas, QEvent::MouseButtonPress, rig.at(1, 1));
        mouse(rig.canvas, QEvent::MouseButtonRelease, rig.at(1, 1));
        ASSERT_EQ(rig.canvas.pattern.points.size(), 2u);
        EXPECT_EQ(rig.canvas.pattern.points[1].x, 1.0f);
        EXPECT_EQ(rig.canvas.pattern.points[1].y, 1.0f);
    }
}

TEST(ShuffleCanvas, PlayheadStandsAtThePlayBeatWithinThePattern)
{
    const auto column = [](EnvCanvas& c) {
        QImage img(c.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        c.render(&img);
        return img;
    };
    Rig rig(Lane::Volume, {{0, 0, 0}});
    const QImage none = column(rig.canvas);
    rig.canvas.playBeat = 5.0; // beat 1 of a 4-beat pattern
    const QImage played = column(rig.canvas);
    const auto brightest = [](const QImage& img) {
        int red = 0;
        for (int x = 142; x <= 146; ++x)
            red = std::max(red, img.pixelColor(x, 60).red());
        return red;
    };
    EXPECT_GT(brightest(played), 120);
    EXPECT_LT(brightest(none), 80);
}

TEST(ShuffleCanvas, TapSnapshotStopsAtGapsAndBackwardJumps)
{
    auto tap = std::make_unique<DisplayTap>();
    const double beats[] = {0.0, 0.1, 5.0, 5.1, 5.2, 4.0, 4.1, 4.2};
    for (size_t i = 0; i < std::size(beats); ++i) {
        tap->beat[i].store(beats[i]);
        tap->inPeak[i].store(float(i));
        tap->outPeak[i].store(float(i) / 10.0f);
    }
    tap->count.store(uint32_t(std::size(beats)));
    ui::TapSnap snap;
    snap.take(*tap);
    EXPECT_EQ(snap.beat, (std::vector<double>{4.0, 4.1, 4.2}));
    EXPECT_EQ(snap.inPeak, (std::vector<float>{5, 6, 7}));
    float in, out;
    ASSERT_TRUE(snap.peaks(4.15, 4.2, in, out));
    EXPECT_EQ(in, 6.0f); // the entry just before 4.15, and nothing from 4.2 on
    EXPECT_FALSE(snap.peaks(4.3, 4.5, in, out));
    tap->count.store(0);
    snap.take(*tap);
    EXPECT_TRUE(snap.beat.empty());
}

} // namespace
} // namespace zdshuffle::test::canvas
