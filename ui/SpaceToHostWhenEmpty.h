// Event filter for an editor's line edits. The host uses the Space bar for its
// transport; an empty search or name field with the focus would swallow it.
// While the field is empty a plain Space is left to the parents and the host;
// Escape empties the field and gives the focus up.
//
//   edit->installEventFilter(new SpaceToHostWhenEmpty(edit));
#pragma once

#include <QObject>

namespace zdpui {

class SpaceToHostWhenEmpty : public QObject {
public:
    using QObject::QObject;

    // Only QLineEdits are filtered; any other watched object is left alone.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zdpui
