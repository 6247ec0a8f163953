// What every rotary control of the kit shares: the parameter it edits, its
// value, and the gestures (vertical drag, wheel, double-click to the default,
// Shift for fine steps). Every user edit goes to onChange and nothing else, so
// the editor decides where values go. Subclasses draw; `face` caches what does
// not move and is dropped when palette or font change.
#pragma once

#include "OndrelAbi.h"
#include "StaticLayer.h"

#include <QWidget>

#include <cstdint>
#include <functional>

namespace zdpui {

class KnobBase : public QWidget {
public:
    std::function<void(uint32_t id, float value)> onChange;
    ondrel::zdp::ZdpParamInfo info;
    float value;
    bool logarithmic = false; // honoured only when minValue > 0
    bool bipolar;
    bool hovered = false;
    bool dragging = false;
    double anchorY = 0;
    // Unrounded normalised position of the drag, so movements smaller than a
    // stepped parameter's half step add up instead of being rounded away.
    double dragPos = 0;
    // A fine-grained wheel's part notches not yet a whole step.
    int wheelPending = 0;
    StaticLayer face;

    // Clamped to the range; never calls onChange. Ignored while the user drags
    // the knob, so an editor following the plug-in cannot pull it away.
    void setValue(float v);

    // Normalised position of v on the knob's scale (0 when the range is empty)
    // and its inverse.
    double position(float v) const;
    double valueAt(double t) const;

protected:
    KnobBase(const ondrel::zdp::ZdpParamInfo& info, QWidget* parent);

    float clampToRange(float v) const;
    // Stores v, repaints and reports it unless it is within 1e-7 of the value.
    void commit(float v);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace zdpui
