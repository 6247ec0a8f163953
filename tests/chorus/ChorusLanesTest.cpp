// The voice lanes: scale and window per voicing, the traced pitch bends
// against the derivative of the voice law, labels, and when they repaint.
#include "ChorusEditor.h"
#include "ChorusVoiceLanes.h"
#include "Gestures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using zdch::ChorusVoiceLanes;

using zdch::kAccent;

TEST(ChorusLanes, ScaleAndWindowPerVoicing)
{
    struct Case {
        float rate, depth;
        float scale, window;
        const char* scaleText;
        const char* windowText;
    };
    const Case cases[] = {
        {0.513f, 1.4f, 10, 4.0f, "+10 cents", "4 s ago"},
        {0.863f, 2.6f, 30, 4.0f, "+30 cents", "4 s ago"},
        {9.75f, 0.85f, 100, 4.0f / 9.75f, "+100 cents", "410 ms ago"},
        {2.0f, 0.5f, 15, 2.0f, "+15 cents", "2 s ago"},
        {2.5f, 0.4f, 15, 1.6f, "+15 cents", "1.6 s ago"},
        {0.005f, 1.0f, 2, 4.0f, "+2 cents", "4 s ago"},
        {39.0f, 10.0f, 300, 0.4f, "+300 cents", "400 ms ago"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.depth << " ms");
        ChorusVoiceLanes lanes(kAccent, nullptr);
        lanes.setState(2, 1.0f, c.depth, c.rate, 0.0f);
        // The expected peak bend with its 10 % margin, from the closed form.
        const double peak =
            1.1 * 1200.0 * std::log2(1.0 + std::min(0.5, 2 * std::numbers::pi * c.rate * c.depth / 1000));
        EXPECT_GE(lanes.centsScale(), std::min(peak, 300.0));
        EXPECT_EQ(lanes.centsScale(), c.scale);
        EXPECT_NEAR(lanes.windowSeconds(), c.window, 1e-6f);
        EXPECT_EQ(zdch::scaleLabel(lanes.centsScale()), QString::fromLatin1(c.scaleText));
        EXPECT_EQ(zdch::windowLabel(lanes.windowSeconds()), QString::fromLatin1(c.windowText));
    }
}

TEST(ChorusLanes, PanLabels)
{
    const std::pair<float, const char*> cases[] = {
        {-1.0f, "L 100"}, {-0.6f, "L 60"}, {-0.2f, "L 20"},  {0.0f, "Centre"},   {0.2f, "R 20"},
        {0.6f, "R 60"},   {1.0f, "R 100"}, {-3.0f, "L 100"}, {0.004f, "Centre"},
    };
    for (const auto& [pan, text] : cases)
        EXPECT_EQ(zdch::panLabel(pan), QString::fromLatin1(text)) << pan;
}

