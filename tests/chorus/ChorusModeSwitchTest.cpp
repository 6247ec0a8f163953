// The mode switch: tile geometry, presses, hover and the index set from code.
#include "ChorusModeSwitch.h"
#include "ChorusEditor.h"
#include "Gestures.h"
#include "PanelPalettes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zdch::ChorusModeSwitch;

using zdch::kAccent;

struct SwitchRig {
    SwitchRig() : modes(kAccent, nullptr)
    {
        modes.resize(150, 246);
        modes.onChange = [this](int i) { sent.push_back(i); };
    }
    ChorusModeSwitch modes;
    std::vector<int> sent;
};

TEST(ChorusModeSwitch, TilesStackWithGaps)
{
    SwitchRig rig;
    // (246 - 12) / 3 = 78 px per tile, 6 px apart.
    EXPECT_EQ(rig.modes.tileRect(0), QRectF(0, 0, 150, 78));
    EXPECT_EQ(rig.modes.tileRect(1), QRectF(0, 84, 150, 78));
    EXPECT_EQ(rig.modes.tileRect(2), QRectF(0, 168, 150, 78));
    EXPECT_EQ(rig.modes.tileAt({75, 40}), 0);
    EXPECT_EQ(rig.modes.tileAt({75, 80}), -1);
    EXPECT_EQ(rig.modes.tileAt({75, 100}), 1);
    EXPECT_EQ(rig.modes.tileAt({75, 240}), 2);
    EXPECT_EQ(rig.modes.tileAt({75, 250}), -1);
    EXPECT_EQ(rig.modes.sizeHint(), QSize(150, 246));
    EXPECT_EQ(rig.modes.minimumSizeHint(), QSize(150, 144));
}

TEST(ChorusModeSwitch, PressOnAnotherTileSendsItOnce)
{
    struct Case {
        QPointF at;
        Qt::MouseButton button;
        std::vector<int> sent;
        int current;
    };
    const Case cases[] = {
        {{75, 100}, Qt::LeftButton, {1}, 1}, {{75, 200}, Qt::LeftButton, {2}, 2},
        {{75, 40}, Qt::LeftButton, {}, 0},   // the current tile
        {{75, 81}, Qt::LeftButton, {}, 0},   // a gap
        {{75, 100}, Qt::RightButton, {}, 0}, // not the left button
    };
    for (const Case& c : cases) {
        SwitchRig rig;
        mouse(rig.modes, QEvent::MouseButtonPress, c.at, c.button);
        mouse(rig.modes, QEvent::MouseButtonRelease, c.at, c.button);
        EXPECT_EQ(rig.sent, c.sent) << c.at.y();
        EXPECT_EQ(rig.modes.currentIndex(), c.current) << c.at.y();
    }
    // Without a callback a press still moves the selection.
    ChorusModeSwitch bare(kAccent, nullptr);
    bare.resize(150, 246);
    mouse(bare, QEvent::MouseButtonPress, {75, 200});
    EXPECT_EQ(bare.currentIndex(), 2);
}

TEST(ChorusModeSwitch, IndexFromCodeIsClampedAndSilent)
{
    SwitchRig rig;
    rig.modes.setCurrentIndex(5);
    EXPECT_EQ(rig.modes.currentIndex(), 2);
    rig.modes.setCurrentIndex(-1);
    EXPECT_EQ(rig.modes.currentIndex(), 0);
    rig.modes.setCurrentIndex(1);
    EXPECT_EQ(rig.modes.currentIndex(), 1);
    EXPECT_TRUE(rig.sent.empty());
}

// A hovered tile that is not current is drawn lighter; leaving removes it.
// (On a light palette a 5 % lift is below one step of the channels.)
TEST(ChorusModeSwitch, HoverLightensAnotherTile)
{
    SwitchRig rig;
    rig.modes.setPalette(panelPalette(true));
    const QPoint probe(140, 84 + 60); // inside tile 1, clear of its text
    const QColor plain = renderWidget(rig.modes).pixelColor(probe);
    mouse(rig.modes, QEvent::MouseMove, {75, 100}, Qt::NoButton);
    EXPECT_EQ(rig.modes.hoverIndex(), 1);
    const QColor lit = renderWidget(rig.modes).pixelColor(probe);
    EXPECT_GT(lit.red() + lit.green() + lit.blue(), plain.red() + plain.green() + plain.blue());
    hover(rig.modes, false);
    EXPECT_EQ(rig.modes.hoverIndex(), -1);
    EXPECT_EQ(renderWidget(rig.modes).pixelColor(probe), plain);
    EXPECT_TRUE(rig.sent.empty());
}

} // namespace
