// The curve canvas inside the bundle's editor: handle drags map to parameter
// values as the curve's own geometry says, reach the plug-in, the host and the
// knob of the same id; drags that cannot change their parameter do nothing;
// geometry of small widgets.
#include "Knob.h"
#include "PumpCurve.h"
#include "PumpCurveCanvas.h"
#include "PumpEditorFixture.h"

#include <cmath>

namespace zdpump::test {
namespace {

struct Plot {
    double left, top, width, height;
    QPointF at(double t, double gain) const { return {left + width * t, top + height - height * gain}; }
    // The point at height `level` (1 top, 0 bottom) above x.
    QPointF level(double x, double level) const { return {x, top + height - height * level}; }
};

Plot plotOf(const QWidget& canvas)
{
    return {40, 12, std::max(canvas.width() - 54.0, 10.0), std::max(canvas.height() - 30.0, 10.0)};
}

enum class Handle { Depth, Release, Curve };

struct DragCase {
    const char* name;
    float depth, mix;
    Handle handle;
    double toX;     // share of the plot width; < 0 keeps the handle's x
    double toLevel; // < 0 keeps the handle's height
    uint32_t id;
    double want; // < 0: the parameter keeps its value and nothing is reported
};

class CanvasDrag : public PumpEditorTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(CanvasDrag, MapsToTheParameter)
{
    const DragCase& c = GetParam();
    plugin->setParameter(kDepth, c.depth);
    plugin->setParameter(kMix, c.mix);
    editor->refreshFromPlugin();
    PumpCurveCanvas& canvas = *editor->canvas;
    const Plot plot = plotOf(canvas);

    // Where the handle sits on the curve at the defaults' shape.
    Curve curve{3, 55, 65, c.depth / 100.0 * c.mix / 100.0, 0.5};
    double t = 0;
    switch (c.handle) {
    case Handle::Depth:
        t = curve.a();
        break;
    case Handle::Release:
        t = std::min(curve.a() + curve.r(), 0.9999);
        break;
    case Handle::Curve:
        t = curve.a() + 0.5 * curve.r();
        break;
    }
    const QPointF from = plot.at(t, curve.gain(t));
    const double x = c.toX < 0 ? from.x() : plot.left + plot.width * c.toX;
    const QPointF to = c.toLevel < 0 ? QPointF(x, from.y()) : plot.level(x, c.toLevel);

    const float before = plugin->getParameter(c.id);
    mouse(canvas, QEvent::MouseButtonPress, from);
    mouse(canvas, QEvent::MouseMove, to);
    mouse(canvas, QEvent::MouseButtonRelease, to);
    EXPECT_EQ(canvas.dragHandle, PumpCurveCanvas::kNoHandle);

    if (c.want < 0) {
        EXPECT_EQ(plugin->getParameter(c.id), before);
        EXPECT_TRUE(host.changes.empty());
        return;
    }
    const float stored = plugin->getParameter(c.id);
    EXPECT_NEAR(stored, c.want, 0.05);
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back().id, c.id);
    EXPECT_EQ(host.changes.back().value, stored);
    for (zdpui::Knob* knob : editor->knobs) {
        if (knob->info.id == c.id) {
            EXPECT_EQ(knob->value, stored);
        }
    }
}

// Depth: 1 - level = depth x mix. Release: the end of the recovery at x.
// Curve: the recovery's middle through the pointer, w = 0.5^k, Curve =
// 50 - 25 log2 k.
INSTANTIATE_TEST_SUITE_P(
    Handles, CanvasDrag,
    ::testing::Values(DragCase{"DepthToBottomAtHalfMix", 75, 50, Handle::Depth, -1, 0.0, kDepth, 100},
                      DragCase{"DepthToMiddleAtHalfMix", 75, 50, Handle::Depth, -1, 0.5, kDepth, 100},
                      DragCase{"DepthThreeQuartersUpAtHalfMix", 75, 50, Handle::Depth, -1, 0.75, kDepth, 50},
                      DragCase{"DepthToFortyPercentLevel", 75, 100, Handle::Depth, -1, 0.4, kDepth, 60},
                      DragCase{"DepthToTop", 75, 100, Handle::Depth, -1, 1.0, kDepth, 0},
                      DragCase{"DepthIgnoredBelowOnePercentMix", 75, 0.5f, Handle::Depth, -1, 0.2, kDepth, -1},
                      DragCase{"CurveToStraightLine", 100, 100, Handle::Curve, -1, 0.5, kCurve, 50},
                      DragCase{"CurveToQuarter", 100, 100, Handle::Curve, -1, 0.25, kCurve, 25},
                      DragCase{"CurveHalfDepth", 50, 100, Handle::Curve, -1, 0.875, kCurve,
                               50 - 25 * std::log2(std::log(0.75) / std::log(0.5))},
                      DragCase{"ReleaseToHalfWidth", 75, 100, Handle::Release, 0.5, -1, kRelease,
                               (0.5 - 0.006) / 0.994 * 100},
                      DragCase{"ReleaseToLeftEdge", 75, 100, Handle::Release, 0.0, -1, kRelease, 2},
                      DragCase{"ReleaseToRightEdge", 75, 100, Handle::Release, 1.0, -1, kRelease, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PumpEditorTest, SmallCanvasStillHasAPlot)
{
    PumpCurveCanvas canvas(QColor(120, 217, 82), nullptr);
    EXPECT_EQ(canvas.minimumHeight(), 140);
    canvas.setMinimumHeight(0);
    canvas.resize(50, 20);
    EXPECT_EQ(canvas.plotRect(), QRectF(40, 12, 10, 10));
    canvas.resize(200, 170);
    EXPECT_EQ(canvas.plotRect(), QRectF(40, 12, 146, 140));
    // The playhead rests at the right edge, on unity gain, before any block.
    EXPECT_EQ(canvas.playPhase, 1.0f);
    EXPECT_EQ(canvas.pointAt(1.0f), QPointF(186, 12));
}

TEST_F(PumpEditorTest, CanvasHoverPicksTheNearestHandle)
{
    PumpCurveCanvas& canvas = *editor->canvas;
    const QPointF depth = canvas.depthHandle();
    mouse(canvas, QEvent::MouseMove, depth + QPointF(3, 4));
    EXPECT_EQ(canvas.hoverHandle, PumpCurveCanvas::kDepthHandle);
    mouse(canvas, QEvent::MouseMove, canvas.releaseHandle() + QPointF(-5, 0));
    EXPECT_EQ(canvas.hoverHandle, PumpCurveCanvas::kReleaseHandle);
    mouse(canvas, QEvent::MouseMove, depth + QPointF(0, 14));
    EXPECT_EQ(canvas.hoverHandle, PumpCurveCanvas::kNoHandle);
    // Paints without a fault at any size.
    canvas.grab();
}

} // namespace
} // namespace zdpump::test
