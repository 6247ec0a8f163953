// The flat vertical fader: linear drag over the track, Shift fine drag, wheel
// notches, double-click reset, silent setValue, tags and geometry.
#include "FlatVFader.h"
#include "Gestures.h"
#include "Material.h"
#include "ParamRows.h"
#include "ValueFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kit_test::flat_v_fader {
namespace {

using ondrel::zdp::ZdpParamInfo;
using zdpui::flat::VFader;

const QColor kAccent(255, 0, 255); // nothing else in a fader is magenta

// The widget reads the scale when its geometry is asked for, so a guard can be opened after
// construction, as the tests below do. Leaving the scope puts the scale back to 1.0.
struct ScaleGuard {
    explicit ScaleGuard(double s) { zdpui::uiScaleRef() = s; }
    ~ScaleGuard() { zdpui::uiScaleRef() = 1.0; }
};

// The two vectors grow together: entry i of ids belongs to entry i of values.
struct Reported {
    std::vector<uint32_t> ids;
    std::vector<float> values;
};

// The handler holds r by reference, so r must stay alive while the fader can still report. It is
// installed after the starting value is set, so only later changes are recorded.
void listen(VFader& f, Reported& r)
{
    f.onChange = [&r](uint32_t id, float v) {
        r.ids.push_back(id);
        r.values.push_back(v);
    };
}

// A fader whose track is exactly `length` pixels long at scale 1: the caption
// takes 25, the value text 23 and the gaps 12 of the height.
void fitTrack(VFader& f, int length)
{
    f.resize(44, length + 25 + 23 + 12);
}

// The range of 10 over the usual 200 px track gives 0.05 per pixel, which the drag numbers below
// rest on. The default equals the minimum, so a fresh fader starts at the bottom.
const ZdpParamInfo kMakeup = paramRow(7, "Makeup", "dB", 0, 10, 0);

} // namespace

