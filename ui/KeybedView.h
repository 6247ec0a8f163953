// A piano keybed seen slightly from above that plays notes with the mouse:
// pressing or dragging across keys reports note-on with a velocity from the
// vertical position (soft at the back, loud at the front edge) and note-off on
// release, on leaving the widget or when the pointer moves to another key.
// Subclasses shade keys (keyShade) and draw on top (paintOverlay) with the
// same geometry (KeybedGeometry.h).
//
//   auto* keys = new KeybedView(accent, this);
//   keys->onNoteOn = [this](int note, float velocity) { plugin->noteOn(note, velocity); };
//   keys->onNoteOff = [this](int note) { plugin->noteOff(note); };
#pragma once

#include "KeybedGeometry.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

namespace zdpui {

class KeybedView : public QWidget {
public:
    KeybedView(const QColor& accent, QWidget* parent);

    // 0 leaves a key as it is; a negative value darkens it.
    virtual double keyShade(int note) const;
    // Paints after the keys, unclipped.
    virtual void paintOverlay(QPainter& painter, const keybed::BedGeom& geometry);

    std::function<void(int note, float velocity)> onNoteOn; // velocity 0.35..1
    std::function<void(int note)> onNoteOff;
    QColor accent; // for subclasses; the keys themselves do not use it
    int lowNote = 36;
    int keyCount = 61;
    // Notes drawn held, set by the owner: notes 0..63 in the first word.
    std::array<uint64_t, 2> litNotes{};
    int pressedNote = -1; // the note the mouse holds
    bool mouseDown = false;

    // Stores the lit notes and repaints when they changed.
    void setLitNotes(uint64_t notes0to63, uint64_t notes64to127);
    // Drawn held: the mouse's note, or a lit note 0..127.
    bool isHeld(int note) const;

    // The geometry at the current size.
    keybed::BedGeom geometry() const;
    // The key under a point, black keys first; -1 off the keys, when the view
    // is too small to draw, or when the range holds no white key.
    int keyAt(const QPointF& point) const;
    // 0.35 at the back edge of the bed, 1 at its front edge.
    float velocityAt(double y) const;

    QSize sizeHint() const override { return {880, 104}; }
    QSize minimumSizeHint() const override { return {420, 72}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether there is anything to draw or hit: a large enough view and a white key.
    bool drawable() const;
    void releaseHeld();
};

} // namespace zdpui
