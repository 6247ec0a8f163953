// The gain-reduction gauge: its dial angles, the needle's instant attack and
// 120 ms release, the 2 s hold and its 12 dB/s rise, the history columns and
// range, the readout, repaints only when something shown moved, and the
// needle drawn where a real engine's reduction puts it.
#include "LimiterGauge.h"
#include "Gestures.h"
#include "LimiterRig.h"
#include "Material.h"

#include <gtest/gtest.h>

#include <vector>

namespace zdl::test {
namespace {

using Frame = LimiterDsp::ScopeFrame;

std::vector<Frame> frames(int count, double reductionDb)
{
    return std::vector<Frame>(size_t(count), Frame{0.5f, float(gainOf(-reductionDb))});
}

TEST(LimiterGaugeDial, AnglesSpreadTheFirstDecibels)
{
    EXPECT_DOUBLE_EQ(LimiterGauge::angleFor(0), 150.0);
    EXPECT_DOUBLE_EQ(LimiterGauge::angleFor(0.5), 150.0);
    EXPECT_DOUBLE_EQ(LimiterGauge::angleFor(-20), 30.0);
    EXPECT_DOUBLE_EQ(LimiterGauge::angleFor(-40), 30.0);
    EXPECT_NEAR(LimiterGauge::angleFor(-3), 107.7, 0.05);
    // 150 - 120 (1/2)^0.55 at half scale.
    EXPECT_NEAR(LimiterGauge::angleFor(-10), 150.0 - 120.0 * std::pow(0.5, 0.55), 1e-9);
}

TEST(LimiterGaugeDial, ReadoutText)
{
    EXPECT_EQ(LimiterGauge::readoutText(0.0f), "0.0");
    EXPECT_EQ(LimiterGauge::readoutText(-0.04f), "0.0");
    EXPECT_EQ(LimiterGauge::readoutText(-3.24f), QString::fromUtf8("\u2212"
                                                                   "3.2"));
    EXPECT_EQ(LimiterGauge::readoutText(-12.0f), QString::fromUtf8("\u2212"
                                                                   "12.0"));
}

TEST(LimiterGaugeDial, GeometryFollowsThePlot)
{
    const LimiterGauge::Geometry g = LimiterGauge::geometry(QRectF(8, 8, 404, 236));
    EXPECT_DOUBLE_EQ(g.cx, 210);
    EXPECT_DOUBLE_EQ(g.cy, 8 + 236 - 42 - 30);
    EXPECT_DOUBLE_EQ(g.r, std::min(172.0 - 8 - 34, 0.4 * 404));
    EXPECT_EQ(g.strip, QRectF(8 + 0.12 * 404, 202, 0.76 * 404, 26));
    // A small plot keeps a radius of 40.
    EXPECT_DOUBLE_EQ(LimiterGauge::geometry(QRectF(0, 0, 50, 90)).r, 40);
}

// A 3 dB reduction held: the needle and the readout show -3.0 at once; then
// the reduction ends: the needle releases with a 120 ms time constant, the
// hold stays at -3 for 2 s and then rises 12 dB per second.
TEST(LimiterGaugeFeed, NeedleAndHoldBallistics)
{
    LimiterGauge gauge(QColor(0xFF, 0x8A, 0x3D), nullptr);
    const std::vector<Frame> held = frames(20, 3.0);
    gauge.push(held.data(), 20, float(gainOf(-3)), 0.0);
    EXPECT_NEAR(gauge.needleDb, -3.0, 1e-4);
    EXPECT_NEAR(gauge.holdDb, -3.0, 1e-4);
    EXPECT_EQ(LimiterGauge::readoutText(gauge.shownNeedle), QString::fromUtf8("\u2212"
                                                                              "3.0"));

    const std::vector<Frame> free = frames(10, 0.0);
    gauge.push(free.data(), 10, 1.0f, 0.125);
    EXPECT_NEAR(gauge.needleDb, -3.0 * std::exp(-0.125 / 0.12), 1e-4);
    const double dt = 0.0625;
    for (int k = 2; k <= 31; ++k) {
        gauge.push(free.data(), 10, 1.0f, dt);
        ASSERT_NEAR(gauge.holdDb, -3.0, 1e-6) << k;
    }
    EXPECT_EQ(gauge.needleDb, 0.0f);
    gauge.push(free.data(), 10, 1.0f, dt); // 0.125 + 31 dt: past 2 s
    EXPECT_NEAR(gauge.holdDb, -3.0 + 12 * dt, 1e-5);
    gauge.push(free.data(), 10, 1.0f, dt);
    EXPECT_NEAR(gauge.holdDb, -3.0 + 24 * dt, 1e-5);
    for (int k = 0; k < 8; ++k)
        gauge.push(free.data(), 10, 1.0f, dt);
    EXPECT_EQ(gauge.holdDb, 0.0f);
}

// The first push after a pause passes dt = 0: the needle does not release.
TEST(LimiterGaugeFeed, ZeroDtHoldsTheNeedle)
{
    LimiterGauge gauge(Qt::red, nullptr);
    gauge.push(nullptr, 0, float(gainOf(-6)), 0.0);
    gauge.push(nullptr, 0, 1.0f, 0.0);
    EXPECT_NEAR(gauge.needleDb, -6.0, 1e-4);
    // Deeper than the floor reads as -20.
    gauge.push(nullptr, 0, 0.0f, 0.0);
    EXPECT_EQ(gauge.needleDb, -20.0f);
}

// Seven frames make one column holding their smallest gain; the range spans
// the newest 300 columns.
TEST(LimiterGaugeFeed, ColumnsAndRange)
{
    LimiterGauge gauge(Qt::red, nullptr);
    std::vector<Frame> f = frames(14, 0.0);
    f[3].gain = float(gainOf(-6));
    f[9].gain = float(gainOf(-30));
    gauge.push(f.data(), 13, 1.0f, 0.0);
    EXPECT_EQ(gauge.historyCount, 1);
    EXPECT_EQ(gauge.columnFrames, 6);
    gauge.push(f.data() + 13, 1, 1.0f, 0.0);
    ASSERT_EQ(gauge.historyCount, 2);
    EXPECT_NEAR(gauge.history[0], -6.0, 1e-3);
    EXPECT_EQ(gauge.history[1], -20.0f);
    EXPECT_EQ(gauge.shownLow, -20.0f);
    EXPECT_NEAR(gauge.shownHigh, -6.0, 1e-3);

    // 300 quiet columns push both reductions out of the range.
    const std::vector<Frame> quiet = frames(7 * 300, 0.0);
    gauge.push(quiet.data(), int(quiet.size()), 1.0f, 0.0);
    EXPECT_EQ(gauge.historyCount, 302);
    EXPECT_EQ(gauge.shownLow, 0.0f);
    EXPECT_EQ(gauge.shownHigh, 0.0f);
    // The strip keeps 400 columns.
    gauge.push(quiet.data(), int(quiet.size()), 1.0f, 0.0);
    EXPECT_EQ(gauge.historyCount, 400);
}

// No reduction costs no repaints; a reduction repaints.
TEST(LimiterGaugeFeed, RepaintsOnlyWhenSomethingShownMoved)
{
    LimiterGauge gauge(Qt::red, nullptr);
    gauge.resize(420, 250);
    PaintCounter paints(gauge);
    const std::vector<Frame> quiet = frames(256, 0.0);
    for (int k = 0; k < 20; ++k)
        gauge.push(quiet.data(), 256, 1.0f, 0.016);
    EXPECT_EQ(paints.settle(), 0);
    const std::vector<Frame> loud = frames(7, 4.0);
    gauge.push(loud.data(), 7, float(gainOf(-4)), 0.016);
    EXPECT_GE(paints.settle(), 1);
    // A shallow reduction (0.04 dB) moves nothing shown.
    LimiterGauge shallow(Qt::red, nullptr);
    shallow.resize(420, 250);
    PaintCounter shallowPaints(shallow);
    const std::vector<Frame> tiny = frames(70, 0.04);
    shallow.push(tiny.data(), 70, float(gainOf(-0.04)), 0.016);
    EXPECT_EQ(shallowPaints.settle(), 0);
    EXPECT_EQ(LimiterGauge::readoutText(shallow.shownNeedle), "0.0");
}

bool isAccent(const QColor& c)
{
    return near(c, QColor(0xFF, 0x8A, 0x3D), 40);
}

// A real engine limits a constant 1.0 with Threshold -3 dB; its scope frames
// and meters go into the gauge, whose needle is then drawn at angleFor(-3):
// accent pixels along that ray, none along the 0 dB ray.
TEST(LimiterGaugeFeed, NeedleDrawnWhereTheEngineReductionPutsIt)
{
    auto dsp = limiter({{kThreshold, -3}, {kCeiling, 0}});
    run(*dsp, both(std::vector<float>(9600, 1.0f)), 480);
    std::vector<Frame> drained(256);
    const int n = dsp->drainScope(drained.data(), 256);
    ASSERT_GT(n, 0);

    LimiterGauge gauge(QColor(0xFF, 0x8A, 0x3D), nullptr);
    gauge.resize(420, 250);
    gauge.push(drained.data(), n, dsp->meters().minGain, 0.0);
    EXPECT_NEAR(gauge.shownNeedle, -3.0, 0.01);

    const QImage image = renderWidget(gauge);
    const LimiterGauge::Geometry g = LimiterGauge::geometry(gauge.plotRect());
    auto along = [&](double degrees, double radius) {
        const double a = degrees * std::numbers::pi / 180.0;
        return image.pixelColor(int(std::lround(g.cx + radius * std::cos(a))),
                                int(std::lround(g.cy - radius * std::sin(a))));
    };
    const double needle = LimiterGauge::angleFor(-3);
    for (double radius : {g.r - 30, g.r - 15, g.r})
        EXPECT_TRUE(isAccent(along(needle, radius))) << radius << ": " << along(needle, radius).name().toStdString();
    for (double radius : {g.r - 30, g.r - 15})
        EXPECT_FALSE(isAccent(along(150.0, radius))) << radius;
}

} // namespace
} // namespace zdl::test