// Each traced point sits at the pitch bend of its moment, 1200 log2(1 -
// dD/dt) with D = c + d sin(2 pi p), scaled so full scale is 40 % of the
// lane from its centre; voice j runs j / n of a cycle ahead at full spread.
// The view takes the slope over a thousandth of a cycle, which the tolerance
// allows for (about a tenth of a pixel where the bend crosses zero).
TEST(ChorusLanes, TracesFollowThePitchBend)
{
    struct Case {
        int voices;
        float rate, depth, phase;
    };
    const Case cases[] = {
        {2, 0.513f, 1.4f, 0.3f}, {2, 9.75f, 0.85f, 0.8f}, {3, 0.863f, 2.6f, 0.1f}, {6, 2.0f, 5.6f, 0.6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.voices << " voices at " << c.rate << " Hz");
        ChorusVoiceLanes lanes(kAccent, nullptr);
        lanes.resize(600, 260);
        lanes.setState(c.voices, 1.0f, c.depth, c.rate, c.phase);
        renderWidget(lanes);

        const QRectF plot(10, 10, 580, 230);
        const double traceWidth = plot.width() - 76;
        const int N = int(traceWidth / 2);
        const double lane = plot.height() / c.voices;
        const double window = std::clamp(4.0 / c.rate, 0.4, 4.0);
        for (int j = 0; j < c.voices; ++j) {
            const QPolygonF& trace = lanes.trace(j);
            ASSERT_EQ(trace.size(), N + 1);
            const double centre = plot.top() + (j + 0.5) * lane;
            for (int i = 0; i <= N; ++i) {
                const double p = c.phase - (1.0 - double(i) / N) * window * c.rate + double(j) / c.voices;
                const double slope =
                    2 * std::numbers::pi * c.rate * c.depth / 1000 * std::cos(2 * std::numbers::pi * p);
                const double cents = 1200.0 * std::log2(1.0 - slope);
                const double v = std::clamp(cents / lanes.centsScale(), -1.2, 1.2);
                EXPECT_NEAR(trace[i].x(), plot.left() + i * traceWidth / N, 1e-6);
                ASSERT_NEAR(trace[i].y(), centre - v * 0.4 * lane, 0.2 + 0.004 * std::fabs(v) * lane)
                    << "voice " << j << " point " << i;
            }
        }
    }
}

TEST(ChorusLanes, NarrowPlotDrawsNoTraces)
{
    ChorusVoiceLanes lanes(kAccent, nullptr);
    // Plot 83 px wide: 7 px of trace area beside the label column.
    lanes.resize(103, 120);
    lanes.setState(4, 1.0f, 1.4f, 0.513f, 0.2f);
    renderWidget(lanes);
    for (int j = 0; j < 4; ++j)
        EXPECT_TRUE(lanes.trace(j).isEmpty()) << j;
    lanes.resize(104, 120);
    renderWidget(lanes);
    EXPECT_EQ(lanes.trace(0).size(), 9);
}

// The same voicing with a phase that moved less than half a pixel stores
// nothing and does not repaint; a larger move, another voice count or a new
// scale does, and the grid's key follows count, scale and window.
TEST(ChorusLanes, RepaintsOnlyWhatMoves)
{
    ChorusVoiceLanes lanes(kAccent, nullptr);
    lanes.resize(600, 200);
    ASSERT_TRUE(lanes.setState(2, 1.0f, 1.4f, 0.513f, 0.5f));
    PaintCounter paints(lanes);
    // 504 px of trace over 4 s at 0.513 Hz: 245 px per cycle.
    EXPECT_FALSE(lanes.setState(2, 1.0f, 1.4f, 0.513f, 0.501f));
    EXPECT_EQ(paints.settle(), 0);
    EXPECT_FALSE(lanes.setState(2, 1.00005f, 1.4f, 0.51305f, 0.499f));
    EXPECT_EQ(paints.settle(), 0);
    EXPECT_TRUE(lanes.setState(2, 1.0f, 1.4f, 0.513f, 0.51f));
    EXPECT_GE(paints.settle(), 1);

    const uint64_t key = lanes.gridKey();
    paints.count = 0;
    EXPECT_TRUE(lanes.setState(3, 1.0f, 1.4f, 0.513f, 0.51f));
    EXPECT_GE(paints.settle(), 1);
    EXPECT_EQ(lanes.voices(), 3);
    EXPECT_NE(lanes.gridKey(), key);
    const uint64_t threeVoices = lanes.gridKey();
    EXPECT_TRUE(lanes.setState(3, 1.0f, 0.85f, 9.75f, 0.51f));
    EXPECT_NE(lanes.gridKey(), threeVoices);
    // Voice counts outside 2 .. 6 are held there.
    lanes.setState(9, 1.0f, 0.85f, 9.75f, 0.51f);
    EXPECT_EQ(lanes.voices(), 6);
    lanes.setState(0, 1.0f, 0.85f, 9.75f, 0.51f);
    EXPECT_EQ(lanes.voices(), 2);
}

} // namespace
