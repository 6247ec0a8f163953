// The platter offscreen: its centre texts, its face's ticks and the rings'
// restart when the beat position jumps back.
#include "Platter.h"
#include "ShuffleLook.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace zdshuffle::test::platter {
namespace {

using ui::Platter;

TEST(ShufflePlatter, SpeedShortTexts)
{
    const struct {
        double rate;
        bool holding;
        const char* text;
    } cases[] = {{1.0, true, "held"}, {0.02, false, "0×"}, {1.01, false, "1×"},      {-1.0, false, "−1×"},
                 {0.49, false, "½×"}, {1.96, false, "2×"}, {-0.75, false, "−0.75×"}, {1.5, false, "1.50×"}};
    Platter platter;
    for (const auto& c : cases) {
        platter.live.rate = c.rate;
        platter.live.holding = c.holding;
        EXPECT_EQ(platter.speedShort(), QString::fromUtf8(c.text)) << c.rate;
    }
}

TEST(ShufflePlatter, TicksAreSixteenthsUpToABarAndBeatsBeyond)
{
    const struct {
        double length;
        int ticks;
    } cases[] = {{16, 16}, {8, 8}, {4, 16}, {2, 8}, {0.25, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Platter::tickCount(c.length), c.ticks) << c.length;
}

QImage shot(QWidget& w)
{
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    w.render(&img);
    return img;
}

TEST(ShufflePlatter, RingsRestartAfterAJumpBack)
{
    auto tap = std::make_unique<DisplayTap>();
    for (uint32_t i = 0; i < 400; ++i) {
        tap->beat[i].store(i * 0.02);
        tap->inPeak[i].store(0.8f);
        tap->outPeak[i].store(0.5f);
    }
    tap->count.store(400);
    ui::TapSnap snap;
    snap.take(*tap);
    CompiledPattern pattern; // 4 beats, no delay
    Platter platter;
    platter.resize(262, 262);
    platter.tap = &snap;
    platter.pattern = &pattern;
    platter.live.beat = 7.91;
    shot(platter);
    EXPECT_TRUE(platter.ringsValid);
    EXPECT_EQ(platter.ringLast, int64_t(7.91 / (4.0 / 240.0)) - 1);
    const int64_t before = platter.ringLast;
    platter.live.beat = 2.01;
    shot(platter);
    EXPECT_LT(platter.ringLast, before);
    EXPECT_EQ(platter.ringLast, int64_t(2.01 / (4.0 / 240.0)) - 1);

    // A new pattern length rebuilds the face and drops the rings.
    CompiledPattern longer;
    longer.length = 16.0;
    platter.pattern = &longer;
    platter.tap = nullptr;
    shot(platter);
    EXPECT_EQ(platter.faceLength, 16.0);
    EXPECT_FALSE(platter.ringsValid);
}

TEST(ShufflePlatter, BehindArcOnlyWhilePlayingFromThePast)
{
    Platter platter;
    platter.resize(262, 262);
    platter.live.beat = 2.0; // hand at six o'clock
    platter.live.behind = 0.0;
    const QImage live = shot(platter);
    platter.live.behind = 1.0; // read head a quarter turn back, at three o'clock
    const QImage behind = shot(platter);
    platter.live.holding = true;
    const QImage held = shot(platter);
    // The read-head line at three o'clock between radii 93 and 122.
    const QPoint head(131 + 107, 131);
    EXPECT_GT(behind.pixelColor(head).green(), 200);
    EXPECT_LT(live.pixelColor(head).green(), 120);
    EXPECT_LT(held.pixelColor(head).green(), 120);
}

} // namespace
} // namespace zdshuffle::test::platter
