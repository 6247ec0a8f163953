// The comb view alone: its axes, the column count, bands against the comb's
// closed-form extremes (a 10 ms comb has teeth every 100 Hz: a band of its
// full depth near 20 kHz, the curve itself near 20 Hz), captions, the change
// test of setComb, and drags mapped to Manual and Feedback (table of cases).
#include "FlangerCombCanvas.h"
#include "Gestures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zdfl::test {
namespace {

// Exercises the flanger's comb view with no plugin behind it. The static axis functions are
// checked directly; the other tests create a view, feed it combs through setComb or control values
// through setControls, and read back its bands, captions or drag results. The curve test calls
// setComb before rebuildCurves, since the bands are computed from the stored comb. Mouse input is
// sent as synthetic events, and the values a drag produces come back through onChange as well as
// the view's own getters.
CombSpec comb(float delayMs, float feedback = 0.0f, float mix = 0.5f)
{
    CombSpec c;
    c.delayMs = delayMs;
    c.feedback = feedback;
    c.mix = mix;
    c.lowCutHz = 20.0f;
    return c;
}

TEST(FlangerCombView, Axes)
{
    // x runs from 36 to 1036 over three decades, 20 Hz to 20 kHz, and y from 8 to 74, which is 66
    // px for 66 dB. Input beyond either axis is held at its end.
    const QRectF plot(36, 8, 1000, 66);
    EXPECT_DOUBLE_EQ(FlangerCombCanvas::xForHz(plot, 20.0), 36.0);
    EXPECT_DOUBLE_EQ(FlangerCombCanvas::xForHz(plot, 10.0), 36.0);
    EXPECT_NEAR(FlangerCombCanvas::xForHz(plot, 632.455532), 36.0 + 500.0, 1e-6); // 20 x sqrt(1000)
    EXPECT_DOUBLE_EQ(FlangerCombCanvas::xForHz(plot, 30000.0), 1036.0);
    EXPECT_NEAR(FlangerCombCanvas::hzForX(plot, 536.0), 632.455532, 1e-5);
    EXPECT_DOUBLE_EQ(FlangerCombCanvas::hzForX(plot, 0.0), 20.0);
    EXPECT_DOUBLE_EQ(FlangerCombCanvas::hzForX(plot, 5000.0), 20000.0);
    // A plot without width has no position to divide by, so it answers the bottom of the axis.
    EXPECT_DOUBLE_EQ(FlangerCombCanvas::hzForX(QRectF(0, 0, 0, 10), 5.0), 20.0);
    // +24 dB at the top, -42 at the bottom, 1 px per dB here.
    EXPECT_DOUBLE_EQ(FlangerCombCanvas::yForDb(plot, 24.0), 8.0);
    EXPECT_DOUBLE_EQ(FlangerCombCanvas::yForDb(plot, 40.0), 8.0);
    EXPECT_DOUBLE_EQ(FlangerCombCanvas::yForDb(plot, 0.0), 32.0);
    EXPECT_DOUBLE_EQ(FlangerCombCanvas::yForDb(plot, -42.0), 74.0);
    EXPECT_DOUBLE_EQ(FlangerCombCanvas::yForDb(plot, -80.0), 74.0);
}

TEST(FlangerCombView, ColumnsAndBands)
{
    FlangerCombCanvas view(QColor(0x22, 0xD3, 0xEE), nullptr);
    struct Case {
        double width;
        int columns;
    };
    // One column per whole pixel, with fractions dropped (3.9 gives 3) and the count capped at
    // 1400.
    for (const Case& c : {Case{1000, 1000}, Case{3000, 1400}, Case{2.5, 2}, Case{3.9, 3}}) {
        view.rebuildCurves(QRectF(0, 0, c.width, 100));
        EXPECT_EQ(view.columnCount(), c.columns) << c.width;
        EXPECT_EQ(view.upper(0).size(), size_t(c.columns));
    }

    // 10 ms, loop gain 0.5, half mix: on a tooth |H| = 0.5 + 0.5 / 0.5 = 1.5,
    // at a notch 0.5 - 0.5 / 1.5 = 1/6 (the 20 Hz low cut aside). A column
    // near 20 kHz spans more than a tooth and samples it at most 24 times, so
    // its band reaches to within a fraction of a dB of both.
    view.setComb(comb(10.0f, 0.5f), comb(10.0f, 0.5f), false, 10.0f, 10.0f);
    view.rebuildCurves(QRectF(0, 0, 1000, 100));
    // About +3.52 dB and -15.56 dB.
    const double top = 20.0 * std::log10(1.5), bottom = 20.0 * std::log10(1.0 / 6.0);
    // The last ten columns are each about 129 to 138 Hz wide, more than the 100 Hz between teeth,
    // so each holds a whole tooth and a whole notch. The outer tolerances are tight because no
    // sample can pass the comb's extremes; the inner ones are looser because the samples can miss
    // the exact peak. The notch gets more room, as the curve is steeper there in dB.
    for (int i = 990; i < 1000; ++i) {
        EXPECT_LE(view.upper(0)[size_t(i)], top + 0.01) << i;
        EXPECT_GE(view.upper(0)[size_t(i)], top - 0.6) << i;
        EXPECT_GE(view.lower(0)[size_t(i)], bottom - 0.01) << i;
        EXPECT_LE(view.lower(0)[size_t(i)], bottom + 1.5) << i;
    }
    // Near 20 Hz a column is about 0.14 Hz wide, a seven-hundredth of a tooth:
    // the curve itself, evaluated where the column lies.
    for (int i = 0; i < 5; ++i) {
        // The centre of column i on the logarithmic axis: column 0 lies at 20 x 1000^0.0005, about
        // 20.07 Hz.
        const double f = 20.0 * std::pow(1000.0, (i + 0.5) / 1000.0);
        float expected;
        const float ff = float(f);
        combMagnitudeDb(comb(10.0f, 0.5f), &ff, 1, &expected);
        EXPECT_NEAR(view.upper(0)[size_t(i)], expected, 0.05) << i;
        // With so little of the comb inside one column, the upper and lower edges of the band fall
        // together.
        EXPECT_NEAR(view.upper(0)[size_t(i)], view.lower(0)[size_t(i)], 0.05) << i;
    }
}

TEST(FlangerCombView, SetCombStoresOnlyWhatMoved)
{
    FlangerCombCanvas view(QColor(0x22, 0xD3, 0xEE), nullptr);
    const CombSpec base = comb(2.0f);
    ASSERT_TRUE(view.setComb(base, base, false, 0.8f, 5.9f));
    // The same arguments again: nothing moved, so the call reports false.
    EXPECT_FALSE(view.setComb(base, base, false, 0.8f, 5.9f));
    struct Case {
        const char* what;
        CombSpec left, right;
        bool dual;
        float shortest, longest;
        bool stores;
    };
    CombSpec nudged = base, moved = base, wet = base, inverted = base, cut = base, rate = base;
    // The limit is 0.0031 ms at a 2 ms delay: a step of 0.0025 is ignored, the 0.0045 of `moved`
    // is stored.
    nudged.delayMs = 2.0025f; // within 0.0015 x 2 + 0.0001
    moved.delayMs = 2.0045f;
    wet.mix = 0.503f;
    inverted.invert = true;
    // The limit here is 0.09 Hz, and the step is 0.08.
    cut.lowCutHz = 20.08f; // within 0.002 x 20 + 0.05
    rate.sampleRate = 96000.0;
    // Each row differs from the base state in one respect. The sweep ends have their own
    // tolerance: 0.005 ms on the longest delay counts as a move, 0.003 ms on the shortest does
    // not.
    const Case cases[] = {
        {"delay within tolerance", nudged, base, false, 0.8f, 5.9f, false},
        {"delay beyond", moved, base, false, 0.8f, 5.9f, true},
        {"wet share", wet, base, false, 0.8f, 5.9f, true},
        {"invert", inverted, base, false, 0.8f, 5.9f, true},
        {"low cut within", cut, base, false, 0.8f, 5.9f, false},
        {"sample rate is not compared", rate, base, false, 0.8f, 5.9f, false},
        {"right comb ignored while single", base, moved, false, 0.8f, 5.9f, false},
        {"dual flag", base, base, true, 0.8f, 5.9f, true},
        {"sweep range", base, base, false, 0.8f, 5.905f, true},
        {"sweep range within", base, base, false, 0.803f, 5.9f, false},
    };
    for (const Case& c : cases) {
        // Back to the base state, since a row that was stored would otherwise become what the next
        // row is compared with.
        view.setComb(base, base, false, 0.8f, 5.9f);
        EXPECT_EQ(view.setComb(c.left, c.right, c.dual, c.shortest, c.longest), c.stores) << c.what;
    }
    // Dual is switched on beforehand, so that the right comb is the only difference left in the
    // next call.
    view.setComb(base, base, true, 0.8f, 5.9f);
    EXPECT_TRUE(view.setComb(base, moved, true, 0.8f, 5.9f)) << "right comb compared while dual";
}

TEST(FlangerCombView, Captions)
{
    FlangerCombCanvas view(QColor(0x22, 0xD3, 0xEE), nullptr);
    view.setComb(comb(1.234f), comb(3.4f), false, 0.8f, 5.9f);
    // While single, only the left delay is shown; the right one, 3.4 ms, appears once the dual
    // flag is set.
    EXPECT_EQ(view.tapCaption(), "TAP  1.23 ms");
    view.setComb(comb(1.234f), comb(3.4f), true, 0.8f, 5.9f);
    EXPECT_EQ(view.tapCaption(), "TAP  1.23 / 3.40 ms");
    // The drag readout takes its numbers from setControls, not from the combs, and prints the sign
    // of the feedback either way.
    view.setControls(0.8f, 55.0f);
    EXPECT_EQ(view.dragReadout(), "MANUAL 0.80 ms      REGEN +55%");
    view.setControls(6.5f, -30.0f);
    EXPECT_EQ(view.dragReadout(), "MANUAL 6.50 ms      REGEN -30%");
}

TEST(FlangerCombView, DragsMapToManualAndFeedback)
{
    FlangerCombCanvas view(QColor(0x22, 0xD3, 0xEE), nullptr);
    view.resize(648, 300); // plot width p = 600
    const double p = 600.0;
    struct Sent {
        uint32_t id;
        float value;
    };
    std::vector<Sent> sent;
    view.onChange = [&](uint32_t id, float v) { sent.push_back({id, v}); };

    struct Case {
        const char* what;
        float manual, feedback; // at the press
        double dx, dy;
        Qt::KeyboardModifiers mods;
        double manualAfter, feedbackAfter;
        bool sendsManual, sendsFeedback;
    };
    // Manual moves by ratio: 0.8 p (480 px) to the right divides it by 14, the whole range from 7
    // to 0.5, and a quarter of that with Shift gives 7 / 1.934 = 3.62 ms. Feedback moves linearly,
    // 100 % per 150 px upwards: 60 px down would be -40, with Shift -10, so 40 becomes 30. In the
    // last row 3 px up adds 2 %, while the 0.002 px across is too small a change to send.
    const Case cases[] = {
        {"right by 0.8 p: 7 ms to 0.5", 7.0f, 0.0f, 0.8 * p, 0, Qt::NoModifier, 0.5, 0.0, true, false},
        {"further right stops at 0.5", 7.0f, 0.0f, 1.2 * p, 0, Qt::NoModifier, 0.5, 0.0, true, false},
        {"Shift: the fourth root of 14", 7.0f, 0.0f, 0.8 * p, 0, Qt::ShiftModifier, 7.0 / std::pow(14.0, 0.25), 0.0,
         true, false},
        {"left stops at 7", 2.0f, 0.0f, -0.8 * p, 0, Qt::NoModifier, 7.0, 0.0, true, false},
        {"up 150 px from -100 reaches 0", 1.0f, -100.0f, 0, -150, Qt::NoModifier, 1.0, 0.0, false, true},
        {"up 400 px stops at +100", 1.0f, -100.0f, 0, -400, Qt::NoModifier, 1.0, 100.0, false, true},
        {"down with Shift: a quarter", 1.0f, 40.0f, 0, 60, Qt::ShiftModifier, 1.0, 30.0, false, true},
        {"a hair across sends no Manual", 1.0f, 40.0f, 0.002, -3, Qt::NoModifier, 1.0, 42.0, false, true},
    };
    for (const Case& c : cases) {
        sent.clear();
        // The drag counts from the values held at the press, so they have to be in place before
        // it.
        view.setControls(c.manual, c.feedback);
        const QPointF at(100, 150);
        mouse(view, QEvent::MouseButtonPress, at);
        EXPECT_TRUE(view.dragging());
        // Events go straight to the view, so the move may end outside its 648 x 300 area, as the
        // 400 px row does.
        mouse(view, QEvent::MouseMove, at + QPointF(c.dx, c.dy), Qt::LeftButton, c.mods);
        mouse(view, QEvent::MouseButtonRelease, at + QPointF(c.dx, c.dy));
        EXPECT_FALSE(view.dragging());
        EXPECT_NEAR(view.manualMs(), c.manualAfter, 1e-4) << c.what;
        EXPECT_NEAR(view.feedbackPercent(), c.feedbackAfter, 1e-3) << c.what;
        bool manualSent = false, feedbackSent = false;
        for (const Sent& s : sent) {
            manualSent |= s.id == 4;
            feedbackSent |= s.id == 5;
            // With a single move per drag, each value sent must already equal the one the view
            // ends on; a drag of several moves would send intermediate values and fail here.
            EXPECT_EQ(s.value, s.id == 4 ? view.manualMs() : view.feedbackPercent()) << c.what;
        }
        EXPECT_EQ(manualSent, c.sendsManual) << c.what;
        EXPECT_EQ(feedbackSent, c.sendsFeedback) << c.what;
    }
}

TEST(FlangerCombView, HoverShowsTheReadoutUntilTheMouseLeaves)
{
    FlangerCombCanvas view(QColor(0x22, 0xD3, 0xEE), nullptr);
    view.resize(400, 200);
    EXPECT_FALSE(view.hovered());
    // A move with no button held counts as hovering and starts no drag.
    mouse(view, QEvent::MouseMove, QPointF(50, 50), Qt::NoButton);
    EXPECT_TRUE(view.hovered());
    hover(view, false);
    EXPECT_FALSE(view.hovered());
    mouse(view, QEvent::MouseButtonPress, QPointF(50, 50), Qt::RightButton);
    EXPECT_FALSE(view.dragging()) << "only the left button drags";

    // Painting with and without bands: a plot under 4 px still paints.
    for (QSize size : {QSize(400, 200), QSize(50, 30)}) {
        // At 50 px wide, the 48 px of margins seen in the drag test (648 - 600) leave a plot of 2
        // px.
        view.resize(size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // Renders into an image, so the paint code runs without the view being shown.
        view.render(&image);
        EXPECT_FALSE(image.isNull());
    }
}

} // namespace
} // namespace zdfl::test
