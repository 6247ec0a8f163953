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

#include "KnobBase.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace zdpui {

struct Material;

class MachinedKnob : public KnobBase {
public:
    MachinedKnob(const ondrel::zdp::ZdpParamInfo& info, const QColor& accent, QWidget* parent);

    QColor accent;
    QString caption;
    std::function<QString(float)> textFn; // empty: formatValue
    int diameter = 46;
    int heightHint = 0; // above 0: replaces the computed preferred height
    // `face` holds the caption, shadow, skirt, cap, sheen, rim, boss, track
    // and zero dot.

    void setDiameter(int px);
    void setHeightHint(int px);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Paints the static face into `face`.
    void rebuild(QPainter& p, const Material& m);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont captionFont() const;
    QFont valueFont() const;
    QString valueText() const;
};

} // namespace zdpui
