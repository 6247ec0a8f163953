// Keeps the kit's captions readable on the host's palette. The kit draws
// captions and values in the palette's BrightText, which dark palettes make
// light; but light palettes (Qt's own default among them) also make it
// white, meant for pressed buttons, and the captions then vanish into the
// light window. An editor calls this on its root when it is built and on
// palette and parent changes.
#pragma once

#include <QColor>

class QWidget;

namespace zdpui {

// The BrightText the kit should paint with on `window`: `bright` when it
// stands at least half as far from the window's luma as `text` does, else
// `text`.
QColor legibleBrightText(const QColor& bright, const QColor& text, const QColor& window);

// Sets BrightText on root's palette to legibleBrightText of what root
// inherits (parent's palette, else the application's), only when it differs
// from what root has, so calling it from a palette change handler settles at
// once. Null root does nothing.
void keepBrightTextLegible(QWidget* root);

} // namespace zdpui
