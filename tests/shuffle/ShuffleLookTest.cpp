// The editor's look: the short labels against the tables of their
// definitions, the beat colours, the time-lane range, the fade's arithmetic
// and the compiled-in typefaces.
#include "ShuffleLook.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace zdshuffle::test::look {
namespace {

using namespace zdshuffle::ui;

// One row of the label tests: the number handed to the label function and the text it must give.
// The text is UTF-8, since some labels hold × and ½.
struct TextCase {
    double in;
    const char* out;
};

TEST(ShuffleLook, KeyNamesCountOctavesFromMinusOne)
{
    // Sixty is C4 because 60 / 12 - 1 = 4. Notes outside 0 to 127 take the name of the nearest
    // end: -5 reads as note 0, 200 as note 127.
    const struct {
        int note;
        const char* name;
    } cases[] = {{48, "C3"}, {59, "B3"}, {60, "C4"}, {61, "C#4"}, {-5, "C-1"}, {200, "G9"}, {127, "G9"}, {0, "C-1"}};
    for (const auto& c : cases)
        EXPECT_EQ(keyName(c.note), QString::fromUtf8(c.name)) << c.note;
}

TEST(ShuffleLook, RateLabels)
{
    // Speeds close to zero, ½ and 1 snap to a short label (0.98 gives 1×), while others keep two
    // decimals. Reverse speeds are worded differently: -0.5 gives 0.5×, not ½×.
    const TextCase cases[] = {{0.04, "stopped"},    {-0.04, "stopped"}, {-1.02, "reverse 1×"}, {-0.5, "reverse 0.5×"},
                              {-2.0, "reverse 2×"}, {0.98, "1×"},       {0.52, "½×"},          {1.5, "1.50×"},
                              {2.0, "2.00×"},       {0.25, "0.25×"}};
    for (const TextCase& c : cases)
        EXPECT_EQ(rateLabel(c.in), QString::fromUtf8(c.out)) << c.in;
}

TEST(ShuffleLook, BehindLabelsReduceSixtyFourths)
{
    // A beat holds 16 sixty-fourths, so 0.75 is 12/64, reduced to 3/16. 0.02 is only 0.32 of a
    // sixty-fourth yet shows 1/64, not zero. 0.95 would still round to 15/64, but already reads as
    // a whole beat.
    const TextCase cases[] = {{0.01, "live"},          {0.0, "live"},
                              {0.02, "1/64 behind"},   {0.25, "1/16 behind"},
                              {0.5, "1/8 behind"},     {0.75, "3/16 behind"},
                              {0.94, "15/64 behind"},  {0.125, "1/32 behind"},
                              {0.95, "1 beat behind"}, {1.26, "1.3 beats behind"},
                              {3.0, "3 beats behind"}, {2.04, "2 beats behind"}};
    for (const TextCase& c : cases)
        EXPECT_EQ(behindLabel(c.in), QString::fromUtf8(c.out)) << c.in;
}

TEST(ShuffleLook, LengthLabelsInBars)
{
    // Lengths are in beats, four to the bar: 6 / 4 = 1.5 bars.
    const TextCase cases[] = {{2, "½ bar"},     {4, "1 bar"},    {8, "2 bars"},
                              {1, "0.25 bars"}, {6, "1.5 bars"}, {16, "4 bars"}};
    for (const TextCase& c : cases)
        EXPECT_EQ(lengthLabel(c.in), QString::fromUtf8(c.out)) << c.in;
}

TEST(ShuffleLook, TimeRangeRoundsTheDeepestPointUpWithinTwoToEight)
{
    // A whole depth moves to the next number, so 2.0 gives 3 where a plain ceiling would give 2.
    // No points, or only negative ones, give the minimum of 2.
    const struct {
        std::vector<float> ys;
        double range;
    } cases[] = {{{0, 0}, 2}, {{}, 2}, {{0.5, 1.0}, 2}, {{2.0}, 3}, {{2.5, 0}, 3}, {{7.2}, 8}, {{12}, 8}, {{-3}, 2}};
    for (const auto& c : cases) {
        Pattern p;
        for (float y : c.ys)
            p.points.push_back({0.0f, y, 0.0f});
        // The -1 only labels the empty case in a failure message; front() on an empty vector is
        // undefined.
        EXPECT_EQ(timeRange(p), c.range) << (c.ys.empty() ? -1.0f : c.ys.front());
    }
}

TEST(ShuffleLook, BeatColoursWrapThroughTheBar)
{
    const Look& c = ui::look();
    // Negative beats must round down before wrapping: -0.5 falls in beat -1, which is beat 3 of
    // the bar before. Truncating towards zero would give beat 0.
    const struct {
        double beat;
        QColor colour;
    } cases[] = {{0.0, c.accentTime}, {1.2, c.beat1},  {2.9, c.beat2},  {3.0, c.beat3},
                 {4.5, c.accentTime}, {-0.5, c.beat3}, {-1.5, c.beat2}, {-4.0, c.accentTime}};
    for (const auto& k : cases)
        EXPECT_EQ(beatColor(k.beat), k.colour) << k.beat;
    // The rows above compare against the palette itself and would pass with any colours; these
    // literals pin the actual values.
    EXPECT_EQ(c.accentTime, QColor("#B8FF3C"));
    EXPECT_EQ(c.accentVolume, QColor("#FF4D8D"));
    EXPECT_EQ(laneColor(Lane::Volume), QColor("#FF4D8D"));
    EXPECT_EQ(laneBright(Lane::Time), QColor("#D4FF7A"));
}

TEST(ShuffleLook, MixClampsAndWithAlphaClamps)
{
    EXPECT_EQ(mix(QColor(0, 0, 0), QColor(200, 100, 50), 0.5), QColor(100, 50, 25));
    EXPECT_EQ(mix(QColor(0, 0, 0), QColor(200, 100, 50), 7.0), QColor(200, 100, 50));
    EXPECT_EQ(mix(QColor(0, 0, 0), QColor(200, 100, 50), -1.0), QColor(0, 0, 0));
    EXPECT_EQ(withAlpha(Qt::red, 300).alpha(), 255);
    EXPECT_EQ(withAlpha(Qt::red, -3).alpha(), 0);
}

TEST(ShuffleLook, FadeStepsByElapsedTimeAndStopsAtItsTarget)
{
    // Declared before the fades that take its address, so it is destroyed after them.
    QWidget w;
    Fade quick(&w, 1, 1);
    quick.aim(1.0);
    EXPECT_TRUE(quick.running());
    // Any step a millisecond or more after the aim covers a 1 ms rise.
    QThread::msleep(2);
    // Stepped by hand: the sleep dispatches no events, so no timer can have advanced the fade
    // before this call.
    quick.step();
    EXPECT_EQ(quick.value, 1.0);
    EXPECT_FALSE(quick.running());

    // Aiming at the value it has starts nothing.
    quick.aim(1.0);
    EXPECT_FALSE(quick.running());

    // A 16 ms fade reaches its target through its own timer.
    Fade fade(&w, 16, 16);
    fade.aim(1.0);
    // The bound only turns a timer that never ends the fade into a failure.
    const QDeadlineTimer hang(std::chrono::seconds(60));
    // Qt timers fire only while events are processed, so the loop has to pump them for the fade to
    // advance.
    while (fade.running() && !hang.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(fade.value, 1.0);
    EXPECT_FALSE(fade.running());
    EXPECT_DOUBLE_EQ(fade.eased(), 1.0);

    // A flash jumps and falls back.
    fade.strike(1.0, 0.0);
    // Checked before any event is processed, so the fall cannot have begun to lower the value.
    EXPECT_EQ(fade.value, 1.0);
    EXPECT_TRUE(fade.running());
}

TEST(ShuffleLook, BothTypefacesRegisterFromTheResources)
{
    EXPECT_FALSE(fonts().uiFamily.isEmpty());
    EXPECT_FALSE(fonts().monoFamily.isEmpty());
    QWidget w;
    const QFont f = uiFont(&w, 12.5, 600);
    // Pixel sizes are whole numbers in QFont; 12.5 rounds up to 13.
    EXPECT_EQ(f.pixelSize(), 13);
    EXPECT_EQ(f.weight(), QFont::DemiBold);
    EXPECT_EQ(f.families().front(), fonts().uiFamily);
    EXPECT_EQ(monoFont(&w, 21).families().front(), fonts().monoFamily);
}

} // namespace
} // namespace zdshuffle::test::look
