// Ends the plug-in from inside an editor's pop-up menu, once the menu is
// shown, as a host closing the project while the user holds a menu open
// would. The menu is closed if ending the plug-in left it standing, so a
// menu that outlives its editor fails the test instead of hanging it.
#pragma once

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace ondrel::testfix {

template <typename Plugin> void destroyPluginWhenMenuShown(QObject* owner, Plugin*& plugin, bool* menuOutlived)
{
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &plugin, menuOutlived] {
        const QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        plugin->destroy();
        plugin = nullptr;
        *menuOutlived = !menu.isNull();
        if (menu)
            menu->close();
    });
    poll->start(10);
}

} // namespace ondrel::testfix
