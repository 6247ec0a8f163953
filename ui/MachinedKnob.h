// A rotary control drawn as a turned metal knob in perspective: shadow, skirt,
// domed cap with a radial brushed sheen, rim, centre boss, track and value arc
// with a pointer; caption above and value text below. Same gestures as Knob
// (vertical drag, wheel, double-click to the default, Shift for fine steps)
// with constants of its own; every user edit goes to onChange and nothing else.
//
//   auto* k = new MachinedKnob(table[kCutoff], accent, this);
//   k->logarithmic = true;
//   k->onChange = [this](uint32_t id, float v) { plugin->setParameterFromEditor(id, v); };
//
// The many-gradient face is cached in a StaticLayer; a value change repaints
// only the arc, pointer and text over it.
#pragma once

#include "OndrelAbi.h"
#include "StaticLayer.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace zdpui {

struct Material;

class MachinedKnob : public QWidget {
public:
    MachinedKnob(const ondrel::zdp::ZdpParamInfo& info, const QColor& accent, QWidget* parent);

    std::function<void(uint32_t id, float value)> onChange;
    ondrel::zdp::ZdpParamInfo info;
    QColor accent;
    QString caption;
    std::function<QString(float)> textFn; // empty: formatValue
    float value;
    int diameter = 46;
    int heightHint = 0;       // above 0: replaces the computed preferred height
    bool logarithmic = false; // honoured only when minValue > 0
    bool bipolar;
    bool hovered = false;
    bool dragging = false;
    double anchorY = 0;
    // Unrounded position of the drag, so moves smaller than half a step of a
    // stepped parameter add up instead of being rounded away one by one.
    double dragPos = 0;
    StaticLayer face; // caption, shadow, skirt, cap, sheen, rim, boss, track, zero dot

    void setDiameter(int px);
    void setHeightHint(int px);
    // Clamped to the range; never calls onChange.
    void setValue(float v);

    // Normalised position of v (0 when the range is empty) and its inverse.
    double position(float v) const;
    double valueAt(double p) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Paints the static face into `face`.
    void rebuild(const Material& m);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont captionFont() const;
    QFont valueFont() const;
    QString valueText() const;
    float clampToRange(float v) const;
    // Stores v, repaints and reports it unless it is within 1e-7 of the value.
    void commit(float v);
};

} // namespace zdpui
