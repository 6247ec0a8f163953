// Pads, lane heads and the key strip with real widgets offscreen: which
// gestures report what, the key strip's hit test over its geometry, and
// what a pending, edited or lit pad paints.
#include "ShufflePads.h"
#include "Gestures.h"
#include "ShuffleLook.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace zdshuffle::test::pads {
namespace {

using namespace zdshuffle::ui;

struct Call {
    Lane lane;
    int slot;
};

TEST(ShufflePads, RightPressReportsTheMenuOnlyAndLeftPressFlashes)
{
    Pad pad(Lane::Volume, 7);
    pad.resize(120, 70);
    std::vector<Call> presses, releases;
    std::vector<QPoint> menus;
    pad.onPress = [&](Lane l, int s) { presses.push_back({l, s}); };
    pad.onRelease = [&](Lane l, int s) { releases.push_back({l, s}); };
    pad.onMenu = [&](Lane l, int s, QPoint at) {
        EXPECT_EQ(l, Lane::Volume);
        EXPECT_EQ(s, 7);
        menus.push_back(at);
    };
    const QPointF at(10.6, 20.4);
    QMouseEvent right(QEvent::MouseButtonPress, at, QPointF(110.6, 220.4), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&pad, &right);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], QPoint(111, 220));
    EXPECT_TRUE(presses.empty());
    mouse(pad, QEvent::MouseButtonRelease, at, Qt::RightButton);
    EXPECT_TRUE(releases.empty());

    mouse(pad, QEvent::MouseButtonPress, at);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].slot, 7);
    EXPECT_EQ(pad.flash.value, 1.0);
    EXPECT_EQ(pad.flash.target, 0.0);
    mouse(pad, QEvent::MouseButtonRelease, at);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].lane, Lane::Volume);
}

TEST(ShufflePads, LeftPressWithoutCallbackDoesNotFlash)
{
    Pad pad(Lane::Time, 0);
    mouse(pad, QEvent::MouseButtonPress, QPointF(5, 5));
    EXPECT_FALSE(pad.pressed);
    EXPECT_EQ(pad.flash.value, 0.0);
}

QImage shot(QWidget& w)
{
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    w.render(&img);
    return img;
}

TEST(ShufflePads, PendingShowsProgressAndTheBoldOutlineOverTheEditedOne)
{
    Pattern p;
    p.name = "Pad";
    p.points = {{0, 0, 0}};
    Pad pending(Lane::Time, 0);
    Pad edited(Lane::Time, 0);
    for (Pad* pad : {&pending, &edited}) {
        pad->resize(120, 70);
        pad->setPattern(p);
        pad->editing = true;
    }
    pending.pending = true;
    pending.progress = 0.5;
    const QImage a = shot(pending);
    const QImage b = shot(edited);
    // Left of the middle the progress fill tints the key green; right of it
    // the key stays dark.
    const QColor filled = a.pixelColor(30, 50);
    const QColor unfilled = a.pixelColor(90, 50);
    EXPECT_GT(filled.green() - unfilled.green(), 15);
    // The 2 px outline is brighter at its inner pixel than the thin one.
    EXPECT_GT(a.pixelColor(60, 4).green(), b.pixelColor(60, 4).green());
    EXPECT_GT(a.pixelColor(60, 4).green(), 120);
}

TEST(ShufflePads, LitPadHasNoBottomBarAndDarkText)
{
    Pattern p;
    p.name = "WWWWWWWW";
    p.points = {{0, 0.5f, 0}};
    Pad pad(Lane::Time, 2);
    pad.resize(120, 70);
    pad.setPattern(p);
    pad.lit.value = 1.0;
    const QImage img = shot(pad);
    const QColor lime = ui::look().accentTime;
    // The bottom bar's place shows the lit key's own gradient, not a bar.
    const QColor barPlace = img.pixelColor(60, int(70 - 3.5 - 4.5 + 1));
    EXPECT_LT(std::abs(barPlace.green() - lime.green()), 20);
    // The name is dark on the lime key: its box holds dark pixels that the
    // same pad without a name lacks.
    const auto dark = [](const QImage& shot) {
        int n = 0;
        for (int x = 12; x < 100; ++x)
            for (int y = 8; y < 24; ++y)
                if (shot.pixelColor(x, y).green() < 120)
                    ++n;
        return n;
    };
    p.name.clear();
    Pad unnamed(Lane::Time, 2);
    unnamed.resize(120, 70);
    unnamed.setPattern(p);
    unnamed.lit.value = 1.0;
    EXPECT_EQ(dark(shot(unnamed)), 0);
    EXPECT_GT(dark(img), 20);
}

