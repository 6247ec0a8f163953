// The stereo scope on its own: frame constants, the trail's auto-scale and
// directions, the hold after silence, the arcs' geometry and the drags.
#include "ImagerScope.h"
#include "Gestures.h"
#include "Material.h"

#include <QApplication>

#include <cmath>
#include <numbers>
#include <vector>

namespace imager_scope_test {
namespace {

using zdim::ImagerScope;
using zdim::kArcRadius;

const QColor kGreen(83, 219, 101);

struct Frame {
    std::vector<float> left;
    std::vector<float> right;
};

Frame frame(float (*left)(int), float (*right)(int))
{
    Frame f{std::vector<float>(1024), std::vector<float>(1024)};
    for (int i = 0; i < 1024; ++i) {
        f.left[size_t(i)] = left(i);
        f.right[size_t(i)] = right(i);
    }
    return f;
}

float fullSine(int i)
{
    return float(std::sin(2.0 * std::numbers::pi * i / 64.0));
}

float silence(int)
{
    return 0.0f;
}

class ImagerScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Dark, so that the accent is drawn unchanged.
        QPalette dark;
        dark.setColor(QPalette::Base, QColor(20, 22, 26));
        dark.setColor(QPalette::Window, QColor(30, 32, 36));
        dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
        scope.setPalette(dark);
        scope.resize(320, 320);
        scope.show();
        QApplication::processEvents();
    }

    bool feed(const Frame& f) { return scope.setSamples(f.left.data(), f.right.data(), 1024, ++writeCount); }

    // Alpha of the trail at a point of the square, in logical pixels from
    // its top-left corner.
    int trailAlpha(double x, double y) const
    {
        const double ratio = scope.trail.devicePixelRatio();
        return qAlpha(scope.trail.pixel(int(x * ratio), int(y * ratio)));
    }

    ImagerScope scope{kGreen, nullptr};
    uint32_t writeCount = 0;
};

struct FrameCase {
    int ms;
    int hold;
};

// The hold follows (ms + 1332) / ms: 41 frames at 33 ms.
TEST_F(ImagerScopeTest, FrameConstantsFollowTheTickInterval)
{
    const FrameCase cases[] = {{33, 41}, {17, 79}, {16, 84}, {8, 167}, {0, 1333}, {-5, 1333}, {2000, 1}};
    for (const FrameCase& c : cases) {
        scope.setFrameMs(c.ms);
        EXPECT_EQ(scope.holdFrames, c.hold) << c.ms;
        const double p = c.ms > 0 ? c.ms / (100.0 / 3.0) : 1.0;
        EXPECT_NEAR(scope.fade, std::pow(0.87, p), 1e-12) << c.ms;
        EXPECT_NEAR(scope.peakDecay, std::pow(0.94, p), 1e-6) << c.ms;
    }
}

// Kept on a dark base; on a base whose BT.601 luma exceeds 140 each channel
// is scaled by 0.55 and truncated: (83, 219, 101) becomes (45, 120, 55).
TEST_F(ImagerScopeTest, TheAccentDarkensOnlyOnALightBase)
{
    struct BaseCase {
        QColor base;
        QColor expected;
    };
    const BaseCase cases[] = {{QColor(20, 22, 26), kGreen},
                              {QColor(140, 140, 140), kGreen},
                              {QColor(141, 141, 141), QColor(45, 120, 55)},
                              {QColor(240, 240, 240), QColor(45, 120, 55)}};
    for (const BaseCase& c : cases) {
        zdpui::Material material;
        material.base = c.base;
        EXPECT_EQ(scope.readable(kGreen, material), c.expected) << c.base.name().toStdString();
    }
}

TEST_F(ImagerScopeTest, ARepeatedWriteCountDrawsNothing)
{
    const Frame f = frame(fullSine, fullSine);
    EXPECT_TRUE(scope.setSamples(f.left.data(), f.right.data(), 1024, 5));
    EXPECT_FALSE(scope.setSamples(f.left.data(), f.right.data(), 1024, 5));
}

// Full-scale mono is a vertical line through the centre whose peak reaches
// 0.92 of the radius.
TEST_F(ImagerScopeTest, FullScaleMonoReachesNinetyTwoPercentUp)
{
    ASSERT_TRUE(feed(frame(fullSine, fullSine)));
    EXPECT_NEAR(scope.peakRadius, std::sqrt(2.0f), 1e-3f);
    const double half = scope.trailSide / 2.0;
    const double top = half - half * 0.92;
    EXPECT_GT(trailAlpha(half, top + 1), 100);
    EXPECT_EQ(trailAlpha(half, top - 4), 0);
    EXPECT_GT(trailAlpha(half, half + half * 0.92 - 1), 100);
    EXPECT_EQ(trailAlpha(half + 10, half - half * 0.5), 0);
}

