// Drives the popup menu of a drop-down from inside its modal event loop: the
// press that opens the menu blocks until it closes, so the action is queued
// before the press and runs once the menu is the active popup.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <functional>

struct MenuDriver {
    std::function<void(QMenu*)> act;
    int opened = 0;

    // Without an open menu the queued action records nothing.
    void arm()
    {
        QTimer::singleShot(0, [this] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            ++opened;
            act(menu);
        });
    }
};

inline void key(QWidget* w, int k)
{
    QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

// Highlights row `index` and presses Return, as a user choosing it would.
inline std::function<void(QMenu*)> choose(int index)
{
    return [index](QMenu* menu) {
        menu->setActiveAction(menu->actions().at(index));
        key(menu, Qt::Key_Return);
    };
}
