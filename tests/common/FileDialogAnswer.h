// Answers a modal file dialog from inside its own event loop, once it is
// shown, however long building it takes (a timer that fired while it was
// still being built would leave it waiting for ever).
#pragma once

#include <QApplication>
#include <QFileDialog>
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

} // namespace ondrel::testfix
