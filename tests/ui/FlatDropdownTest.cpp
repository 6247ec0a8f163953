// The flat drop-down: items, silent selection from code, the popup menu and
// what happens when the widget goes away while its menu is open.
#include "FlatDropdown.h"
#include "Gestures.h"
#include "Material.h"
#include "MenuDriver.h"
#include "ParamBinding.h"
#include "Type.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kit_test::flat_dropdown {
namespace {

using zdpui::flat::Dropdown;

const QColor kAccent(255, 140, 0);

// The size tests run at several scales in one process. Resetting to 1.0 on scope exit keeps a
// scaled case from changing the sizes expected by the next one.
struct ScaleGuard {
    explicit ScaleGuard(double s) { zdpui::uiScaleRef() = s; }
    ~ScaleGuard() { zdpui::uiScaleRef() = 1.0; }
};

// The driver has to be armed before the press, because the menu opens while the press is being
// handled and the driver is what acts on it. The press may also delete the widget, so d is not
// touched after it.
void pressOn(Dropdown& d, MenuDriver& driver, Qt::MouseButton button = Qt::LeftButton)
{
    driver.arm();
    mouse(d, QEvent::MouseButtonPress, QPointF(10, 10), button);
    QApplication::processEvents(); // lets an unused single shot expire
}

// The parent owns the returned widget. The handler keeps a reference to reports, so that vector
// must outlive any selection. Sizing to the hint gives the widget a realistic area for the press
// at (10, 10).
Dropdown* threeItems(QWidget* parent, std::vector<int>& reports)
{
    auto* d = new Dropdown(kAccent, parent);
    for (const char* name : {"Default", "Vocal Cleanup", "Snare Gate"})
        d->addItem(QString::fromLatin1(name));
    d->resize(d->sizeHint());
    d->onSelect = [&reports](int i) { reports.push_back(i); };
    return d;
}

} // namespace

TEST(FlatDropdown, FirstItemBecomesCurrentSilently)
{
    Dropdown d(kAccent, nullptr);
    int reports = 0;
    d.onSelect = [&](int) { ++reports; };
    EXPECT_EQ(d.current, -1);
    // The second argument is the item's data, not its index: this item carries -1 but sits at
    // index 0, which becomes current. Adding the next item leaves the selection alone.
    d.addItem(QStringLiteral("Main input L+R"), -1);
    EXPECT_EQ(d.current, 0);
    d.addItem(QStringLiteral("Channel 1"), 0);
    EXPECT_EQ(d.current, 0);
    EXPECT_EQ(d.items.at(1).data.toInt(), 0);

    d.setCurrentIndex(1);
    EXPECT_EQ(d.current, 1);
    // An index outside the list is ignored rather than clamped, so 2 and 99 do not select the last
    // item. Even -1 does not clear the selection; showNone does that.
    for (int outside : {-1, 2, 99}) {
        d.setCurrentIndex(outside);
        EXPECT_EQ(d.current, 1) << outside;
    }
    d.showNone();
    EXPECT_EQ(d.current, -1);
    d.setCurrentIndex(0);
    EXPECT_EQ(d.current, 0);
    EXPECT_EQ(reports, 0);
}

TEST(FlatDropdown, SetCurrentIndexRepaintsOnlyOnChange)
{
    Dropdown d(kAccent, nullptr);
    d.addItem(QStringLiteral("A"));
    d.addItem(QStringLiteral("B"));
    d.resize(120, 24);
    PaintCounter paints(d);
    // Item 0 became current when it was added, so selecting it again changes nothing, and 5 is
    // outside the two items. Neither call may schedule a repaint.
    d.setCurrentIndex(0);
    d.setCurrentIndex(5);
    EXPECT_EQ(paints.settle(), 0);
    d.setCurrentIndex(1);
    EXPECT_EQ(paints.settle(), 1);
}

