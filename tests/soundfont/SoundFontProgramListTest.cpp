// The program list with synthetic input: case-insensitive, trimmed search by
// name or number, the count, keyboard and pointer highlight, picks, scrolling
// limits, and Escape in the field versus on the list.
#include "SoundFontProgramList.h"
#include "Gestures.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace soundfont_test::program_list {

namespace {

using soundfont::ProgramList;

// Builds rows with a zero-padded bank:program number, a name and i as the program. Six names
// repeat, so programs six apart share one: i = 130 gives 001:002 and names[4], E.Piano 2. The
// tests' expected programs depend on this cycle.
std::vector<ProgramList::Row> bankRows(int count)
{
    static const char* names[] = {"Grand Piano", "Bright PIANO", "Strings", "Choir", "E.Piano 2", "Organ"};
    std::vector<ProgramList::Row> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({QStringLiteral("%1:%2").arg(i / 128, 3, 10, QChar('0')).arg(i % 128, 3, 10, QChar('0')),
                        QString::fromLatin1(names[i % 6]), i});
    return rows;
}

void key(QWidget& w, int k, const QString& text = {})
{
    // sendEvent delivers before it returns and does not take ownership, so both events can live on
    // the stack and a test can check the result on the next line.
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(&w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(&w, &release);
}

void type(QWidget& w, const QString& text)
{
    // Qt's codes for letters and digits equal the upper-case Latin-1 characters, so upper-casing
    // gives the key, while the text keeps the case as typed.
    for (const QChar c : text)
        key(w, c == ' ' ? Qt::Key_Space : Qt::Key(c.toUpper().unicode()), QString(c));
}

// Holds a list at a fixed size and records what its callbacks report. The list is a child of
// parent, whose destructor deletes it, so the rig never does.
struct ListRig {
    QWidget parent;
    ProgramList* list;
    std::vector<int> picks;
    int dismissals = 0;
    ListRig() : list(new ProgramList(&parent))
    {
        // At this size the rows start at y = 37 and show through a view of 166 pixels; the scroll
        // and pointer figures below depend on it.
        parent.resize(884, 204);
        list->resize(884, 204);
        list->onPick = [this](int p) { picks.push_back(p); };
        list->onDismiss = [this] { ++dismissals; };
    }
};

TEST(SoundFontProgramList, SearchMatchesNamesAnyCaseAndNumbers)
{
    ListRig rig;
    rig.list->setRows(bankRows(12), 4);
    EXPECT_EQ(rig.list->shown.size(), 12u);
    EXPECT_EQ(rig.list->selected, 4);
    struct Case {
        const char* needle;
        // 000:01 finds 10 and 11 because the numbers have three digits: 000:010 and 000:011
        // contain it, 000:001 does not.
        std::vector<int> programs;
    } cases[] = {
        {"  PIANO ", {0, 1, 4, 6, 7, 10}},
        {"choir", {3, 9}},
        {"000:01", {10, 11}},
        {"11", {11}},
        {"zither", {}},
        {"", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needle);
        rig.list->search->setText(c.needle);
        std::vector<int> got;
        for (const auto& row : rig.list->shown)
            got.push_back(row.program);
        EXPECT_EQ(got, c.programs);
        // selected is an index into shown, not a program number, so each new search puts it back
        // on the first match, or on -1 when there is none.
        EXPECT_EQ(rig.list->selected, c.programs.empty() ? -1 : 0);
        EXPECT_EQ(rig.list->scroll, 0);
    }
    rig.list->search->setText("zither");
    key(*rig.list, Qt::Key_Return); // nothing highlighted: nothing picked
    EXPECT_TRUE(rig.picks.empty());
    key(*rig.list, Qt::Key_Down);
    EXPECT_EQ(rig.list->selected, 0); // highlights nothing, and Return ignores it
    key(*rig.list, Qt::Key_Return);
    EXPECT_TRUE(rig.picks.empty());
}

TEST(SoundFontProgramList, KeysAndPointerMoveOneHighlight)
{
    ListRig rig;
    rig.list->setRows(bankRows(40), 30);
    // 166 pixels of view: row 30 (top 780) ends at the bottom of the view.
    EXPECT_EQ(rig.list->selected, 30);
    // Rows are 26 pixels high, so row 30 ends at 806 and the scroll is 806 - 166 = 640. One row
    // down moves it to 666.
    EXPECT_EQ(rig.list->scroll, 26 * 31 - 166);
    key(*rig.list, Qt::Key_Down);
    EXPECT_EQ(rig.list->selected, 31);
    EXPECT_EQ(rig.list->scroll, 26 * 32 - 166);
    key(*rig.list, Qt::Key_Return);
    ASSERT_EQ(rig.picks, std::vector<int>{31});

    rig.list->setRows(bankRows(3), 0);
    key(*rig.list, Qt::Key_Up);
    EXPECT_EQ(rig.list->selected, 0);
    for (int i = 0; i < 5; ++i)
        key(*rig.list, Qt::Key_Down);
    EXPECT_EQ(rig.list->selected, 2);

    // y = 68 is 31 pixels below the top of the rows, and 31 / 26 falls in row 1.
    mouse(*rig.list, QEvent::MouseMove, QPointF(100, 37 + 26 + 5), Qt::NoButton);
    EXPECT_EQ(rig.list->selected, 1);
    mouse(*rig.list, QEvent::MouseMove, QPointF(100, 20), Qt::NoButton); // over the header
    EXPECT_EQ(rig.list->selected, -1);
    mouse(*rig.list, QEvent::MouseButtonRelease, QPointF(100, 37 + 52 + 1));
    mouse(*rig.list, QEvent::MouseButtonRelease, QPointF(100, 37 + 78 + 1)); // below the last row
    mouse(*rig.list, QEvent::MouseButtonRelease, QPointF(100, 30));          // the header
    // The 31 is left from the Return above; of the three releases only the one at y = 90, in row
    // 2, adds a pick.
    EXPECT_EQ(rig.picks, (std::vector<int>{31, 2}));
}

TEST(SoundFontProgramList, WheelStopsAtBothEnds)
{
    ListRig rig;
    rig.list->setRows(bankRows(20), 0);
    EXPECT_TRUE(wheel(*rig.list, -120));
    EXPECT_EQ(rig.list->scroll, 60);
    // The limit is 520 - 166 = 354. At 60 pixels a notch the sixth already reaches it, so the
    // remaining turns push against the end.
    for (int i = 0; i < 20; ++i)
        wheel(*rig.list, -120);
    EXPECT_EQ(rig.list->scroll, 26 * 20 - 166);
    for (int i = 0; i < 20; ++i)
        wheel(*rig.list, 120);
    EXPECT_EQ(rig.list->scroll, 0);
}

TEST(SoundFontProgramList, EscapeClearsTheFieldOrClosesTheList)
{
    ListRig rig;
    rig.parent.show();
    // hasFocus is true only in the active window, so the parent is shown and activated, and events
    // are processed, before the focus check.
    QApplication::setActiveWindow(&rig.parent);
    rig.list->setRows(bankRows(6), 0);
    rig.list->show();
    QApplication::processEvents();
    EXPECT_TRUE(rig.list->search->hasFocus());
    type(*rig.list->search, "organ");
    EXPECT_EQ(rig.list->shown.size(), 1u);
    // The first Escape goes to the field: it empties the text, restores all six rows and gives up
    // focus without dismissing. Only the Escape sent to the list calls onDismiss.
    key(*rig.list->search, Qt::Key_Escape);
    EXPECT_TRUE(rig.list->search->text().isEmpty());
    EXPECT_EQ(rig.list->shown.size(), 6u);
    EXPECT_EQ(rig.dismissals, 0);
    EXPECT_FALSE(rig.list->search->hasFocus());
    rig.list->setFocus();
    key(*rig.list, Qt::Key_Escape);
    EXPECT_EQ(rig.dismissals, 1);

    // Space into the empty field is not typed; after text it is.
    rig.list->search->setFocus();
    key(*rig.list->search, Qt::Key_Space);
    EXPECT_TRUE(rig.list->search->text().isEmpty());
    type(*rig.list->search, "e p");
    EXPECT_EQ(rig.list->search->text(), "e p");
    // Down and Return typed in the field reach the list.
    rig.list->search->setText("piano");
    // The search leaves programs 0, 1 and 4 with the first highlighted, so Down moves to index 1
    // and Return picks program 1.
    key(*rig.list->search, Qt::Key_Down);
    key(*rig.list->search, Qt::Key_Return);
    EXPECT_EQ(rig.picks, std::vector<int>{1});
}

TEST(SoundFontProgramList, CountReadsAllOrSome)
{
    ListRig rig;
    rig.list->setRows(bankRows(1), 0);
    const QImage one = renderWidget(*rig.list);
    rig.list->setRows(bankRows(6), 2);
    rig.list->search->setText("zither");
    const QImage none = renderWidget(*rig.list);
    // Compares whole renderings, one unfiltered row against no matches out of six, so this shows
    // that the picture changes but not what the count says.
    EXPECT_NE(one, none);
    keepShot(*rig.list, "soundfont_program_list");
    EXPECT_EQ(rig.list->search->placeholderText(), "Search programs");
    EXPECT_EQ(rig.list->search->geometry(), QRect(12, 7, 884 - 180, 22));
}

} // namespace

} // namespace soundfont_test::program_list
