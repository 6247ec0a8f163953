// The list box: single-column pixel scrolling and the column-paged grid, hit
// testing, selection by a press of any button, wheel paging, keeping the
// selection in view, and what it paints for colours, numbers and the thumb.
#include "ListBox.h"
#include "Gestures.h"
#include "Material.h"
#include "PanelPalettes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kit_test::list_box {
namespace {

using zdpui::ListBox;

// The tests tell the accent from other colours by channel: it is strong in green and blue and weak
// in red, the opposite of the red item in the chip test.
const QColor kAccent(40, 200, 255);

// Builds a list whose item i carries i both in its text and as its data, with no item colour of
// its own. The callback is attached last, so nothing done during set-up can land in `reports`. It
// keeps the raw pointer, so the caller's vector has to outlive the list.
std::unique_ptr<ListBox> listOf(int count, QSize size, int columns, std::vector<int>* reports = nullptr)
{
    auto l = std::make_unique<ListBox>(kAccent, nullptr);
    for (int i = 0; i < count; ++i)
        l->addItem(QStringLiteral("Patch %1").arg(i), i, QColor());
    l->setColumns(columns);
    l->resize(size);
    if (reports)
        l->onSelect = [reports](int i) { reports->push_back(i); };
    return l;
}

// 464 x 204: inner 460 px gives n = min(3, 460 / 140) = 3 columns of 153.3 px
// and r = 200 / 20 = 10 rows; 45 items fill 5 columns, so the bound is 2.
const QSize kGrid(464, 204);
// Kept as a fraction because 460 / 3 is not whole. Probes are built as 2 + n * kColumn + 5, which
// is 5 px inside column n after the 2 px rim.
const double kColumn = 460.0 / 3;

} // namespace

