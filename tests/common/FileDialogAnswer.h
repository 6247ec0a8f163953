// Answers a modal file dialog from inside its own event loop, once it is
// shown, however long building it takes (a timer that fired while it was
// still being built would leave it waiting for ever).
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace ondrel::testfix {

inline void whenDialogShown(QObject* owner, std::function<void(QFileDialog*)> answer)
{
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                poll->stop();
                poll->deleteLater();
                answer(dialog);
                return;
            }
    });
    poll->start(20);
}

// Destroys the plug-in from inside the dialog's event loop, as a host closing
// the project while the dialog is open would, and clears `plugin`; the
// dialog is closed if destroying the plug-in left it standing.
template <typename Plugin> void destroyPluginWhenDialogShown(QObject* owner, Plugin*& plugin)
{
    whenDialogShown(owner, [&plugin](QFileDialog* dialog) {
        const QPointer<QFileDialog> shown(dialog);
        plugin->destroy();
        plugin = nullptr;
        if (shown)
            shown->close();
    });
}

} // namespace ondrel::testfix
