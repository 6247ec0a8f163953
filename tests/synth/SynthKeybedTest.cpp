// The keybed offscreen: notes and velocities from press points against the
// key geometry, one note-off for every note-on however the note ends, the
// key-track line against its closed form, and lit keys that repaint only on
// change.
#include "Gestures.h"
#include "SeaKeybed.h"

#include <QApplication>
#include <QEvent>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace synthkeybed {
namespace {

using ysynth::seaui::SeaKeybed;

// Every note-on and note-off in order: "+60/127", "-60".
struct Played {
    std::vector<std::string> log;
    void attach(SeaKeybed& k)
    {
        k.onNoteOn = [this](int n, int v) { log.push_back("+" + std::to_string(n) + "/" + std::to_string(v)); };
        k.onNoteOff = [this](int n) { log.push_back("-" + std::to_string(n)); };
    }
};

// 430 x 126: white keys 10 px wide, keys 100 px long from y = 26.
TEST(SynthKeybed, PressDepthGivesTheVelocity)
{
    SeaKeybed k(nullptr);
    k.resize(430, 126);
    struct Case {
        QPointF at;
        int note, velocity;
    };
    // C2 (24) is white key 0; C#2 (25) is black over x 6.8 .. 13.2, 62 px long.
    for (const Case c :
         {Case{{2, 26}, 24, 40}, Case{{2, 126}, 24, 127}, Case{{2, 76}, 24, 83}, Case{{10, 26 + 62}, 25, 127},
          Case{{10, 26}, 25, 40}, Case{{14, 100}, 26, 104}, Case{{215, 60}, 60, 69}, Case{{429.5, 126}, 96, 127},
          Case{{-5, 60}, 24, 69}, Case{{20, 26 + 31}, 27, 83}}) {
        EXPECT_EQ(k.noteAt(c.at), c.note) << c.at.x() << ',' << c.at.y();
        EXPECT_EQ(k.velocityAt(c.note, c.at), c.velocity) << c.at.x() << ',' << c.at.y();
    }
    // The lane and points outside the widget hit no key.
    for (const QPointF at : {QPointF(100, 10), QPointF(100, 25.9), QPointF(100, -1), QPointF(100, 127)})
        EXPECT_EQ(k.noteAt(at), -1);
    EXPECT_EQ(SeaKeybed::whiteIndex(60), 21);
    EXPECT_EQ(SeaKeybed::whiteIndex(96), 42);
}

TEST(SynthKeybed, EveryNoteEndsOnce)
{
    SeaKeybed k(nullptr);
    k.resize(430, 126);
    k.show();
    Played p;
    p.attach(k);
    mouse(k, QEvent::MouseButtonPress, {100, 10});
    EXPECT_TRUE(p.log.empty());

    mouse(k, QEvent::MouseButtonPress, {2, 126});
    mouse(k, QEvent::MouseMove, {3, 60});
    mouse(k, QEvent::MouseMove, {12, 100});
    mouse(k, QEvent::MouseMove, {12, 150});
    mouse(k, QEvent::MouseMove, {12, 100});
    mouse(k, QEvent::MouseButtonRelease, {12, 100});
    EXPECT_EQ(p.log, (std::vector<std::string>{"+24/127", "-24", "+26/104", "-26"}));

    p.log.clear();
    mouse(k, QEvent::MouseButtonPress, {215, 26});
    mouse(k, QEvent::MouseMove, {215, 5});
    EXPECT_EQ(p.log, (std::vector<std::string>{"+60/40", "-60"}));

    for (QEvent::Type ending : {QEvent::WindowDeactivate, QEvent::UngrabMouse, QEvent::Hide}) {
        p.log.clear();
        k.show();
        mouse(k, QEvent::MouseButtonPress, {215, 126});
        if (ending == QEvent::Hide) {
            k.hide();
        } else {
            QEvent e(ending);
            QApplication::sendEvent(&k, &e);
        }
        mouse(k, QEvent::MouseButtonRelease, {215, 126});
        EXPECT_EQ(p.log, (std::vector<std::string>{"+60/127", "-60"})) << int(ending);
        EXPECT_EQ(k.held, -1);
    }
}

// Note 60 at key tracking 0.5 and cutoff 1000 Hz: f = 261.63 Hz, so its
// cutoff is 1000 Hz and y = 22 - 17 ln 50 / ln 1000 = 12.4.
TEST(SynthKeybed, KeyTrackLineFollowsTheCutoff)
{
    SeaKeybed k(nullptr);
    k.resize(430, 126);
    const auto lanePink = [&](int x) {
        const QImage image = k.grab().toImage();
        std::vector<int> ys;
        for (int y = 0; y < 26; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 120 && c.red() > c.green() + 60)
                ys.push_back(y);
        }
        return ys;
    };
    EXPECT_TRUE(lanePink(215).empty());
    EXPECT_EQ(k.toolTip(), "");
    k.setKeyTrack(0.5f, 1000.0f, 48000.0);
    const double y = 22.0 - 17.0 * std::log(50.0) / std::log(1000.0);
    const std::vector<int> ys = lanePink(215);
    ASSERT_FALSE(ys.empty());
    EXPECT_LE(std::abs((ys.front() + ys.back() + 1) / 2.0 - y), 1.0);
    EXPECT_TRUE(k.toolTip().contains("Key Track is 50%"));
    k.setKeyTrack(0.0f, 1000.0f, 48000.0);
    EXPECT_EQ(k.toolTip(), "Play a note, or drag up and down a key for velocity.");
}

TEST(SynthKeybed, LitKeysRepaintOnlyOnChange)
{
    SeaKeybed k(nullptr);
    k.resize(430, 126);
    PaintCounter paints(k);
    k.setActiveNotes({{60, 0}, {64, 2}});
    EXPECT_EQ(paints.settle(), 1);
    k.setActiveNotes({{60, 0}, {64, 2}});
    EXPECT_EQ(paints.settle(), 1);
    k.setActiveNotes({{60, 1}, {64, 2}});
    EXPECT_EQ(paints.settle(), 2);
    const QImage image = k.grab().toImage();
    // A lit white key is darker than an unlit one under the accent.
    EXPECT_NE(image.pixelColor(215, 120), image.pixelColor(225, 120));
}

} // namespace
} // namespace synthkeybed