TEST(ShufflePads, KeyStripHitTest)
{
    KeyStrip strip;
    strip.resize(280, 40);
    const double k = 20.0;
    const struct {
        QPointF at;
        bool hit;
        Lane lane;
        int slot;
    } cases[] = {
        {{0.6, 20}, true, Lane::Time, 0},         {{k, 10}, true, Lane::Time, 1}, // black key over the gap
        {{k, 30}, false, Lane::Time, 0},                                          // the gap below it
        {{k - 1.7, 30}, true, Lane::Time, 0},                                     // just left of the gap
        {{k + 0.7, 30}, true, Lane::Time, 2},                                     // just right of it
        {{7.5 * k, 30}, true, Lane::Volume, 0},                                   // 8th white key
        {{3 * k, 10}, false, Lane::Time, 0},                                      // no black key after E
        {{4 * k, 10}, true, Lane::Time, 6},                                       // F#
        {{13 * k, 10}, true, Lane::Volume, 10},                                   // A# of the right octave
        {{13.5 * k, 30}, true, Lane::Volume, 11},                                 // B
        {{280, 30}, false, Lane::Time, 0},                                        // beside the keys
    };
    for (const auto& c : cases) {
        Lane lane = Lane::Time;
        int slot = -1;
        EXPECT_EQ(strip.hit(c.at, lane, slot), c.hit) << c.at.x() << "," << c.at.y();
        if (c.hit) {
            EXPECT_EQ(lane, c.lane) << c.at.x();
            EXPECT_EQ(slot, c.slot) << c.at.x();
        }
    }
}

TEST(ShufflePads, KeyStripReportsTheReleaseOfThePressedKeyAnywhere)
{
    KeyStrip strip;
    strip.resize(280, 40);
    std::vector<Call> presses, releases;
    strip.onPress = [&](Lane l, int s) { presses.push_back({l, s}); };
    strip.onRelease = [&](Lane l, int s) { releases.push_back({l, s}); };
    mouse(strip, QEvent::MouseButtonRelease, QPointF(30, 30));
    EXPECT_TRUE(releases.empty());
    mouse(strip, QEvent::MouseButtonPress, QPointF(150, 30));
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].lane, Lane::Volume);
    EXPECT_EQ(presses[0].slot, 0);
    mouse(strip, QEvent::MouseButtonRelease, QPointF(900, -50));
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].slot, 0);
    EXPECT_EQ(strip.pressedSlot, -1);
    mouse(strip, QEvent::MouseButtonPress, QPointF(150, 30), Qt::RightButton);
    EXPECT_EQ(presses.size(), 1u);
}

TEST(ShufflePads, OnlyTheActiveKeysLight)
{
    KeyStrip strip;
    strip.resize(280, 40);
    strip.activeTime = -1;
    strip.activeVolume = 0;
    const QImage img = shot(strip);
    // Every left-octave white key stays dark below the black keys; the
    // volume octave's C is lit pink.
    for (int j = 0; j < 7; ++j)
        EXPECT_LT(img.pixelColor(j * 20 + 10, 24).green(), 80) << j;
    const QColor c4 = img.pixelColor(7 * 20 + 10, 24);
    EXPECT_GT(c4.red(), 200) << c4.name().toStdString();
}

TEST(ShufflePads, LaneHeadDoubleClickAndLengthSelector)
{
    LaneHead head(Lane::Time);
    int calls = 0;
    head.onDoubleClick = [&] { ++calls; };
    doubleClick(head, QPointF(5, 5), Qt::RightButton);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(head.seg->labels, (QList<QString>{"½", "1 bar", "2", "4"}));
    EXPECT_EQ(head.height(), 30);
}

} // namespace
} // namespace zdshuffle::test::pads
