// The reverb editor's blueprint controls and graphs under the offscreen
// platform, driven by real mouse and wheel events: the preset box's arrows
// and zones, the toggles, the drag fields and dials, the tone curve against
// scipy's freqz of the two one-poles, the tail plot's axis and levels, and
// a few pixel probes of the palette.
#include "BlueprintGraphs.h"
#include "BlueprintWidgets.h"
#include "ReverbParams.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zdr::widgettest {
namespace {

using namespace zdr::bp;

// One call of a control's onEdit, kept in the order of arrival.
struct Report {
    uint32_t id;
    float value;
};

void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Qt reports the buttons still down after the event, so a release has none. A move names no
    // button of its own but still carries the held one, which is how a widget recognises a drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
    // sendEvent delivers before it returns, so the event can live on the stack and tests can check
    // the widget on the next line.
    QApplication::sendEvent(w, &e);
}

void drag(QWidget* w, QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // A single move covers the whole distance, so the result depends on the start and end points
    // and not on steps between them.
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
    mouse(w, QEvent::MouseMove, to, Qt::LeftButton, mods);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, mods);
}

void wheel(QWidget* w, int delta)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // Only the angle delta is filled in; 120 is one notch of a common mouse wheel, positive away
    // from the user.
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

template <typename Control> std::vector<Report>& recordInto(Control& c, std::vector<Report>& out)
{
    // The callback keeps a reference to the list, so the list must live as long as the control can
    // still report edits. An earlier callback is replaced.
    c.onEdit = [&out](uint32_t id, float v) { out.push_back({id, v}); };
    return out;
}

QColor pixel(QWidget& w, QPointF at)
{
    // grab() paints the widget into a pixmap without it being shown on a screen.
    const QImage image = w.grab().toImage();
    return image.pixelColor(at.toPoint());
}

TEST(ReverbWidgets, PresetBoxArrowsWrapAndCustomStartsAtEitherEnd)
{
    PresetBox box(nullptr);
    box.names = {"A", "B", "C"};
    std::vector<int> chosen;
    box.onChoose = [&chosen](int i) { chosen.push_back(i); };
    const QPointF previous(79, 16), next(272 - 15, 16), label(30, 16);
    EXPECT_EQ(box.zoneAt(label), 0);
    EXPECT_EQ(box.zoneAt(previous), 1);
    EXPECT_EQ(box.zoneAt(QPointF(150, 16)), 2);
    EXPECT_EQ(box.zoneAt(next), 3);

    // -1 stands for custom. From there next goes to the first entry and previous to the last;
    // plain wrapping, (-1 - 1 + 3) % 3, would give 1 instead of 2, so this start needs its own
    // case.
    const struct {
        int from;
        QPointF at;
        int to;
    } cases[] = {{-1, next, 0}, {-1, previous, 2}, {2, next, 0}, {0, previous, 2}, {1, next, 2}};
    for (const auto& c : cases) {
        box.current = c.from;
        chosen.clear();
        // The release alone makes the choice; no press is sent before it.
        mouse(&box, QEvent::MouseButtonRelease, c.at);
        ASSERT_EQ(chosen.size(), 1u) << c.from;
        EXPECT_EQ(chosen[0], c.to);
        EXPECT_EQ(box.current, c.to);
    }
    chosen.clear();
    mouse(&box, QEvent::MouseButtonRelease, label);
    mouse(&box, QEvent::MouseButtonRelease, next, Qt::RightButton);
    box.names.clear();
    mouse(&box, QEvent::MouseButtonRelease, next);
    EXPECT_TRUE(chosen.empty()) << "the label, a right button and an empty list do nothing";
}

