// The modal pick behind the kit's drop-downs: a popup of checkable entries
// with the current one checked. The host may delete the editor while the
// menu's own event loop runs, so the owner is guarded and a pick that returns
// into a deleted owner counts as dismissed.
#pragma once

#include <QFont>
#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;

namespace zdpui {

// Runs the menu as owner's child at globalPos. Returns the chosen entry's
// index, or -1 when the menu was dismissed or owner was deleted meanwhile;
// on -1 the caller must not touch owner. An empty styleSheet keeps the
// menu's inherited style. The index is into `entries` as they were when the
// menu opened: callers check it against their list, which may have changed.
int pickFromMenu(QWidget* owner, const QStringList& entries, int current, const QFont& font, const QString& styleSheet,
                 const QPoint& globalPos);

} // namespace zdpui
