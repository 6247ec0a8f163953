/*
 * Drives a ThresholdFader with synthetic pointer and wheel input and with renders to an image,
 * then checks the value it holds, the reports it sends and the pixels it draws. The track
 * constants and yOf() turn a value into a height in the widget, so gestures and pixel checks rest
 * on one mapping. listen() routes onChange into a Reported counter, which is how the tests tell
 * user edits from silent setter calls. The UI scale is shared by the whole process, so ScaleGuard
 * sets it before a fader is built and resets it afterwards.
 */
#include "ThresholdFader.h"
#include "Gestures.h"
#include "Material.h"
#include "PaintedText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kit_test::threshold_fader {
namespace {

// Keeps the number of reports and the last value reported. The count shows missing or surplus
// reports that the value alone would hide.
struct Reported {
    int calls = 0;
    float value = 0;
};

// The callback holds a reference to r, so r has to stay alive for as long as f is sent input.
void listen(zdpui::ThresholdFader& f, Reported& r)
{
    f.onChange = [&r](float v) {
        ++r.calls;
        r.value = v;
    };
}

// Resets the shared scale to 1, not to the value it found, so guards must not be nested: the inner
// one would leave the outer scope at scale 1.
struct ScaleGuard {
    explicit ScaleGuard(double s) { zdpui::uiScaleRef() = s; }
    ~ScaleGuard() { zdpui::uiScaleRef() = 1.0; }
};

// At scale 1 and 326 px high the track runs from y 25 to 295 (270 px) and
// starts at x = round(32 - 8.5) = 24, 17 px wide.
constexpr int kTop = 25;
// 326 - 56 = 270: 25 px stay free above the track and 31 px below it.
constexpr int kLength = 270;
constexpr int kBottom = kTop + kLength;
constexpr int kTrackX = 30; // a column inside the track, clear of the grip line's ends

// Inverse of the fader's pointer mapping at scale 1 and 326 px height. With the default range, -30
// gives fraction 0.5 and y 295 - 135 = 160, and -45 gives 0.25 and y 227.5. Values outside the
// range land on a track end.
double yOf(double v, double min = -60, double max = 0)
{
    return kTop + kLength - kLength * std::clamp((v - min) / (max - min), 0.0, 1.0);
}

// The colour of an empty track. It is taken from the widget's own palette, so the pixel checks
// hold under whatever palette the test runs with.
QColor shade(const QWidget& w)
{
    return zdpui::materialFrom(w.palette(), QColor()).shade;
}

} // namespace