TEST(ReverbWidgets, TogglesTurnOnlyOnAReleaseInside)
{
    const ondrel::zdp::ZdpParamInfo& hq = paramTable()[kHighQuality];
    Stamp stamp(hq, "HQ", nullptr);
    InkCheck check(paramTable()[kTailOnly], "Tail only", nullptr);
    // Large enough for the inside point (5, 10), while x = 200 lies outside both toggles.
    check.resize(84, 22);
    // Both kinds go through the same steps by way of their common base.
    for (ToggleControl* t : std::vector<ToggleControl*>{&stamp, &check}) {
        std::vector<Report> got;
        recordInto(*t, got);
        mouse(t, QEvent::MouseButtonPress, QPointF(5, 10));
        mouse(t, QEvent::MouseButtonRelease, QPointF(200, 10));
        EXPECT_TRUE(got.empty());
        EXPECT_FALSE(t->on);
        // Two releases inside, the first turning the toggle on and the second off again, so the
        // reports read 1 and then 0.
        mouse(t, QEvent::MouseButtonRelease, QPointF(5, 10));
        mouse(t, QEvent::MouseButtonRelease, QPointF(5, 10));
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].value, 1.0f);
        EXPECT_EQ(got[1].value, 0.0f);
        EXPECT_EQ(got[0].id, t->info.id);
    }
    EXPECT_EQ(stamp.size(), QSize(48, 32));
    // The preferred size stays at 96 by 40 although the widget was resized to 84 by 22.
    EXPECT_EQ(check.sizeHint(), QSize(96, 40));
}

TEST(ReverbWidgets, DragFieldsCoverTheRangeIn200PixelsAndShiftIsTenTimesFiner)
{
    const ondrel::zdp::ZdpParamInfo& info = paramTable()[kSourceX]; // -1..1
    CoordField field(info, "x", nullptr);
    std::vector<Report> got;
    recordInto(field, got);
    field.value = info.minValue;
    // Up is more: 200 pixels upwards take the value from one end of the range to the other. The
    // points lie far below the field, as they may during a real drag.
    drag(&field, QPointF(30, 300), QPointF(30, 100));
    ASSERT_FALSE(got.empty());
    EXPECT_FLOAT_EQ(field.value, info.maxValue);
    EXPECT_EQ(got.back().id, kSourceX);

    field.value = info.minValue;
    // With Shift the same 200 pixels cover a tenth of the range, from -1 to -0.8.
    drag(&field, QPointF(30, 300), QPointF(30, 100), Qt::ShiftModifier);
    EXPECT_NEAR(field.value, info.minValue + 0.1f * (info.maxValue - info.minValue), 1e-5f);

    got.clear();
    field.value = info.defaultValue;
    mouse(&field, QEvent::MouseButtonDblClick, QPointF(10, 10));
    EXPECT_TRUE(got.empty()) << "a double-click on the default reports nothing";
    field.value = 0.5f;
    // The reset works with the right button too, and it reports because the value really changes.
    mouse(&field, QEvent::MouseButtonDblClick, QPointF(10, 10), Qt::RightButton);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, info.defaultValue);

    // Wheel: 2 % of the range a notch, stopping silently at the limit.
    field.value = 0.0f;
    got.clear();
    // The range is 2 wide, so 2 % of it is 0.04.
    wheel(&field, 120);
    EXPECT_NEAR(field.value, 0.04f, 1e-6f);
    field.value = info.maxValue;
    // Already at the limit, so this notch changes nothing and the list still holds one report.
    wheel(&field, 120);
    EXPECT_EQ(got.size(), 1u);
}

TEST(ReverbWidgets, DialWheelNotchesMoveTwoPercentAndStopAtTheEnds)
{
    const ondrel::zdp::ZdpParamInfo& info = paramTable()[kPreDelay]; // 0..200 ms
    InkDial dial(info, "Pre", false, nullptr);
    std::vector<Report> got;
    recordInto(dial, got);
    const float range = info.maxValue - info.minValue;
    dial.value = info.minValue + 0.5f * range;
    wheel(&dial, 120);
    EXPECT_NEAR(dial.value, info.minValue + 0.52f * range, 1e-4f * range);
    // Two notches down in one event count as two: 0.52 - 0.04 = 0.48 of the range.
    wheel(&dial, -240);
    EXPECT_NEAR(dial.value, info.minValue + 0.48f * range, 1e-4f * range);
    // Half a notch below the top: the first notch would overshoot and is held at the maximum, and
    // the other three change nothing.
    dial.value = info.maxValue - 0.01f * range;
    got.clear();
    for (int i = 0; i < 4; ++i)
        wheel(&dial, 120);
    EXPECT_EQ(dial.value, info.maxValue);
    EXPECT_EQ(got.size(), 1u) << "no report once the value stops changing";
    dial.value = info.minValue;
    // 100 pixels are half the range, the same 200-pixel travel as the drag fields.
    drag(&dial, QPointF(38, 250), QPointF(38, 150));
    EXPECT_NEAR(dial.value, info.minValue + 0.5f * range, 1e-4f * range);
    EXPECT_EQ(dial.size(), QSize(76, 76));
}

