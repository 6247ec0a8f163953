#include "ChoiceMenu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace zdpui {

int pickFromMenu(QWidget* owner, const QStringList& entries, int current, const QFont& font, const QString& styleSheet,
                 const QPoint& globalPos)
{
    const QPointer<QWidget> alive(owner);
    // The menu is owner's child, so it dies with owner: guarded as well.
    const QPointer<QMenu> menu = new QMenu(owner);
    if (!styleSheet.isEmpty())
        menu->setStyleSheet(styleSheet);
    menu->setFont(font);
    for (int i = 0; i < entries.size(); ++i) {
        QAction* action = menu->addAction(entries[i]);
        action->setCheckable(true);
        action->setChecked(i == current);
        action->setData(i);
    }
    QAction* chosen = menu->exec(globalPos);
    if (!alive || !menu)
        return -1;
    const int index = chosen ? chosen->data().toInt() : -1;
    delete menu.data();
    return index;
}

GuardedMenu::GuardedMenu(QWidget* owner) : owner_(owner), menu_(new QMenu(owner)) {}

GuardedMenu::~GuardedMenu()
{
    delete menu_.data();
}

bool GuardedMenu::exec(const QPoint& globalPos)
{
    chosen_ = nullptr;
    QAction* chosen = menu_->exec(globalPos);
    if (owner_.isNull() || menu_.isNull())
        return false;
    chosen_ = chosen;
    return true;
}

} // namespace zdpui