TEST(FlatVFader, StartsAtTheDefaultWithNameTagsAndSizes)
{
    const ZdpParamInfo row = paramRow(15, "Wet", "dB", -60, 6, -3);
    VFader f(row, kAccent, nullptr);
    // The default of -3 is neither end of the range, so the fader cannot pass by simply starting
    // at its minimum or maximum.
    EXPECT_FLOAT_EQ(f.value, -3);
    EXPECT_EQ(f.caption, QStringLiteral("Wet"));
    EXPECT_EQ(f.toolTip(), QStringLiteral("Wet"));
    EXPECT_EQ(f.property("zdpParamId").toUInt(), 15u);
    EXPECT_EQ(f.property("zdpParamName").toString(), QStringLiteral("Wet"));
    EXPECT_EQ(f.cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(f.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(f.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(f.sizeHint(), QSize(44, 300));
    EXPECT_EQ(f.minimumSizeHint(), QSize(44, 160));
    {
        ScaleGuard scale(0.85); // lround of 37.4, 255, 136
        EXPECT_EQ(f.sizeHint(), QSize(37, 255));
        EXPECT_EQ(f.minimumSizeHint(), QSize(37, 136));
    }
}

TEST(FlatVFader, TrackGeometry)
{
    VFader f(kMakeup, kAccent, nullptr);
    fitTrack(f, 200);
    // The top at 31 is the caption's 25 plus 6, half of the 12 for gaps. The track then ends at
    // 231, leaving 6 and the value text's 23 up to the height of 260.
    EXPECT_DOUBLE_EQ(f.trackTop(), 31);
    EXPECT_DOUBLE_EQ(f.trackLength(), 200);
    EXPECT_DOUBLE_EQ(f.yOf(0), 231);   // minimum at the bottom
    EXPECT_DOUBLE_EQ(f.yOf(10), 31);   // maximum at the top
    EXPECT_DOUBLE_EQ(f.yOf(2.5), 181); // a quarter up
    EXPECT_DOUBLE_EQ(f.yOf(-4), 231);  // outside the range: clamped
    // The texts and gaps need 60, so a height of 30 would give a track of -30. The length stops at
    // 10, which keeps it positive for a drag that divides by it.
    f.resize(44, 30);                  // shorter than its texts
    EXPECT_DOUBLE_EQ(f.trackLength(), 10);
    ScaleGuard scale(0.85);
    f.resize(44, 300); // 300 - 21.25 - lround(19.55) - 10.2
    // Only the value text's height is rounded, 19.55 to 20; caption and gaps stay fractional. The
    // result is 300 - 21.25 - 20 - 10.2 = 248.55.
    EXPECT_DOUBLE_EQ(f.trackLength(), 300 - 25 * 0.85 - 20 - 12 * 0.85);
}

TEST(FlatVFader, DragCoversTheRangeOverTheTrack)
{
    struct Case {
        const char* name;
        float start;
        std::vector<double> moves; // relative y per move event
        Qt::KeyboardModifiers mods;
        float want;
    };
    // 0..10 dB over 200 px: 0.05 dB a pixel, a quarter of that with Shift.
    const Case cases[] = {
        {"up 20", 0, {-20}, Qt::NoModifier, 1.0f},
        {"up 20 fine", 0, {-20}, Qt::ShiftModifier, 0.25f},
        {"up 1 px steps", 0, std::vector<double>(20, -1), Qt::NoModifier, 1.0f},
        {"down 30", 5, {30}, Qt::NoModifier, 3.5f},
        {"down past the bottom", 5, {500}, Qt::NoModifier, 0.0f},
        {"up past the top and back", 5, {-500, 40}, Qt::NoModifier, 8.0f},
        {"full track", 0, {-200}, Qt::NoModifier, 10.0f},
        {"full track fine", 0, {-200}, Qt::ShiftModifier, 2.5f},
    };
    // From 5, moving 30 px down subtracts 1.5 and gives 3.5. In the overshoot case -500 stops at
    // 10 and the next 40 px down give 8, so distance dragged past an end is not remembered.
    for (const Case& c : cases) {
        VFader f(kMakeup, kAccent, nullptr);
        fitTrack(f, 200);
        f.setValue(c.start);
        Reported r;
        listen(f, r);
        QPointF at(22, 100);
        mouse(f, QEvent::MouseButtonPress, at);
        EXPECT_TRUE(f.dragging) << c.name;
        for (double dy : c.moves) {
            // The position is accumulated because the moves are relative while mouse events carry
            // absolute points. It may run far outside the widget, as a held drag can.
            at.ry() += dy;
            // The press is sent without modifiers and only the moves carry them, so Shift has to
            // be read at each move.
            mouse(f, QEvent::MouseMove, at, Qt::LeftButton, c.mods);
        }
        mouse(f, QEvent::MouseButtonRelease, at);
        EXPECT_FALSE(f.dragging) << c.name;
        EXPECT_NEAR(f.value, c.want, 1e-4) << c.name;
        // Must stop the test here when nothing was reported, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(r.values.empty()) << c.name;
        EXPECT_EQ(r.ids.back(), 7u) << c.name;
        EXPECT_FLOAT_EQ(r.values.back(), f.value) << c.name;
    }
}

TEST(FlatVFader, SteppedRowsAreNotRounded)
{
    const ZdpParamInfo row = paramRow(3, "Mode", "", 0, 10, 0, ondrel::zdp::kParamStepped);
    VFader f(row, kAccent, nullptr);
    fitTrack(f, 200);
    // Three pixels up are 3 * 0.05 = 0.15. Rounding to whole steps would give 0, so the stepped
    // flag must have no effect on the drag.
    dragBy(f, QPointF(22, 100), {-3});
    EXPECT_NEAR(f.value, 0.15, 1e-5);
}

TEST(FlatVFader, OnlyTheLeftButtonDragsAndMovesWithoutChangeAreSilent)
{
    VFader f(kMakeup, kAccent, nullptr);
    fitTrack(f, 200);
    Reported r;
    listen(f, r);
    mouse(f, QEvent::MouseButtonPress, QPointF(22, 100), Qt::RightButton);
    // The right press starts no drag, so this move of 50 px up, worth 2.5 dB, must change nothing.
    mouse(f, QEvent::MouseMove, QPointF(22, 50));
    EXPECT_FALSE(f.dragging);
    mouse(f, QEvent::MouseButtonPress, QPointF(22, 100));
    mouse(f, QEvent::MouseMove, QPointF(40, 100)); // sideways only
    // Dragging down at the minimum gives a value below 0 that is clamped back to 0. Reports follow
    // the clamped value, so an unchanged result stays silent.
    mouse(f, QEvent::MouseMove, QPointF(22, 150)); // down at the minimum already
    EXPECT_TRUE(r.values.empty());
    EXPECT_FLOAT_EQ(f.value, 0);
}

TEST(FlatVFader, WheelNotchesMoveTwoPercent)
{
    struct Case {
        const char* name;
        float start;
        int notches;
        int angle;
        Qt::KeyboardModifiers mods;
        float want;
    };
    // A notch is 2 % of the range, here 0.2, and an angle of 60 gives half of that at once instead
    // of waiting for a full notch. From 9.9 the first notch already passes 10 and is clamped.
    const Case cases[] = {
        {"one up", 5, 1, 120, Qt::NoModifier, 5.2f},
        {"one down", 5, 1, -120, Qt::NoModifier, 4.8f},
        {"Shift is not finer", 5, 1, 120, Qt::ShiftModifier, 5.2f},
        {"half a notch", 5, 1, 60, Qt::NoModifier, 5.1f},
        {"fifty cover the range", 0, 50, 120, Qt::NoModifier, 10.0f},
        {"past the top", 9.9f, 3, 120, Qt::NoModifier, 10.0f},
    };
    for (const Case& c : cases) {
        VFader f(kMakeup, kAccent, nullptr);
        fitTrack(f, 200);
        f.setValue(c.start);
        Reported r;
        listen(f, r);
        for (int i = 0; i < c.notches; ++i)
            EXPECT_TRUE(wheel(f, c.angle, c.mods)) << c.name;
        // The tolerance absorbs the float error that builds up over fifty additions of 0.2.
        EXPECT_NEAR(f.value, c.want, 1e-4) << c.name;
        EXPECT_FALSE(r.values.empty()) << c.name;
    }
    VFader top(kMakeup, kAccent, nullptr);
    top.setValue(10);
    Reported r;
    listen(top, r);
    // Accepting the event at the end of the range keeps it from being passed on, for example to a
    // scrolling parent.
    EXPECT_TRUE(wheel(top, 120)); // accepted even when nothing moves
    EXPECT_TRUE(r.values.empty());
}

TEST(FlatVFader, DoubleClickWithAnyButtonResetsAndReports)
{
    const ZdpParamInfo row = paramRow(16, "Dry", "dB", -60, 6, -60);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        VFader f(row, kAccent, nullptr);
        fitTrack(f, 200);
        // Moves the value away from the default of -60 first, so the reset has something to
        // change.
        f.setValue(0);
        Reported r;
        listen(f, r);
        doubleClick(f, QPointF(22, 100), button);
        EXPECT_FLOAT_EQ(f.value, -60);
        ASSERT_EQ(r.values.size(), 1u);
        EXPECT_EQ(r.ids[0], 16u);
        EXPECT_FLOAT_EQ(r.values[0], -60);
        // Unlike a drag or the wheel, a reset reports even when the value stays the same, so the
        // count goes to 2.
        doubleClick(f, QPointF(22, 100), button); // already at the default: still reported
        EXPECT_EQ(r.values.size(), 2u);
    }
}

TEST(FlatVFader, SetValueClampsSilentlyAndRepaintsOnlyOnChange)
{
    VFader f(kMakeup, kAccent, nullptr);
    fitTrack(f, 200);
    Reported r;
    listen(f, r);
    PaintCounter paints(f);
    f.setValue(3);
    EXPECT_EQ(paints.settle(), 1);
    // Floats near 3 are about 2.4e-7 apart, so the sum rounds back to 3 and counts as no change.
    f.setValue(3 + 5e-8f);
    // Clamping would not stop a NaN, since comparisons with it are false. It has to be ignored,
    // leaving the value at 3.
    f.setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(paints.settle(), 1);
    EXPECT_FLOAT_EQ(f.value, 3);
    f.setValue(25);
    EXPECT_FLOAT_EQ(f.value, 10);
    f.setValue(-1);
    EXPECT_FLOAT_EQ(f.value, 0);
    EXPECT_TRUE(r.values.empty());
}

TEST(FlatVFader, EmptyRangeSitsAtTheBottom)
{
    // Minimum and maximum are both 2, so a position computed as a share of the range would divide
    // by zero. The fader must use the bottom of the track instead, 31 + 200 = 231.
    const ZdpParamInfo row = paramRow(1, "Fixed", "dB", 2, 2, 2);
    VFader f(row, kAccent, nullptr);
    fitTrack(f, 200);
    EXPECT_DOUBLE_EQ(f.yOf(2), 231);
    Reported r;
    listen(f, r);
    // Neither gesture can move the value: a share of a zero range is zero, so the result stays at
    // 2 and nothing is reported.
    wheel(f, 120);
    dragBy(f, QPointF(22, 100), {-50});
    EXPECT_FLOAT_EQ(f.value, 2);
    EXPECT_TRUE(r.values.empty());
}

TEST(FlatVFader, FillFollowsTheValueAndTheMarkerTheDefault)
{
    // The default is the maximum, which keeps the marker at the top while the value is lowered to
    // 0. Fill and marker can then be checked apart.
    const ZdpParamInfo row = paramRow(2, "Mix", "%", 0, 1, 1);
    VFader f(row, kAccent, nullptr);
    fitTrack(f, 200);
    auto accentAt = [](const QImage& image, int x, int y) { return near(image.pixelColor(x, y), kAccent, 30); };
    // Half-way up the track: the fill is 6 px wide around the centre line.
    const int midY = 131;
    EXPECT_TRUE(accentAt(renderWidget(f), 22, midY)); // value 1: full
    f.setValue(0);
    QImage image = renderWidget(f);
    EXPECT_FALSE(accentAt(image, 22, midY)); // at the minimum: no fill
    // Column 20 lies within the fill's span of 19 to 25, away from the centre line, so this checks
    // the area beside the line as well.
    EXPECT_FALSE(accentAt(image, 20, midY));
    // The default marker at the top of the track, right of it at cx + 9.
    EXPECT_GT(image.pixelColor(31, 31).alpha(), 200);
    // The same column half-way down must be fully transparent, which shows that the marker sits at
    // the default's height and is not a line along the whole track.
    EXPECT_EQ(image.pixelColor(31, 131).alpha(), 0);
    keepShot(f, "flat-vfader");
}

} // namespace kit_test::flat_v_fader