TEST(ReverbWidgets, ToneCurveMatchesTheOnePolesOfScipyFreqz)
{
    // 20 log10 |H| from scipy.signal.freqz of a(1 - z^-1)/(1 - a z^-1) times
    // (1 - b)/(1 - b z^-1), a and b = exp(-2 pi fc / 48000).
    const struct {
        // At its own cut a one-pole is about 3 dB down, which the 20 Hz case shows almost alone,
        // since the other cut lies at 20 kHz.
        float low, high;
        double hz, db;
    } cases[] = {{90, 9000, 50, -6.3250},  {90, 9000, 1000, -0.1337},   {90, 9000, 15000, -4.4874},
                 {20, 20000, 20, -3.0217}, {1000, 1000, 1000, -6.5891}, {300, 4000, 8000, -6.7720}};
    ToneCurve curve(nullptr);
    for (const auto& c : cases) {
        curve.lowCut = c.low;
        curve.highCut = c.high;
        EXPECT_NEAR(curve.responseDb(c.hz), c.db, 0.05) << c.low << " " << c.high << " at " << c.hz;
    }
}

TEST(ReverbWidgets, ToneCurveHandlesClampToTheirRangesAndDoubleClickRestores)
{
    ToneCurve curve(nullptr);
    curve.resize(230, 150);
    std::vector<Report> got;
    recordInto(curve, got);
    // Midway between the handles takes the low cut: with the cuts at the
    // axis' ends the handles sit at x = 6 and w - 6.
    curve.lowCut = 20.0f;
    // With the widget 230 wide the handles are at 6 and 224, so 115 is equally far from both and
    // shows which one wins a tie.
    curve.highCut = 20000.0f;
    mouse(&curve, QEvent::MouseButtonPress, QPointF(115, 60));
    EXPECT_EQ(curve.dragged, 1);
    mouse(&curve, QEvent::MouseButtonRelease, QPointF(115, 60));
    curve.lowCut = 90.0f;
    curve.highCut = 9000.0f;

    // The pointer ends left of the widget, so the cut stops at the lower limit of its range, 20
    // Hz.
    drag(&curve, QPointF(curve.xFor(90), 60), QPointF(-40, 60));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().id, kLowCut);
    EXPECT_EQ(got.back().value, 20.0f);
    // The same target stops the high cut at 1000 Hz, its own lower limit, rather than at the end
    // of the axis.
    drag(&curve, QPointF(curve.xFor(9000), 60), QPointF(-40, 60));
    EXPECT_EQ(got.back().id, kHighCut);
    EXPECT_EQ(got.back().value, 1000.0f);

    curve.highCut = 1000.0f;
    curve.lowCut = 90.0f;
    got.clear();
    // The handle is found by its x alone; y = 60 need not lie on the curve.
    mouse(&curve, QEvent::MouseButtonDblClick, QPointF(curve.xFor(1000), 60));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, kHighCut);
    EXPECT_EQ(got[0].value, 9000.0f);

    // The handle is drawn with paper inside a mark or ink ring.
    curve.highCut = 9000.0f;
    // The handle rides on the curve, so its height is the response at its own frequency.
    const QPointF handle(curve.xFor(9000), curve.yFor(curve.responseDb(9000)));
    EXPECT_EQ(pixel(curve, handle), kPaper);
}