TEST(ThresholdFader, Defaults)
{
    zdpui::ThresholdFader f(nullptr);
    EXPECT_EQ(f.caption, QStringLiteral("Threshold"));
    EXPECT_EQ(f.toolTip(), QStringLiteral("Threshold"));
    EXPECT_EQ(f.minValue, -60);
    EXPECT_EQ(f.maxValue, 0);
    // The starting value equals defaultValue, and the level starts at the minimum, so a new fader
    // shows an empty meter.
    EXPECT_EQ(f.defaultValue, -20);
    EXPECT_EQ(f.value, -20);
    EXPECT_EQ(f.level, -60);
    EXPECT_EQ(f.gainReduction, 0);
    EXPECT_FLOAT_EQ(f.fallPerTick, 0.4f);
    EXPECT_FALSE(f.dragging);
    EXPECT_FALSE(f.hovered);
    EXPECT_EQ(f.cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(f.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(f.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST(ThresholdFader, SizeHintsFollowTheScale)
{
    struct Case {
        double scale;
        QSize hint, minimum;
    };
    // 64 s by 326 s, at least 64 s by 180 s, rounded: 54.4, 277.1 and 153 at 0.85.
    const Case cases[] = {{1, {64, 326}, {64, 180}}, {0.85, {54, 277}, {54, 153}}, {0.001, {1, 1}, {1, 1}}};
    // At scale 0.001 the sizes would round to 0 (64 * 0.001 = 0.064); the hints stop at 1 px
    // instead.
    for (const Case& c : cases) {
        // Declared before the fader, so the scale is in place when the fader is built and is reset
        // only after it is destroyed.
        ScaleGuard scale(c.scale);
        zdpui::ThresholdFader f(nullptr);
        EXPECT_EQ(f.sizeHint(), c.hint) << c.scale;
        EXPECT_EQ(f.minimumSizeHint(), c.minimum) << c.scale;
    }
}

TEST(ThresholdFader, PointerPositionSetsTheValue)
{
    struct Case {
        const char* what;
        double scale;
        int height;
        double y;
        float want;
    };
    const double s = 0.85;
    // The 56 px outside the track shrink with the scale: 277 - 47.6 = 229.4 px of track, starting
    // at y 21.25, so its middle is at y 135.95.
    const double scaledLength = 277 - 56 * s;
    // Points beyond the track clamp to the nearer end. At 60 px height only 60 - 56 = 4 px would
    // be left, but the track keeps 24 px, so -30 lies 12 px below its top.
    const Case cases[] = {
        {"top of the track", 1, 326, kTop, 0},
        {"on the caption", 1, 326, 5, 0},
        {"on the value text", 1, 326, 316, -60},
        {"bottom of the track", 1, 326, kBottom, -60},
        {"middle", 1, 326, kTop + kLength / 2.0, -30},
        {"a quarter down", 1, 326, kTop + kLength / 4.0, -15},
        {"scaled middle", s, 277, 25 * s + scaledLength / 2, -30},
        {"short widget: 24 px track, top", 1, 60, kTop, 0},
        {"short widget: middle", 1, 60, kTop + 12, -30},
        {"short widget: bottom", 1, 60, kTop + 24, -60},
    };
    for (const Case& c : cases) {
        ScaleGuard scale(c.scale);
        zdpui::ThresholdFader f(nullptr);
        f.resize(64, c.height);
        Reported r;
        listen(f, r);
        mouse(f, QEvent::MouseButtonPress, {32, c.y});
        EXPECT_TRUE(f.dragging);
        EXPECT_NEAR(f.value, c.want, 1e-4) << c.what;
        // None of the wanted values is the starting -20, so each press is a real change and must
        // report exactly once.
        EXPECT_EQ(r.calls, 1) << c.what;
        EXPECT_EQ(r.value, f.value) << c.what;
    }
}

TEST(ThresholdFader, DragFollowsThePointerUntilRelease)
{
    zdpui::ThresholdFader f(nullptr);
    f.resize(64, 326);
    Reported r;
    listen(f, r);
    mouse(f, QEvent::MouseButtonPress, {32, yOf(-30)});
    mouse(f, QEvent::MouseMove, {32, yOf(-45)}, Qt::LeftButton, Qt::ShiftModifier); // no fine mode
    EXPECT_NEAR(f.value, -45, 1e-4);
    // Far above the widget: the drag goes on outside its bounds and the value stops at the
    // maximum.
    mouse(f, QEvent::MouseMove, {32, -100});
    EXPECT_EQ(f.value, 0);
    EXPECT_EQ(r.calls, 3);
    mouse(f, QEvent::MouseButtonRelease, {32, -100});
    EXPECT_FALSE(f.dragging);
    // Once the button is released, a move changes nothing and the count stays at 3: one press and
    // two moves.
    mouse(f, QEvent::MouseMove, {32, yOf(-50)});
    EXPECT_EQ(f.value, 0);
    EXPECT_EQ(r.calls, 3);

    mouse(f, QEvent::MouseButtonPress, {32, yOf(-50)}, Qt::RightButton);
    EXPECT_FALSE(f.dragging);
    EXPECT_EQ(f.value, 0);
    EXPECT_EQ(r.calls, 3) << "other buttons do nothing";
}

TEST(ThresholdFader, PressOnTheHandleReportsNothing)
{
    zdpui::ThresholdFader f(nullptr);
    f.resize(64, 326);
    Reported r;
    listen(f, r);
    PaintCounter paints(f);
    // y 115 is where the handle already sits. Mapping it back may leave a rounding error, so the
    // value is compared with a tolerance, while the report and repaint counts must be exactly 0.
    mouse(f, QEvent::MouseButtonPress, {32, yOf(-20)});
    EXPECT_EQ(r.calls, 0) << "the value it holds is no edit";
    EXPECT_NEAR(f.value, -20, 1e-4);
    EXPECT_EQ(paints.settle(), 0) << "nothing moved";
}

TEST(ThresholdFader, WheelSteps)
{
    struct Case {
        const char* what;
        float start;
        int notches;
        Qt::KeyboardModifiers modifiers;
        float want;
        int reports; // a notch against a range end reports nothing
    };
    // A notch moves the value by 1, or by 0.2 with Shift. From -1.5 three notches go to -0.5, then
    // 0, then nowhere, hence two reports; from -59.5 the first notch down already reaches -60,
    // hence one.
    const Case cases[] = {
        {"ten notches up", -20, 10, Qt::NoModifier, -10, 10},
        {"ten fine notches up", -20, 10, Qt::ShiftModifier, -18, 10},
        {"down", -20, -3, Qt::NoModifier, -23, 3},
        {"clamped at the top", -1.5f, 3, Qt::NoModifier, 0, 2},
        {"clamped at the bottom", -59.5f, -2, Qt::NoModifier, -60, 1},
    };
    for (const Case& c : cases) {
        zdpui::ThresholdFader f(nullptr);
        f.setValue(c.start);
        Reported r;
        listen(f, r);
        // Notches are sent one by one, since a single large wheel event would not show how many
        // reports each step makes.
        for (int i = 0; i < std::abs(c.notches); ++i)
            EXPECT_TRUE(wheel(f, c.notches > 0 ? 120 : -120, c.modifiers));
        EXPECT_NEAR(f.value, c.want, 1e-4) << c.what;
        EXPECT_EQ(r.calls, c.reports) << c.what;
        EXPECT_EQ(r.value, f.value);
    }
}

TEST(ThresholdFader, DoubleClickRestoresTheDefault)
{
    zdpui::ThresholdFader f(nullptr);
    f.resize(64, 326);
    Reported r;
    listen(f, r);
    doubleClick(f, {32, yOf(-50)});
    EXPECT_EQ(f.value, -20);
    EXPECT_EQ(r.value, -20);
    // Taken as a baseline, so the check below doesn't depend on how many reports the whole gesture
    // made.
    const int calls = r.calls;
    // The bare double-click event below comes without a press before it, so the drag state is
    // cleared by hand first.
    f.dragging = false;
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(32, 100), QPointF(32, 100), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(&f, &dbl);
    EXPECT_EQ(r.calls, calls + 1) << "reported at the default too";

    // The gate's range and default; a default outside the range is clamped.
    f.setRange(-60, 0);
    // Assigning defaultValue doesn't move the fader; the field is read at the next double click.
    f.defaultValue = -40;
    QApplication::sendEvent(&f, &dbl);
    EXPECT_EQ(f.value, -40);
    // 12 lies above the maximum of 0, so the double click lands on 0 and reports 0, not 12.
    f.defaultValue = 12;
    QApplication::sendEvent(&f, &dbl);
    EXPECT_EQ(f.value, 0);
    EXPECT_EQ(r.value, 0);
}

TEST(ThresholdFader, SetValueAndRangeNeverReport)
{
    zdpui::ThresholdFader f(nullptr);
    f.resize(64, 326);
    Reported r;
    listen(f, r);
    PaintCounter paints(f);
    struct Case {
        float set;
        float want;
        bool repaint;
    };
    // The cases run in order on one fader, each starting from the value the last one left. So 10
    // moves -35 to 0 and repaints, while NaN and -60 both meet a fader already at -60 and cause no
    // repaint.
    const Case cases[] = {{-20 + 5e-7f, -20, false}, {-35, -35, true},  {10, 0, true},
                          {-100, -60, true},         {NAN, -60, false}, {-60, -60, false}};
    for (const Case& c : cases) {
        // Cleared for each case, so that a repaint caused by an earlier value isn't counted again.
        paints.count = 0;
        f.setValue(c.set);
        EXPECT_FLOAT_EQ(f.value, c.want) << c.set;
        EXPECT_EQ(paints.settle() > 0, c.repaint) << c.set;
    }

    // Written straight to the field, below the current minimum of -60. The wider range that
    // follows contains -70 and leaves it alone; the later minimum of -40 doesn't.
    f.level = -70;
    f.setRange(-80, -10);
    EXPECT_EQ(f.minValue, -80);
    EXPECT_EQ(f.maxValue, -10);
    EXPECT_EQ(f.level, -70);
    f.setRange(-40, 0);
    EXPECT_EQ(f.level, -40) << "the level is raised to the new minimum";
    EXPECT_EQ(r.calls, 0);
}

TEST(ThresholdFader, MeterAndGainReductionInTheTrack)
{
    zdpui::ThresholdFader f(nullptr);
    f.resize(64, 326);
    f.setValue(-40); // handle at y 205, clear of the rows looked at
    const QColor track = shade(f);
    const QColor red(231, 77, 61);

    struct Case {
        const char* what;
        float level;
        float gainReduction;
        int y;
        QColor want;
    };
    // The level fills from the bottom up: -18 is 0.7 of the range, 189 px, so its top edge is at y
    // 106. Gain reduction fills from the top down: 30 of 60 is 135 px, ending at y 160, with
    // samples 2 px to either side. The rows keep off the edges themselves, where a pixel may be
    // blended.
    const Case cases[] = {
        {"no level: empty track", -60, 0, kBottom - 20, track},
        {"level below the scale", -90, 0, kBottom - 20, track},
        {"level at -18: mid colour at its top", -18, 0, int(yOf(-18)) + 1, zdpui::kMeterMid},
        {"level at -18: low colour near the bottom", -18, 0, kBottom - 1, zdpui::kMeterLow},
        {"level at -18: nothing above it", -18, 0, int(yOf(-18)) - 2, track},
        {"full level: high colour at the top", 0, 0, kTop + 1, zdpui::kMeterHigh},
        {"0.05 dB reduction draws nothing", -60, 0.05f, kTop + 1, track},
        {"30 of 60 dB fills the upper half", -60, 30, kTop + kLength / 2 - 2, red},
        {"and not below it", -60, 30, kTop + kLength / 2 + 2, track},
        {"more than the range fills the track", -60, 90, kBottom - 20, red},
        {"a NaN level draws nothing", NAN, 0, kBottom - 20, track},
    };
    for (const Case& c : cases) {
        f.level = c.level;
        f.gainReduction = c.gainReduction;
        // A new image is rendered for each case, because level and gainReduction are plain fields
        // and show only in a later paint.
        const QColor at = renderWidget(f).pixelColor(kTrackX, c.y);
        EXPECT_TRUE(near(at, c.want, 4)) << c.what << ": " << at.name().toStdString();
    }
}

TEST(ThresholdFader, HandleAndTextFollowTheValue)
{
    zdpui::ThresholdFader f(nullptr);
    f.resize(64, 326);
    const QColor accent = zdpui::materialFrom(f.palette(), QColor()).accent;
    for (const float v : {-20.f, -45.5f, 0.f}) {
        f.setValue(v);
        const QImage image = renderWidget(f);
        // The grip line is accent, 2 px high, centred on the value's height.
        const int y = int(std::floor(yOf(v)));
        // The line covers the rows on both sides of a height that may be fractional: -45.5 sits at
        // y 229.75. Either row may carry the full accent, so one match is enough.
        EXPECT_TRUE(near(image.pixelColor(kTrackX, y), accent, 8) || near(image.pixelColor(kTrackX, y - 1), accent, 8))
            << v;
        // 12 px lower the accent must be gone, which rules out a track filled with accent colour
        // passing the check above.
        EXPECT_FALSE(near(image.pixelColor(kTrackX, y + 12), accent, 8)) << v;
    }
    f.setValue(-20);
    const QImage a = renderWidget(f);
    // Half a unit moves the handle by 2.25 px, enough for the image to differ.
    f.setValue(-20.5f);
    EXPECT_NE(renderWidget(f), a);
    keepShot(f, "threshold_fader");
}

TEST(ThresholdFader, EmptyRangePaintsAndClamps)
{
    zdpui::ThresholdFader f(nullptr);
    f.resize(64, 326);
    // With minimum equal to maximum the span is 0, so dividing by it would give NaN or infinity.
    // Painting must get through this, and value and pointer both end at -10, the only value left.
    f.setRange(-10, -10);
    f.gainReduction = 5;
    f.level = -10;
    renderWidget(f);
    f.setValue(3);
    EXPECT_EQ(f.value, -10);
    mouse(f, QEvent::MouseButtonPress, {32, 100});
    EXPECT_EQ(f.value, -10);
    // An empty range counts as fraction 0 rather than 0 / 0.
    EXPECT_DOUBLE_EQ(f.fraction(-10), 0);
}

TEST(ThresholdFader, CaptionFitsTheWidth)
{
    for (const double scale : {1.0, 0.85}) {
        ScaleGuard guard(scale);
        zdpui::ThresholdFader f(nullptr);
        f.resize(f.sizeHint());
        const QImage image = renderWidget(f);
        // Only the caption's rows, 17 at scale 1 and 14 at 0.85, well above the start of the
        // track.
        const int band = int(17 * scale);
        int inked = 0;
        for (int y = 0; y < band; ++y) {
            // Ink in the outermost columns would mean that the caption is cut off at the widget's
            // edge.
            EXPECT_LT(image.pixelColor(0, y).alpha(), 8) << "left edge, row " << y;
            EXPECT_LT(image.pixelColor(f.width() - 1, y).alpha(), 8) << "right edge, row " << y;
            for (int x = 0; x < f.width(); ++x)
                inked += image.pixelColor(x, y).alpha() > 128;
        }
        EXPECT_GT(inked, 40) << "the caption is drawn";
    }
}

// A threshold that rounds to zero reads "0.0 dB", without a minus sign.
TEST(ThresholdFader, AValueRoundingToZeroShowsNoSign)
{
    zdpui::ThresholdFader f(nullptr);
    f.setRange(-60.0f, 0.0f);
    // Printed plainly with one decimal, -0.04 gives "-0.0", as the sign outlives the rounding.
    f.setValue(-0.04f);
    f.resize(f.sizeHint());
    f.show();
    QStringList texts;
    for (const ondrel::testfix::PaintedText& run : ondrel::testfix::paintedText(&f))
        texts << run.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("0.0 dB"))) << texts.join(QStringLiteral(" | ")).toStdString();
}

} // namespace kit_test::threshold_fader
