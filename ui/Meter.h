// The kit's small bar meter: one or two channels side by side, vertical or
// horizontal, each a linear level 0..1 drawn as a gradient bar in a recessed
// well with a soft glow and a peak line that falls back 1.5 % per changed
// reading. Display only: no callbacks, no input. The editor's meter timer
// feeds it with setLevels(); a reading that did not change costs nothing.
#pragma once

#include "StaticLayer.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace zdpui {

class Meter : public QWidget {
public:
    // channels is clamped to 1..2; the orientation is fixed for the meter's life.
    Meter(int channels, Qt::Orientation orientation, QWidget* parent);

    int32_t channels;
    Qt::Orientation orientation;
    float levels[2] = {0, 0};
    float peaks[2] = {0, 0};
    QString label;         // above the bars of a vertical meter; horizontal meters ignore it
    QColor low, mid, high; // gradient at 0, 0.62 and 1; invalid means the accent
    bool inverted = false; // bars grow from the top (vertical) or the right
    StaticLayer layer;     // label and wells

    // Channel 0 gets a clamped to 0..1; a negative b means a mono reading and
    // copies it, else b is limited to 1. A NaN reading counts as 0.
    void setLevels(float a, float b);
    void setLabel(const QString& text);
    void setInverted(bool on);
    void setColors(const QColor& low, const QColor& mid, const QColor& high);

    // Well k (0 or 1) in logical pixels; its bar area is the well inset by 1.
    QRectF well(int k) const;
    double labelHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace zdpui