TEST(FlatDropdown, SizeHintFromTheWidestItem)
{
    struct Case {
        Dropdown::Size size;
        bool bell;
        double scale;
    };
    const Case cases[] = {{Dropdown::Normal, false, 1.0},
                          {Dropdown::Large, false, 1.0},
                          {Dropdown::Normal, true, 1.0},
                          {Dropdown::Large, true, 0.85}};
    for (const Case& c : cases) {
        ScaleGuard scale(c.scale);
        Dropdown d(kAccent, nullptr, c.size);
        d.showBell = c.bell;
        d.addItem(QStringLiteral("Kick"));
        // The widest item is neither the first nor the current one, so a hint measured from the
        // shown text would come out too narrow.
        d.addItem(QStringLiteral("Vocal Cleanup"));
        const bool large = c.size == Dropdown::Large;
        const QFont f = large ? zdpui::Type::px(d.font(), 16, 500, 3) : zdpui::Type::px(d.font(), 14, 400, 1);
        const int widest = int(std::ceil(QFontMetricsF(f).horizontalAdvance(QStringLiteral("Vocal Cleanup"))));
        auto px = [&c](double n) { return int(std::lround(n * c.scale)); };
        // Each part is rounded on its own. For the large bell case at 0.85 that is 2 * 9 + text +
        // 6 + 5 + 24, so text plus 53, with a height of 27 (from 27.2).
        const int w = 2 * px(large ? 10 : 8) + widest + px(7) + px(6) + (c.bell ? px(28) : 0);
        const QSize want(w, px(large ? 32 : 24));
        EXPECT_EQ(d.sizeHint(), want) << "large " << large << " bell " << c.bell << " scale " << c.scale;
        EXPECT_EQ(d.minimumSizeHint(), want);
    }
}

TEST(FlatDropdown, MenuListsTheItemsWithTheCurrentOneChecked)
{
    std::vector<int> reports;
    QWidget host;
    Dropdown* d = threeItems(&host, reports);
    d->setCurrentIndex(2);
    QStringList texts;
    QList<bool> checks;
    QFont menuFont;
    // Everything is copied out while the menu is open, and the checks run after it has gone.
    // Closing it here ends the menu without a choice, which must count as dismissed.
    MenuDriver driver{[&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            texts << a->text();
            checks << (a->isCheckable() && a->isChecked());
        }
        menuFont = menu->font();
        menu->close();
    }};
    pressOn(*d, driver);
    EXPECT_EQ(driver.opened, 1);
    EXPECT_EQ(texts, (QStringList{"Default", "Vocal Cleanup", "Snare Gate"}));
    EXPECT_EQ(checks, (QList<bool>{false, false, true}));
    EXPECT_EQ(menuFont.pixelSize(), zdpui::Type::px(d->font(), 14, 400, 1).pixelSize());
    EXPECT_TRUE(reports.empty()); // dismissed
    EXPECT_EQ(d->current, 2);
}

TEST(FlatDropdown, ChoosingAnotherItemReportsIt)
{
    std::vector<int> reports;
    QWidget host;
    Dropdown* d = threeItems(&host, reports);
    MenuDriver driver{choose(1)};
    pressOn(*d, driver);
    EXPECT_EQ(d->current, 1);
    EXPECT_EQ(reports, std::vector<int>{1});

    // The driver is reused with a new action for each press. Choosing the current item and
    // pressing Escape both open the menu but report nothing, so three openings leave a single
    // report.
    driver.act = choose(1); // the current one again: nothing
    pressOn(*d, driver);
    driver.act = [](QMenu* menu) { key(menu, Qt::Key_Escape); };
    pressOn(*d, driver);
    EXPECT_EQ(driver.opened, 3);
    EXPECT_EQ(reports, std::vector<int>{1});
}

