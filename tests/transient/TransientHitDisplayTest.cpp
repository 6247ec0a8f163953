// The hit display's simulation and geometry on captures built by hand, with
// expected values from the gain law's closed form: the attack and sustain
// gain changes, the attack's end, the peak, the square-root time axis, the
// level axis and the clip region.
#include "TransientHitDisplay.h"
#include "App.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zdtr::test {
namespace {

double db(double gain)
{
    return 20.0 * std::log10(gain);
}

// `attack` frames rising with ratio `rise`, then falling frames with ratio
// and smoothed ratio `fall`, all at input peak `peak`.
std::vector<HitFrame> capture(int attack, float rise, float fall, float peak)
{
    std::vector<HitFrame> f(kCaptureFrames);
    for (int i = 0; i < kCaptureFrames; ++i)
        f[size_t(i)] = i < attack ? HitFrame{peak, rise, rise} : HitFrame{peak, fall, fall};
    return f;
}

class HitDisplay : public ::testing::Test {
protected:
    HitDisplay() : display(QColor(91, 141, 239), nullptr) { ondrel::testhost::App::ensure(); }
    TransientHitDisplay display;
};

TEST_F(HitDisplay, StartsEmptyAndIgnoresEmptyCaptures)
{
    EXPECT_EQ(display.count, 0);
    EXPECT_EQ(display.peakDb, -120.0f);
    EXPECT_EQ(display.attackEnd, -1);
    EXPECT_EQ(display.sizeHint(), QSize(560, 320));
    EXPECT_EQ(display.minimumSizeHint(), QSize(260, 140));
    HitFrame one{};
    display.setCapture(nullptr, 5, 0.625f);
    display.setCapture(&one, 0, 0.625f);
    EXPECT_EQ(display.count, 0);
    display.setCapture(&one, 1, -3.0f);
    EXPECT_EQ(display.count, 1);
    EXPECT_EQ(display.stepMs, 0.625f);
}

// Without shaping the output is the input and both changes read +0 dB.
TEST_F(HitDisplay, NeutralShapeLeavesTheOutputOnTheInput)
{
    const auto f = capture(40, 2.0f, -0.1f, 0.5f);
    display.setCapture(f.data(), int(f.size()), 0.625f);
    for (int i = 0; i < kCaptureFrames; ++i)
        ASSERT_EQ(display.outDb[i], display.inDb[i]) << i;
    EXPECT_EQ(display.attackDb, 0.0f);
    EXPECT_EQ(display.sustainDb, 0.0f);
    EXPECT_EQ(display.attackEnd, 40);
    EXPECT_NEAR(display.peakDb, db(0.5), 1e-4);
}

// Steady ratios settle the 1 ms glide (40 frames of 0.625 ms leave e^-25 of
// the step), so the largest changes are the closed-form gains:
// attack 1 + 0.9p / (1 + 0.25p) A, sustain 1 / (1 + 6 |r| |S|) for S < 0.
TEST_F(HitDisplay, GainChangesFollowTheClosedFormAndReshapeWithoutANewHit)
{
    const auto f = capture(40, 2.0f, -0.1f, 0.25f);
    display.setCapture(f.data(), int(f.size()), 0.625f);
    display.setShape(0.5f, 0.0f);
    const double attackGain = 1.0 + 0.9 * 2.0 / (1.0 + 0.25 * 2.0) * 0.5;
    EXPECT_NEAR(display.attackDb, db(attackGain), 1e-4);
    EXPECT_NEAR(display.peakDb, db(0.25 * attackGain), 1e-4);
    const std::vector<float> before(display.outDb, display.outDb + kCaptureFrames);

    display.setShape(0.5f, -0.5f);
    EXPECT_NEAR(display.sustainDb, db(1.0 / (1.0 + 6.0 * 0.1 * 0.5)), 1e-4);
    EXPECT_NEAR(display.attackDb, db(attackGain), 1e-4);
    EXPECT_NE(std::vector<float>(display.outDb, display.outDb + kCaptureFrames), before);

    display.setShape(-1.0f, 1.0f);
    EXPECT_NEAR(display.attackDb, db(1.0 / (1.0 + 0.9 * 2.0 / 1.5)), 1e-4);
    EXPECT_NEAR(display.sustainDb, db(1.6), 1e-4);
}

TEST_F(HitDisplay, ARiseThatNeverEndsHasNoAttackEnd)
{
    const auto f = capture(kCaptureFrames, 1.0f, 0.0f, 0.5f);
    display.setShape(1.0f, 0.0f);
    display.setCapture(f.data(), int(f.size()), 0.625f);
    EXPECT_EQ(display.attackEnd, -1);
    EXPECT_EQ(display.sustainDb, 0.0f);
}

// x runs on sqrt(t / 160 ms); y spans +12 dB at the top to -48 dB at the
// bottom, and levels below -48 dB sit on the bottom.
TEST_F(HitDisplay, GeometryUsesTheSquareRootTimeAxisAndTheLevelSpan)
{
    auto f = capture(10, 2.0f, -0.1f, 1.0f);
    f[20].peak = 1e-4f; // -80 dB
    display.setCapture(f.data(), int(f.size()), 0.625f);
    const QRectF plot(10, 5, 540, 300);
    display.buildGeometry(plot);
    ASSERT_EQ(display.outLine.size(), kCaptureFrames);
    for (int i : {0, 1, 16, 64, 255})
        EXPECT_NEAR(display.inLine[i].x(), 10 + 540 * std::sqrt(std::min(i * 0.625 / 160.0, 1.0)), 1e-9) << i;
    EXPECT_NEAR(display.inLine[0].y(), 5 + 300 * 12.0 / 60.0, 1e-9) << "0 dBFS at 20 %";
    EXPECT_EQ(display.inLine[20].y(), plot.bottom());
    EXPECT_EQ(display.inFill.size(), kCaptureFrames + 2);
    EXPECT_EQ(display.inFill.last(), QPointF(display.inLine.first().x(), plot.bottom()));
    EXPECT_TRUE(display.clipFill.isEmpty()) << "unity gain at 0 dBFS does not clip";
}

// Output above 0 dBFS: the clip region runs from the 0 dBFS line along the
// output and back, once per run above it.
TEST_F(HitDisplay, OutputAboveFullScaleFillsTheClipRegion)
{
    auto f = capture(8, 4.0f, -0.05f, 0.9f);
    display.setShape(1.0f, 0.0f);
    display.setCapture(f.data(), int(f.size()), 0.625f);
    const QRectF plot(0, 0, 400, 240);
    display.buildGeometry(plot);
    int above = 0;
    for (int i = 0; i < kCaptureFrames; ++i)
        above += display.outDb[i] > 0.0f;
    ASSERT_GT(above, 2);
    ASSERT_EQ(display.clipFill.size(), above + 2);
    const double y0 = 240 * 12.0 / 60.0;
    EXPECT_EQ(display.clipFill.first().y(), y0);
    EXPECT_EQ(display.clipFill.last().y(), y0);
    EXPECT_EQ(display.clipFill.last().x(), display.clipFill[display.clipFill.size() - 2].x());
}

} // namespace
} // namespace zdtr::test