TEST(ListBox, ConstructionAndSizeHints)
{
    ListBox l(kAccent, nullptr);
    EXPECT_EQ(l.rowHeight, 20);
    EXPECT_EQ(l.currentIndex, -1);
    EXPECT_EQ(l.hoverIndex, -1);
    EXPECT_EQ(l.scrollOffset, 0);
    EXPECT_EQ(l.columns, 0);
    EXPECT_FALSE(l.showNumbers);
    EXPECT_TRUE(l.hasMouseTracking());
    EXPECT_EQ(l.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(l.cursor().shape(), Qt::PointingHandCursor);
    // 0 and 1 both mean a single column and share the narrow hint. From 2 upwards the hint is the
    // wide one, whatever the number. The minimum stays 90 x 80 in each mode.
    const std::pair<int, QSize> hints[] = {{0, {180, 200}}, {1, {180, 200}}, {2, {460, 200}}, {4, {460, 200}}};
    for (const auto& [columns, want] : hints) {
        l.setColumns(columns);
        EXPECT_EQ(l.sizeHint(), want) << columns;
        EXPECT_EQ(l.minimumSizeHint(), QSize(90, 80));
    }
    l.addItem(QStringLiteral("Red"), 7, QColor(Qt::red));
    EXPECT_EQ(l.items.at(0).data.toInt(), 7);
    EXPECT_EQ(l.items.at(0).colour, QColor(Qt::red));
}

// In a single column the row is (y - 2 + offset) / 20 rounded down: y 12 at offset 50 gives 60 /
// 20 = 3. In the grid the index is (offset + column) * 10 + row, so column 1, row 3 is item 13,
// and after paging by one column it is 23.
TEST(ListBox, PressesSelectTheItemUnderThePointer)
{
    struct Case {
        const char* what;
        QSize size;
        int columns;
        // Pixels in a single column, whole columns in the grid.
        int offset;
        QPointF at;
        int want; // -1: no item
    };
    // Several rows sit on an edge. A width of 283 leaves 279 px inside, less than two columns of
    // 140, so the list falls back to one column. At y 203 the grid is past its ten rows; counting
    // that as row 10 would wrongly select the first item of the next column. The last probe works
    // out as 4 * 10 + 9 = 49, beyond the 45 items.
    const Case cases[] = {
        {"first row", {180, 200}, 0, 0, {50, 2}, 0},
        {"end of the first row", {180, 200}, 0, 0, {50, 21.9}, 0},
        {"second row", {180, 200}, 0, 0, {50, 22}, 1},
        {"scrolled 50 px", {180, 200}, 0, 50, {50, 12}, 3},
        {"the rim above the first row", {180, 200}, 0, 0, {50, 1}, -1},
        {"below the last item", {180, 800}, 0, 0, {50, 30 * 20 + 3}, -1},
        {"narrow: one column despite 3", {283, 200}, 3, 0, {200, 42}, 2},
        {"grid column 1 row 3", kGrid, 3, 0, {2 + kColumn + 5, 2 + 60 + 5}, 13},
        {"grid paged by one column", kGrid, 3, 1, {2 + kColumn + 5, 2 + 60 + 5}, 23},
        {"grid last column", kGrid, 3, 2, {2 + 2 * kColumn + 5, 2 + 80 + 5}, 44},
        {"grid left rim", kGrid, 3, 0, {1, 50}, -1},
        {"grid below the rows", kGrid, 3, 0, {50, 203}, -1},
        {"grid past the count", kGrid, 3, 2, {2 + 2 * kColumn + 5, 2 + 180 + 5}, -1},
    };
    for (const Case& c : cases) {
        std::vector<int> reports;
        // The grid needs 45 items to have something to page to: its last column is only half full,
        // which the probe past the count relies on. The single-column cases use 30 items, 600 px
        // of content.
        auto l = listOf(c.size == kGrid ? 45 : 30, c.size, c.columns, &reports);
        // Written straight to the member, so hit testing is checked without depending on the wheel
        // or on ensureVisible.
        l->scrollOffset = c.offset;
        mouse(*l, QEvent::MouseButtonPress, c.at);
        EXPECT_EQ(l->currentIndex, c.want) << c.what;
        // A hit reports exactly once and a miss not at all. The list starts with no selection, so
        // a hit on item 0 is also a change and has to be reported.
        EXPECT_EQ(reports, c.want < 0 ? std::vector<int>{} : std::vector<int>{c.want}) << c.what;
    }
}

// With rows of 20 px from y 2, the presses at y 30 and 50 land on items 1 and 2. The third press
// hits the selected item again and adds no report. The fourth, at y 150, would be row 7 of 5: it
// neither reports nor clears the selection.
TEST(ListBox, AnyButtonSelectsAndTheSelectedItemReportsNothing)
{
    std::vector<int> reports;
    auto l = listOf(5, {180, 200}, 0, &reports);
    mouse(*l, QEvent::MouseButtonPress, {40, 30}, Qt::RightButton);
    mouse(*l, QEvent::MouseButtonPress, {40, 50}, Qt::MiddleButton);
    mouse(*l, QEvent::MouseButtonPress, {40, 50}, Qt::LeftButton);
    mouse(*l, QEvent::MouseButtonPress, {40, 150}, Qt::LeftButton); // below the last item
    EXPECT_EQ(reports, (std::vector<int>{1, 2}));
    EXPECT_EQ(l->currentIndex, 2);
}

// A single column moves in proportion to the angle, 60 px for 120. The grid looks only at the
// direction: 360 goes back one column, not three, and a zero delta counts as forward. An event is
// passed on only if the content fits; at either end of a longer list it is still accepted.
TEST(ListBox, WheelScrollsPixelsOrColumnsAndPassesOnWhenEverythingFits)
{
    struct Case {
        const char* what;
        int count;
        QSize size;
        int columns;
        int start;
        std::vector<int> angles;
        bool accepted; // of the last event
        int want;
    };
    // The bounds behind the expected values: 30 rows of 20 px in a 200 px view leave 400, and 10
    // rows fill the view exactly and leave 0. In the grid 45 items leave 5 - 3 = 2 columns, while
    // 30 items fill just the three that show.
    const Case cases[] = {
        {"fits: not accepted", 10, {180, 200}, 0, 0, {-120}, false, 0},
        {"a notch is 60 px", 30, {180, 200}, 0, 0, {-120}, true, 60},
        {"and back", 30, {180, 200}, 0, 60, {120}, true, 0},
        {"half a notch", 30, {180, 200}, 0, 0, {-60}, true, 30},
        {"clamped at the bound", 30, {180, 200}, 0, 0, std::vector<int>(10, -120), true, 400},
        {"clamped at 0", 30, {180, 200}, 0, 0, {120}, true, 0},
        {"grid fits: not accepted", 30, kGrid, 3, 0, {-120}, false, 0},
        {"grid forward a column", 45, kGrid, 3, 0, {-120}, true, 1},
        {"grid zero delta forward", 45, kGrid, 3, 0, {0}, true, 1},
        {"grid back a column", 45, kGrid, 3, 2, {360}, true, 1},
        {"grid clamped", 45, kGrid, 3, 0, {-120, -120, -120, -120}, true, 2},
    };
    for (const Case& c : cases) {
        auto l = listOf(c.count, c.size, c.columns);
        l->scrollOffset = c.start;
        // Overwritten by each event, so a series of angles is judged by its last one.
        bool accepted = false;
        for (int a : c.angles)
            accepted = wheel(*l, a);
        EXPECT_EQ(accepted, c.accepted) << c.what;
        EXPECT_EQ(l->scrollOffset, c.want) << c.what;
    }
}

// The offset moves only as far as needed to show the item whole. Item 15 ends at 320 px, so a 200
// px view needs offset 120; item 2 starts at 40 px and is aligned to the top. In the grid the unit
// is the column: item 35 is in column 3, which is the last of three visible columns at offset 1.
TEST(ListBox, EnsureVisibleScrollsTheLeast)
{
    struct Case {
        const char* what;
        QSize size;
        int columns;
        int start;
        int index;
        int want;
    };
    // Index 40 does not exist in a list of 30. Its bottom edge would ask for 41 * 20 - 200 = 620,
    // so the row shows that the result is still held to the bound of 400.
    const Case cases[] = {
        {"already visible", {180, 200}, 0, 0, 5, 0},
        {"below: bottom-aligned", {180, 200}, 0, 0, 15, 16 * 20 - 200},
        {"above: top-aligned", {180, 200}, 0, 200, 2, 40},
        {"-1 keeps the offset", {180, 200}, 0, 120, -1, 120},
        {"clamped to the bound", {180, 200}, 0, 0, 40, 400},
        {"grid: a column to the right", kGrid, 3, 0, 35, 1},
        {"grid: a column to the left", kGrid, 3, 2, 5, 0},
        {"grid: visible", kGrid, 3, 1, 25, 1},
    };
    for (const Case& c : cases) {
        auto l = listOf(c.size == kGrid ? 45 : 30, c.size, c.columns);
        l->scrollOffset = c.start;
        l->ensureVisible(c.index);
        EXPECT_EQ(l->scrollOffset, c.want) << c.what;
    }
}

// The rows run in order on one list, each starting from the selection and offset the previous one
// left. That is how the repeated 12 and 99 show that setting the same index again does not
// repaint, and how -7 shows that clearing the selection leaves the offset at 400.
TEST(ListBox, SetCurrentIndexClampsScrollsIntoViewAndIsSilent)
{
    std::vector<int> reports;
    auto l = listOf(30, {180, 200}, 0, &reports);
    PaintCounter paints(*l);
    struct Case {
        int set;
        int want;
        int offset;
        bool repaint;
    };
    const Case cases[] = {
        {12, 12, 13 * 20 - 200, true}, {12, 12, 60, false}, {99, 29, 400, true},
        {99, 29, 400, false},          {-7, -1, 400, true}, {0, 0, 0, true},
    };
    for (const Case& c : cases) {
        paints.count = 0;
        l->setCurrentIndex(c.set);
        EXPECT_EQ(l->currentIndex, c.want) << c.set;
        EXPECT_EQ(l->scrollOffset, c.offset) << c.set;
        // Only whether a paint happened is compared, not how many, because Qt may merge several
        // update requests into one paint.
        EXPECT_EQ(paints.settle() > 0, c.repaint) << c.set;
    }
    EXPECT_TRUE(reports.empty());

    // With no items the highest valid index is -1, so a request for 3 ends as no selection.
    ListBox empty(kAccent, nullptr);
    empty.setCurrentIndex(3);
    EXPECT_EQ(empty.currentIndex, -1);
}

TEST(ListBox, ResizeAndModeChangesKeepTheOffsetInBounds)
{
    auto l = listOf(30, {180, 200}, 0);
    l->show(); // a hidden widget gets its resize events only when shown
    l->scrollOffset = 400;
    l->resize(180, 500); // bound 600 - 500
    EXPECT_EQ(l->scrollOffset, 100);
    // Still a single column here, so 300 is a valid pixel offset within 600 - 204 = 396. The
    // switch to the grid turns the unit into columns, where 300 would mean nothing; the offset has
    // to be brought back into the new bound.
    l->resize(kGrid);
    l->scrollOffset = 300;
    l->setColumns(3); // 30 items in 3 columns of 10: all fit
    EXPECT_EQ(l->scrollOffset, 0);
    // Item 31 opens a fourth column and raises the bound from 0 to 1, yet the view stays where it
    // is.
    l->addItem(QStringLiteral("more"), 30, QColor());
    EXPECT_EQ(l->scrollOffset, 0) << "adding does not scroll";
}

// The rows follow one pointer path. The move from y 30 to y 35 stays on item 1 and must not
// repaint, while the move past the last item clears the hover and does.
TEST(ListBox, HoverFollowsThePointer)
{
    auto l = listOf(5, {180, 200}, 0);
    PaintCounter paints(*l);
    struct Case {
        QPointF at;
        int hover;
        bool repaint;
    };
    const Case cases[] = {{{40, 30}, 1, true}, {{60, 35}, 1, false}, {{40, 150}, -1, true}, {{40, 5}, 0, true}};
    for (const Case& c : cases) {
        paints.count = 0;
        mouse(*l, QEvent::MouseMove, c.at, Qt::NoButton);
        EXPECT_EQ(l->hoverIndex, c.hover) << c.at.y();
        EXPECT_EQ(paints.settle() > 0, c.repaint) << c.at.y();
    }
    // The last move left item 0 hovered, so -1 here can only come from the pointer leaving.
    hover(*l, false);
    EXPECT_EQ(l->hoverIndex, -1);
}

TEST(ListBox, ChipAndHighlightTakeTheItemColourElseTheAccent)
{
    const QColor red(230, 30, 30);
    ListBox l(kAccent, nullptr);
    l.setPalette(panelPalette(true));
    l.addItem(QStringLiteral("Plain"), 0, QColor());
    l.addItem(QStringLiteral("Red"), 1, red);
    l.resize(180, 200);
    // Chip: (x + 1.5, y + 3, 2.5, 14) on row i at y = 20 i + 2: pixel column 4.
    auto chip = [&l](int row) { return renderWidget(l).pixelColor(4, 20 * row + 12); };
    EXPECT_FALSE(near(chip(0), kAccent, 60)) << "no chip without a colour";
    EXPECT_GT(chip(1).red(), 150);
    EXPECT_LT(chip(1).green(), 90);

    // The selection's 1 px outline is k at alpha 150, k the item's colour or the accent.
    auto outline = [&l](int row) { return renderWidget(l).pixelColor(90, 20 * row + 2); };
    // The two colours are told apart by channel. The plain item's outline must show the accent's
    // blue and green. At alpha 150 the red item's outline contributes about 230 * 150 / 255 = 135
    // of red and very little blue.
    l.setCurrentIndex(0);
    EXPECT_GT(outline(0).blue(), 150);
    EXPECT_GT(outline(0).green(), 110);
    l.setCurrentIndex(1);
    EXPECT_GT(outline(1).red(), 120);
    EXPECT_LT(outline(1).blue(), 80);
    // An exact match works because pixel column 4 lies wholly inside the chip; partial coverage or
    // any transparency would mix in the background.
    EXPECT_EQ(chip(1), QColor(red.red(), red.green(), red.blue())) << "a selected chip is opaque";
}

TEST(ListBox, NumbersStartAtZeroInTheMutedColour)
{
    ListBox l(kAccent, nullptr);
    l.setPalette(markedPalette(false));
    // Larger glyphs have more pixels of solid colour. In small text most of a stroke is
    // antialiased edge, which the colour count would miss.
    QFont big = l.font();
    big.setPointSize(12);
    l.setFont(big);
    for (int i = 0; i < 3; ++i)
        l.addItem(QStringLiteral("W"), i, QColor());
    l.resize(180, 200);
    const QRect box0(10, 2, 18, 20); // right-aligned in (x + 8, y, 18, h)
    // The same box is measured before and after numbers are switched on, so the muted pixels found
    // later must come from the number.
    EXPECT_EQ(countNear(renderWidget(l), marks(false).muted, 40, box0), 0);
    l.setShowNumbers(true);
    const QImage shot = renderWidget(l);
    EXPECT_GT(countNear(shot, marks(false).muted, 40, box0), 3);
    // The text moves to x + 31.
    EXPECT_EQ(countNear(shot, marks(false).text, 40, QRect(0, 2, 32, 20)), 0);
    // Rows start at x 2, so the text begins at 2 + 31 = 33. The check just above covers x 0 to 31,
    // and this one takes over from 32.
    EXPECT_GT(countNear(shot, marks(false).text, 40, QRect(32, 2, 40, 20)), 3);
}

// A single column has its thumb along the right edge, the grid along the bottom. Each probe sits
// where the thumb starts at offset 0, and the cases without overflow probe the same pixel, so only
// the thumb can make the difference.
TEST(ListBox, ScrollThumbOnlyWhenThereIsMore)
{
    struct Case {
        const char* what;
        int count;
        QSize size;
        int columns;
        QPoint probe; // inside the thumb at offset 0
        bool thumb;
    };
    const Case cases[] = {
        {"single column, taller content", 30, {180, 200}, 0, {176, 10}, true},
        {"single column, fits", 9, {180, 200}, 0, {176, 10}, false},
        {"grid, two pages", 45, kGrid, 3, {20, 200}, true},
        {"grid, one page", 30, kGrid, 3, {20, 200}, false},
    };
    for (const Case& c : cases) {
        auto l = listOf(c.count, c.size, c.columns);
        l->setPalette(markedPalette(true));
        // Used only in the failure message, to show the shade the probed colour lies over.
        const zdpui::Material m = zdpui::materialFrom(l->palette(), kAccent);
        const QColor thumb = renderWidget(*l).pixelColor(c.probe);
        // The dark palette's text marker is a light red, faint at the thumb's alpha.
        const bool reddish = thumb.red() > thumb.green() + 15 && thumb.red() > thumb.blue() + 15;
        EXPECT_EQ(reddish, c.thumb) << c.what << " " << thumb.name().toStdString() << " over "
                                    << m.shade.name().toStdString();
    }
}

} // namespace kit_test::list_box
