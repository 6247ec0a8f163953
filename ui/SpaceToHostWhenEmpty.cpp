#include "SpaceToHostWhenEmpty.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace zdpui {

bool SpaceToHostWhenEmpty::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    const QEvent::Type type = event->type();
    if (!edit || (type != QEvent::KeyPress && type != QEvent::ShortcutOverride))
        return QObject::eventFilter(watched, event);

    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && edit->text().isEmpty()) {
        // Not accepted: a key press travels on to the parents and the host, and
        // a shortcut override nobody accepted leaves the Space shortcut to it.
        event->ignore();
        return true;
    }
    if (type == QEvent::KeyPress && key->key() == Qt::Key_Escape) {
        edit->clear();
        edit->clearFocus();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zdpui
