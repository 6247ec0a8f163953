// The panel drop-down and showPreset: silent selection from code, the styled
// popup menu, "Custom" for presets no entry holds, and the widget going away
// under its open menu.
#include "Dropdown.h"
#include "Gestures.h"
#include "Material.h"
#include "MenuDriver.h"
#include "PanelPalettes.h"
#include "ParamBinding.h"
#include "Type.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kit_test::panel_dropdown {
namespace {

using zdpui::Dropdown;

const QColor kAccent(255, 120, 0, 160); // translucent: the menu takes it opaque

// Entry i carries preset row i.
Dropdown* presets(QWidget* parent, std::vector<int>& reports, int count = 3)
{
    // Without a parent the caller owns the result and has to delete it. The count may be 7 at
    // most, the number of names below.
    auto* d = new Dropdown(kAccent, parent);
    const char* names[] = {"Default", "Gentle Glue", "Drum Bus", "Vocal", "Master", "Wide", "Tight"};
    for (int i = 0; i < count; ++i)
        d->addItem(QString::fromLatin1(names[i]), i);
    d->resize(d->sizeHint());
    // Held by reference: reports has to outlive the drop-down's use.
    d->onSelect = [&reports](int i) { reports.push_back(i); };
    return d;
}

// The driver is armed before the press because the menu opens during it, and what happens in the
// open menu is up to the driver.
void pressOn(Dropdown& d, MenuDriver& driver, Qt::MouseButton button = Qt::LeftButton)
{
    driver.arm();
    mouse(d, QEvent::MouseButtonPress, QPointF(10, 10), button);
    QApplication::processEvents(); // lets an unused single shot expire
}

// A subclass keeps the members and works with showPreset.
class RackSelector : public Dropdown {
public:
    using Dropdown::Dropdown;
};

} // namespace

