// The segmented control: equal segments, selection by a press of any button,
// silent selection from code, hover, and the fills it paints.
#include "SegmentedControl.h"
#include "Gestures.h"
#include "Material.h"
#include "PanelPalettes.h"
#include "TextContrast.h"
#include "Type.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kit_test::segmented_control {
namespace {

using zdpui::SegmentedControl;

const QColor kAccent(230, 40, 160);

// Three 100 px segments: 0..99, 100..199, 200..299.
SegmentedControl* three(std::vector<int>& reports)
{
    auto* s = new SegmentedControl(kAccent, nullptr);
    // The data are the text lengths 4, 3 and 6, none of them a valid index, so a report that
    // carried the data in place of the index would fail the tests.
    for (const char* t : {"Peak", "RMS", "Hybrid"})
        s->addItem(QString::fromLatin1(t), QString::fromLatin1(t).size());
    s->resize(300, 23);
    // The callback keeps a reference to the caller's vector, so that vector must outlive the
    // control. The tests declare it first for this reason.
    s->onChange = [&reports](int i) { reports.push_back(i); };
    return s;
}

} // namespace

TEST(SegmentedControl, Construction)
{
    SegmentedControl s(kAccent, nullptr);
    EXPECT_EQ(s.currentIndex, 0);
    EXPECT_EQ(s.hoverIndex, -1);
    EXPECT_EQ(s.accent, kAccent);
    // Without tracking, Qt delivers mouse moves only while a button is held, and hovering would go
    // unnoticed.
    EXPECT_TRUE(s.hasMouseTracking());
    EXPECT_EQ(s.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(s.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(s.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    s.addItem(QStringLiteral("Free"), 0.0f);
    EXPECT_EQ(s.items.at(0).text, QStringLiteral("Free"));
    EXPECT_EQ(s.items.at(0).data.toFloat(), 0.0f);
}

// Works out the expected size from the font's own metrics, so the test holds whichever font the
// platform supplies. The case without labels expects a width of 0 but still the full height.
TEST(SegmentedControl, SizeHintGivesEverySegmentTheWidestText)
{
    struct Case {
        std::vector<const char*> labels;
    };
    const Case cases[] = {
        {{}}, {{"A", "B"}}, {{"Free", "Sync"}}, {{"Wideband", "Split"}}, {{"x", "A much longer label", "y"}}};
    for (const Case& c : cases) {
        SegmentedControl s(kAccent, nullptr);
        QFont f = zdpui::Type::at(s.font(), 0, QFont::Normal, 101);
        f.setPixelSize(14);
        double widest = 0;
        for (const char* l : c.labels) {
            s.addItem(QString::fromLatin1(l));
            widest = std::max(widest, QFontMetricsF(f).horizontalAdvance(QString::fromLatin1(l)));
        }
        // The widest text is rounded up and given 16 px, with 42 px as the floor. A widest text of
        // 30.2 px makes segments of 31 + 16 = 47 px, so two need 94; one of 20 px would give 36
        // and is raised to 42.
        const int segment = std::max(42, int(std::ceil(widest)) + 16);
        const QSize want(int(c.labels.size()) * segment, 23);
        EXPECT_EQ(s.sizeHint(), want) << c.labels.size();
        // The minimum equals the hint, so a layout that respects it cannot squeeze a segment below
        // its text.
        EXPECT_EQ(s.minimumSizeHint(), want);
    }
}

TEST(SegmentedControl, PressesOfAnyButtonSelectAnotherSegment)
{
    struct Case {
        QPointF at;
        Qt::MouseButton button;
        int current;
        // The whole log up to and including this press, not just what the press added.
        std::vector<int> reports;
    };
    // The rows run in order on one control, each starting from the selection the last one left.
    // They also pin the boundary: x = 99.9 still belongs to segment 0, and x = 100 is the first of
    // segment 1.
    const Case cases[] = {
        {{50, 10}, Qt::LeftButton, 0, {}}, // already selected
        {{150, 10}, Qt::RightButton, 1, {1}},
        {{250, 10}, Qt::MiddleButton, 2, {1, 2}},
        {{99.9, 10}, Qt::LeftButton, 0, {1, 2, 0}},
        {{100, 10}, Qt::LeftButton, 1, {1, 2, 0, 1}},
        {{299.5, 22.5}, Qt::LeftButton, 2, {1, 2, 0, 1, 2}},
        {{320, 10}, Qt::LeftButton, 2, {1, 2, 0, 1, 2}}, // outside every segment
        {{50, -3}, Qt::LeftButton, 2, {1, 2, 0, 1, 2}},
    };
    std::vector<int> reports;
    std::unique_ptr<SegmentedControl> s(three(reports));
    for (const Case& c : cases) {
        mouse(*s, QEvent::MouseButtonPress, c.at, c.button);
        // The release must change nothing: the expected log grows by at most one entry for each
        // press and release pair.
        mouse(*s, QEvent::MouseButtonRelease, c.at, c.button);
        EXPECT_EQ(s->currentIndex, c.current) << c.at.x();
        EXPECT_EQ(reports, c.reports) << c.at.x();
    }

    // With no items there is no segment to hit, so a press inside the widget must not report an
    // index.
    SegmentedControl empty(kAccent, nullptr);
    empty.resize(100, 23);
    int calls = 0;
    empty.onChange = [&calls](int) { ++calls; };
    mouse(empty, QEvent::MouseButtonPress, {50, 10});
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(renderWidget(empty).size(), QSize(100, 23)); // paints with no items
}

TEST(SegmentedControl, AWheelNotchSelectsTheNeighbouringSegment)
{
    struct Case {
        const char* what;
        int start;
        std::vector<int> deltas;
        int current;
        std::vector<int> reports;
    };
    // One notch is a delta of 120. A delta of 240 moves two segments but reports once, with the
    // final index 2 and no stop at 1. Three deltas of 40 add up to a single step.
    const Case cases[] = {
        {"up selects the next", 0, {120}, 1, {1}},
        {"down selects the previous", 2, {-120}, 1, {1}},
        {"two notches", 0, {240}, 2, {2}},
        {"against the end reports nothing", 2, {120}, 2, {}},
        {"part notches add up to one", 0, {40, 40, 40}, 1, {1}},
    };
    for (const Case& c : cases) {
        std::vector<int> reports;
        // A fresh control for each case keeps part of a notch from carrying over into the next
        // one.
        std::unique_ptr<SegmentedControl> s(three(reports));
        // Selecting from code is silent, so the log is still empty when the wheel starts.
        s->setCurrentIndex(c.start);
        for (int d : c.deltas)
            EXPECT_TRUE(wheel(*s, d)) << c.what;
        // Checked after the last delta, while the wheel call above must return true for each one,
        // even for part of a notch or against the end.
        EXPECT_EQ(s->currentIndex, c.current) << c.what;
        EXPECT_EQ(reports, c.reports) << c.what;
    }
}

TEST(SegmentedControl, SetCurrentIndexIsSilentAndTakesOnlyNewIndicesInside)
{
    std::vector<int> reports;
    std::unique_ptr<SegmentedControl> s(three(reports));
    PaintCounter paints(*s);
    struct Case {
        int set;
        int want;
        bool repaint;
    };
    // Run in order on one control. -1 and 3 lie outside 0..2 and leave the selection alone; the
    // second 2 is no change, so it must not repaint.
    const Case cases[] = {{-1, 0, false}, {3, 0, false}, {0, 0, false}, {2, 2, true}, {2, 2, false}, {1, 1, true}};
    for (const Case& c : cases) {
        // Cleared before each step so that only paints caused by this call are counted.
        paints.count = 0;
        s->setCurrentIndex(c.set);
        EXPECT_EQ(s->currentIndex, c.want) << c.set;
        EXPECT_EQ(paints.settle() > 0, c.repaint) << c.set;
    }
    EXPECT_TRUE(reports.empty());
}

TEST(SegmentedControl, HoverFollowsThePointerAndRepaintsOnChange)
{
    std::vector<int> reports;
    std::unique_ptr<SegmentedControl> s(three(reports));
    PaintCounter paints(*s);
    struct Case {
        QPointF at;
        int hover;
        bool repaint;
    };
    // Each row is judged against the one before: 150 to 160 stays in segment 1 and needs no
    // repaint, while y = 30 is below the 23 px height and clears the hover.
    const Case cases[] = {{{150, 5}, 1, true}, {{160, 15}, 1, false}, {{210, 5}, 2, true}, {{210, 30}, -1, true}};
    for (const Case& c : cases) {
        paints.count = 0;
        mouse(*s, QEvent::MouseMove, c.at, Qt::NoButton);
        EXPECT_EQ(s->hoverIndex, c.hover) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(paints.settle() > 0, c.repaint) << c.at.x() << "," << c.at.y();
    }
    // Puts the hover back on segment 0 first, so that the -1 below can only come from the pointer
    // leaving.
    mouse(*s, QEvent::MouseMove, {20, 5}, Qt::NoButton);
    hover(*s, false);
    EXPECT_EQ(s->hoverIndex, -1);
    EXPECT_TRUE(reports.empty());
}

TEST(SegmentedControl, FillsSelectedInAccentOthersInMidHoveredLighter)
{
    for (bool dark : {false, true}) {
        std::vector<int> reports;
        std::unique_ptr<SegmentedControl> s(three(reports));
        s->setPalette(panelPalette(dark));
        s->setCurrentIndex(1);
        // With segment 1 selected and the pointer over segment 2, one grab shows the plain,
        // selected and hovered fills side by side.
        mouse(*s, QEvent::MouseMove, {250, 5}, Qt::NoButton);
        // On the light palette Mid is (160, 162, 168), which lightens to (169, 171, 176): 160
        // gains int(9.5) = 9.
        const QColor mid = panelPalette(dark).color(QPalette::Mid);
        // Mid lightened by 0.1 towards white, channels truncated.
        const QColor lit(mid.red() + int((255 - mid.red()) * 0.1), mid.green() + int((255 - mid.green()) * 0.1),
                         mid.blue() + int((255 - mid.blue()) * 0.1));
        const QImage shot = renderWidget(*s);
        // The fill samples sit near a segment's top left corner, at the same offset in each, to
        // stay clear of the caption.
        EXPECT_EQ(shot.pixelColor(3, 2), mid);
        EXPECT_EQ(shot.pixelColor(103, 2), kAccent);
        EXPECT_EQ(shot.pixelColor(203, 2), lit);
        EXPECT_EQ(shot.pixelColor(299, 22), lit) << "the last segment runs to the edge";
        for (int gap : {99, 199})
            EXPECT_EQ(shot.pixelColor(gap, 10).alpha(), 0) << "a 1 px gap at " << gap;
        // White captions where white reads on the fill, else the darkest ink
        // in the segment reads.
        const QColor fills[] = {mid, kAccent, lit};
        for (int seg = 0; seg < 3; ++seg) {
            // 99 px wide to leave out the transparent gap column after the first two segments.
            const QRect area(seg * 100, 0, 99, 23);
            // White on the accent reaches only about 4.1, so that caption is dark on both
            // palettes. The dark palette's Mid gives about 7.3 and takes white; the light one's
            // gives about 2.5 and takes dark text.
            if (ondrel::testfix::wcagContrast(Qt::white, fills[seg]) >= 4.5) {
                // The tolerance of 20 admits slightly blended glyph edges, and more than 3 such
                // pixels are asked for so that a stray one does not count as text.
                EXPECT_GT(countNear(shot, Qt::white, 20, area), 3) << "white text in " << seg;
                continue;
            }
            EXPECT_EQ(countNear(shot, Qt::white, 20, area), 0) << "no white text in " << seg;
            EXPECT_GE(ondrel::testfix::inkOnGround(shot, area).ratio, 4.5) << "dark text in " << seg;
        }
    }
}

} // namespace kit_test::segmented_control
