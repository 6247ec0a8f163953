#include "SpaceToHostWhenEmpty.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kit_test::space_to_host {
namespace {

// Stands in for the host window around the editor: counts the key presses
// that reach it.
class Host : public QWidget {
public:
    int spaces = 0;
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        ++keys;
        spaces += event->key() == Qt::Key_Space;
        event->accept();
    }
};

struct Editor {
    Host host;
    QLineEdit* edit;
    Editor()
    {
        edit = new QLineEdit(&host);
        auto* layout = new QVBoxLayout(&host);
        layout->addWidget(edit);
        edit->installEventFilter(new zdpui::SpaceToHostWhenEmpty(edit));
        host.show();
        host.activateWindow();
        edit->setFocus();
        QApplication::processEvents();
    }
};

// Sends a key press to the field the way the application delivers it:
// ignored presses travel on to the parents.
void press(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent e(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(w, &e);
}

// Whether the field claims the key before shortcuts see it.
bool overrides(QWidget* w, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent e(QEvent::ShortcutOverride, key, modifiers, text);
    e.ignore();
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

} // namespace

TEST(SpaceToHostWhenEmpty, SpaceInAnEmptyFieldGoesToTheHost)
{
    struct Case {
        const char* what;
        QString before;
        Qt::KeyboardModifiers modifiers;
        int hostSpaces;
        QString after;
        bool fieldClaimsShortcut;
    };
    const Case cases[] = {
        {"empty field", QString(), Qt::NoModifier, 1, QString(), false},
        {"after one letter", QStringLiteral("a"), Qt::NoModifier, 0, QStringLiteral("a "), true},
        {"Shift+Space in an empty field is typed", QString(), Qt::ShiftModifier, 0, QStringLiteral(" "), true},
    };
    for (const Case& c : cases) {
        Editor e;
        e.edit->setText(c.before);
        EXPECT_EQ(overrides(e.edit, Qt::Key_Space, c.modifiers, QStringLiteral(" ")), c.fieldClaimsShortcut) << c.what;
        press(e.edit, Qt::Key_Space, c.modifiers, QStringLiteral(" "));
        EXPECT_EQ(e.host.spaces, c.hostSpaces) << c.what;
        EXPECT_EQ(e.edit->text(), c.after) << c.what;
    }
}

TEST(SpaceToHostWhenEmpty, EscapeClearsTheFieldAndGivesUpTheFocus)
{
    for (const QString& text : {QStringLiteral("strings"), QString()}) {
        Editor e;
        e.edit->setText(text);
        ASSERT_TRUE(e.edit->hasFocus());
        press(e.edit, Qt::Key_Escape);
        EXPECT_TRUE(e.edit->text().isEmpty());
        EXPECT_FALSE(e.edit->hasFocus());
        EXPECT_EQ(e.host.keys, 0) << "Escape is consumed";
    }
}

TEST(SpaceToHostWhenEmpty, OtherKeysAndOtherWidgetsAreLeftAlone)
{
    Editor e;
    press(e.edit, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    EXPECT_EQ(e.edit->text(), QStringLiteral("b"));
    EXPECT_EQ(e.host.keys, 0);

    // Installed on a widget that is not a line edit, the filter changes nothing.
    Host plain;
    plain.installEventFilter(new zdpui::SpaceToHostWhenEmpty(&plain));
    press(&plain, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    press(&plain, Qt::Key_Escape);
    EXPECT_EQ(plain.spaces, 1);
    EXPECT_EQ(plain.keys, 2);
}

} // namespace kit_test::space_to_host