TEST(PanelDropdown, ConstructionAndSizes)
{
    Dropdown d(kAccent, nullptr);
    // -1 stands for no current entry; the placeholder is what shows then.
    EXPECT_EQ(d.current, -1);
    EXPECT_TRUE(d.items.isEmpty());
    EXPECT_EQ(d.placeholder, QStringLiteral("-"));
    EXPECT_FALSE(d.hovered);
    EXPECT_EQ(d.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(d.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(d.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(d.sizeHint(), QSize(140, 24));
    EXPECT_EQ(d.minimumSizeHint(), QSize(64, 22));
}

TEST(PanelDropdown, FirstEntryBecomesCurrentAndCodeSelectsSilently)
{
    std::vector<int> reports;
    Dropdown* d = presets(nullptr, reports, 0); // top level, so it can be shown
    const std::unique_ptr<Dropdown> owned(d);
    // The first entry moves current from -1 to 0; the later ones leave it alone.
    d->addItem(QStringLiteral("A"), 10);
    EXPECT_EQ(d->current, 0);
    d->addItem(QStringLiteral("B"), 11);
    d->addItem(QStringLiteral("C"), 12);
    EXPECT_EQ(d->current, 0);
    EXPECT_EQ(d->items.at(2).data.toInt(), 12);

    struct Case {
        int set;
        int want;
        bool repaint;
    };
    // The cases run in order on one list of three entries. Index 7 is past the end and leaves 2 in
    // place, -1 clears the selection, and -9 then leaves it at -1 with nothing to repaint.
    const Case cases[] = {{2, 2, true}, {2, 2, false}, {7, 2, false}, {-1, -1, true}, {-9, -1, false}, {0, 0, true}};
    PaintCounter paints(*d);
    for (const Case& c : cases) {
        paints.count = 0;
        d->setCurrentIndex(c.set);
        EXPECT_EQ(d->current, c.want) << c.set;
        EXPECT_EQ(paints.settle() > 0, c.repaint) << c.set;
    }
    EXPECT_TRUE(reports.empty());
}

TEST(PanelDropdown, ShowPresetFindsTheRowOrReadsCustom)
{
    struct Case {
        int row;
        int want;
    };
    // Entries carry rows 0..6; rows no entry holds, past the end or below 0, read "Custom".
    const Case cases[] = {{3, 3}, {0, 0}, {6, 6}, {-1, -1}, {9, -1}, {7, -1}, {-5, -1}, {2, 2}};
    std::vector<int> reports;
    QWidget host;
    Dropdown* d = presets(&host, reports, 7);
    for (const Case& c : cases) {
        zdpui::showPreset(d, c.row);
        EXPECT_EQ(d->current, c.want) << c.row;
        // The placeholder reads "Custom" even when an entry was found; it just does not show while
        // an entry is current.
        EXPECT_EQ(d->placeholder, QStringLiteral("Custom"));
    }
    EXPECT_TRUE(reports.empty());

    // The first entry holding the row wins, whatever its position.
    Dropdown shuffled(kAccent, nullptr);
    // Rows and positions differ on purpose: row 1 is held by entries 1 and 2 and gives 1, row 0
    // gives entry 3. A lookup that took the row for an index would fail on the latter.
    for (int row : {4, 1, 1, 0})
        shuffled.addItem(QString::number(row), row);
    zdpui::showPreset(&shuffled, 1);
    EXPECT_EQ(shuffled.current, 1);
    zdpui::showPreset(&shuffled, 0);
    EXPECT_EQ(shuffled.current, 3);

    RackSelector rack(kAccent, nullptr);
    rack.addItem(QStringLiteral("Rack"), 5);
    // Adding the only entry made it current, so showing a row it does not hold has to move current
    // back to -1.
    zdpui::showPreset(&rack, 4);
    EXPECT_EQ(rack.current, -1);
    zdpui::showPreset(&rack, 5);
    EXPECT_EQ(rack.current, 0);
    zdpui::showPreset(static_cast<RackSelector*>(nullptr), 1); // does nothing
}

TEST(PanelDropdown, TextShowsEntryPlaceholderOrCustomInTheRightColour)
{
    for (bool dark : {false, true}) {
        Dropdown d(kAccent, nullptr);
        d.setPalette(markedPalette(dark));
        QFont big = d.font();
        big.setPointSize(20); // a "-" thick enough to have solid pixels
        d.setFont(big);
        d.resize(140, 24);
        // The room for the text: from x 8, (140 - 1) - 30 = 109 px wide.
        const QRect textArea(8, 2, 140 - 1 - 30, 20);
        QImage shot = renderWidget(d);
        EXPECT_GT(countNear(shot, marks(dark).muted, 30, textArea), 0) << "\"-\" in the muted colour";
        EXPECT_EQ(countNear(shot, marks(dark).text, 30, textArea), 0);

        // Becomes current by being the first entry, so the text changes without a call to
        // setCurrentIndex.
        d.addItem(QStringLiteral("Drum Bus"), 0);
        shot = renderWidget(d);
        EXPECT_GT(countNear(shot, marks(dark).text, 30, textArea), 5);
        // Searched over the whole image, not just the text area: no part of the widget may be in
        // the muted colour once an entry shows.
        EXPECT_EQ(countNear(shot, marks(dark).muted, 30), 0);

        zdpui::showPreset(&d, -1);
        shot = renderWidget(d);
        EXPECT_GT(countNear(shot, marks(dark).muted, 30, textArea), 5) << "\"Custom\" in the muted colour";
        EXPECT_EQ(countNear(shot, marks(dark).text, 30), 0);
    }
}

TEST(PanelDropdown, LongEntryIsElided30PxShortOfTheWidth)
{
    Dropdown d(kAccent, nullptr);
    d.setPalette(markedPalette(false));
    d.resize(120, 24);
    const QString name = QStringLiteral("A very long preset name that cannot fit");
    d.addItem(name, 0);
    const QFont f = zdpui::Type::at(d.font(), -1.5, 400, 100);
    const double room = (120 - 1) - 30;
    // A precondition: if the name fitted into these 89 px, the rest of the test would prove
    // nothing.
    EXPECT_NE(QFontMetricsF(f).elidedText(name, Qt::ElideRight, room), name);
    const QImage shot = renderWidget(d);
    int rightmost = -1;
    // Finds the last column holding text; the alpha limit leaves out pixels that are mostly
    // see-through.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (near(shot.pixelColor(x, y), marks(false).text, 60) && shot.pixelColor(x, y).alpha() > 200)
                rightmost = std::max(rightmost, x);
    // Guards against a pass with no text, or hardly any, painted. The upper limit is 8.5 + 89 =
    // 97.5, so column 97.
    EXPECT_GT(rightmost, 60);
    EXPECT_LE(rightmost, int(8.5 + room)) << "text stops where the elided rectangle ends";
}

TEST(PanelDropdown, MenuIsStyledFromTheMaterial)
{
    for (bool dark : {false, true}) {
        std::vector<int> reports;
        QWidget host;
        host.setPalette(panelPalette(dark));
        Dropdown* d = presets(&host, reports);
        d->setCurrentIndex(1);
        QString sheet;
        QFont menuFont;
        QStringList texts;
        QList<bool> checks;
        QPoint at;
        // Runs while the menu is open and copies out what is compared after it has closed. Closing
        // it without a choice must leave the selection as it was and report nothing.
        MenuDriver driver{[&](QMenu* menu) {
            sheet = menu->styleSheet();
            menuFont = menu->font();
            at = menu->pos();
            for (QAction* a : menu->actions()) {
                texts << a->text();
                // An entry that is not checkable counts as unchecked, so the one true value shows
                // a real check mark on the current entry.
                checks << (a->isCheckable() && a->isChecked());
            }
            EXPECT_EQ(menu->parentWidget(), d);
            menu->close();
        }};
        pressOn(*d, driver);
        // Stops the test if no menu came up, as the copied values would then all be empty.
        ASSERT_EQ(driver.opened, 1);
        const zdpui::Material m = zdpui::materialFrom(d->palette(), kAccent);
        // The selected entry's background is the accent without its alpha of 160: 255, 120, 0 is
        // #ff7800.
        const QString want =
            QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 3px; }"
                           "QMenu::item { padding: 4px 22px 4px 10px; border-radius: 3px; }"
                           "QMenu::item:selected { background: %4; color: %5; }")
                .arg(m.window.name(), m.text.name(), m.mid.name(), QStringLiteral("#ff7800"), m.base.name());
        EXPECT_EQ(sheet, want);
        EXPECT_EQ(menuFont.pointSizeF(), zdpui::Type::at(d->font(), -1.5, 400, 100).pointSizeF());
        EXPECT_EQ(texts, (QStringList{"Default", "Gentle Glue", "Drum Bus"}));
        EXPECT_EQ(checks, (QList<bool>{false, true, false}));
        // The menu's top left corner belongs at the bottom left of the widget, in global
        // coordinates.
        EXPECT_EQ(at, d->mapToGlobal(QPoint(0, d->height())));
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(d->current, 1);
    }
}

TEST(PanelDropdown, PickingAnotherEntryReportsIt)
{
    std::vector<int> reports;
    QWidget host;
    Dropdown* d = presets(&host, reports);
    // Entry 0 is current after filling the list, so choosing entry 2 is a change.
    MenuDriver driver{choose(2)};
    pressOn(*d, driver);
    EXPECT_EQ(d->current, 2);
    EXPECT_EQ(reports, std::vector<int>{2});

    driver.act = choose(2); // the current entry: nothing
    pressOn(*d, driver);
    driver.act = [](QMenu* menu) { key(menu, Qt::Key_Escape); };
    pressOn(*d, driver);
    EXPECT_EQ(driver.opened, 3);
    // Three menus have opened by now, but just the first choice changed the entry, so there is
    // still one report.
    EXPECT_EQ(reports, std::vector<int>{2});
}

TEST(PanelDropdown, OnlyALeftPressWithEntriesOpensTheMenu)
{
    std::vector<int> reports;
    QWidget host;
    Dropdown* d = presets(&host, reports);
    MenuDriver driver{[](QMenu* menu) { menu->close(); }};
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton})
        pressOn(*d, driver, b);
    EXPECT_EQ(driver.opened, 0);

    Dropdown empty(kAccent, nullptr);
    empty.resize(100, 24);
    // A left press, so the missing entries are the one reason for no menu to open.
    pressOn(empty, driver);
    EXPECT_EQ(driver.opened, 0);
}

