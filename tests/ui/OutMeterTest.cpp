// The output meter: dB ballistics of levels and holds, clip latches, the
// readout, the scale mapping and its paint.
#include "OutMeter.h"
#include "Gestures.h"
#include "Material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kit_test::out_meter {
namespace {

using zdpui::OutMeter;

float linear(double db)
{
    return float(std::pow(10.0, db / 20.0));
}

} // namespace

TEST(OutMeter, StartsSilent)
{
    OutMeter m;
    EXPECT_EQ(m.caption, QStringLiteral("Out"));
    m.setPeaks(0, 0);
    EXPECT_FLOAT_EQ(m.levelL, -54);
    EXPECT_FLOAT_EQ(m.levelR, -54);
    EXPECT_FLOAT_EQ(m.holdL, -54);
    EXPECT_FLOAT_EQ(m.holdR, -54);
    EXPECT_FALSE(m.clipL || m.clipR);
    EXPECT_EQ(m.readoutText(), QStringLiteral("-inf"));
    EXPECT_EQ(m.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(m.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST(OutMeter, SizeHintsFollowTheScale)
{
    OutMeter m;
    EXPECT_EQ(m.sizeHint(), QSize(44, 396));
    EXPECT_EQ(m.minimumSizeHint(), QSize(44, 180));
    zdpui::uiScaleRef() = 0.85; // lround of 37.4, 336.6, 153
    EXPECT_EQ(m.sizeHint(), QSize(37, 337));
    EXPECT_EQ(m.minimumSizeHint(), QSize(37, 153));
    zdpui::uiScaleRef() = 1.0;
}

TEST(OutMeter, LevelsRiseAtOnceAndClipAboveUnity)
{
    OutMeter m;
    m.setPeaks(1.0f, 0.5f);
    EXPECT_FLOAT_EQ(m.levelL, 0);
    EXPECT_NEAR(m.levelR, 20 * std::log10(0.5), 1e-4);
    EXPECT_FALSE(m.clipL || m.clipR);
    EXPECT_EQ(m.readoutText(), QStringLiteral("0.0"));

    m.setPeaks(1.01f, 0);
    EXPECT_TRUE(m.clipL);
    EXPECT_FALSE(m.clipR);
    for (int i = 0; i < 100; ++i)
        m.setPeaks(0, 0.1f);
    EXPECT_TRUE(m.clipL); // latched until a click
    mouse(m, QEvent::MouseButtonPress, QPointF(30, 100), Qt::RightButton);
    EXPECT_FALSE(m.clipL);
}

TEST(OutMeter, HoldWaitsFortyCallsThenFallsWithTheLevel)
{
    OutMeter m;
    m.fall = 0.4f;
    const double peak = -6;
    m.setPeaks(linear(peak), linear(peak));
    ASSERT_NEAR(m.levelL, peak, 1e-4);
    // Each silent call takes the level 0.4 dB down. The hold was raised on the
    // peak's call (counter 0, then 1); it starts falling on the call that finds
    // the counter at 40, the 40th silent call, and then falls 0.4 dB a call.
    for (int call = 1; call <= 60; ++call) {
        m.setPeaks(0, 0);
        const double level = std::max(peak - 0.4 * call, -54.0);
        const double hold = call < 40 ? peak : std::max(peak - 0.4 * (call - 39), -54.0);
        ASSERT_NEAR(m.levelL, level, 1e-3) << call;
        ASSERT_NEAR(m.levelR, level, 1e-3) << call;
        ASSERT_NEAR(m.holdL, hold, 1e-3) << call;
        ASSERT_NEAR(m.holdR, hold, 1e-3) << call;
    }
    EXPECT_EQ(m.readoutText(), QString::number(peak - 0.4 * 21, 'f', 1));
}

TEST(OutMeter, ANewPeakRestartsTheWaitForBothHolds)
{
    OutMeter m;
    m.setPeaks(linear(-6), linear(-10));
    for (int i = 0; i < 45; ++i)
        m.setPeaks(0, 0); // both holds falling by now
    ASSERT_LT(m.holdL, -6);
    const float holdR = m.holdR;
    m.setPeaks(linear(-3), 0); // above the left hold only
    EXPECT_NEAR(m.holdL, -3, 1e-4);
    EXPECT_EQ(m.holdTicks, 1);
    for (int i = 0; i < 38; ++i)
        m.setPeaks(0, 0);
    EXPECT_NEAR(m.holdL, -3, 1e-4);
    EXPECT_FLOAT_EQ(m.holdR, holdR); // the right hold waits again as well
    EXPECT_EQ(m.readoutText(), QStringLiteral("-3.0"));
}

TEST(OutMeter, NothingFallsBelowTheScale)
{
    struct Case {
        const char* name;
        float peak;
    };
    const Case cases[] = {{"-100 dB", 1e-5f},
                          {"-119 dB", 1.2e-6f},
                          {"silence", 0},
                          {"negative", -0.5f},
                          {"not a number", std::numeric_limits<float>::quiet_NaN()}};
    for (const Case& c : cases) {
        OutMeter m;
        m.fall = 3;
        m.setPeaks(1, 1);
        for (int i = 0; i < 200; ++i) {
            m.setPeaks(c.peak, c.peak);
            ASSERT_GE(m.levelL, -54) << c.name << " call " << i;
            ASSERT_GE(m.levelR, -54) << c.name << " call " << i;
            ASSERT_GE(m.holdL, -54) << c.name << " call " << i;
        }
        EXPECT_FLOAT_EQ(m.levelL, -54) << c.name;
        EXPECT_FLOAT_EQ(m.holdR, -54) << c.name;
        EXPECT_EQ(m.readoutText(), QStringLiteral("-inf")) << c.name;
    }
}

TEST(OutMeter, AnInfinitePeakLatchesTheClipButCannotStickTheBar)
{
    OutMeter m;
    m.setPeaks(std::numeric_limits<float>::infinity(), 0);
    EXPECT_TRUE(m.clipL);
    for (int i = 0; i < 200; ++i)
        m.setPeaks(0, 0);
    EXPECT_FLOAT_EQ(m.levelL, -54);
    EXPECT_EQ(m.readoutText(), QStringLiteral("-inf"));
}

TEST(OutMeter, ScaleRunsFromZeroAtTheTopToMinus54AtTheBottom)
{
    OutMeter m;
    m.resize(44, 396); // meter 25..365, scale top 37
    struct Case {
        float db;
        double y;
    };
    const Case cases[] = {{0, 37}, {6, 37}, {-27, 37 + 328 * 0.5}, {-54, 365}, {-90, 365}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(m.yOf(c.db), c.y) << c.db;
    m.resize(44, 40); // the meter keeps 24 px: 25..49
    EXPECT_DOUBLE_EQ(m.yOf(-54), 49);
}

TEST(OutMeter, PaintsBarsHoldsAndClipLatches)
{
    OutMeter m;
    m.resize(44, 396);
    m.setPeaks(1.5f, linear(-27));
    const QImage image = renderWidget(m);
    keepShot(m, "out-meter");
    // Left bar x 23..31, right bar 32..40; latches in y 25..37.
    EXPECT_TRUE(near(image.pixelColor(27, 30), zdpui::kMeterHigh, 0));  // left clip latch
    EXPECT_FALSE(near(image.pixelColor(36, 30), zdpui::kMeterHigh, 8)); // right: no clip
    EXPECT_TRUE(near(image.pixelColor(27, 362), zdpui::kMeterLow, 12)); // bottom of the ramp
    EXPECT_TRUE(near(image.pixelColor(27, 40), zdpui::kMeterHigh, 12)); // top of the full left bar
    // The right bar stops at -27 dB (y 201); above it the well shows.
    EXPECT_TRUE(near(image.pixelColor(36, 260), zdpui::kMeterLow, 120));
    EXPECT_FALSE(near(image.pixelColor(36, 150), zdpui::kMeterLow, 60));

    mouse(m, QEvent::MouseButtonPress, QPointF(30, 30));
    EXPECT_FALSE(near(renderWidget(m).pixelColor(27, 30), zdpui::kMeterHigh, 8));
}

} // namespace kit_test::out_meter
