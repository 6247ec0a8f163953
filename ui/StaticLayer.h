// Per-widget pixmap cache of the drawing that does not move (knob faces, plot
// grids, panel surfaces), so a widget repainted at the host's frame rate only
// draws what changed. Typical paint:
//
//   const Material m = materialFrom(palette(), accent);
//   QPainter p(this);
//   layer.paint(p, this, m.key, myKey, [&](QPainter& lp) { ...static drawing... });
//   ...moving drawing on p...
//
// keyA is the Material key, keyB a key of the widget's own static inputs. A
// static input that is not in keyB must drop() the layer when it changes.
#pragma once

#include <QPaintEngine>
#include <QPainter>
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
    // Draws the static drawing onto p at the widget's origin: the cached
    // pixmap, redrawn by draw(QPainter&) when stale. A painter that is not
    // drawing pixels (a picture, a printer, a recording of what was painted)
    // gets draw's own strokes and text instead, which a bitmap would lose.
    template <typename Draw> void paint(QPainter& p, const QWidget* w, uint64_t keyA, uint64_t keyB, Draw&& draw)
    {
        if (p.paintEngine() && p.paintEngine()->type() != QPaintEngine::Raster) {
            p.save();
            draw(p);
            p.restore();
            return;
        }
        if (ensure(w, keyA, keyB)) {
            QPainter lp(&pixmap);
            draw(lp);
        }
        p.drawPixmap(0, 0, pixmap);
    }
    // Forces a rebuild on the next ensure().
    void drop()
    {
        pixmap = QPixmap();
        key = 0;
    }
};

} // namespace zdpui