TEST(PanelDropdown, DeletedWhileItsMenuIsOpen)
{
    std::vector<int> reports;
    // On the heap, because the driver deletes it in the middle of the press.
    auto* host = new QWidget;
    // QPointer turns null when the object is destroyed, which lets the test see that the drop-down
    // went with its host.
    QPointer<Dropdown> d = presets(host, reports);
    MenuDriver driver{[&](QMenu* menu) {
        // Leaves an entry highlighted when the host goes, so that a choice taken from the dying
        // menu would show up in reports.
        menu->setActiveAction(menu->actions().at(2));
        delete host; // the host closes the editor under the open menu
    }};
    // The drop-down is gone when the menu's handling returns, so the code after that may not touch
    // its members; pressOn does not use d after the press either.
    pressOn(*d, driver);
    EXPECT_EQ(driver.opened, 1);
    EXPECT_TRUE(d.isNull());
    EXPECT_TRUE(reports.empty());
}

TEST(PanelDropdown, EntriesReplacedWhileTheMenuIsOpen)
{
    std::vector<int> reports;
    QWidget host;
    Dropdown* d = presets(&host, reports);
    MenuDriver driver{[&](QMenu* menu) {
        // The open menu still offers the three old entries while the list shrinks to one. Return
        // then picks the old entry 2, an index that no longer exists, and the pick has to be
        // dropped.
        d->items.clear(); // an editor rebuilding its list under the menu
        // Back to -1, so that adding the new entry makes it current at 0, the value checked at the
        // end.
        d->current = -1;
        d->addItem(QStringLiteral("Only"), 0);
        menu->setActiveAction(menu->actions().at(2));
        key(menu, Qt::Key_Return);
    }};
    pressOn(*d, driver);
    EXPECT_EQ(driver.opened, 1);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(d->current, 0);
}