// Left alone lies on the upper-left to lower-right diagonal.
TEST_F(ImagerScopeTest, ALeftOnlySignalDrawsAlongItsDiagonal)
{
    ASSERT_TRUE(feed(frame(fullSine, silence)));
    const double half = scope.trailSide / 2.0;
    const double d = half * 0.5 / std::sqrt(2.0);
    EXPECT_GT(trailAlpha(half - d, half - d), 100);
    EXPECT_GT(trailAlpha(half + d, half + d), 100);
    EXPECT_EQ(trailAlpha(half + d, half - d), 0);
    EXPECT_EQ(trailAlpha(half, half - d), 0);
}

// Silence fades the trail for the hold frames, then stops repainting.
TEST_F(ImagerScopeTest, SilenceStopsRepaintingAfterTheHold)
{
    scope.setFrameMs(33);
    const Frame quiet = frame(silence, silence);
    EXPECT_FALSE(feed(quiet)) << "nothing has played yet";
    ASSERT_TRUE(feed(frame(fullSine, fullSine)));
    const double half = scope.trailSide / 2.0;
    const int lit = trailAlpha(half, half / 2.0);
    ASSERT_TRUE(feed(quiet));
    EXPECT_NEAR(trailAlpha(half, half / 2.0), lit * std::pow(0.87, 33 / (100.0 / 3.0)), 2.0);
    // The first silent frame burnt its (silent) samples; 41 fading frames follow.
    for (int frameIndex = 1; frameIndex <= 42; ++frameIndex)
        EXPECT_EQ(feed(quiet), frameIndex <= 41) << frameIndex;
    EXPECT_FALSE(feed(quiet));
}

// Widths 100 at rotation 0: the low arc spans 45 to 135 degrees (and its
// mirror) on the circle of 0.46 R.
TEST_F(ImagerScopeTest, ArcsSpanTheQuadrantBetweenTheDiagonals)
{
    const QImage image = renderWidget(scope);
    const QRectF square = scope.squareRect(scope.plotRect());
    const double r = square.width() / 2.0 * kArcRadius[0];
    // How far green stands above red around the point of the circle at
    // `degrees` (the accent is green, the grid grey).
    const auto greenness = [&](double degrees) {
        const double a = degrees * std::numbers::pi / 180.0;
        const int x = int(std::lround(square.center().x() + r * std::cos(a)));
        const int y = int(std::lround(square.center().y() - r * std::sin(a)));
        int most = -255;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QColor c = image.pixelColor(x + dx, y + dy);
                most = std::max(most, c.green() - c.red());
            }
        return most;
    };
    for (const double inside : {60.0, 75.0, 110.0, 125.0, 240.0, 300.0})
        EXPECT_GT(greenness(inside), 20) << inside;
    for (const double outside : {15.0, 30.0, 150.0, 165.0, 200.0, 340.0})
        EXPECT_LT(greenness(outside), 8) << outside;
}

TEST_F(ImagerScopeTest, DraggingTheMidArcSetsItsWidth)
{
    std::vector<std::pair<int, float>> edits;
    scope.onWidthEdit = [&](int band, float width) { edits.push_back({band, width}); };
    const QRectF square = scope.squareRect(scope.plotRect());
    const QPointF c = square.center();
    const double r = square.width() / 2.0;
    const double mid = kArcRadius[1] * r;
    mouse(scope, QEvent::MouseButtonPress, c + QPointF(mid * 0.7071, -mid * 0.7071));
    mouse(scope, QEvent::MouseMove, c + QPointF(0, -mid));
    mouse(scope, QEvent::MouseMove, c + QPointF(mid, 0));
    mouse(scope, QEvent::MouseMove, c + QPointF(mid, mid));
    mouse(scope, QEvent::MouseButtonRelease, c + QPointF(mid, mid));
    ASSERT_EQ(edits.size(), 4u);
    EXPECT_EQ(edits[0].first, 1);
    EXPECT_NEAR(edits[0].second, 100.0f, 1.0f);
    EXPECT_NEAR(edits[1].second, 0.0f, 1e-3f);
    EXPECT_EQ(edits[2].second, 200.0f);
    EXPECT_EQ(edits[3].second, 200.0f);
    // Between the arcs nothing is dragged.
    mouse(scope, QEvent::MouseButtonPress, c + QPointF(0, -0.56 * r));
    EXPECT_EQ(scope.dragBand, -1);
    EXPECT_EQ(edits.size(), 4u);
}

TEST_F(ImagerScopeTest, UnchangedParametersDoNotRepaint)
{
    PaintCounter paints(scope);
    const float same[3] = {100.00005f, 100.0f, 99.99995f};
    scope.setWidths(same);
    scope.setRotation(0.00005f);
    scope.setBandFrequencies(250.3f, 2800.2f);
    EXPECT_EQ(paints.settle(), 0);
    const float moved[3] = {100.0f, 100.0f, 120.0f};
    scope.setWidths(moved);
    EXPECT_GT(paints.settle(), 0);
}

} // namespace
} // namespace imager_scope_test
