// The delay editor's echo-train view: every repeat of a centred impulse as a
// bar up (left) and down (right) on a 60 dB scale relative to the first, its
// colour greying as the loop filters dull it, over a beat grid when synced
// or a millisecond grid when free, with a marker that follows the engine's
// echo clock while audio plays.
//
// Dragging a repeat sideways sets the delay time (or, synced, the nearest
// division) so that the dragged repeat follows the pointer; dragging the
// second or a later repeat up or down sets Feedback from the level it is
// pulled to. The editor feeds it whole pictures (setView) and takes edits
// through onEdit; it never reads the engine or the plug-in itself.
#pragma once

#include "EchoTrain.h"
#include "GraphCanvas.h"

#include <QPointF>

#include <cstdint>
#include <functional>

namespace zddl {

class EchoTrainCanvas : public zdpui::GraphCanvas {
public:
    EchoTrainCanvas(const QColor& accent, QWidget* parent);

    // Ids 0 (Time), 2 (Division) and 3 (Feedback) while dragging.
    std::function<void(uint32_t id, float value)> onEdit;

    QSize sizeHint() const override { return {560, 200}; }
    QSize minimumSizeHint() const override { return {300, 120}; }

    // Nothing when the picture is the same as shown; otherwise stores it,
    // drops the grid when its scale changed, and repaints.
    void setView(const TrainView& view);
    const TrainView& view() const { return view_; }

    // Geometry of the current size.
    QRectF lane() const;
    double xForMs(double ms) const;
    double halfHeight() const;
    // The repeat nearest the point within 9 px (a later one wins a tie), -1
    // outside the plot or with no repeats.
    int tapAt(const QPointF& point) const;
    int hovered() const { return hovered_; }
    int pressed() const { return pressed_; }

    uint64_t gridKey() const override;
    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(int index);
    void dragTo(const QPointF& point);

    QColor accent_;
    TrainView view_;
    int hovered_ = -1;
    int pressed_ = -1;
    QPointF pressPoint_;
    float pressMs_ = 0.0f;
    int axis_ = -1; // -1 undecided, 0 horizontal, 1 vertical
};

} // namespace zddl