TEST(ReverbWidgets, TailPlotDecayDragRunsOnAFrozenAxisAndTheReleaseRescalesIt)
{
    TailPlot plot(nullptr);
    plot.resize(330, 150);
    // The plot starts at x = 26 and leaves 8 pixels on the right, 296 in all. Its bottom line is
    // 22 pixels above the lower edge, at y = 128.
    const double plotWidth = 330 - 34;
    // The decay end falls at 78 % of the plot whenever it lies 50 ms past E.
    EXPECT_NEAR(plot.xFor(plot.decayEnd()), 26 + 0.78 * plotWidth, 1e-9);
    EXPECT_EQ(plot.zoneAt(QPointF(plot.xFor(plot.decayEnd()), 150 - 22)), 2);

    std::vector<Report> got;
    recordInto(plot, got);
    const QPointF handle(plot.xFor(plot.decayEnd()), 150 - 22);
    const double spanBefore = plot.span();
    mouse(&plot, QEvent::MouseButtonPress, handle);
    const QPointF to(26 + 0.9 * plotWidth, 150 - 22);
    // Worked out before the move, while the axis is known. The decay is the time under the pointer
    // less the start of the tail, which is the pre-delay plus sixthEcho(20), turned from ms into
    // seconds.
    const double expected = (plot.msFor(to.x()) - (plot.preDelay + plot.sixthEcho(20))) / 1000.0;
    mouse(&plot, QEvent::MouseMove, to);
    EXPECT_EQ(plot.span(), spanBefore) << "the axis holds still during the drag";
    mouse(&plot, QEvent::MouseButtonRelease, to);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().id, kDecay);
    EXPECT_NEAR(got.back().value, expected, 1e-4);
    EXPECT_GT(plot.decay, 2.4f);
    // Only the release fits the axis to the longer decay, which brings the handle back from 90 %
    // to 78 % of the plot.
    EXPECT_NE(plot.span(), spanBefore);
    EXPECT_NEAR(plot.xFor(plot.decayEnd()), 26 + 0.78 * plotWidth, 1e-6);

    got.clear();
    mouse(&plot, QEvent::MouseButtonDblClick, QPointF(plot.xFor(plot.decayEnd()), 150 - 22));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, 2.4f);
    got.clear();
    mouse(&plot, QEvent::MouseButtonDblClick, QPointF(plot.xFor(plot.decayEnd()), 150 - 22));
    EXPECT_TRUE(got.empty()) << "a decay already at 2.4 is no edit";
}

TEST(ReverbWidgets, TailPlotLevelAxisFollowsTheBalance)
{
    TailPlot plot(nullptr);
    plot.resize(330, 150);
    // The floor lies 60 dB below the level of the balance, 20 log10(balance). The balance counts
    // as at least 0.03, so 0 gives -30.46 - 60 = -90.46 dB and not minus infinity.
    const struct {
        float balance;
        double floorDb;
    } cases[] = {{0.0f, 20 * std::log10(0.03) - 60}, {0.6f, 20 * std::log10(0.6) - 60}, {1.0f, -60.0}};
    for (const auto& c : cases) {
        plot.earlyLate = c.balance;
        EXPECT_NEAR(plot.levelFloor(), c.floorDb, 1e-6) << c.balance;
        // Whatever the balance, 0 dB stays at y = 8 and the floor on the bottom line; only the
        // scale between them changes.
        EXPECT_DOUBLE_EQ(plot.yFor(0), 8.0);
        EXPECT_DOUBLE_EQ(plot.yFor(c.floorDb), 150 - 22.0);
    }
    EXPECT_NEAR(cases[0].floorDb, -90.46, 0.01);

    // The pre-delay line drags from its own x, limited to 0..200 ms.
    std::vector<Report> got;
    recordInto(plot, got);
    // At y = 60 the press is well away from the decay handle on the bottom line.
    drag(&plot, QPointF(plot.xFor(plot.preDelay), 60), QPointF(-50, 60));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().id, kPreDelay);
    EXPECT_EQ(got.back().value, 0.0f);

    // The decay handle is a mark-coloured disc on the bottom line.
    plot.preDelay = 18.0f;
    // The tail starts after the pre-delay, just set back from the 0 that the drag left, and the
    // sixth echo; the handle sits one decay time later.
    const double ts = plot.preDelay + plot.sixthEcho(20);
    EXPECT_EQ(pixel(plot, QPointF(plot.xFor(ts + plot.decay * 1000.0), 150 - 22)), kMark);
}

TEST(ReverbWidgets, InkRectAndPaperKeepTheirPalette)
{
    const QPixmap paper = renderPaper(QSize(200, 120), 1.0);
    ASSERT_EQ(paper.size(), QSize(200, 120));
    const QImage image = paper.toImage();
    // Away from the grid and the borders the paper is the gradient under
    // the faint grain: within a few levels of the palette's blues.
    const QColor centre = image.pixelColor(81, 37);
    EXPECT_NEAR(centre.blue(), kPaperHi.blue(), 12);
    EXPECT_LT(centre.red(), 45);

    Stamp stamp(paramTable()[kHighQuality], "HQ", nullptr);
    stamp.on = true;
    // The stamp is 48 by 32, so (0, 16) is its outermost pixel at half height, where the outline
    // runs.
    EXPECT_EQ(pixel(stamp, QPointF(0, 16)), kMark) << "the 2-px mark outline of an on stamp";
}

} // namespace
} // namespace zdr::widgettest