TEST(PanelDropdown, HoverLightensAndRepaints)
{
    Dropdown d(kAccent, nullptr);
    d.setPalette(panelPalette(true));
    d.resize(140, 24);
    PaintCounter paints(d);
    hover(d, false); // showing may have entered it already
    // Sampled with hover off, so that the last check can ask for exactly this colour again.
    const QColor before = renderWidget(d).pixelColor(40, 12);
    paints.count = 0;
    hover(d, true);
    EXPECT_TRUE(d.hovered);
    EXPECT_GT(paints.settle(), 0);
    const QColor lit = renderWidget(d).pixelColor(40, 12);
    EXPECT_GT(lit.red(), before.red());
    hover(d, false);
    EXPECT_FALSE(d.hovered);
    EXPECT_EQ(renderWidget(d).pixelColor(40, 12), before);
}

// Only a selector of a parameter answers the wheel, one entry per notch (up:
// the entry above), reporting nothing past either end; a preset list
// scrolled past applies nothing.
TEST(PanelDropdown, WheelStepsOnlyASelectorTaggedWithAParameter)
{
    QWidget parent;
    std::vector<int> reports;
    Dropdown* d = presets(&parent, reports);
    d->setCurrentIndex(1);
    // Without a tag the wheel is left unhandled and the selection stays at entry 1.
    EXPECT_FALSE(wheel(*d, -120));
    EXPECT_TRUE(reports.empty());

    // Fields not set below are zero. The maximum of 2 matches the last index of the three entries.
    ondrel::zdp::ZdpParamInfo row{};
    row.id = 4;
    row.maxValue = 2;
    row.flags = ondrel::zdp::kParamStepped;
    zdpui::tagAutomatable(d, row);
    struct Notch {
        int angle;
        int current;
    };
    // From entry 1: -120 goes down to 2 and the next stays there. The first 60 is half a notch and
    // moves nothing; the second completes it and goes up to 1. Then 120 reaches 0, another stays,
    // and -240 is two notches at once, back to 2.
    const Notch notches[] = {{-120, 2}, {-120, 2}, {60, 2}, {60, 1}, {120, 0}, {120, 0}, {-240, 2}};
    std::vector<int> expected;
    for (const Notch& n : notches) {
        const int before = d->current;
        // The wheel counts as handled even where the entry does not change, at either end or on
        // half a notch.
        EXPECT_TRUE(wheel(*d, n.angle));
        EXPECT_EQ(d->current, n.current) << n.angle << " from " << before;
        // One report for each change, with the final entry: the double notch adds a single 2,
        // which makes 2, 1, 0, 2 in all.
        if (n.current != before)
            expected.push_back(n.current);
    }
    EXPECT_EQ(reports, expected);
}

} // namespace kit_test::panel_dropdown
