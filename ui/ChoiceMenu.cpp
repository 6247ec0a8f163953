/*
 * Runs pop-up menus in a nested event loop. The pick function tags each action with its list index
 * and reads it back only once the guard reports that owner and menu survived.
 */
#include "ChoiceMenu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace zdpui {

int pickFromMenu(QWidget* owner, const QStringList& entries, int current, const QFont& font, const QString& styleSheet,
                 const QPoint& globalPos)
{
    GuardedMenu guarded(owner);
    QMenu& menu = guarded.menu();
    if (!styleSheet.isEmpty())
        menu.setStyleSheet(styleSheet);
    menu.setFont(font);
    for (int i = 0; i < entries.size(); ++i) {
        QAction* action = menu.addAction(entries[i]);
        action->setCheckable(true);
        action->setChecked(i == current);
        action->setData(i);
    }
    if (!guarded.exec(globalPos) || !guarded.chosen())
        return -1;
    return guarded.chosen()->data().toInt();
}

GuardedMenu::GuardedMenu(QWidget* owner) : owner_(owner), menu_(new QMenu(owner)) {}

GuardedMenu::~GuardedMenu()
{
    // Null when the owner took the menu with it; deleting null does nothing.
    delete menu_.data();
}

bool GuardedMenu::exec(const QPoint& globalPos)
{
    chosen_ = nullptr;
    QAction* chosen = menu_->exec(globalPos);
    if (owner_.isNull() || menu_.isNull())
        return false;
    // Stored only past the check, since the action dies with its menu.
    chosen_ = chosen;
    return true;
}

} // namespace zdpui
