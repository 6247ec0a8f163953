// The chorus's live view: one lane per voice showing, over the last few
// sweep cycles, how far that voice's pitch is bent in cents (a voice whose
// delay grows is flattened, one whose delay shrinks sharpened), with a dot
// at the present and the voice's pan beside it. The editor feeds it the
// voicing on every tick; it never reads the engine itself.
#pragma once

#include "GraphCanvas.h"

#include <QColor>
#include <QPolygonF>
#include <QString>

#include <array>

namespace zdch {

// The lanes' labels: a pan as "L 60", "Centre" or "R 100"; the time window
// as "4 s ago", "1.5 s ago" or "410 ms ago"; the scale as "+10 cents".
QString panLabel(float pan);
QString windowLabel(float seconds);
QString scaleLabel(float cents);

class ChorusVoiceLanes : public zdpui::GraphCanvas {
public:
    ChorusVoiceLanes(const QColor& accent, QWidget* parent);

    // Stores the voicing and repaints, unless the view would move by less
    // than half a pixel with the same lanes and scale: then nothing is
    // stored and the answer is false.
    bool setState(int voices, float spread, float depthMs, float rateHz, float phase);

    // Four sweep cycles, held to 0.4 .. 4 s.
    float windowSeconds() const;
    // The plot less the label column on the right.
    QRectF traceRect(const QRectF& plot) const;

    uint64_t gridKey() const override;
    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;
    void paintData(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;

    int voices() const { return voices_; }
    float centsScale() const { return scale_; }
    // Voice j's trace as last painted (empty before the first paint or when
    // the plot is too narrow to draw it).
    const QPolygonF& trace(int voice) const { return traces_[size_t(voice)]; }

private:
    QColor accent_;
    int voices_ = 2;
    float spread_ = 1.0f;
    float depthMs_ = 1.4f;
    float rateHz_ = 0.5f;
    float phase_ = 0.0f;
    float scale_ = 5.0f;
    std::array<QPolygonF, 6> traces_;
};

} // namespace zdch
