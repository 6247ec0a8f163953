// One cycle of the pump's gain curve, painted from the same shape the engine
// applies (PumpShape.h), with three handles that edit it: the bottom of the
// dip (Depth), the end of the recovery (Release) and the middle of the
// recovery (Curve). A playhead bar and dot show where the engine is in the
// cycle. Grid, curve and handles sit in a static layer rebuilt only when
// their inputs change; a phase tick repaints only the playhead over it.
#pragma once

#include "PumpShape.h"
#include "StaticLayer.h"

#include <QColor>
#include <QPolygonF>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace zdpump {

class PumpCurveCanvas : public QWidget {
public:
    enum Handle : int32_t { kNoHandle = 0, kDepthHandle = 1, kReleaseHandle = 2, kCurveHandle = 3 };

    PumpCurveCanvas(const QColor& accent, QWidget* parent);

    // A handle drag produced a new value for parameter `id`.
    std::function<void(uint32_t id, float value)> onChange;
    QColor accent;
    float depth = 75.0f;
    float attackMs = 3.0f;
    float release = 55.0f;
    float curve = 65.0f;
    float mix = 100.0f;
    double periodSeconds = 0.5;
    PumpShape shape;
    float playPhase = 1.0f;
    int32_t dragHandle = kNoHandle;
    int32_t hoverHandle = kNoHandle;
    QPolygonF curvePoints;
    zdpui::StaticLayer layer;

    // Copies the parameters, derives the shape and repaints.
    void setParams(float depth, float attackMs, float release, float curve, float mix, double periodSeconds);
    // Moves the playhead; changes under 1e-4 are not worth a repaint.
    void setPhase(float phase);

    // Depth x Mix, each clamped to 0..1.
    float effectiveDepth01() const;
    // The drawn gain at cycle position t (no output gain).
    float gainAt(float t) const;
    QRectF plotRect() const;
    QPointF pointAt(float t) const;
    QPointF depthHandle() const;
    QPointF releaseHandle() const;
    QPointF curveHandle() const;
    // The nearest handle within 13 px of pos; ties go to depth, then curve.
    int32_t hitTest(QPointF pos) const;
    void dragDepth(QPointF pos);
    void dragRelease(QPointF pos);
    void dragCurve(QPointF pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The pointer's height in the plot as a gain: 1 at the top, 0 at the bottom.
    double levelAt(QPointF pos) const;
    void dragTo(QPointF pos);
    uint64_t layerKey() const;
    void paintLayer(QPainter& p);
};

} // namespace zdpump
