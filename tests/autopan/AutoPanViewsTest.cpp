// The orbit and the wave strip: handle places and drags against the pan and
// level closed forms, the trail from the engine's live values, the strip's
// arrows, Shape and Skew drags, step drawing and its caption.
#include "AutoPanEditorFixture.h"
#include "AutoPanLook.h"
#include "Gestures.h"

#include <QTimer>

#include <cmath>
#include <numbers>

namespace zdap::test {
namespace {

constexpr double kPi = std::numbers::pi;

QPointF onTrack(double radius, double degreesFromTop)
{
    const double phi = degreesFromTop * kPi / 180.0;
    return {142 + radius * std::sin(phi), 156 - radius * std::cos(phi)};
}

void dragTo(QWidget& w, QPointF from, QPointF to)
{
    mouse(w, QEvent::MouseButtonPress, from);
    mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, to, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to);
}

TEST_F(EditorTest, PanHandlesSitWhereTheDepthReaches)
{
    AutoPanEditor* e = open();
    OrbitView* orbit = e->orbit();
    // Constant power at depth d with the waves at +1 and -1: gains
    // (1 - d) + d sqrt 2 and 1 - d, so the pan is (R^2 - L^2) / (R^2 + L^2).
    for (double d : {0.0, 0.25, 0.6, 1.0}) {
        const double l = (1 - d) + d * std::sqrt(2.0), r = 1 - d;
        const double pan = std::fabs((r * r - l * l) / (r * r + l * l));
        const QPointF left = orbit->handleAt(d, -1), right = orbit->handleAt(d, 1);
        EXPECT_NEAR(left.x(), onTrack(106, -pan * 90).x(), 1e-4) << d;
        EXPECT_NEAR(left.y(), onTrack(106, -pan * 90).y(), 1e-4) << d;
        EXPECT_NEAR(right.x(), onTrack(106, pan * 90).x(), 1e-4) << d;
    }
    EXPECT_EQ(orbit->handleAt(0, -1), QPointF(142, 50)) << "depth 0: both at the top of the track";
}

struct OrbitDragCase {
    const char* name;
    float mode;
    QPointF target; // in the orbit's coordinates
    double depth;   // percent
};

class OrbitDrag : public EditorTest, public ::testing::WithParamInterface<OrbitDragCase> {};

TEST_P(OrbitDrag, DraggingAHandleSetsDepth)
{
    const OrbitDragCase& c = GetParam();
    plugin->setParameter(kMode, c.mode);
    AutoPanEditor* e = open();
    OrbitView* orbit = e->orbit();
    const QPointF handle = orbit->handleAt(e->value(kDepth) * 0.01, c.target.x() < 142 ? -1 : 1);
    dragTo(*orbit, handle, c.target);
    // Float gains reach a full pan a hair before depth 1.
    EXPECT_NEAR(plugin->getParameter(kDepth), c.depth, 0.05) << c.name;
    EXPECT_FALSE(orbit->dragging());
}

// 45 degrees in Pan: |pan| = 1/2, so L = sqrt 3 R, giving
// d = (sqrt 3 - 1) / (sqrt 2 + sqrt 3 - 1). In Tremolo (linear law) the trough
// level is 1 - d at distance 106 (1 + d / 4).
INSTANTIATE_TEST_SUITE_P(Orbit, OrbitDrag,
                         ::testing::Values(OrbitDragCase{"PanRightTo45", 0, onTrack(106, 45), 100 * 0.3410813774021088},
                                           OrbitDragCase{"PanLeftTo45", 0, onTrack(80, -45), 100 * 0.3410813774021088},
                                           OrbitDragCase{"PanToTheSideIsFull", 0, onTrack(106, 90), 100},
                                           OrbitDragCase{"PanBeyondTheSide", 0, onTrack(106, 150), 100},
                                           OrbitDragCase{"PanToTheTopIsNone", 0, onTrack(106, 0), 0},
                                           OrbitDragCase{"TremoloOutwards", 1, QPointF(142, 156 - 106 * 1.2), 80},
                                           OrbitDragCase{"TremoloInwardsClamps", 1, QPointF(142, 156 - 90), 0}),
                         [](const ::testing::TestParamInfo<OrbitDragCase>& i) { return std::string(i.param.name); });

TEST_F(EditorTest, TremoloHasOneHandleAboveTheListener)
{
    plugin->setParameter(kMode, 1);
    plugin->setParameter(kDepth, 40);
    AutoPanEditor* e = open();
    OrbitView* orbit = e->orbit();
    const QPointF h = orbit->handleAt(0.4, 1);
    EXPECT_NEAR(h.x(), 142, 1e-9);
    EXPECT_NEAR(h.y(), 156 - 106 * (1 + 0.4 / 4), 1e-4);
    // The Pan side's handle position is not a handle in Tremolo.
    mouse(*orbit, QEvent::MouseButtonPress, onTrack(106, 20));
    EXPECT_FALSE(orbit->dragging());
    mouse(*orbit, QEvent::MouseButtonRelease, onTrack(106, 20));
    mouse(*orbit, QEvent::MouseMove, h + QPointF(3, 3), Qt::NoButton);
    EXPECT_TRUE(orbit->hovered());
    EXPECT_EQ(orbit->cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(EditorTest, TheOrbitFollowsTheEnginesLiveValues)
{
    AutoPanEditor* e = open();
    OrbitView* orbit = e->orbit();
    e->timer()->stop(); // the ticks below are the only ones
    host.playing = true;
    host.samplePosition = 12000 - 256; // the block ends half a cycle in, at 1/4 and 120 bpm
    std::vector<float> in(256, 0.0f), out(256);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    plugin->process(ins, outs, 256);
    PaintCounter paints(*orbit);
    e->tick();
    EXPECT_DOUBLE_EQ(orbit->cycle, 0.5);
    EXPECT_FLOAT_EQ(orbit->depthShown, 0.6f);
    EXPECT_GE(paints.settle(), 1);
    paints.count = 0;
    e->tick(); // nothing moved
    EXPECT_EQ(paints.settle(), 0);
}

TEST_F(EditorTest, StripArrowsStepThroughTheWaves)
{
    AutoPanEditor* e = open();
    WaveStrip* strip = e->strip();
    const QPointF left(8, 18), right(strip->width() - 8, 18);
    mouse(*strip, QEvent::MouseButtonPress, left);
    EXPECT_EQ(plugin->getParameter(kWave), float(kSteps)) << "left of Sine is Steps";
    EXPECT_EQ(strip->caption(), QStringLiteral("Steps"));
    mouse(*strip, QEvent::MouseButtonPress, right);
    EXPECT_EQ(plugin->getParameter(kWave), float(kSine)) << "right of Steps is Sine";
    mouse(*strip, QEvent::MouseButtonPress, right);
    EXPECT_EQ(plugin->getParameter(kWave), float(kTriangle));
    EXPECT_EQ(strip->caption(), QStringLiteral("Triangle"));
    hover(*strip, false);
    EXPECT_TRUE(strip->caption().isEmpty()) << "hidden once the pointer leaves";
}

TEST_F(EditorTest, StripDragsShapeAndSkewAndDoubleClickResets)
{
    AutoPanEditor* e = open();
    WaveStrip* strip = e->strip();
    const QPointF at(100, 18);
    mouse(*strip, QEvent::MouseButtonPress, at);
    mouse(*strip, QEvent::MouseMove, at + QPointF(10, -10), Qt::LeftButton);
    EXPECT_FLOAT_EQ(plugin->getParameter(kShape), 20.0f);
    EXPECT_FLOAT_EQ(plugin->getParameter(kSkew), 8.0f);
    EXPECT_EQ(strip->caption(), QStringLiteral("Shape 20  Skew 8"));
    mouse(*strip, QEvent::MouseMove, at + QPointF(500, -300), Qt::LeftButton);
    EXPECT_FLOAT_EQ(plugin->getParameter(kShape), 100.0f);
    EXPECT_FLOAT_EQ(plugin->getParameter(kSkew), 100.0f);
    mouse(*strip, QEvent::MouseButtonRelease, at);
    doubleClick(*strip, at);
    EXPECT_EQ(plugin->getParameter(kShape), 0.0f);
    EXPECT_EQ(plugin->getParameter(kSkew), 0.0f);
}

struct StepCase {
    double x, y;
    int step;    // 1 .. 16
    float level; // percent
};

TEST_F(EditorTest, DrawingStepsQuantisesToQuarters)
{
    plugin->setParameter(kWave, kSteps);
    plugin->setParameter(kShape, 33);
    AutoPanEditor* e = open();
    WaveStrip* strip = e->strip();
    // The plot: x 26 .. 226 (200 px, 12.5 per step), y 4 .. 32 (28 px).
    const StepCase kCases[] = {
        {27, 31, 1, 0},        // near the bottom: 0
        {40, 4, 2, 100},       // the top
        {60, 18, 3, 50},       // halfway
        {80, 11.7, 5, 75},     // 0.725 -> 3 quarters
        {220, 40, 16, 0},      // below the plot
        {224, -10, 16, 100},   // above it
        {0 + 24.5, 25, 1, 25}, // left edge of the plot clamps to step 1
    };
    for (const StepCase& c : kCases) {
        mouse(*strip, QEvent::MouseButtonPress, QPointF(c.x, c.y));
        EXPECT_EQ(plugin->getParameter(uint32_t(kStep1 + c.step - 1)), c.level) << c.x << "," << c.y;
        EXPECT_EQ(strip->caption(), QStringLiteral("Step ") + QString::number(c.step));
        mouse(*strip, QEvent::MouseButtonRelease, QPointF(c.x, c.y));
    }
    // One stroke paints every step it crosses.
    mouse(*strip, QEvent::MouseButtonPress, QPointF(30, 4));
    for (double x = 30; x < 226; x += 12.5)
        mouse(*strip, QEvent::MouseMove, QPointF(x, 4), Qt::LeftButton);
    mouse(*strip, QEvent::MouseButtonRelease, QPointF(220, 4));
    for (int i = 0; i < kStepCount; ++i)
        EXPECT_EQ(plugin->getParameter(uint32_t(kStep1 + i)), 100.0f) << i;
    doubleClick(*strip, QPointF(100, 18));
    EXPECT_EQ(plugin->getParameter(kShape), 33.0f) << "no reset with Steps";
}

TEST_F(EditorTest, TheStripDrawsTheWaveItShows)
{
    plugin->setParameter(kWave, kSquare);
    AutoPanEditor* e = open();
    WaveStrip* strip = e->strip();
    const QImage img = renderWidget(*strip);
    // Square: high (y = 4 + 14 - 0.42 x 28) over the first half, low after.
    const auto accentNear = [&](int x, double y) {
        for (int dy = -1; dy <= 1; ++dy)
            if (near(img.pixelColor(x, int(std::lround(y)) + dy), kAccent, 40))
                return true;
        return false;
    };
    EXPECT_TRUE(accentNear(26 + 50, 18 - 0.42 * 28));
    EXPECT_TRUE(accentNear(26 + 150, 18 + 0.42 * 28));
    EXPECT_FALSE(accentNear(26 + 150, 18 - 0.42 * 28));
}

TEST_F(EditorTest, TheStripDrawsTheStepPattern)
{
    plugin->setParameter(kMode, 1);
    plugin->setParameter(kWave, kSteps);
    AutoPanEditor* e = open();
    e->timer()->stop();
    const QImage img = renderWidget(*e->strip());
    // Cells are 12.5 px wide from x 27; the default pattern is full on odd
    // steps and empty on even ones, so step 1 is lit at mid height and step 2 not.
    EXPECT_TRUE(near(img.pixelColor(32, 18), kAccent, 60));
    EXPECT_FALSE(near(img.pixelColor(45, 18), kAccent, 60));
    keepShot(*e, "autopan-tremolo-steps");
}

} // namespace
} // namespace zdap::test
