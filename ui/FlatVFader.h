// The flat cards' narrow vertical fader for output-stage parameters (make-up,
// wet, dry): bound to one parameter record, linear over its range, with the
// caption above the track, the value text below and a dot beside the track at
// the default.
//
// Drag: the track's length covers the whole range, four times finer with
// Shift; no rounding, also on stepped rows. Wheel: 2 % of the range a notch.
// Double-click (any button) resets to the default and reports it.
#pragma once

#include "OndrelAbi.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace zdpui::flat {

class VFader : public QWidget {
public:
    VFader(const ondrel::zdp::ZdpParamInfo& info, const QColor& accent, QWidget* parent);

    std::function<void(uint32_t id, float value)> onChange; // after every user edit
    ondrel::zdp::ZdpParamInfo info;
    QColor accent;
    QString caption;                      // the parameter name until the editor sets another
    std::function<QString(float)> textFn; // empty: formatValue
    float value;
    bool dragging = false;
    bool hovered = false;
    double anchorY = 0;

    // Clamped to the range; repaints only when it moves by 1e-7 or more; a
    // non-finite value, or any while the user drags, is ignored. Never calls
    // onChange (editors mirror the plug-in with it).
    void setValue(float v);

    // Track geometry in logical pixels: top, length (at least 10) and the
    // position y of a value (the bottom at minValue, the top at maxValue).
    double trackTop() const;
    double trackLength() const;
    double yOf(float v) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double positionOf(float v) const; // 0..1 along the range
    void moveTo(double position);     // user edit to a position 0..1
};

} // namespace zdpui::flat
