// What an editor's root does when the host changes its palette, style or
// parent: shields the painted widgets from the host's style sheet again and
// keeps BrightText legible on the (possibly light) palette it now inherits.
#pragma once

#include <QEvent>

class QWidget;

namespace zdpui {

// Call from the root's changeEvent before passing the event on. Palette and
// style changes re-run isolateFromHostStyle; palette and parent changes
// re-run keepBrightTextLegible, since a new parent may bring a light palette.
// Null root does nothing.
void followHostPalette(QWidget* root, QEvent::Type type);

} // namespace zdpui