TEST(FlatDropdown, OnlyALeftPressWithItemsOpensTheMenu)
{
    std::vector<int> reports;
    QWidget host;
    Dropdown* d = threeItems(&host, reports);
    MenuDriver driver{[](QMenu* menu) { menu->close(); }};
    pressOn(*d, driver, Qt::RightButton);
    EXPECT_EQ(driver.opened, 0);

    Dropdown empty(kAccent, nullptr);
    empty.resize(100, 24);
    // An empty list has nothing to offer, so even a left press opens no menu. The counter carries
    // on from the right press and must still be 0.
    pressOn(empty, driver);
    EXPECT_EQ(driver.opened, 0);
    EXPECT_EQ(renderWidget(empty).size(), QSize(100, 24)); // paints with no item
}

TEST(FlatDropdown, WidgetDeletedWhileItsMenuIsOpen)
{
    std::vector<int> reports;
    auto* host = new QWidget;
    // QPointer turns null when the widget is destroyed, so the test can ask afterwards whether it
    // is gone without touching freed memory.
    QPointer<Dropdown> d = threeItems(host, reports);
    MenuDriver driver{[&](QMenu* menu) {
        // Highlighting an item first puts a candidate choice in the menu. With the widget deleted
        // beneath it, that choice must not reach the handler.
        menu->setActiveAction(menu->actions().at(2));
        delete host; // the host closes the editor under the open menu
    }};
    pressOn(*d, driver);
    EXPECT_EQ(driver.opened, 1);
    EXPECT_TRUE(d.isNull());
    EXPECT_TRUE(reports.empty());
}

TEST(FlatDropdown, ItemsReplacedWhileTheMenuIsOpen)
{
    std::vector<int> reports;
    QWidget host;
    Dropdown* d = threeItems(&host, reports);
    MenuDriver driver{[&](QMenu* menu) {
        // The open menu still shows the three old actions. Choosing the third gives index 2, which
        // no longer exists in a list of one, so it must be dropped without a report.
        d->items.clear(); // an editor rebuilding the list under the menu
        d->addItem(QStringLiteral("Only"));
        menu->setActiveAction(menu->actions().at(2));
        key(menu, Qt::Key_Return);
    }};
    pressOn(*d, driver);
    EXPECT_EQ(driver.opened, 1);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(d->current, 0);
}

// Only a selector of a parameter answers the wheel, one entry per notch (up:
// the entry above), reporting nothing past either end; a preset list
// scrolled past applies nothing.
TEST(FlatDropdown, WheelStepsOnlyASelectorTaggedWithAParameter)
{
    QWidget parent;
    std::vector<int> reports;
    Dropdown* d = threeItems(&parent, reports);
    d->setCurrentIndex(1);
    // The return value tells whether the widget took the event. Without the tag it must decline.
    EXPECT_FALSE(wheel(*d, -120));
    EXPECT_TRUE(reports.empty());

    ondrel::zdp::ZdpParamInfo row{};
    row.id = 4;
    // The highest value is 2, matching the last index of the three items.
    row.maxValue = 2;
    row.flags = ondrel::zdp::kParamStepped;
    zdpui::tagAutomatable(d, row);
    struct Notch {
        int angle;
        int current;
    };
    // Starting at 1, one notch down reaches 2 and the next stays there. The first 60 is half a
    // notch and only accumulates; the second completes it and moves to 1. Two more notches up
    // reach 0 and stop, and -240 goes straight to 2.
    const Notch notches[] = {{-120, 2}, {-120, 2}, {60, 2}, {60, 1}, {120, 0}, {120, 0}, {-240, 2}};
    std::vector<int> expected;
    for (const Notch& n : notches) {
        const int before = d->current;
        EXPECT_TRUE(wheel(*d, n.angle));
        EXPECT_EQ(d->current, n.current) << n.angle << " from " << before;
        // One event gives at most one report, even when it spans two notches: the last step from 0
        // to 2 adds just 2. The full expected list is 2, 1, 0, 2.
        if (n.current != before)
            expected.push_back(n.current);
    }
    EXPECT_EQ(reports, expected);
}

} // namespace kit_test::flat_dropdown
