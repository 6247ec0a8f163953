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

} // namespace zdpui
