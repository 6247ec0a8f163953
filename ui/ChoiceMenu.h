// Modal pop-up menus for editors: the pick behind the kit's drop-downs (a
// popup of checkable entries with the current one checked) and a guarded
// menu for editors that fill their own. The host may delete the editor while
// a menu's own event loop runs, so the owner is guarded and a pick that
// returns into a deleted owner counts as dismissed.
#pragma once

#include <QFont>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAction;
class QWidget;

namespace zdpui {

// Runs the menu as owner's child at globalPos. Returns the chosen entry's
// index, or -1 when the menu was dismissed or owner was deleted meanwhile;
// on -1 the caller must not touch owner. An empty styleSheet keeps the
// menu's inherited style. The index is into `entries` as they were when the
// menu opened: callers check it against their list, which may have changed.
int pickFromMenu(QWidget* owner, const QStringList& entries, int current, const QFont& font, const QString& styleSheet,
                 const QPoint& globalPos);

// A menu the caller fills and runs. It lives on the heap as owner's child, so
// it dies with owner rather than under a stack frame still running it; both
// are guarded, and exec() tells the caller whether it may go on.
class GuardedMenu {
public:
    explicit GuardedMenu(QWidget* owner);
    ~GuardedMenu();
    GuardedMenu(const GuardedMenu&) = delete;
    GuardedMenu& operator=(const GuardedMenu&) = delete;

    // For filling before exec(); gone once exec() has returned false.
    QMenu& menu() { return *menu_; }

    // Runs the menu at globalPos. False when the owner or the menu was
    // deleted meanwhile: the caller must then touch neither, nor anything
    // the owner held. Otherwise chosen() is the picked action, or null.
    bool exec(const QPoint& globalPos);
    QAction* chosen() const { return chosen_; }

private:
    QPointer<QWidget> owner_;
    QPointer<QMenu> menu_;
    QAction* chosen_ = nullptr;
};

} // namespace zdpui
