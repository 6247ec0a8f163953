// Horizontal slider bound to one parameter record: a recessed track, a glowing
// fill from the left end to a small raised knob, and, when the editor gives it
// step labels, tick marks with a row of labels underneath. With labels it
// snaps to whole values: label i stands for the value i.
//
// Press away from the knob jumps there; a press on the knob drags it relative
// to the pointer (the track's width spans the range, four times that with
// Shift). Wheel: one step a notch with labels, 3 % of the range without.
// Double-click (any button) resets to the default and reports it.
#pragma once

#include "OndrelAbi.h"
#include "StaticLayer.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace zdpui {

struct Material;

class HSlider : public QWidget {
public:
    HSlider(const ondrel::zdp::ZdpParamInfo& info, const QColor& accent, QWidget* parent);

    std::function<void(uint32_t id, float value)> onChange; // after every user edit
    ondrel::zdp::ZdpParamInfo info;
    QColor accent;
    QList<QString> stepLabels; // empty: continuous
    float value;
    bool dragging = false;
    double lastX = 0;
    // Unrounded position of the drag, so movements smaller than half a step
    // add up instead of being rounded away on a stepped slider.
    double dragPos = 0;
    // A fine-grained wheel's part notches not yet a whole step.
    int wheelPending = 0;
    StaticLayer layer; // track and tick marks

    // Clamped to the range; repaints only when it moves by 1e-7 or more; a
    // non-finite value, or any while the user drags, is ignored. Never calls
    // onChange.
    void setValue(float v);
    void setStepLabels(const QList<QString>& labels);

    // Track width (at least 1), the 0..1 position of a value on it and the
    // knob centre's x.
    double trackWidth() const;
    double position(float v) const;
    double knobX() const;
    // Height of the label row: 0 without labels.
    double labelH() const;
    // The labels shown and where: every k-th one when the steps are too close
    // for all of them, plus the last and the selected one, kept inside the widget.
    struct LabelSpot {
        qsizetype index;
        QRectF rect;
    };
    QList<LabelSpot> labelSpots() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintLabels(QPainter& painter, const Material& material);

private:
    bool stepped() const { return !stepLabels.isEmpty(); }
    float clampToRange(float v) const;
    // The value at position t (0..1), snapped when stepped.
    float valueAt(double t) const;
    // Stores v, repaints and reports it unless it is within 1e-7 of the value.
    void commit(float v);
};

} // namespace zdpui
