// Per-widget pixmap cache of the drawing that does not move (knob faces, plot
// grids, panel surfaces), so a widget repainted at the host's frame rate only
// draws what changed. Typical paint:
//
//   const Material m = materialFrom(palette(), accent);
//   if (layer.ensure(this, m.key, myKey)) { QPainter lp(&layer.pixmap); ...static drawing... }
//   p.drawPixmap(0, 0, layer.pixmap);
//
// keyA is the Material key, keyB a key of the widget's own static inputs. A
// static input that is not in keyB must drop() the layer when it changes.
#pragma once

#include <QPixmap>
#include <QSize>

#include <cstdint>

class QWidget;

namespace zdpui {

struct StaticLayer {
    QPixmap pixmap;
    uint64_t key = 0;

    // True when the layer was (re)created, transparent, at w's size and pixel
    // ratio: the caller must repaint it. False when the pixmap is still good.
    bool ensure(const QWidget* w, uint64_t keyA, uint64_t keyB);
    // The same for an explicit logical size and device pixel ratio.
    bool ensure(QSize logicalSize, double devicePixelRatio, uint64_t keyA, uint64_t keyB);
    // Forces a rebuild on the next ensure().
    void drop()
    {
        pixmap = QPixmap();
        key = 0;
    }
};

} // namespace zdpui
